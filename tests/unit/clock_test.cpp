// The moment a run's document gives, as its text: ISO 8601 with seconds and
// the offset from UTC, the same form on every machine.
#include "os/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockText, IsIso8601WithSecondsAndTheOffsetFromUtc) {
    const struct {
        const char* what;
        LocalTime time;
        const char* text;
    } cases[] = {
        {"UTC itself is +00:00, never Z", {2027, 1, 4, 10, 15, 30, 0}, "2027-01-04T10:15:30+00:00"},
        {"an offset east of Greenwich keeps its quarter hours",
         {2027, 12, 31, 23, 59, 59, 5 * 60 + 45},
         "2027-12-31T23:59:59+05:45"},
        {"an offset west of Greenwich is negative, with its half hour",
         {2027, 3, 9, 0, 0, 0, -(3 * 60 + 30)},
         "2027-03-09T00:00:00-03:30"},
        {"a leap second is shown as the clock shows it",
         {2016, 12, 31, 23, 59, 60, -14 * 60},
         "2016-12-31T23:59:60-14:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(iso8601Text(c.time), c.text);
    }
}

}  // namespace
