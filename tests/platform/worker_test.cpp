// Work beside the program's thread: the pieces a Beside is handed run in
// turn, each seen whole once it is waited for, and the thread ends with it.
#include "platform/worker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Beside, RunsEachPieceInTurnAndWaitShowsItDone) {
    std::vector<int> done;
    {
        platform::Beside beside;
        beside.Wait();  // nothing handed over yet
        for (int i = 0; i < 200; ++i) {
            // Start waits for the piece before: each sees the ones before it.
            beside.Start([&done, i] {
                EXPECT_EQ(done.size(), static_cast<size_t>(i));
                done.push_back(i);
            });
            if (i % 50 == 49) {
                beside.Wait();
                EXPECT_EQ(done.size(), static_cast<size_t>(i + 1));
            }
        }
        beside.Start([&done] { done.push_back(-1); });
    }  // the destructor waits for the last piece
    ASSERT_EQ(done.size(), 201u);
    EXPECT_EQ(done.back(), -1);
}
