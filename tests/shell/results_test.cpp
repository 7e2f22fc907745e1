// Every operation leaves its result on row 24 of the menu it returns to:
// the whole program driven by scripted keys, stopped at that menu's key wait.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "shell/shell.h"
#include "testsupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Names run downwards, E3, E2, E1 for a count of 3, so a sort by name has work to do. The first
// `marked` records carry the delete mark: Essays(3, 1) marks E3.HTM.
std::string Essays(int count, int marked = 0) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        records::EssayRecord r{};
        records::SetText(r.FileName, "E" + std::to_string(count - i) + ".HTM");
        records::SetText(r.Author, "Author");
        if (i < marked) records::SetText(r.DeleteMark, "*");
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return bytes;
}

// Screen and clock are state shared by the whole process, so each test sets them afresh and the
// fixed clock is cleared afterwards. Mode 3 is 80 by 25 colour text.
struct ResultsTest : ::testing::Test {
    void SetUp() override {
        platform::ResetScreen();
        platform::SetVideoMode(3);
        platform::SetFixedClock({1997, 1, 5, 0, 15, 7, 0, 0});
    }
    void TearDown() override { platform::ClearFixedClock(); }
};

// Each case sets up files, plays its keys and compares the whole of row 24 and its colour. The
// script ends where the program next waits for a key, which has to be at a menu.
TEST_F(ResultsTest, EachOperationShowsWhatItDidOnTheMenuItReturnsTo) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> files;
        const char* keys;
        std::string result;  // "{D}" stands for the upper-cased directory
        // Picks the expected colour. It is also true for work done in part, such as a retrieval
        // that appended one record but skipped a name.
        bool failure;
    };
    // Each line becomes one record, hence the 2 in the import's result.
    const std::string twoLines = std::string(35, 'A') + "\r\n" + std::string(35, 'B') + "\r\n";
    const Case cases[] = {
        {"sort", [](const TempDir& d) { WriteFile(d.Host("HTMLS.ZKB"), Essays(3)); },
         "Enter F6 F2 Enter", "3 Records, {D}\\HTMLS.ZKB Sorted!; Old One In HTMLS.ZKB.BAK", false},
        {"sort of more records than the sort takes",
         [](const TempDir& d) { WriteFile(d.Host("HTMLS.ZKB"), Essays(32768)); },
         "Enter F6 F3 Enter", "Error:Too Many Records", true},
        {"export leaves out the marked record",
         [](const TempDir& d) { WriteFile(d.Host("HTMLS.ZKB"), Essays(3, 1)); },
         "Enter F4 F1 Enter Enter", "2 Records Exported To {D}\\HTMLS.Txt", false},
        {"export onto its own file",
         [](const TempDir& d) { WriteFile(d.Host("HTMLS.ZKB"), Essays(3)); },
         "Enter F4 F1 Enter F4 \"HTMLS.ZKB\" Enter", "Same File: Nothing Exported", true},
        {"import", [&](const TempDir& d) { WriteFile(d.Host("HTMLS.TXT"), twoLines); },
         "Enter F4 F2 Enter Enter", "2 Records Imported To {D}\\HTMLS.ZKB", false},
        {"retrieval",
         [](const TempDir& d) {
             // E1.HTM is already in the catalogue, so NEW.HTM alone is appended and the count is
             // 1.
             WriteFile(d.Host("HTMLS.ZKB"), Essays(1));  // holds E1.HTM
             WriteFile(d.Host("E1.HTM"), "known");
             WriteFile(d.Host("NEW.HTM"), "new");
         },
         "Enter F7 Enter Enter", "1 Record Appended To {D}\\HTMLS.ZKB", false},
        {"retrieval that skips a long name",
         [](const TempDir& d) {
             WriteFile(d.Host("NEW.HTM"), "new");
             // The name has 40 characters with its extension, too many for a record; NEW.HTM is
             // still appended beside it.
             WriteFile(d.Host(std::string(36, 'L') + ".HTM"), "long");
         },
         "Enter F7 Enter Enter", "1 Record Appended; Name Too Long, Skipped: 1", true},
        {"compaction", [](const TempDir& d) { WriteFile(d.Host("HTMLS.ZKB"), Essays(3)); },
         "Enter F2 Enter D X", "1 Record Removed From {D}\\HTMLS.ZKB; Old One In HTMLS.ZKB.BAK",
         false},
        {"mass copy",
         [](const TempDir& d) {
             WriteFile(d.Host("ONE.TXT"), "1");
             WriteFile(d.Host("TWO.TXT"), "2");
             // The target has to exist beforehand: the next case names a missing one and nothing
             // is copied.
             testsupport::MakeDir(d.Host("TGT"));
         },
         "Enter Alt+C \"*.TXT\" Enter F4 \"TGT\" Enter", "2 Files Copied To TGT\\", false},
        {"mass copy to no directory", [](const TempDir& d) { WriteFile(d.Host("ONE.TXT"), "1"); },
         "Enter Alt+C \"*.TXT\" Enter F4 \"NONE\" Enter", "No Such Directory: Nothing Copied",
         true},
        {"erase",
         [](const TempDir& d) {
             WriteFile(d.Host("ONE.TXT"), "1");
             WriteFile(d.Host("TWO.TXT"), "2");
         },
         "Enter Alt+E \"*.TXT\" Enter", "2 Files Erased", false},
        {"combine",
         [](const TempDir& d) {
             WriteFile(d.Host("ONE.TXT"), "1");
             WriteFile(d.Host("TWO.TXT"), "2");
             WriteFile(d.Host("ZERO.TXT"), "");  // no file: not counted
         },
         "Enter Alt+J F1 \"*.TXT\" Enter \"ALL.DAT\" Enter", "2 Files Combined Into {D}\\ALL.DAT",
         false},
        {"combine into a pattern", [](const TempDir& d) { WriteFile(d.Host("ONE.TXT"), "1"); },
         "Enter Alt+J F1 \"*.TXT\" Enter \"*.DAT\" Enter", "OutPut Is A Pattern: Nothing Combined",
         true},
        {"road map",
         [](const TempDir& d) {
             WriteFile(d.Host("HTMLS.ZKB"), Essays(3));
             // Empty files are enough, because a link needs its file to exist, not to hold text.
             for (const char* essay : {"E1.HTM", "E2.HTM", "E3.HTM"}) WriteFile(d.Host(essay), "");
         },
         "Enter F8 F2 Enter Enter Space", "3 Essays Mapped Into {D}\\1Yastor.HTM", false},
        {"road map whose links find no file",
         [](const TempDir& d) {
             WriteFile(d.Host("HTMLS.ZKB"), Essays(3));
             // One of the three essays has its file, so two links find none; the map is still
             // written, but the result is shown as a failure.
             WriteFile(d.Host("E2.HTM"), "");
         },
         "Enter F8 F2 Enter Enter Space",
         "2 Links Find No File; 3 Essays Mapped Into {D}\\1Yastor.HTM", true},
        {"road map whose sort failed",
         [](const TempDir& d) { WriteFile(d.Host("HTMLS.ZKB"), Essays(32768)); },
         "Enter F8 F3 Enter Enter", "Error:Too Many Records", true},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so no files from an earlier one are matched by a pattern
        // or counted.
        TempDir dir;
        c.files(dir);
        std::string expected = c.result;
        const size_t at = expected.find("{D}");
        if (at != std::string::npos) expected.replace(at, 3, dir.Dos());
        // Builds the full 80-column row: four blanks, the text cut at the right edge, then
        // padding. "2 Files Erased" takes 18 columns and 62 blanks follow; a long directory name
        // may lose the end of the message.
        expected = ("    " + expected).substr(0, 80);
        expected.resize(80, ' ');

        // Clears the row the previous case left, which could otherwise pass for this one's result.
        platform::ResetScreen();
        testsupport::Keys(c.keys);
        std::string arg = dir.path;
        // The exception comes from the key wait after the last scripted key, so the screen stays
        // as the user would see it there. A normal return would mean the program had ended before
        // that wait.
        EXPECT_THROW(shell::RunProgram(&arg), platform::ScriptExhausted) << c.what;
        EXPECT_EQ(testsupport::Row(console::ResultRow), expected) << c.what << "\n"
                                                                  << testsupport::ScreenDump();
        // Columns count from 1, so column 5 is the first character of the text. 0x4F is white on
        // red, 0x1F white on blue.
        EXPECT_EQ(testsupport::AttrAt(5, console::ResultRow), c.failure ? 0x4F : 0x1F) << c.what;
        EXPECT_NE(testsupport::Row(10).find("F1: "), std::string::npos) << c.what;  // a menu
    }
}

TEST_F(ResultsTest, TitlePanelSaysAKeyContinuesOnTheLastRow) {
    // With no keys at all the program stops at its first wait, the title panel.
    testsupport::Keys("");
    EXPECT_THROW(shell::RunProgram(nullptr), platform::ScriptExhausted);
    // 27 blanks, 25 characters and 28 blanks fill the 80 columns, so the text begins at column 28,
    // where the colour is checked below.
    EXPECT_EQ(testsupport::Row(25),
              std::string(27, ' ') + "Press Any Key To Continue" + std::string(28, ' '));
    EXPECT_EQ(testsupport::AttrAt(28, 25), 0x1F);
    EXPECT_EQ(testsupport::Row(21), std::string(80, ' '));  // the panel itself is unchanged
}

}  // namespace
