// The elapsed time between two clock readings counts both parts of the
// timestamps: a wait bounded by it lasts its whole bound, however near the
// start was to a change of second.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, ElapsedMsCountsNanosecondsAcrossSeconds) {
    struct Case {
        std::timespec from, to;
        int64_t ms;
    };
    const Case cases[] = {
        {{5, 999000000}, {6, 1000000}, 2},  // a new second, 2 ms later
        {{5, 500000000}, {6, 499000000}, 999}, {{5, 0}, {6, 0}, 1000},
        {{5, 250000000}, {5, 250999999}, 0},  // under a millisecond
        {{7, 100000000}, {9, 50000000}, 1950},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ElapsedMs(c.from, c.to), c.ms)
            << c.from.tv_sec << "." << c.from.tv_nsec;
    }
}

}  // namespace
