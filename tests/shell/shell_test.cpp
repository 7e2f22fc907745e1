// Start-up, the title panel, the menus and shut-down, driven by scripted keys.
#include "shell/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "sort/sort.h"
#include "testsupport.h"

using testsupport::At;
using testsupport::AttrAt;

namespace {

std::string Cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

struct ShellTest : ::testing::Test {
    void SetUp() override {
        platform::ResetScreen();
        platform::SetVideoMode(3);
        platform::SetFixedClock({1997, 1, 5, 0, 15, 7, 0, 0});
    }
    void TearDown() override { platform::ClearFixedClock(); }
};

// Runs the program until the script runs out; returns the screen at that point.
void RunUntilOutOfKeys(const std::string& keys, const std::string* dir = nullptr) {
    testsupport::Keys(keys);
    EXPECT_THROW(shell::RunProgram(dir), platform::ScriptExhausted);
}

}  // namespace

TEST_F(ShellTest, TitlePanelShowsCreditsAndStamp) {
    RunUntilOutOfKeys("");
    // Frame from (18,9) to (62,20); the stamp at inside column 5 of row 9.
    EXPECT_EQ(platform::GetCell(18, 9).ch, 0xD5);
    EXPECT_EQ(platform::GetCell(62, 20).ch, 0xBE);
    EXPECT_EQ(At(23, 18, 35), "Date: Sun Jan 05, 1997  Time: 03:07");
    EXPECT_NE(testsupport::Row(12).find("yastor"), std::string::npos);
    EXPECT_EQ(AttrAt(30, 12), 0x1F);  // white on blue
}

TEST_F(ShellTest, MainMenuIsFramedWithTheBarOnItemOne) {
    RunUntilOutOfKeys("Enter");
    EXPECT_EQ(At(27, 9, 1), "\xD5");
    EXPECT_EQ(platform::GetCell(53, 9).ch, 0xB8);
    EXPECT_EQ(platform::GetCell(27, 18).ch, 0xD4);
    EXPECT_EQ(platform::GetCell(53, 18).ch, 0xBE);
    EXPECT_EQ(platform::GetCell(27, 12).ch, 0xB3);
    EXPECT_EQ(At(28, 10, 24), "F1: RETURN TO DOS SYSTEM");
    EXPECT_EQ(At(28, 17, 24), "F8: Create HTM Road Maps");
    EXPECT_EQ(AttrAt(30, 10), 0x1F);  // the "F1:" label keeps its colour
    for (int c = 31; c <= 52; ++c) EXPECT_EQ(AttrAt(c, 10), 0x70) << c;
    EXPECT_EQ(AttrAt(31, 11), 0x1F);
}

TEST_F(ShellTest, SubMenusComeBackUntilTheirFirstItem) {
    RunUntilOutOfKeys("Enter F6 Esc F8 Down Up");
    // Esc in the sort menu went back to the main menu; F8 opened the road-map menu.
    EXPECT_EQ(sort::SortKey, 1);
    EXPECT_EQ(At(28, 10, 24), "F1: GO BACK TO MAIN MENU");
    EXPECT_EQ(At(28, 14, 24), "F5: Map   Topic    Order");
    EXPECT_EQ(platform::GetCell(53, 15).ch, 0xBE);
}

TEST_F(ShellTest, EscLeavesWithTheScreenClearedWhiteOnBlackAndTheDirectoryBack) {
    testsupport::TempDir dir;
    std::string start = Cwd();
    std::string arg = dir.path;
    testsupport::Keys("Enter Esc");
    EXPECT_EQ(shell::RunProgram(&arg), 0);
    EXPECT_EQ(Cwd(), dir.path);  // the argument's directory is current after exit
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(testsupport::Row(r), std::string(80, ' '));
    EXPECT_EQ(AttrAt(1, 1), 0x0F);
    EXPECT_EQ(AttrAt(80, 25), 0x0F);
    ASSERT_EQ(chdir(start.c_str()), 0);

    testsupport::Keys("x F1");
    EXPECT_EQ(shell::RunProgram(nullptr), 0);
    EXPECT_EQ(Cwd(), start);
}

TEST_F(ShellTest, MissingDirectoryArgumentStopsBeforeTheTitlePanel) {
    std::string arg = "/no/such/yastor/dir";
    testsupport::Keys("Enter Esc");
    try {
        shell::RunProgram(&arg);
        FAIL() << "no run-time error";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrPathNotFound);
    }
    EXPECT_EQ(platform::ScriptKeysLeft(), 2u);  // no key was read
}

namespace {

// The directory on the command line is a host path as the shell gave it: a
// backslash and a control byte are parts of names, not separators or marks.
TEST_F(ShellTest, TheDirectoryArgumentIsTheHostPathGiven) {
    testsupport::TempDir dir;
    const std::string start = Cwd();
    testsupport::MakeDir(dir.Host("d\\e"));
    std::string arg = dir.Host("d\\e");
    testsupport::Keys("Enter Esc");
    EXPECT_EQ(shell::RunProgram(&arg), 0);
    EXPECT_EQ(Cwd(), dir.Host("d\\e"));
    ASSERT_EQ(chdir(start.c_str()), 0);

    testsupport::MakeDir(dir.Host("x"));
    arg = dir.Host("\001x");
    testsupport::Keys("Enter Esc");
    try {
        shell::RunProgram(&arg);
        ADD_FAILURE() << "started in " << Cwd();
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrPathNotFound);
    }
    EXPECT_EQ(Cwd(), start);
    ASSERT_EQ(chdir(start.c_str()), 0);
}

}  // namespace
