// Results in a real terminal: the title panel's hint on the last row, and an
// operation's result on row 24 of the menu it returns to, in the failure
// colours for a failure, until the next key.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

// count essay records (152 bytes) whose file names are E<n>.HTM, last first.
std::string Essays(int count) {
    std::string bytes;
    for (int i = count; i > 0; --i) {
        std::string record(152, '\0');
        const std::string name = "E" + std::to_string(i) + ".HTM";
        record[2] = static_cast<char>(name.size());
        record.replace(3, name.size(), name);
        bytes += record;
    }
    return bytes;
}

// One step of a walk through the screens: the keys, then the text the
// screen must come to show.
struct Step {
    const char* keys;
    const char* shows;
};

// Starts the program and walks it from the title panel; false (with the
// failure reported) when a screen does not come.
bool Walk(e2e::Session& s, std::initializer_list<Step> steps) {
    if (!s.Start()) return false;
    if (!s.WaitFor("Date:")) {
        ADD_FAILURE() << "no title panel\n" << s.Dump();
        return false;
    }
    for (const Step& step : steps) {
        s.Keys(step.keys);
        if (!s.WaitFor(step.shows, 60000)) {
            ADD_FAILURE() << "after " << step.keys << " no " << step.shows << "\n" << s.Dump();
            return false;
        }
    }
    return true;
}

// Esc at the main menu ends the run normally.
void Leave(e2e::Session& s) {
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_TRUE(s.TtyRestored());
}

TEST(ResultsE2e, SortOfTooManyRecordsSaysSoOnTheSortMenuUntilTheNextKey) {
    E2E_REQUIRE_TMUX();
    struct Case {
        const char* what;
        const char* noColor;
        e2e::Style failure;
    };
    e2e::Style whiteOnRed{e2e::BrightWhite, e2e::Red};
    e2e::Style reverse{e2e::Default, e2e::Default};
    reverse.reverse = true;
    const Case cases[] = {
        {"colour", "", whiteOnRed},
        {"monochrome", "1", reverse},
    };
    const std::string essays = Essays(32768);
    for (const Case& c : cases) {
        e2e::Options o;
        if (*c.noColor) o.env = {{"NO_COLOR", c.noColor}};
        e2e::Session s(o);
        testsupport::WriteFile(s.dir + "/HTMLS.ZKB", essays);
        ASSERT_TRUE(s.Start());
        // The title panel says how to go on, on the row below it.
        ASSERT_TRUE(s.WaitForRow(25, "Press Any Key To Continue")) << s.Dump();
        EXPECT_EQ(s.Row(25).find("Press Any Key To Continue"), 27u) << c.what;
        EXPECT_NE(s.Text().find("Date:"), std::string::npos) << s.Dump();
        s.Keys("Enter F6 F3");
        ASSERT_TRUE(s.WaitFor("Sort Data File")) << s.Dump();
        s.Keys("Enter");
        ASSERT_TRUE(s.WaitForRow(24, "Error:Too Many Records")) << s.Dump();
        EXPECT_EQ(s.Row(24).find("Error:Too Many Records"), 4u) << c.what;
        EXPECT_NE(s.Row(10).find("F1: GO BACK TO MAIN MENU"), std::string::npos) << s.Dump();
        const e2e::Style got = s.At(5, 24).style;
        EXPECT_EQ(got.fg, c.failure.fg) << c.what;
        EXPECT_EQ(got.bg, c.failure.bg) << c.what;
        EXPECT_EQ(got.reverse, c.failure.reverse) << c.what;

        // The next key takes it away; the file keeps every record.
        s.Keys("Down");
        ASSERT_TRUE(s.WaitUntil([&] { return s.Row(24).find("Error") == std::string::npos; }))
            << s.Dump();
        EXPECT_EQ(testsupport::ReadFile(s.dir + "/HTMLS.ZKB"), essays) << c.what;
        s.Keys("F1");
        ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
        Leave(s);
    }
}

TEST(ResultsE2e, ExportCountIsOnTheMainMenuInItsColours) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB", Essays(3));
    ASSERT_TRUE(Walk(s, {{"Enter F4", "DATA To TEXT File"},
                         {"F1", "READ From Data File"},
                         {"Enter", "OUTPUT To Text File"},
                         {"Enter", "3 Records Exported To "}}));
    EXPECT_NE(s.Row(24).find("3 Records Exported To "), std::string::npos) << s.Dump();
    EXPECT_NE(s.Row(24).find("HTMLS.Txt"), std::string::npos) << s.Dump();
    EXPECT_NE(s.Row(10).find("F1: RETURN TO DOS SYSTEM"), std::string::npos) << s.Dump();
    EXPECT_EQ(s.At(5, 24).style.fg, e2e::BrightWhite);
    EXPECT_EQ(s.At(5, 24).style.bg, e2e::Blue);
    EXPECT_TRUE(testsupport::Exists(s.dir + "/HTMLS.Txt"));
    Leave(s);
}

// Until the next key: the main menu after a retrieval that skipped a name,
// the road-map menu after a map whose sort failed.
TEST(ResultsE2e, RetrievalSkipAndRoadMapSortFailureReachTheMenus) {
    E2E_REQUIRE_TMUX();
    {
        e2e::Session s;
        testsupport::WriteFile(s.dir + "/NEW.HTM", "new");
        testsupport::WriteFile(s.dir + "/" + std::string(36, 'L') + ".HTM", "long");
        ASSERT_TRUE(Walk(s, {{"Enter F7", "Essay DataBase File"},
                             {"Enter", "Location of HTM Files"},
                             {"Enter", "Name Too Long, Skipped: 1"}}));
        EXPECT_NE(s.Row(24).find("1 Record Appended; Name Too Long, Skipped: 1"), std::string::npos)
            << s.Dump();
        EXPECT_NE(s.Row(10).find("F1: RETURN TO DOS SYSTEM"), std::string::npos) << s.Dump();
        EXPECT_EQ(s.At(5, 24).style.bg, e2e::Red);
        Leave(s);
    }
    {
        e2e::Session s;
        testsupport::WriteFile(s.dir + "/HTMLS.ZKB", Essays(32768));
        // No page and no "Write To": the sort's error waits for a key.
        ASSERT_TRUE(Walk(s, {{"Enter F8 F3", "HTML Data File"},
                             {"Enter", "No Road Map Written"},
                             {"Space", "F1: GO BACK TO MAIN MENU"}}));
        EXPECT_NE(s.Row(24).find("Error:Too Many Records"), std::string::npos) << s.Dump();
        EXPECT_NE(s.Row(10).find("F1: GO BACK TO MAIN MENU"), std::string::npos) << s.Dump();
        EXPECT_EQ(s.At(5, 24).style.bg, e2e::Red);
        s.Keys("F1");
        ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
        EXPECT_EQ(s.Row(24).find("Error"), std::string::npos) << s.Dump();
        Leave(s);
    }
}

}  // namespace
