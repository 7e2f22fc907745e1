// The system clock: local date with day of the week, and time. Tests fix it.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

struct DateTime {
    int year = 1980, month = 1, day = 1;
    int dayOfWeek = 2;  // 0 = Sunday
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

DateTime Now();

// A fixed clock for tests; ClearFixedClock() goes back to the real one.
void SetFixedClock(const DateTime& when);
void ClearFixedClock();

// Monotonic milliseconds, for the key decoder's Esc wait and paint throttling.
int64_t MonotonicMs();

// Whole milliseconds from one clock reading to a later one, both parts of
// the timestamps counted. Async-signal-safe.
inline int64_t ElapsedMs(const std::timespec& from, const std::timespec& to) {
    return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1000 +
           (static_cast<int64_t>(to.tv_nsec) - from.tv_nsec) / 1000000;
}

}  // namespace platform
