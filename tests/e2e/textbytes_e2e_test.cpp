// Bytes a text line cannot carry, in a real terminal: the export through F4
// names the records it wrote with ?, the import gives them all back, and an
// import that stops at a Ctrl-Z with text behind it says so and keeps the
// catalogue.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

// An essay record (152 bytes) with a file name and an author.
std::string Essay(const std::string& name, const std::string& author) {
    std::string record(152, '\0');
    record[2] = static_cast<char>(name.size());
    record.replace(3, name.size(), name);
    record[74] = static_cast<char>(author.size());  // behind FileName and TargetUrl
    record.replace(75, author.size(), author);
    return record;
}

TEST(TextBytesE2e, AnAuthorHoldingAnLfGoesRoundTheScreensAsOneRecord) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB",
                           Essay("ONE.HTM", "Ann\nB") + Essay("TWO.HTM", "Bo"));
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter F4");
    ASSERT_TRUE(s.WaitFor("DATA To TEXT File")) << s.Dump();
    s.Keys("F1 Enter Enter");
    ASSERT_TRUE(s.WaitForRow(24, "2 Records Exported; CR/LF/Ctrl-Z Written As ? In 1: 1"))
        << s.Dump();
    EXPECT_EQ(s.At(5, 24).style.bg, e2e::Red);

    s.Keys("F4");
    ASSERT_TRUE(s.WaitFor("TEXT To DATA File")) << s.Dump();
    s.Keys("F2 Enter Enter");
    ASSERT_TRUE(s.WaitForRow(24, "2 Records Imported")) << s.Dump();
    const std::string back = testsupport::ReadFile(s.dir + "/HTMLS.ZKB");
    ASSERT_EQ(back.size(), 2u * 152);
    EXPECT_EQ(back.substr(74, 21), std::string(1, '\x14') + "Ann?B" + std::string(15, ' '));

    // A text that goes on behind a Ctrl-Z replaces nothing.
    testsupport::WriteFile(s.dir + "/HTMLS.Txt",
                           "NEW.HTM\r\n\x1a"
                           "and more\r\n");
    s.Keys("F4");
    ASSERT_TRUE(s.WaitFor("TEXT To DATA File")) << s.Dump();
    s.Keys("F2 Enter Enter");
    ASSERT_TRUE(s.WaitForRow(24, "Stopped At Ctrl-Z In Line 2; More Follows: Nothing Imported"))
        << s.Dump();
    EXPECT_EQ(testsupport::ReadFile(s.dir + "/HTMLS.ZKB"), back);
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
}

}  // namespace
