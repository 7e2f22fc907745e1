// Key reading and translation, one-key prompts with their key sets, and the
// "Press Any Key To Continue" pause.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "console/console.h"
#include "console_fixture.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "testsupport.h"

namespace {

using testsupport::At;
using testsupport::Keys;
using testsupport::Row;

// The reset also matters for AllowedKeys: StartupKeySetOfThePause needs the set the console starts
// with, and the prompt test before it leaves only Y and N there.
class KeyboardTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::ResetConsoleScreen(); }
};

// Extended keys share their codes with control keys, so Home, F1 and Ctrl+A all give KeyCode 1 and
// only ScanCode tells them apart: 0x47, 0x3B and 0. Alt keys have no code and give 0 with their
// scan code.
TEST_F(KeyboardTest, ReadKeyCodeTranslatesEveryKeyOfTheTable) {
    struct Case {
        const char* key;
        int code, scan;
    };
    // In this order, so an ordinary key after an extended one shows ScanCode
    // going back to 0.
    const Case cases[] = {
        {"Esc", 26, 0},      {"Ctrl+Z", 26, 0},  {"a", 'a', 0},      {"Enter", 13, 0},
        {"Backspace", 8, 0}, {"Tab", 9, 0},      {"Ctrl+A", 1, 0},   {"F1", 1, 0x3B},
        {"Home", 1, 0x47},   {"F2", 6, 0x3C},    {"End", 6, 0x4F},   {"F3", 9, 0x3D},
        {"F4", 25, 0x3E},    {"F5", 16, 0x3F},   {"F6", 21, 0x40},   {"F7", 5, 0x41},
        {"Up", 5, 0x48},     {"F8", 18, 0x42},   {"PgUp", 18, 0x49}, {"F9", 24, 0x43},
        {"Down", 24, 0x50},  {"F10", 3, 0x44},   {"PgDn", 3, 0x51},  {"Left", 19, 0x4B},
        {"Right", 4, 0x4D},  {"Ins", 22, 0x52},  {"Del", 7, 0x53},   {"Alt+D", 0, 0x20},
        {"Z", 'Z', 0},       {"Alt+E", 0, 0x12}, {"Space", 32, 0},
    };
    std::string script;
    for (const Case& c : cases) script += std::string(c.key) + " ";
    Keys(script);
    // A place away from the corner, so that a cursor moved by the reading would show.
    platform::GotoXY(7, 3);
    const std::string before = platform::ScreenText();
    for (const Case& c : cases) {
        console::ReadKeyCode();
        EXPECT_EQ(console::KeyCode, c.code) << c.key;
        EXPECT_EQ(console::ScanCode, c.scan) << c.key;
    }
    // Keys the table does not list (F11 here) and a bare zero.
    platform::UseScriptKeys(std::vector<platform::PcKey>{{0, 0x85}, {0, 0}});
    // A key without a translation keeps its scan code beside KeyCode 0; the bare zero that follows
    // must clear that scan code again.
    console::ReadKeyCode();
    EXPECT_EQ(console::KeyCode, 0);
    EXPECT_EQ(console::ScanCode, 0x85);
    console::ReadKeyCode();
    EXPECT_EQ(console::KeyCode, 0);
    EXPECT_EQ(console::ScanCode, 0);
    // Reading draws nothing and leaves the cursor alone.
    EXPECT_EQ(platform::ScreenText(), before);
    EXPECT_EQ(platform::WhereX(), 7);
    EXPECT_EQ(platform::WhereY(), 3);
}

// The set holds capitals only, and y passes because the key is made a capital before it is looked
// up. The four keys before it are refused with a beep each, and the prompt goes on waiting.
TEST_F(KeyboardTest, PromptKeyRefusesKeysOutsideTheSetAndClearsItsRow) {
    platform::GotoXY(1, 4);
    console::Write("AB");
    console::AllowedKeys = console::MakeKeySet({'Y', 'N'});
    std::string shown;
    testsupport::KeysWithProbe("x F1 ~ Alt+D y", [&](size_t i) {
        // The probe runs as key i is asked for, so at 0 the prompt has just been drawn and no key
        // has been read.
        if (i == 0) shown = At(3, 4, 16);
    });
    console::PromptKey(3, 4, "Continue?");
    EXPECT_EQ(shown, "Continue? >     ");
    EXPECT_EQ(console::KeyCode, 'Y');  // lower case comes back as the capital
    EXPECT_EQ(platform::BeepCount(), 4);
    // The row is cleared from the prompt's own column on: the "AB" in columns 1 and 2 stays, and
    // the cursor returns to column 3.
    EXPECT_EQ(Row(4), "AB" + std::string(78, ' '));
    EXPECT_EQ(platform::WhereX(), 3);
    EXPECT_EQ(platform::WhereY(), 4);
}

