// The progress bar's line for a count, and its silence where standard error
// is not a terminal (as under the test runner).
#include "platform/progressbar.h"

#include <gtest/gtest.h>

TEST(ProgressBar, LineForACount) {
    struct Case {
        int64_t done, total;
        const char* line;
    };
    const Case cases[] = {
        {0, 200, "yastor export [                              ] 0% 0 of 200"},
        {100, 200, "yastor export [###############               ] 50% 100 of 200"},
        {250, 200, "yastor export [##############################] 100% 250 of 200"},
        {1234, 0, "yastor export 1234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ProgressLine("yastor export", c.done, c.total), c.line);
}

TEST(ProgressBar, NothingWhenStandardErrorIsNoTerminal) {
    testing::internal::CaptureStderr();
    platform::BeginProgress("yastor sort", 10);
    for (int i = 0; i < 100000; ++i) platform::UpdateProgress(i);
    platform::EndProgress();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
