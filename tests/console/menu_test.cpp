// Framed windows, console writes inside them, the pick-list menu and the
// two-choice prompt.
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
using testsupport::AttrAt;
using testsupport::Keys;
using testsupport::Row;

// Gives each test the same ten menu texts, two more than the eight-row menu has room for, and no
// hot key handler.
class MenuTest : public ::testing::Test {
   protected:
    void SetUp() override {
        testsupport::ResetConsoleScreen();
        console::SetHotKeyHandler(nullptr);
        const char* items[] = {"F1: RETURN TO DOS SYSTEM", "F2: DataBase Maintenance",
                               "F3: Projects Maintenance", "F4: Convert Database>Txt",
                               "F5: Convert Projects>Txt", "F6: Sort DataBase  Files",
                               "F7: Essay HTM Retrievals", "F8: Create HTM Road Maps",
                               "F9: spare item nine",      "F10: spare item ten"};
        // MenuItems counts from 1, so that item n is the one key Fn chooses; the local array
        // counts from 0.
        for (int i = 1; i <= 10; ++i) console::MenuItems[i] = items[i - 1];
    }
    // The handler is a global, so FakePopup must not stay installed for the tests that follow.
    void TearDown() override { console::SetHotKeyHandler(nullptr); }
};

// Rows of the 8-item menu (27, 9, 53, 18) whose bar is on, by its attributes.
int HighlightedRow() {
    // The result is 0 when no row has the bar and -1 when more than one has, so a bar that was not
    // erased after a move fails the comparison. Column 31 is the bar's first column.
    int found = 0;
    for (int row = 10; row <= 17; ++row) {
        if (AttrAt(31, row) == 0x70) found = found == 0 ? row : -1;
    }
    return found;
}

TEST_F(MenuTest, DrawFrameGeometry) {
    struct Case {
        int left, top, right, bottom;
    };
    // An ordinary frame, one round the whole screen, and the smallest, whose corners touch and
    // leave no interior.
    for (const Case& c : {Case{10, 5, 20, 8}, Case{1, 1, 80, 25}, Case{40, 3, 41, 4}}) {
        platform::ResetScreen();
        platform::SetTextAttr(0x1F);
        platform::GotoXY(1, 1);
        console::Write("junk");
        console::DrawFrame(c.left, c.top, c.right, c.bottom);
        // Columns between the corners: 20 - 10 - 1 = 9 for the first frame and 0 for the smallest.
        const int inner = c.right - c.left - 1;
        EXPECT_EQ(At(c.left, c.top, inner + 2), "\xD5" + std::string(inner, '\xCD') + "\xB8");
        for (int r = c.top + 1; r < c.bottom; ++r) {
            EXPECT_EQ(At(c.left, r, 1), "\xB3");
            EXPECT_EQ(At(c.right, r, 1), "\xB3");
        }
        EXPECT_EQ(At(c.left, c.bottom, inner + 2), "\xD4" + std::string(inner, '\xCD') + "\xBE");
        EXPECT_EQ(AttrAt(c.right, c.bottom), 0x1F);
        // The full-screen frame covers row 1 itself, so only the other two can show that the
        // "junk" is gone.
        if (c.left > 1) {
            EXPECT_EQ(Row(1).substr(0, 4), "    ");  // screen cleared first
        }
        // With an interior, the window is set to just inside the frame and the cursor to its first
        // place; the smallest frame has no interior to check.
        if (inner > 0) {
            EXPECT_EQ(platform::Screen().winLeft, c.left + 1);
            EXPECT_EQ(platform::Screen().winTop, c.top + 1);
            EXPECT_EQ(platform::Screen().winRight, c.right - 1);
            EXPECT_EQ(platform::Screen().winBottom, c.bottom - 1);
            EXPECT_EQ(platform::WhereX(), 1);
            EXPECT_EQ(platform::WhereY(), 1);
        }
    }
}

TEST_F(MenuTest, FrameOnMonochromeIsBrightAndLeavesTheNormalAttribute) {
    platform::SetVideoMode(7);
    platform::SetTextAttr(7);
    console::DrawFrame(10, 5, 20, 8);
    EXPECT_EQ(AttrAt(10, 5), 15);
    EXPECT_EQ(AttrAt(20, 8), 15);  // the corner takes its neighbour's attribute
    EXPECT_EQ(platform::TextAttr(), 7);
}

