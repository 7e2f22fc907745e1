// Two real instances on one catalogue: while the first edits it on the data
// entry screen, a second one in another terminal is refused the same screen
// and the subcommands that write are refused with status 1; reading goes on.
// The first then adds a record and leaves, and the file holds every record
// it had and the new one; then the second may write it.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

std::string DemoDir() {
    std::string here = __FILE__;  // .../tests/e2e/instances_e2e_test.cpp
    return here.substr(0, here.rfind("/tests/")) + "/demo";
}

// Runs a subcommand in dir; its exit status, and its standard error in err.
int Subcommand(const e2e::Session& s, const std::string& args, std::string& err) {
    const std::string errFile = s.File("sub-stderr");
    int rc = std::system(("cd " + e2e::ShellQuote(s.dir) + " && " + e2e::ShellQuote(YASTOR_BIN) +
                          " " + args + " >/dev/null 2>" + e2e::ShellQuote(errFile))
                             .c_str());
    err = e2e::ReadText(errFile);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void OpenDataEntry(e2e::Session& s) {
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F2: DataBase Maintenance")) << s.Dump();
    s.Keys("F2");
    ASSERT_TRUE(s.WaitFor("Edit Data File")) << s.Dump();
    s.Keys("Enter");
}

TEST(InstancesE2e, ASecondInstanceIsRefusedWhileTheFirstEditsAndNothingIsLost) {
    E2E_REQUIRE_TMUX();
    e2e::Session first;
    const std::string original = testsupport::ReadFile(DemoDir() + "/HTMLS.ZKB");
    testsupport::WriteFile(first.dir + "/HTMLS.ZKB", original);
    testsupport::WriteFile(first.dir + "/Projects.ZKB",
                           testsupport::ReadFile(DemoDir() + "/Projects.ZKB"));
    testsupport::WriteFile(first.dir + "/HTMLS.TXT", std::string(115, ' ') + "x\r\n");
    ASSERT_TRUE(first.Start());
    ASSERT_NO_FATAL_FAILURE(OpenDataEntry(first));
    ASSERT_TRUE(first.WaitFor("Press  A / D / E / F / G / H / N / P / X")) << first.Dump();

    // The second instance, in a terminal of its own on the same directory.
    e2e::Session second;
    second.dir = first.dir;
    ASSERT_TRUE(second.Start());
    ASSERT_NO_FATAL_FAILURE(OpenDataEntry(second));
    EXPECT_TRUE(second.WaitForRow(24, "In Use By Another yastor: C:")) << second.Dump();
    EXPECT_TRUE(second.WaitFor("F1: RETURN TO DOS SYSTEM")) << second.Dump();

    std::string err;
    EXPECT_EQ(Subcommand(first, "sort --by author HTMLS.ZKB", err), 1);
    EXPECT_NE(err.find("HTMLS.ZKB: file in use by another instance"), std::string::npos) << err;
    EXPECT_EQ(Subcommand(first, "import HTMLS.TXT HTMLS.ZKB", err), 1);
    EXPECT_NE(err.find("HTMLS.ZKB: file in use by another instance"), std::string::npos) << err;
    EXPECT_EQ(Subcommand(first, "list HTMLS.ZKB", err), 0) << err;
    EXPECT_EQ(Subcommand(first, "export HTMLS.ZKB OUT.TXT", err), 0) << err;
    EXPECT_EQ(testsupport::ReadFile(first.dir + "/HTMLS.ZKB"), original);

    first.Keys(
        "A \"second.htm\" Enter \"Tester\" Enter \"Two at once\" Enter \"3\" Enter \"2\" Enter "
        "\"1\" Enter \"target.htm\" Enter");
    ASSERT_TRUE(first.WaitFor("Press <Return> To Add More Records")) << first.Dump();
    first.Keys("X");
    ASSERT_TRUE(first.WaitFor("Press  A / D / E / F / G / H / N / P / X")) << first.Dump();
    first.Keys("X");
    ASSERT_TRUE(first.WaitFor("F1: RETURN TO DOS SYSTEM")) << first.Dump();
    first.Keys("Esc");
    ASSERT_TRUE(first.WaitExit()) << first.Dump();
    EXPECT_EQ(first.status, 0) << first.Stderr();
    const std::string bytes = testsupport::ReadFile(first.dir + "/HTMLS.ZKB");
    ASSERT_EQ(bytes.size(), original.size() + 152);
    EXPECT_EQ(bytes.substr(0, original.size()), original);
    EXPECT_EQ(bytes.substr(original.size() + 2, 11), std::string("\x0aSECOND.HTM"));

    // Now the second may write it.
    second.Keys("Esc");
    ASSERT_TRUE(second.WaitExit()) << second.Dump();
    EXPECT_EQ(Subcommand(first, "sort --by author HTMLS.ZKB", err), 0) << err;
}

}  // namespace
