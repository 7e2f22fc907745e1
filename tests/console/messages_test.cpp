// Messages, bracketed values, numbers, the counter, the status line, the
// monochrome emphasis, and the text helpers.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console_fixture.h"
#include "platform/screen.h"
#include "testsupport.h"

namespace {

using testsupport::At;
using testsupport::AttrAt;
using testsupport::Row;

// Exercises the console's text output by calling its helpers and then reading the characters and
// attributes back from the screen. Screen contents, video mode, text attribute, window and mode
// flags are global, so the fixture resets the console before each test, and the loops over video
// modes reset the screen again for each case. Helpers take positions relative to the current
// window, while At, AttrAt and Row read whole-screen positions. Tests that open the message window
// therefore write at one position and read at another, ten columns and ten rows further on.
class MessagesTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::ResetConsoleScreen(); }
};

TEST_F(MessagesTest, ShowMessageClearsTheRestOfTheRowAndEmphasisesOnMonochrome) {
    struct Case {
        uint8_t mode, startAttr, textAttr, endAttr;
    };
    // The monochrome case starts from 0x70 so that the end value tells two behaviours apart:
    // emphasis ends by setting 7, not by putting back the attribute found at the start.
    const Case cases[] = {{3, 0x1F, 0x1F, 0x1F}, {7, 0x70, 15, 7}};
    for (const Case& c : cases) {
        platform::ResetScreen();
        platform::SetVideoMode(c.mode);
        platform::GotoXY(1, 3);
        console::Write(std::string(80, 'x'));
        platform::SetTextAttr(c.startAttr);
        console::ShowMessage(10, 3, "Hello");
        // Nine cells before column 10 survive, the text takes five and blanks fill the other 66,
        // which makes the full 80. The cursor stays right behind the text at 10 + 5 = 15, not at
        // the end of the blanks.
        EXPECT_EQ(Row(3), std::string(9, 'x') + "Hello" + std::string(66, ' '));
        EXPECT_EQ(AttrAt(10, 3), c.textAttr);
        EXPECT_EQ(platform::TextAttr(), c.endAttr);
        EXPECT_EQ(platform::WhereX(), 15);
    }
}

TEST_F(MessagesTest, ALongMessageIsCutAtTheWindowsEdge) {
    // A long path in the message window: its row shows what fits, the rows
    // below keep what they held and nothing scrolls.
    console::MessageWindow("Title");
    // Written before the long message, so that a wrap would overwrite it and a scroll would move
    // it.
    console::ShowMessage(5, 4, "below");
    const std::string path = "C:\\" + std::string(200, 'D');
    console::ShowMessage(5, 3, "Read From " + path);
    // Window column 5, row 3 is screen column 15, row 13. The last interior column is 69, which
    // leaves 69 - 15 + 1 = 55 characters.
    EXPECT_EQ(At(15, 13, 55), ("Read From " + path).substr(0, 55));
    EXPECT_EQ(At(70, 13, 1), "\xB3");  // the frame
    EXPECT_EQ(At(15, 14, 5), "below");
    EXPECT_EQ(At(15, 12, 5), "Title");
}

TEST_F(MessagesTest, BracketedValueGeometryAndAttributes) {
    // Colour: both forms give the same picture. Monochrome: only the brackets
    // of the plain form are bright; the bright form is bright throughout.
    struct Case {
        uint8_t mode;
        bool bright;
        uint8_t bracketAttr, valueAttr;
    };
    const Case cases[] = {
        {3, false, 0x1F, 0x1F}, {3, true, 0x1F, 0x1F}, {7, false, 15, 7}, {7, true, 15, 15}};
    for (const Case& c : cases) {
        platform::ResetScreen();
        platform::SetVideoMode(c.mode);
        platform::SetTextAttr(c.mode == 7 ? 7 : 0x1F);
        if (c.bright) {
            console::ShowBracketedBright(20, 4, "ABC", 35);
        } else {
            console::ShowBracketed(20, 4, "ABC", 35);
        }
        // The position given is that of the value, not of the bracket: the brackets stand at 20 -
        // 1 = 19 and 20 + 35 = 55, so the whole picture is 37 cells wide.
        EXPECT_EQ(At(19, 4, 37), "[ABC" + std::string(32, ' ') + "]");
        EXPECT_EQ(AttrAt(19, 4), c.bracketAttr);
        EXPECT_EQ(AttrAt(55, 4), c.bracketAttr);
        EXPECT_EQ(AttrAt(20, 4), c.valueAttr);
        EXPECT_EQ(AttrAt(54, 4), c.valueAttr);
    }
    console::ShowBracketed(5, 6, "ABCDEFGH", 4);  // cut to the width
    EXPECT_EQ(At(4, 6, 7), "[ABCD] ");
}