// Nine letters fill the first row and J and K wrap to the second. The line end on that last row
// scrolls the interior, so "JK" moves up and "LMN" is written below it.
TEST_F(MenuTest, WritesInAFramedWindowWrapAndScrollInsideIt) {
    console::DrawFrame(10, 5, 20, 8);  // interior 11..19 x 6..7: 9 columns, 2 rows
    console::Write("ABCDEFGHIJK");
    EXPECT_EQ(At(11, 6, 9), "ABCDEFGHI");
    EXPECT_EQ(At(11, 7, 2), "JK");
    console::WriteLn();
    console::Write("LMN");  // the line end scrolled the window up
    EXPECT_EQ(At(11, 6, 9), "JK       ");
    EXPECT_EQ(At(11, 7, 9), "LMN      ");
    EXPECT_EQ(At(10, 5, 1), "\xD5");  // the frame is untouched
    EXPECT_EQ(At(10, 8, 11), "\xD4" + std::string(9, '\xCD') + "\xBE");
}

// A frame from row 9 to row 18 has 18 - 9 - 1 = 8 rows inside, hence eight items, and the bar
// starts on the first. Esc gives 1 wherever the bar stands. Home, End, PgUp and PgDn all do the
// same: from item 1 they go to 8, from any other item to 1, so "Down Down End" ends on 1. Space
// chooses like Enter, and a function key chooses its item without Enter.
TEST_F(MenuTest, PickMenuKeys) {
    struct Case {
        const char* keys;
        int result;
    };
    const Case cases[] = {
        {"Esc", 1},
        {"Down Down Esc", 1},
        {"Ctrl+Z", 1},
        {"Down Down Enter", 3},
        {"Down Space", 2},
        {"F8", 8},
        {"F9 F10 F3", 3},  // beyond the last item: ignored
        {"Up Enter", 8},   // wraps both ways
        {"End Down Enter", 1},
        {"Left Enter", 8},
        {"Right Right Enter", 3},
        {"Home Enter", 8},  // Home, End, PgUp, PgDn toggle first and last
        {"Down Down End Enter", 1},
        {"PgUp Enter", 8},
        {"PgDn PgDn Enter", 1},
        {"Down Down Home Enter", 1},
        {"2 2 Enter", 3},  // keypad digits
        {"2 8 8 Enter", 8},
        {"7 Enter", 8},
        {"9 9 Enter", 1},
        {"1 Enter", 8},
        {"2 3 Enter", 1},
        {"2 4 5 6 0 Enter", 2},
        {"Down a x Z Enter", 2},  // letters do not move the bar again
        {"Alt+X F6", 6},          // Alt+X means nothing; F6 chooses at once
        {"Ins Del Tab Enter", 1},
    };
    for (const Case& c : cases) {
        Keys(c.keys);
        EXPECT_EQ(console::PickMenu(27, 9, 53, 18), c.result) << c.keys;
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u) << c.keys;
    }
    EXPECT_EQ(platform::BeepCount(), 0);
}

TEST_F(MenuTest, PickMenuDrawsItemsAndMovesTheBar) {
    std::vector<int> bars;
    std::string item1, item8, row18;
    uint8_t labelAttr = 0, barEndAttr = 0, afterBarAttr = 0;
    // The probe sees the menu before each of the four keys takes effect: the bar starts on row 10,
    // goes down twice and comes back up one, giving 10, 11, 12, 11.
    testsupport::KeysWithProbe("Down Down Up Enter", [&](size_t i) {
        bars.push_back(HighlightedRow());
        if (i == 0) {
            item1 = At(28, 10, 24);
            item8 = At(28, 17, 24);
            row18 = At(27, 18, 27);
            // The label "F1:" in columns 28 to 30 stays in the normal colour; the bar runs from 31
            // to 52, and 53 is the frame.
            labelAttr = AttrAt(30, 10);
            barEndAttr = AttrAt(52, 10);
            afterBarAttr = AttrAt(53, 10);
        }
    });
    EXPECT_EQ(console::PickMenu(27, 9, 53, 18), 2);
    EXPECT_EQ(bars, (std::vector<int>{10, 11, 12, 11}));
    EXPECT_EQ(item1, "F1: RETURN TO DOS SYSTEM");
    EXPECT_EQ(item8, "F8: Create HTM Road Maps");
    EXPECT_EQ(row18, "\xD4" + std::string(25, '\xCD') + "\xBE");  // item 9 is not shown
    EXPECT_EQ(labelAttr, 0x1F);
    EXPECT_EQ(barEndAttr, 0x70);
    EXPECT_EQ(afterBarAttr, 0x1F);
    // Afterwards: the whole screen, cleared.
    EXPECT_EQ(platform::ScreenText(), std::string(80, ' ') + ([] {
                                          std::string rest;
                                          for (int r = 2; r <= 25; ++r)
                                              rest += "\n" + std::string(80, ' ');
                                          return rest;
                                      })());
    EXPECT_EQ(platform::Screen().winRight, 80);
    EXPECT_EQ(platform::Screen().winBottom, 25);
}

// At file level because FakePopup is a plain function and can capture nothing; the test clears it
// before each count.
std::vector<uint8_t> g_popupScans;

