// The path prompt and the directory window in a real terminal: a path typed
// in lower case shows in capitals and finds the mixed-case directory, and
// Alt+D from the main menu (as an Esc-prefixed key and as a meta byte) comes
// back to the menu with the same item highlighted.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"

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

}  // namespace
