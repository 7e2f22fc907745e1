// The result line: what an operation reports is shown on row 24 of the next
// pick-list menu until that menu's next key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console_fixture.h"
#include "platform/screen.h"
#include "testsupport.h"

namespace {

using testsupport::At;
using testsupport::AttrAt;
using testsupport::Row;

class ResultLineTest : public ::testing::Test {
   protected:
    void SetUp() override {
        testsupport::ResetConsoleScreen();
        console::SetHotKeyHandler(nullptr);
        for (int i = 1; i <= 10; ++i) console::MenuItems[i].clear();
        console::MenuItems[1] = "F1: GO BACK TO MAIN MENU";
        console::MenuItems[2] = "F2: SORT FileName  Order";
    }
    void TearDown() override {
        console::SetHotKeyHandler(nullptr);
        console::ClearResult();
    }
    // Runs a two-item menu on keys; returns row 24 as it was before each key.
    std::vector<std::string> RowsBeforeKeys(const char* keys,
                                            std::vector<uint8_t>* attrs = nullptr) {
        std::vector<std::string> rows;
        testsupport::KeysWithProbe(keys, [&](size_t) {
            rows.push_back(Row(console::ResultRow));
            if (attrs) attrs->push_back(AttrAt(5, console::ResultRow));
        });
        console::PickMenu(27, 9, 53, 12);
        return rows;
    }
};

std::string Padded(const std::string& text) {
    std::string row = "    " + text;
    row.resize(80, ' ');
    return row;
}

TEST_F(ResultLineTest, ShownOnTheNextMenuInItsColoursUntilTheNextKey) {
    struct Case {
        const char* what;
        uint8_t mode;
        bool failure;
        uint8_t attr;
    };
    const Case cases[] = {
        {"success in colour: the screen's colours", 3, false, 0x1F},
        {"failure in colour: bright white on red", 3, true, 0x4F},
        {"success in monochrome: bright", 7, false, 0x0F},
        {"failure in monochrome: reverse video", 7, true, 0x70},
    };
    for (const Case& c : cases) {
        testsupport::ResetConsoleScreen();
        platform::SetVideoMode(c.mode);
        platform::SetTextAttr(c.mode == 7 ? 0x07 : 0x1F);
        const std::string text = c.failure ? "Error:Too Many Records" : "3 Records, X.ZKB Sorted!";
        if (c.failure) {
            console::ReportFailure(text);
        } else {
            console::ReportResult(text);
        }
        std::vector<uint8_t> attrs;
        const auto rows = RowsBeforeKeys("Down Down Enter", &attrs);
        ASSERT_EQ(rows.size(), 3u) << c.what;
        EXPECT_EQ(rows[0], Padded(text)) << c.what;
        EXPECT_EQ(attrs[0], c.attr) << c.what;
        // The first key took it away and gave the cells back as the menu's
        // frame had cleared them.
        EXPECT_EQ(rows[1], std::string(80, ' ')) << c.what;
        EXPECT_EQ(attrs[1], c.mode == 7 ? 0x0F : 0x1F) << c.what;
        EXPECT_FALSE(console::ResultPending()) << c.what;
        // The next menu shows nothing.
        EXPECT_EQ(RowsBeforeKeys("Enter")[0], std::string(80, ' ')) << c.what;
    }
}

TEST_F(ResultLineTest, AFailureOutlivesALaterSuccessUntilShown) {
    console::ReportFailure("Error:Check Drives");
    console::ReportResult("3 Essays Mapped On Screen");
    EXPECT_EQ(console::PendingResult(), "Error:Check Drives");
    console::ReportFailure("Error:Too Many Records");  // a later failure does replace it
    EXPECT_EQ(RowsBeforeKeys("Enter")[0], Padded("Error:Too Many Records"));
    console::ReportResult("2 Files Erased");
    EXPECT_EQ(RowsBeforeKeys("Enter")[0], Padded("2 Files Erased"));
}

TEST_F(ResultLineTest, ALongResultIsShownWholeOnRowsAboveAndNothingScrolls) {
    // Broken after a blank near a row's end; a run without one at the edge.
    const std::string text = "1 Record Removed From C:\\HOME\\ANN\\" + std::string(40, 'D') +
                             "\\HTMLS.ZKB; No Backup: HTMLS.ZKB.BAK Is Not Ours; " +
                             std::string(90, 'x');
    console::ReportResult(text);
    std::vector<std::string> rows;
    std::string row25, item1;
    testsupport::KeysWithProbe("Enter", [&](size_t) {
        for (int row = 19; row <= 24; ++row)
            if (!rows.empty() || Row(row).find_first_not_of(' ') != std::string::npos)
                rows.push_back(Row(row));
        row25 = Row(25);
        item1 = At(28, 10, 24);
    });
    console::PickMenu(27, 9, 53, 12);
    // Rows from column 1, each broken after a blank (put back here) or at
    // the edge, together the whole text.
    std::string shown;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string row = rows[i];
        row.erase(row.find_last_not_of(' ') + 1);
        shown += row + (i + 1 < rows.size() && row.size() < 80 ? " " : "");
    }
    EXPECT_GE(rows.size(), 3u);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(row25, std::string(80, ' '));
    EXPECT_EQ(item1, "F1: GO BACK TO MAIN MENU");  // the menu did not move
    // The next key put back what the rows covered.
    EXPECT_EQ(Row(22), std::string(80, ' '));
}

// A pop-up opened from the menu reports its result; the menu drawn again
// after it shows that result, not the one the pop-up's key took away.
int g_popups = 0;
void ErasePopup(uint8_t) {
    ++g_popups;
    console::ClearScreen();
    console::ReportResult("2 Files Erased");
}

TEST_F(ResultLineTest, APopUpsResultShowsWhenTheMenuComesBack) {
    console::SetHotKeyHandler(ErasePopup);
    console::ReportResult("1 Record Removed From X.ZKB");
    const auto rows = RowsBeforeKeys("Alt+E Down Enter");
    EXPECT_EQ(g_popups, 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], Padded("1 Record Removed From X.ZKB"));
    EXPECT_EQ(rows[1], Padded("2 Files Erased"));
    EXPECT_EQ(rows[2], std::string(80, ' '));
}

TEST_F(ResultLineTest, CountedNouns) {
    EXPECT_EQ(console::Counted(0, "Record"), "0 Records");
    EXPECT_EQ(console::Counted(1, "File"), "1 File");
    EXPECT_EQ(console::Counted(32767, "Essay"), "32767 Essays");
}

}  // namespace