// Spoils all that the menu depends on: the item texts, the screen and the window. PickMenu has to
// bring each of them back before it goes on.
void FakePopup(uint8_t scanCode) {
    g_popupScans.push_back(scanCode);
    // A pop-up draws its own screen and may use the menu items.
    for (int i = 1; i <= 10; ++i) console::MenuItems[i] = "popup item";
    console::DrawFrame(5, 5, 30, 10);
    console::Write("POPUP");
}

TEST_F(MenuTest, HotKeysOpenThePopupAndRedrawTheSameMenu) {
    console::SetHotKeyHandler(FakePopup);
    g_popupScans.clear();
    const std::vector<std::string> before(console::MenuItems + 1, console::MenuItems + 11);
    int barAfterPopup = 0;
    std::string item3, leftover;
    testsupport::KeysWithProbe("Down Down Alt+D Enter", [&](size_t i) {
        // The request for Enter, the first one after the pop-up has returned: the bar must be back
        // on item 3, row 12, and the word "POPUP" gone from the place where it was written.
        if (i == 3) {
            barAfterPopup = HighlightedRow();
            item3 = At(28, 12, 24);
            leftover = At(6, 6, 5);
        }
    });
    EXPECT_EQ(console::PickMenu(27, 9, 53, 18), 3);
    EXPECT_EQ(g_popupScans, std::vector<uint8_t>{0x20});
    EXPECT_EQ(barAfterPopup, 12);
    EXPECT_EQ(item3, "F3: Projects Maintenance");
    EXPECT_EQ(leftover, "     ");
    EXPECT_EQ(std::vector<std::string>(console::MenuItems + 1, console::MenuItems + 11), before);

    // Each of the five hot keys reaches the pop-up with its scan code.
    g_popupScans.clear();
    // Alt+F is no hot key, so six Alt keys give five calls. The scan codes are those of E, D, J, L
    // and C.
    Keys("Alt+E Alt+D Alt+J Alt+L Alt+C Alt+F Esc");
    EXPECT_EQ(console::PickMenu(27, 9, 53, 18), 1);
    EXPECT_EQ(g_popupScans, (std::vector<uint8_t>{0x12, 0x20, 0x24, 0x26, 0x2E}));
}

// SetUp leaves no handler installed. Alt+D must then neither choose nor move the bar, which is
// still on item 2 when Enter comes.
TEST_F(MenuTest, HotKeyWithoutAPopupOnlyRedraws) {
    Keys("Down Alt+D Enter");
    EXPECT_EQ(console::PickMenu(27, 9, 53, 18), 2);
}

// The frame takes columns 28 to 52 and rows 9 to 12. As in PickMenu the label fills the first
// three columns inside and the bar the rest, here 32 to 51.
TEST_F(MenuTest, TwoChoicePromptGeometryAndAnswers) {
    std::string top, item1, item2, bottom;
    uint8_t beforeBar = 0, barStart = 0, barEnd = 0, frameAttr = 0;
    testsupport::KeysWithProbe("Enter", [&](size_t) {
        top = At(28, 9, 25);
        item1 = At(29, 10, 22);
        item2 = At(29, 11, 22);
        bottom = At(28, 12, 25);
        beforeBar = AttrAt(31, 10);
        barStart = AttrAt(32, 10);
        barEnd = AttrAt(51, 10);
        frameAttr = AttrAt(52, 10);
    });
    // The answer says whether the item picked is the one the first argument names. Esc counts as
    // item 1, so it is true for choice 1 and false for choice 2.
    EXPECT_TRUE(console::TwoChoicePrompt(1, "DATA To TEXT File", "TEXT To DATA File"));
    EXPECT_EQ(top, "\xD5" + std::string(23, '\xCD') + "\xB8");
    EXPECT_EQ(item1, "F1: DATA To TEXT File ");
    EXPECT_EQ(item2, "F2: TEXT To DATA File ");
    EXPECT_EQ(bottom, "\xD4" + std::string(23, '\xCD') + "\xBE");
    EXPECT_EQ(beforeBar, 0x1F);
    EXPECT_EQ(barStart, 0x70);
    EXPECT_EQ(barEnd, 0x70);
    EXPECT_EQ(frameAttr, 0x1F);

    struct Case {
        int choice;
        const char* keys;
        bool answer;
    };
    for (const Case& c : {Case{1, "Esc", true}, Case{1, "F2", false}, Case{2, "F2", true},
                          Case{2, "Esc", false}, Case{2, "Down Enter", true}}) {
        Keys(c.keys);
        EXPECT_EQ(console::TwoChoicePrompt(c.choice, "Binary File", "Text Format"), c.answer)
            << c.choice << " " << c.keys;
    }
    // The prompt puts its two texts, with their key labels, into the shared MenuItems and leaves
    // them there, so a caller has to set its own items 1 and 2 again.
    EXPECT_EQ(console::MenuItems[1], "F1: Binary File");
    EXPECT_EQ(console::MenuItems[2], "F2: Text Format");
}

}  // namespace