TEST_F(MessagesTest, ShowNumberFormatsFixedPointAndCutsToTheWidth) {
    struct Case {
        double value;
        int width, decimals;
        const char* shown;
    };
    // 2.5 and 0.125 are exact in binary, so they are true halves; rounding halves to even would
    // give 2 and 0.12 instead. 9.996 gains a digit by rounding, so the padding has to be worked
    // out from the rounded text.
    const Case cases[] = {
        {42, 9, 0, "       42"},
        {3.14159, 8, 2, "    3.14"},
        {-2.5, 6, 1, "  -2.5"},
        {2.5, 3, 0, "  3"},  // halves go away from zero
        {-2.5, 3, 0, " -3"},
        {0.125, 5, 2, " 0.13"},
        {9.996, 6, 2, " 10.00"},
        {-0.004, 5, 2, " 0.00"},   // no sign on a value shown as zero
        {1234567, 5, 0, "12345"},  // wider than the field: its first characters
        {-1234.5, 4, 1, "-123"},
        {0, 3, 0, "  0"},
        {7, 0, 0, ""},
    };
    for (const Case& c : cases) {
        console::ShowNumber(10, 2, c.value, c.width, c.decimals);
        EXPECT_EQ(At(9, 2, c.width + 2), "[" + std::string(c.shown) + "]") << c.value;
    }
    EXPECT_EQ(console::FormatNumber(1234567, 5, 0), "1234567");  // the formatting never cuts
    EXPECT_EQ(console::FormatNumber(1.5, 6, 3), " 1.500");
}

TEST_F(MessagesTest, ShowCounterCountsInsideTheMessageWindow) {
    console::MessageWindow("Reading Records");  // interior from column 11, row 11
    int32_t counter = 41;
    console::ShowCounter(counter);
    // The counter is passed by reference and raised before it is drawn, so 41 shows as 42.
    EXPECT_EQ(counter, 42);
    EXPECT_EQ(At(15, 15, 11), "[       42]");
    console::ShowCounter(counter);
    EXPECT_EQ(At(15, 15, 11), "[       43]");
    // A batch of records is counted at once and counting goes on from there.
    console::AdvanceCounter(counter, 958);
    // 43 + 958 = 1001, drawn by the batch call itself.
    EXPECT_EQ(At(15, 15, 11), "[     1001]");
    console::ShowCounter(counter);
    EXPECT_EQ(At(15, 15, 11), "[     1002]");
    // The counter draws what ShowNumberBright draws, also past nine digits.
    for (int32_t start : {-11, 99999998, 1999999999}) {
        int32_t n = start;
        console::ShowCounter(n);
        // Copied first, because ShowNumberBright draws over the same cells.
        std::string counted = At(15, 15, 11);
        console::ShowNumberBright(6, 5, n, 9, 0);
        EXPECT_EQ(counted, At(15, 15, 11)) << n;
    }
    // Counting on one by one, over every carry and past nine places.
    for (int32_t start : {-3, 99999990, 999999990}) {
        int32_t n = start;
        for (int step = 0; step < 1100; ++step) {
            console::ShowCounter(n);
            std::string counted = At(15, 15, 11);
            console::ShowNumberBright(6, 5, n, 9, 0);
            // Stops at the first mismatch, as one wrong carry could otherwise repeat over many of
            // the 3300 steps.
            ASSERT_EQ(counted, At(15, 15, 11)) << n;
        }
    }
}

