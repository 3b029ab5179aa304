// The wall clock, as the machine's local time: what a run's document gives
// as the moment it started, for logs gathered from PCs in many time zones.
#pragma once

#include <string>

// A moment as the local clock shows it, to the second, with the offset from
// UTC in force at that moment (east of Greenwich positive).
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0 to 60 (a leap second)
    int utcOffsetMinutes = 0;
};

// Now, in the machine's own time zone (POSIX: TZ, else the system's zone).
LocalTime localTimeNow();

// ISO 8601 with seconds and the offset from UTC, "2027-01-04T10:15:30+01:00";
// UTC itself is "+00:00", never "Z", so that every entry reads alike. Only
// ASCII digits, whatever the locale.
std::string iso8601Text(const LocalTime& time);
