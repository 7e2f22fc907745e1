// The essay data entry screen in a real terminal, on a copy of the demo
// catalogue: open it from the main menu, browse, add a record through the
// form, leave, and check the bytes the file holds afterwards; the message
// shown while leaving compacts the file; Esc and a key typed after it; UTF-8
// typed into the text fields.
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

// Opens the demo catalogue's data entry screen.
void StartDataEntry(e2e::Session& s) {
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB", testsupport::ReadFile(DemoDir() + "/HTMLS.ZKB"));
    testsupport::WriteFile(s.dir + "/Projects.ZKB",
                           testsupport::ReadFile(DemoDir() + "/Projects.ZKB"));
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F2: DataBase Maintenance")) << s.Dump();
    s.Keys("F2");
    ASSERT_TRUE(s.WaitFor("Edit Data File")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(ShowsRecord(s, "    1", "ESSAY01.HTM")) << s.Dump();
    ASSERT_TRUE(s.WaitFor("Press  A / D / E / F / G / H / N / P / X")) << s.Dump();
}

// Leaving after a delete mark compacts the file into a copy; with the
// copy's writes held, "UpDating" must be on the terminal meanwhile.
TEST(EntryE2e, CompactionShowsUpDatingWhileItCopies) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    s.HoldFileIo("$.UDF*", "write");
    ASSERT_NO_FATAL_FAILURE(StartDataEntry(s));
    s.Keys("D X");
    ASSERT_TRUE(s.IoHeld()) << s.Dump();
    EXPECT_TRUE(s.WaitFor("UpDating C:")) << s.Dump();
    s.ReleaseFileIo();
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_EQ(testsupport::ReadFile(s.dir + "/HTMLS.ZKB").size(), 11u * 152);
}

// Esc, then X typed after it in a read of its own, are two keys: Esc leaves
// data entry and X does nothing at the main menu. Typed together (the
// terminal's Alt+X, one read) they are one Alt key, which data entry
// ignores. The Esc wait is long here, so the X surely comes within it.
TEST(EntryE2e, EscThenXAreTwoKeysAltXIsOne) {
    E2E_REQUIRE_TMUX();
    e2e::Options o;
    o.env = {{"ESCDELAY", "10000"}};
    e2e::Session s(o);
    ASSERT_NO_FATAL_FAILURE(StartDataEntry(s));
    s.Keys("Alt+X");
    s.Keys("N");
    ASSERT_TRUE(ShowsRecord(s, "    2", "ESSAY02.HTM")) << s.Dump();

    const uint64_t before = s.BytesRead();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitBytesRead(before)) << s.Dump();
    s.Keys("X");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Down");
    ASSERT_TRUE(s.WaitUntil([&] { return e2e::RowWithBackground(s, 40, 10, 17, e2e::Grey) == 11; }))
        << s.Dump();
}

// UTF-8 typed into the form's text fields is stored as code-page-437 bytes
// and shown as the same characters; capitals change only a to z; the euro
// sign, which code page 437 lacks, is refused.
TEST(EntryE2e, TypedUtf8IsStoredAsCodePage437AndShownAgain) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(StartDataEntry(s));
    s.Keys("A");
    ASSERT_TRUE(s.WaitForRow(4, "[   13]")) << s.Dump();
    s.Keys("\"Café.htm\" Enter \"Müller€\" Enter \"Ökologie ½\" Enter");
    ASSERT_TRUE(s.WaitForRow(14, "[ÖKOLOGIE ½")) << s.Dump();
    EXPECT_NE(s.Row(12).find("[CAFé.HTM"), std::string::npos) << s.Dump();
    EXPECT_NE(s.Row(13).find("[MüLLER "), std::string::npos) << s.Dump();
    s.Keys("\"3\" Enter \"2\" Enter \"1\" Enter \"target.htm\" Enter");
    ASSERT_TRUE(s.WaitFor("Press <Return> To Add More Records")) << s.Dump();
    s.Keys("X");
    ASSERT_TRUE(s.WaitFor("Press  A / D / E / F / G / H / N / P / X")) << s.Dump();
    s.Keys("X");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();

    const std::string bytes = testsupport::ReadFile(s.dir + "/HTMLS.ZKB");
    ASSERT_EQ(bytes.size(), 13u * 152);
    e2e::ExpectAccentedRecord(bytes.substr(12 * 152));
}

}  // namespace
