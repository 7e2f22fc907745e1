// The system clock, with a fixed clock for tests.
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <optional>

namespace platform {

namespace {
// While this holds a value, Now returns it unchanged; MonotonicMs ignores it.
std::optional<DateTime> g_fixed;
}

DateTime Now() {
    if (g_fixed) return *g_fixed;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    DateTime d;
    // tm_year counts from 1900 and tm_mon from 0, so 97 and 0 become 1997 and 1.
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.dayOfWeek = tm.tm_wday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    d.hundredths = static_cast<int>(tv.tv_usec / 10000);
    return d;
}

void SetFixedClock(const DateTime& when) {
    g_fixed = when;
}
void ClearFixedClock() {
    g_fixed.reset();
}

// Setting the system clock does not move this count, so differences between two calls measure
// elapsed time.
int64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