TEST_F(MessagesTest, MessageWindowStartsFromAClearedScreen) {
    for (int r = 1; r <= 25; ++r) {
        platform::GotoXY(1, r);
        // Row 25 is filled one cell short, so the cursor never passes the bottom-right corner,
        // where a scroll could disturb the filled rows.
        console::Write(std::string(r == 25 ? 79 : 80, 'X'));
    }
    console::MessageWindow("Checking File For Printing");
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(Row(25).substr(0, 79), std::string(79, ' '));
    EXPECT_EQ(At(10, 10, 1), "\xD5");
    EXPECT_EQ(At(70, 16, 1), "\xBE");
    EXPECT_EQ(At(15, 12, 26), "Checking File For Printing");
    // The status line is drawn inside the new window: its column 45, row 1 is screen column 55,
    // row 11.
    EXPECT_EQ(At(55, 11, 14), "   Cap . D/M/Y");
    EXPECT_EQ(platform::Screen().winLeft, 11);
    EXPECT_EQ(platform::Screen().winBottom, 15);
}

TEST_F(MessagesTest, StatusLineShowsEachFlag) {
    struct Case {
        bool insert, caps, implied, mdy;
        const char* shown;
    };
    // The point shows while ImpliedDecimal is off. A flag that shows nothing leaves blanks, so the
    // later parts keep their columns.
    const Case cases[] = {
        {false, true, false, false, "   Cap . D/M/Y"},  // start values
        {true, false, true, true, "Ins      M/D/Y"},
        {true, true, false, true, "InsCap . M/D/Y"},
    };
    for (const Case& c : cases) {
        console::InsertMode = c.insert;
        console::CapsMode = c.caps;
        console::ImpliedDecimal = c.implied;
        console::DateOrderMDY = c.mdy;
        console::ShowStatusLine();
        EXPECT_EQ(At(45, 1, 14), c.shown);
        // The line takes columns 45 to 58; the cells on both sides must stay blank.
        EXPECT_EQ(At(44, 1, 1), " ");
        EXPECT_EQ(At(59, 1, 1), " ");
    }
}

TEST_F(MessagesTest, SetEmphasisActsOnlyOnMonochrome) {
    platform::SetVideoMode(3);
    platform::SetTextAttr(0x1F);
    console::SetEmphasis(true);
    EXPECT_EQ(platform::TextAttr(), 0x1F);
    // Switching emphasis off in colour must not set the monochrome 7 over the screen's own
    // colours.
    console::SetEmphasis(false);
    EXPECT_EQ(platform::TextAttr(), 0x1F);
    platform::SetVideoMode(7);
    console::SetEmphasis(true);
    EXPECT_EQ(platform::TextAttr(), 15);
    console::SetEmphasis(false);
    EXPECT_EQ(platform::TextAttr(), 7);
}

TEST_F(MessagesTest, TextHelpers) {
    struct Pad {
        const char* text;
        int width;
        const char* result;
    };
    for (const Pad& c :
         {Pad{"ABC", 5, "ABC  "}, Pad{"ABCDEF", 4, "ABCD"}, Pad{"ABC", 0, ""}, Pad{"", 2, "  "}}) {
        std::string text = c.text;
        console::PadToWidth(text, c.width);
        EXPECT_EQ(text, c.result);
    }
    struct Collapse {
        const char* text;
        const char* result;
    };
    // Only the run at the end shrinks to one blank; inner runs stay, and no blank is added where
    // there was none.
    for (const Collapse& c :
         {Collapse{"NAME   ", "NAME "}, Collapse{"NAME ", "NAME "}, Collapse{"NAME", "NAME"},
          Collapse{"    ", " "}, Collapse{"", ""}, Collapse{"A  B  ", "A  B "}}) {
        EXPECT_EQ(console::CollapseTrailingBlanks(c.text), c.result) << '"' << c.text << '"';
    }
    // Only a to z change: the brace is the character right after z, and \x84 lies outside ASCII.
    std::string text = "abc-XYZ z\x84{";
    console::UpperCaseText(text);
    EXPECT_EQ(text, "ABC-XYZ Z\x84{");
}

}  // namespace