TEST_F(KeyboardTest, StartupKeySetOfThePause) {
    // Cursor keys, function keys, Backspace, Tab, "~" and Alt keys are refused
    // with a beep each; Enter, Esc, the space bar and printables up to "}" pass.
    const std::string refused = "Up Left F1 F10 Backspace Tab ~ Alt+D Ctrl+A ";
    struct Case {
        const char* key;
        int code;
    };
    const Case accepted[] = {{"Enter", 13}, {"Esc", 26}, {"Ctrl+Z", 26}, {"Space", 32},
                             {"}", '}'},    {"!", '!'},  {"q", 'Q'}};
    // The nine refused keys come before each accepted one, so each round must count exactly nine
    // beeps. The "~" is code 126, one above the end of the set at 125.
    for (const Case& c : accepted) {
        platform::ResetBeepCount();
        platform::GotoXY(1, 10);
        Keys(refused + c.key);
        console::PressAnyKey();
        EXPECT_EQ(console::KeyCode, c.code) << c.key;
        EXPECT_EQ(platform::BeepCount(), 9) << c.key;
    }
}

// The pause takes the whole row wherever the cursor stands in it: the prompt's 32 characters and
// 48 blanks replace the old text, though the cursor was at column 12. Afterwards the row is empty
// and the cursor is at the start of the next.
TEST_F(KeyboardTest, PressAnyKeyLeavesAnEmptyRowAndMovesOn) {
    platform::GotoXY(1, 7);
    console::Write("old text on the row");
    platform::GotoXY(12, 7);
    std::string shown;
    testsupport::KeysWithProbe("Enter", [&](size_t) { shown = Row(7); });
    console::PressAnyKey();
    EXPECT_EQ(shown, "    Press Any Key To Continue > " + std::string(48, ' '));
    EXPECT_EQ(Row(7), std::string(80, ' '));
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 8);
}

TEST_F(KeyboardTest, PressAnyKeyOnTheLastRowScrollsTheWindowOnly) {
    console::MessageWindow("Title");  // interior: columns 11..69, rows 11..15
    // Cursor positions count from the window's interior, while At and Row count from the screen:
    // row 3 here is screen row 13, and after the scroll the word is found on row 12.
    platform::GotoXY(1, 3);
    console::Write("third");
    platform::GotoXY(1, 5);
    const std::string top = Row(10), bottom = Row(16);
    Keys("Enter");
    console::PressAnyKey();
    EXPECT_EQ(At(11, 12, 5), "third");  // moved up one row
    EXPECT_EQ(At(11, 15, 59), std::string(59, ' '));
    EXPECT_EQ(Row(10), top);  // the frame stays
    EXPECT_EQ(Row(16), bottom);
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 5);
}

// Each value is first moved away from its start value, so a variable that ResetConsoleState left
// out would fail its check.
TEST_F(KeyboardTest, ResetConsoleStateRestoresStartValues) {
    console::AllowedKeys.reset();
    console::FieldExitKeys.reset();
    console::InsertMode = true;
    console::CapsMode = false;
    console::ImpliedDecimal = true;
    console::DateOrderMDY = true;
    console::KeyCode = 5;
    console::ScanCode = 9;
    console::ResetConsoleState();
    console::KeySet allowed = console::MakeKeySet({13, 26});
    console::AddKeyRange(allowed, 32, 125);
    EXPECT_EQ(console::AllowedKeys, allowed);
    EXPECT_EQ(console::FieldExitKeys, console::MakeKeySet({3, 5, 13, 18, 24, 26}));
    EXPECT_FALSE(console::InsertMode);
    EXPECT_TRUE(console::CapsMode);
    EXPECT_FALSE(console::ImpliedDecimal);
    EXPECT_FALSE(console::DateOrderMDY);
    EXPECT_EQ(console::KeyCode, 0);
    EXPECT_EQ(console::ScanCode, 0);
}

}  // namespace
