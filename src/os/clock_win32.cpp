#include <windows.h>

#include "os/clock.h"

namespace {

long long ticksOf(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return (static_cast<long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

}  // namespace

// One moment read once, in UTC, and turned into local time by the zone's rule
// for that moment, so that the offset is the one in force then (summer time
// included) and never that of a moment before or after.
LocalTime localTimeNow() {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    utc.wMilliseconds = 0;
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    constexpr long long kTicksPerMinute = 10000000LL * 60;
    const long long difference = ticksOf(local) - ticksOf(utc);
    LocalTime time;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    time.second = local.wSecond;
    time.utcOffsetMinutes = static_cast<int>(difference / kTicksPerMinute);
    return time;
}
