// Special and read-only record files in a real terminal: a pipe named like
// the catalogue is refused at the prompt and the menu says so; a catalogue
// that may only be read opens on the data entry screen, which says so and
// refuses the commands that write. The program carries on and ends normally.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

// Starts the program (in args' directory, else the session's) and answers
// the title panel and F2 up to the "Edit Data File" prompt.
bool StartAtTheEditPrompt(e2e::Session& s, const std::vector<std::string>& args = {}) {
    if (!s.Start(args) || !s.WaitFor("Date:")) return false;
    s.Keys("Enter");
    if (!s.WaitFor("F2: DataBase Maintenance")) return false;
    s.Keys("F2");
    return s.WaitFor("Edit Data File");
}

// Leaves from the main menu and checks a normal end.
void Leave(e2e::Session& s) {
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_TRUE(s.TtyRestored());
}

TEST(SpecialFilesE2e, APipeAsTheCatalogueIsRefusedAtThePrompt) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_EQ(mkfifo((s.dir + "/HTMLS.ZKB").c_str(), 0600), 0);
    ASSERT_TRUE(StartAtTheEditPrompt(s)) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Not A Regular File: ")) << s.Dump();
    EXPECT_NE(s.Text().find("F2: DataBase Maintenance"), std::string::npos) << s.Dump();
    Leave(s);
    struct stat info {};
    ASSERT_EQ(lstat((s.dir + "/HTMLS.ZKB").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(SpecialFilesE2e, ACatalogueThatMayOnlyBeReadIsBrowsedNotChanged) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    testsupport::ReadOnlyDir readOnly(s.dir + "/RO");
    const std::string essays = e2e::EssayCatalogue(3);
    testsupport::WriteFile(readOnly.path + "/HTMLS.ZKB", essays);
    std::string why;
    if (!readOnly.Seal(why)) GTEST_SKIP() << why;

    ASSERT_TRUE(StartAtTheEditPrompt(s, {readOnly.path})) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitForRow(3, "Read Only: A D E Refused")) << s.Dump();
    s.Keys("A");
    ASSERT_TRUE(s.WaitFor("Read Only File: Not Changed")) << s.Dump();
    s.Keys("N");
    ASSERT_TRUE(s.WaitFor("[    2]")) << s.Dump();
    s.Keys("X");
    ASSERT_TRUE(s.WaitFor("F2: DataBase Maintenance")) << s.Dump();
    Leave(s);
    EXPECT_EQ(testsupport::ReadFile(readOnly.path + "/HTMLS.ZKB"), essays);
}

}  // namespace
