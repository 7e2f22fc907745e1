// Ctrl+Z in a real terminal is the Esc of the menus and prompts (code 26),
// as the README and the man page say: it goes back from a sub-menu, ends a
// path prompt keeping its text, leaves data entry, and at the main menu ends
// the program. It never suspends it.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

TEST(CtrlZE2e, BacksOutOfEveryScreenLikeEsc) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Ctrl+Z");  // a key like any other at the title panel
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();

    s.Keys("F6");
    ASSERT_TRUE(s.WaitFor("F1: GO BACK TO MAIN MENU")) << s.Dump();
    s.Keys("Ctrl+Z");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();

    // The path prompt ends with the offered name, and data entry opens on it.
    s.Keys("F3");
    ASSERT_TRUE(s.WaitFor("Edit Data File")) << s.Dump();
    s.Keys("Ctrl+Z");
    ASSERT_TRUE(s.WaitFor("Press  A / D / E / F / G / H / N / P / X")) << s.Dump();
    s.Keys("Ctrl+Z");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();

    s.Keys("Ctrl+Z");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_TRUE(s.TtyRestored());
    EXPECT_FALSE(testsupport::Exists(s.dir + "/PROJECTS.ZKB"));  // an empty file is not kept
}

}  // namespace
