// A road map of a catalogue whose essays are in a folder the map is not
// told of, in a real terminal: F8 then F2 writes the page and the road-map
// menu says, in the failure colours, how many links find no file; with the
// essays beside the catalogue the same map links them all and says nothing.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

// Essay records (152 bytes) naming Essay1.htm to Essay<count>.htm.
std::string Essays(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        std::string record(152, '\0');
        const std::string name = "Essay" + std::to_string(i) + ".htm";
        record[2] = static_cast<char>(name.size());
        record.replace(3, name.size(), name);
        bytes += record;
    }
    return bytes;
}

TEST(DeadLinksE2e, TheRoadMapMenuCountsTheLinksThatFindNoFile) {
    E2E_REQUIRE_TMUX();
    for (const char* folder : {"essays/", ""}) {
        SCOPED_TRACE(*folder ? "essays in a subfolder" : "essays beside the catalogue");
        e2e::Session s;
        testsupport::MakeDir(s.dir + "/essays");
        testsupport::WriteFile(s.dir + "/HTMLS.ZKB", Essays(3));
        for (int i = 1; i <= 3; ++i)
            testsupport::WriteFile(s.dir + "/" + folder + "Essay" + std::to_string(i) + ".htm",
                                   "ESSAY");
        ASSERT_TRUE(s.Start());
        ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
        s.Keys("Enter F8 F2");
        ASSERT_TRUE(s.WaitFor("HTML Data File")) << s.Dump();
        s.Keys("Enter");
        ASSERT_TRUE(s.WaitFor("Write To")) << s.Dump();
        s.Keys("Enter");
        ASSERT_TRUE(s.WaitFor("Press Any Key To Continue")) << s.Dump();
        s.Keys("Space");
        ASSERT_TRUE(s.WaitFor("F1: GO BACK TO MAIN MENU")) << s.Dump();
        ASSERT_TRUE(s.WaitForRow(24, "Essays Mapped Into")) << s.Dump();
        if (*folder) {
            EXPECT_EQ(s.Row(24).find("3 Links Find No File; 3 Essays Mapped Into "), 4u)
                << s.Dump();
            EXPECT_EQ(s.At(5, 24).style.fg, e2e::BrightWhite);
            EXPECT_EQ(s.At(5, 24).style.bg, e2e::Red);
        } else {
            EXPECT_EQ(s.Row(24).find("3 Essays Mapped Into "), 4u) << s.Dump();
            EXPECT_EQ(s.At(5, 24).style.bg, e2e::Blue);
        }
        // The page is written either way.
        EXPECT_NE(testsupport::ReadFile(s.dir + "/1Yastor.HTM").find("Essay3.htm</A>"),
                  std::string::npos);
        s.Keys("F1");
        ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
        s.Keys("Esc");
        ASSERT_TRUE(s.WaitExit()) << s.Dump();
        EXPECT_EQ(s.status, 0) << s.Stderr();
        EXPECT_TRUE(s.TtyRestored());
    }
}

}  // namespace
