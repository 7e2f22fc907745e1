// The essay data entry screen in a real terminal, on a copy of the demo
// catalogue: open it from the main menu, browse, add a record through the
// form, leave, and check the bytes the file holds afterwards.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

std::string DemoDir() {
    std::string here = __FILE__;  // .../tests/e2e/entry_e2e_test.cpp
    return here.substr(0, here.rfind("/tests/")) + "/demo";
}

// The form is inside the full-screen frame: form row r is terminal row r + 1.
bool ShowsRecord(const e2e::Session& s, const std::string& number, const std::string& file) {
    return s.WaitUntil([&] {
        return s.Row(4).find("[" + number + "]") != std::string::npos &&
               s.Row(12).find("[" + file) != std::string::npos;
    });
}

TEST(EntryE2e, BrowseAddAndLeaveWritesTheRecordFormat) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    const std::string original = testsupport::ReadFile(DemoDir() + "/HTMLS.ZKB");
    ASSERT_EQ(original.size(), 12u * 152);
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB", original);
    testsupport::WriteFile(s.dir + "/Projects.ZKB",
                           testsupport::ReadFile(DemoDir() + "/Projects.ZKB"));

    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F2: DataBase Maintenance")) << s.Dump();
    s.Keys("F2");
    ASSERT_TRUE(s.WaitFor("Edit Data File")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Data Entry Screen")) << s.Dump();
    ASSERT_TRUE(ShowsRecord(s, "    1", "ESSAY01.HTM")) << s.Dump();
    EXPECT_NE(s.Row(15).find("[File formats"), std::string::npos) << s.Dump();

    s.Keys("N N");
    ASSERT_TRUE(ShowsRecord(s, "    3", "ESSAY03.HTM")) << s.Dump();
    s.Keys("P P P");
    ASSERT_TRUE(ShowsRecord(s, "   12", "notes.htm")) << s.Dump();

    s.Keys("A");
    ASSERT_TRUE(s.WaitForRow(4, "[   13]")) << s.Dump();
    s.Keys(
        "\"e2e.htm\" Enter \"Tester\" Enter \"End to end\" Enter \"3\" Enter \"2\" Enter "
        "\"1\" Enter \"target.htm\" Enter");
    ASSERT_TRUE(s.WaitFor("Press <Return> To Add More Records")) << s.Dump();
    EXPECT_NE(s.Row(15).find("[Safe file updates"), std::string::npos) << s.Dump();
    s.Keys("X");  // any key but Enter ends the add loop
    ASSERT_TRUE(s.WaitFor("Press  A / D / E / F / G / H / N / P / X")) << s.Dump();
    s.Keys("X");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();

    std::string want(152, '\0');
    auto put = [&](size_t offset, const std::string& text) {
        want[offset] = static_cast<char>(text.size());
        want.replace(offset + 1, text.size(), text);
    };
    put(2, "E2E.HTM");
    put(38, "TARGET.HTM");
    put(74, "TESTER");
    put(95, "END TO END");
    want[146] = 3;
    want[148] = 2;
    want[150] = 1;
    const std::string bytes = testsupport::ReadFile(s.dir + "/HTMLS.ZKB");
    ASSERT_EQ(bytes.size(), 13u * 152);
    EXPECT_EQ(bytes.substr(0, 12 * 152), original);
    EXPECT_EQ(bytes.substr(12 * 152), want);
}

}  // namespace
