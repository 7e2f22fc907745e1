// The road map by author in a real terminal, on a copy of the demo
// catalogue and its essays: F8 then F3, both prompts accepted, the page
// scrolls by and is written, a key ends the report and the road-map menu
// comes back; then the page is opened in headless Chromium, where every
// record line links its essay file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser.h"
#include "e2e_harness.h"
#include "testsupport.h"

namespace {

std::string DemoDir() {
    std::string here = __FILE__;  // .../tests/e2e/roadmap_e2e_test.cpp
    return here.substr(0, here.rfind("/tests/")) + "/demo";
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(RoadMapE2e, AuthorMapIsWrittenAndTheMenuComesBack) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    const std::string essays = testsupport::ReadFile(DemoDir() + "/HTMLS.ZKB");
    ASSERT_FALSE(essays.empty());
    ASSERT_EQ(essays.size() % 152, 0u);
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB", essays);
    size_t essayFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DemoDir())) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext != ".HTM" && ext != ".htm") continue;
        testsupport::WriteFile(s.dir + "/" + name, testsupport::ReadFile(entry.path().string()));
        ++essayFiles;
    }
    ASSERT_EQ(essayFiles, essays.size() / 152);

    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F8: Create HTM Road Maps")) << s.Dump();
    s.Keys("F8");
    ASSERT_TRUE(s.WaitFor("F3: Map   Author   Order")) << s.Dump();
    s.Keys("F3");
    ASSERT_TRUE(s.WaitFor("HTML Data File")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Write To")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Press Any Key To Continue")) << s.Dump();
    EXPECT_NE(s.Text().find("your personal use.</FONT></CENTER>"), std::string::npos) << s.Dump();
    s.Keys("Space");
    ASSERT_TRUE(s.WaitFor("F1: GO BACK TO MAIN MENU")) << s.Dump();

    // The page is complete on disk once the menu is back.
    const std::string page = testsupport::ReadFile(s.dir + "/2Yastor.HTM");
    EXPECT_EQ(page.rfind("<!DOCTYPE HTML PUBLIC", 0), 0u);
    EXPECT_EQ(Count(page, "</A>\r\n"), essays.size() / 152);
    const std::string end = "<BR>\r\n<BR>\r\n<BR>\r\n</BODY>\r\n</HTML>\r\n";
    ASSERT_GE(page.size(), end.size());
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
    EXPECT_EQ(testsupport::ReadFile(s.dir + "/HTMLS.ZKB"), essays);
    EXPECT_TRUE(testsupport::WorkFiles(s.dir, "HTMLS.PRN").empty());

    s.Keys("F1");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_TRUE(s.TtyRestored());

    // The page as a browser opens it: each line's link leads to its essay.
    if (testsupport::ChromiumProgram().empty()) GTEST_SKIP() << "chromium is not installed";
    testsupport::WriteFile(s.dir + "/probe.htm", testsupport::WithRecordProbe(page));
    std::string dom;
    ASSERT_TRUE(testsupport::DumpDom(s.dir + "/probe.htm", dom));
    const std::vector<testsupport::ProbedLine> lines =
        testsupport::ProbedLines(testsupport::ElementText(dom, "probe"));
    EXPECT_EQ(lines.size(), essays.size() / 152) << dom;
    for (const testsupport::ProbedLine& line : lines) {
        EXPECT_EQ(line.path.substr(0, line.path.rfind('/')), s.dir) << line.href;
        EXPECT_TRUE(testsupport::Exists(line.path)) << line.href;
        EXPECT_EQ(line.shown.substr(line.shown.size() - line.text.size()), line.text);
    }
}

}  // namespace
