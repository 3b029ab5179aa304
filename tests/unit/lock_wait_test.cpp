// How long a run waits for a lock and what it says meanwhile, counted in the
// pauses the wait hands out: no test sleeps.
#include "os/lock_wait.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Pauses until the wait gives up, or `most` of them; returns their sum.
milliseconds waitOut(LockWait& wait, int most = 100000) {
    milliseconds sum{0};
    for (int i = 0; i < most; ++i) {
        const std::optional<milliseconds> pause = wait.pause();
        if (!pause) break;
        EXPECT_GE(pause->count(), 1);
        sum += *pause;
    }
    return sum;
}

TEST(LockWait, GivesUpAfterItsLimitInAllAndSaysOnceThatItWaits) {
    std::ostringstream notices;
    LockWait wait(seconds(3), notices, "the override store /s.db");
    EXPECT_EQ(waitOut(wait), milliseconds(3000));
    EXPECT_EQ(notices.str(),
              "Waiting for the override store /s.db, which another program holds locked...\n");
    EXPECT_FALSE(wait.pause());
    EXPECT_EQ(wait.timeoutReason(), "still locked by another program after 3 seconds");
}

TEST(LockWait, SaysNothingBeforeASecondAndTriesAgainSoonAtFirst) {
    std::ostringstream notices;
    LockWait wait(seconds(30), notices, "x");
    EXPECT_EQ(wait.pause(), milliseconds(1));
    milliseconds sum = milliseconds(1) + waitOut(wait, 50);
    EXPECT_LT(sum, milliseconds(1000));
    EXPECT_EQ(notices.str(), "");
    // The pace settles; the notice comes exactly when a second has been waited.
    while (sum < milliseconds(1000)) sum += *wait.pause();
    EXPECT_EQ(sum, milliseconds(1000));
    EXPECT_EQ(notices.str(), "");
    wait.pause();
    EXPECT_NE(notices.str(), "");
}

TEST(LockWait, NoWaitAtAllWhenTheLimitIsZero) {
    std::ostringstream notices;
    LockWait wait(seconds(0), notices, "x");
    EXPECT_FALSE(wait.pause());
    EXPECT_EQ(notices.str(), "");
    EXPECT_EQ(wait.timeoutReason(), "still locked by another program after 0 seconds");
}

TEST(LockWaitLimit, WholeSecondsOrTheDefault) {
    const struct {
        std::optional<std::string> setting;
        long long seconds;
    } cases[] = {
        {std::nullopt, 30},
        {"", 30},
        {"0", 0},
        {"1", 1},
        {"45", 45},
        {"007", 7},
        {"-1", 30},
        {"1.5", 30},
        {" 5", 30},
        {"5s", 30},
        {"abc", 30},
        {"+5", 30},
        {"99999999999999999999999", 365LL * 24 * 3600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lockWaitLimit(c.setting).count(), c.seconds) << c.setting.value_or("(unset)");
}

}  // namespace
