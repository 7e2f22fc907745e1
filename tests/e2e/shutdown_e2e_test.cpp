// The end of a run in a real terminal when the start directory was renamed
// or removed from another shell while the program ran: the quit still ends
// normally, with the terminal restored and one line on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_harness.h"

namespace {

namespace fs = std::filesystem;

TEST(ShutDownE2e, StartDirectoryGoneEndsNormallyWithOneLine) {
    E2E_REQUIRE_TMUX();
    struct Case {
        const char* what;
        void (*takeAway)(const std::string& dir);
    };
    const Case cases[] = {
        {"removed", [](const std::string& dir) { fs::remove(dir); }},
        {"renamed", [](const std::string& dir) { fs::rename(dir, dir + "-renamed"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Session s;
        // The program starts in a directory of its own; the session's files
        // stay beside it.
        s.dir = s.temp.path + "/start";
        testsupport::MakeDir(s.dir);
        ASSERT_TRUE(s.Start());
        ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
        s.Keys("Enter");
        ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
        c.takeAway(s.dir);
        ASSERT_FALSE(fs::exists(s.dir));
        s.Keys("F1");
        ASSERT_TRUE(s.WaitExit()) << s.Dump();
        EXPECT_EQ(s.status, 0) << s.Stderr();
        EXPECT_TRUE(s.TtyRestored());
        EXPECT_EQ(s.Stderr(), "yastor: could not go back to the start directory " +
                                  testsupport::DosPath(s.dir) + "\n");
    }
}

}  // namespace
