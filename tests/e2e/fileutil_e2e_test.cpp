// The path prompt and the directory window in a real terminal: a path typed
// in lower case shows in capitals and finds the mixed-case directory, a
// directory with a blank and a name longer than its field scroll in their
// fields and open that file, and Alt+D from the main menu (as an Esc-prefixed
// key and as a meta byte) comes back to the menu with the same item
// highlighted; UTF-8 and control-byte names in the listing.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

// The main menu's bar covers columns 31..52 of rows 10..17.
int BarRow(const e2e::Session& s) {
    return e2e::RowWithBackground(s, 40, 10, 17, e2e::Grey);
}

// Used through ASSERT_NO_FATAL_FAILURE: a failed start ends the test.
void StartAtMainMenu(e2e::Session& s) {
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    ASSERT_TRUE(s.WaitUntil([&] { return BarRow(s) == 10; })) << s.Dump();
}

TEST(FileUtilE2e, LowerCasePathShowsInCapitalsAndFindsTheMixedCaseDirectory) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    testsupport::MakeDir(s.dir + "/MixedCase/Inner");
    testsupport::WriteFile(s.dir + "/MixedCase/Inner/Essay.Htm", "<html></html>");
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));

    s.Keys("Alt+D");
    ASSERT_TRUE(s.WaitFor("Show File Directory")) << s.Dump();
    // Up goes from the file-name field to the path field; F4 clears it.
    s.Keys("Up F4 \"mixedcase\\inner\"");
    ASSERT_TRUE(s.WaitForRow(14, "[MIXEDCASE\\INNER ")) << s.Dump();
    s.Keys("Enter Enter");
    ASSERT_TRUE(s.WaitFor("Press Any Key To Continue")) << s.Dump();
    EXPECT_NE(s.Text().find("Directory MIXEDCASE\\INNER\\*.*"), std::string::npos) << s.Dump();
    // Its file in its real case and size: name cut or filled to 12, one blank,
    // the size in 9 columns.
    const std::string entry = "  Essay.Htm" + std::string(3 + 1 + 7, ' ') + "13|";
    EXPECT_NE(s.Text().find(entry), std::string::npos) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
}

// A directory whose name has no code-page-437 form (a euro sign): the
// screens start in it, show its name as its bytes with no mark before them,
// and the directory text they offer leads back to it.
TEST(FileUtilE2e, ADirectoryWithoutACodePage437FormIsOfferedAsItsBytes) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    const std::string name = "\xE2\x82\xAC x";
    testsupport::MakeDir(s.dir + "/" + name);
    testsupport::WriteFile(s.dir + "/" + name + "/Inside.Txt", "1234");
    ASSERT_TRUE(s.Start({s.dir + "/" + name}));
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    ASSERT_TRUE(s.WaitUntil([&] { return BarRow(s) == 10; })) << s.Dump();
    s.Keys("Alt+D");
    ASSERT_TRUE(s.WaitFor("Show File Directory")) << s.Dump();
    // The bytes E2 82 AC as the PC shows them, right after the backslash.
    const std::string shown = "\\\xCE\x93\xC3\xA9\xC2\xBC x";
    EXPECT_NE(s.Text().find(shown), std::string::npos) << s.Dump();
    EXPECT_EQ(s.Text().find("\xE2\x98\xBA"), std::string::npos) << s.Dump();  // no mark glyph
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Press Any Key To Continue")) << s.Dump();
    EXPECT_NE(s.Text().find("  Inside.Txt"), std::string::npos) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
}

TEST(FileUtilE2e, ABlankAndLongTextsScrollInThePromptAndOpenTheirFile) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    // One essay record whose file name is ONE.HTM.
    std::string record(152, '\0');
    record.replace(2, 8, "\x07ONE.HTM");
    // Started in a directory whose path is wider than the field.
    const std::string deep = s.dir + "/" + std::string(40, 'd');
    const std::string essays = deep + "/My Essays";
    testsupport::MakeDir(deep);
    testsupport::MakeDir(essays);
    testsupport::WriteFile(essays + "/catalogue-2026.zkb", record);
    ASSERT_TRUE(s.Start({deep}));
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();

    s.Keys("F2");
    ASSERT_TRUE(s.WaitFor("Edit Data File")) << s.Dump();
    // Typed at the end of the offered directory, the path outgrows its field:
    // the field shows its end and a blank for the cursor before the bracket.
    s.Keys("Up End \"\\my essays\"");
    ASSERT_TRUE(s.WaitForRow(14, "\\MY ESSAYS ]")) << s.Dump();
    s.Keys("Enter F4 \"catalogue-2026.zkb\"");
    ASSERT_TRUE(s.WaitForRow(15, "[UE-2026.ZKB ]")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("ONE.HTM")) << s.Dump();
    s.Keys("X");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(testsupport::ReadFile(essays + "/catalogue-2026.zkb"), record);
    EXPECT_FALSE(testsupport::Exists(essays + "/CATALOGUE-20"));
    EXPECT_FALSE(testsupport::Exists(deep + "/MYESSAYS"));
}

TEST(FileUtilE2e, AltDFromTheMainMenuAndBackWithTheSameItemHighlighted) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    s.Keys("Down Down");
    ASSERT_TRUE(s.WaitUntil([&] { return BarRow(s) == 12; })) << s.Dump();

    // Alt+D as terminals send it: Esc before the letter, or a meta byte.
    for (const char* alt : {"1b 64", "e4"}) {
        SCOPED_TRACE(alt);
        s.Hex(alt);
        ASSERT_TRUE(s.WaitFor("Show File Directory")) << s.Dump();
        s.Keys("Enter");
        ASSERT_TRUE(s.WaitFor("Press Any Key To Continue")) << s.Dump();
        EXPECT_NE(s.Text().find("Bytes Free On Drive C:\\>"), std::string::npos) << s.Dump();
        s.Keys("Enter");
        ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
        ASSERT_TRUE(s.WaitUntil([&] { return BarRow(s) == 12; })) << s.Dump();
        EXPECT_NE(s.Row(12).find("F3: Projects Maintenance"), std::string::npos) << s.Dump();
    }
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
}

// A UTF-8 host name is listed by its characters; a carriage return in a name
// is a glyph in its entry, which keeps its row.
TEST(FileUtilE2e, Utf8AndControlByteNamesInTheDirectoryWindow) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    testsupport::WriteFile(s.dir + "/Müller.htm", "<html>");
    testsupport::WriteFile(s.dir + "/AB\rXY.htm", "<html>");
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    s.Keys("Alt+D");
    ASSERT_TRUE(s.WaitFor("Show File Directory")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Press Any Key To Continue")) << s.Dump();
    // An entry: two blanks, the name in 12 columns, a blank, the size in 9.
    const std::string row = "  AB\u266AXY.htm" + std::string(3 + 1 + 8, ' ') + "6|   Müller.htm" +
                            std::string(2 + 1 + 8, ' ') + "6|";
    EXPECT_NE(s.Text().find(row), std::string::npos) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
}

}  // namespace
