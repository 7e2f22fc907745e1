// The road maps in a real browser (headless Chromium) and in Debian's tidy:
// every link of the four maps of a small catalogue opens its essay file,
// every record line shows its fields as stored, the pages are valid, and
// they look exactly as the pages of earlier versions did.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "browser.h"
#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "records/records.h"
#include "roadmap/pagetext.h"
#include "roadmap/roadmap.h"
#include "roadmap_fixture.h"
#include "testsupport.h"

using records::EssayRecord;

namespace {

struct Essay {
    std::string stored;  // FileName, code page 437 (or bytes as found)
    std::string host;    // the file in the directory, UTF-8
    std::string author, topic;
    int16_t project;
};

// Mixed case, a blank and a # in a name, UTF-8 host names (one stored in
// code page 437, one stored as its UTF-8 bytes), markup characters, and
// code-page-437 letters in the texts.
const std::vector<Essay>& Fixture() {
    static const std::vector<Essay> essays = {
        {"notepad.htm", "NotePad.HTM", "Jones", "Notepad & friends", 3},
        {"My Essay #1.htm", "My Essay #1.htm", "M\x81ller", "Calc <v2>", 3},
        {"m\x81ller.htm", "M\xc3\xbcller.htm", "Caf\x82 Noir", "Say \"hi\"", 7},
        {"Caf\xc3\xa9.htm", "Caf\xc3\xa9.htm", "Ann", "Caf\x82 & cr\x88me", 7},
        {"Q&A \"1\".htm", "Q&A \"1\".htm", "", "100% <sure>", 1},
        {"ESSAY06.HTM", "essay06.htm", "Abcdefghijklmnopqrst",
         "Fifty characters of topic, no more and no less!!!!", 1},
    };
    return essays;
}

std::string Utf8(const std::string& cp437) {
    return platform::Cp437ToUtf8(cp437);
}

std::string Padded(std::string text, size_t width) {
    text = console::CollapseTrailingBlanks(text);
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

std::string SourceDir() {
    std::string here = __FILE__;  // .../tests/roadmap/roadmap_browser_test.cpp
    return here.substr(0, here.rfind('/'));
}

class RoadMapBrowserTest : public roadmaptest::RoadMapTest {
   protected:
    // Both prompts accepted, the page written under its name in dir.
    std::string MapPage(int key, const std::string& page) {
        Map(key, "", page);
        return Page(page);
    }
};

TEST_F(RoadMapBrowserTest, FourMapsLinkEveryEssayAndShowItsFields) {
    REQUIRE_CHROMIUM();
    std::vector<EssayRecord> list;
    std::map<std::string, const Essay*> byLinkText;  // UTF-8 link text -> essay
    for (const Essay& e : Fixture()) {
        testsupport::WriteFile(dir.Host(e.host), "<HTML>essay</HTML>");
        list.push_back(roadmaptest::Essay(e.stored, e.author, e.topic, e.project));
        byLinkText[Utf8(e.stored)] = &e;
    }
    Catalogue(list);

    std::vector<std::string> probes;
    for (int key = 2; key <= 5; ++key) {
        SCOPED_TRACE("key " + std::to_string(key));
        const std::string name = std::to_string(key - 1) + "YASTOR.HTM";
        const std::string page = MapPage(key, name);
        ASSERT_FALSE(page.empty());
        for (unsigned char c : page) ASSERT_LT(c, 0x80) << "the page is not plain ASCII";

        std::string report;
        const int status = testsupport::Tidy(dir.Host(name), report);
        EXPECT_LT(status, 2) << report;
        EXPECT_EQ(report.find("Error:"), std::string::npos) << report;

        const std::string probe = "probe-" + std::to_string(key) + ".htm";
        testsupport::WriteFile(dir.Host(probe), testsupport::WithRecordProbe(page));
        probes.push_back(probe);
    }
    testsupport::WriteFile(dir.Host("frames.htm"), testsupport::FramesPage(probes, 1000, 1300));
    std::string dom;
    ASSERT_TRUE(testsupport::DumpDom(dir.Host("frames.htm"), dom));
    const std::vector<std::string> frames = testsupport::ProbesOf(dom);
    ASSERT_EQ(frames.size(), probes.size()) << dom;

    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(probes[f]);
        const std::vector<testsupport::ProbedLine> lines = testsupport::ProbedLines(frames[f]);
        EXPECT_EQ(lines.size(), Fixture().size()) << frames[f];
        for (const testsupport::ProbedLine& line : lines) {
            SCOPED_TRACE(line.text);
            auto it = byLinkText.find(line.text);
            ASSERT_NE(it, byLinkText.end()) << "link text as stored";
            const Essay& e = *it->second;
            EXPECT_EQ(line.shown, Utf8(Padded(e.author, 20) + Padded(e.topic, 50) + e.stored));
            // The address names the essay's own file, beside the page.
            EXPECT_EQ(line.path, dir.path + "/" + e.host) << line.href;
            EXPECT_TRUE(testsupport::Exists(line.path)) << line.href;
        }
    }
}

// Three maps (one group, two groups, five groups) of a plain catalogue, as
// this version writes them and as earlier versions wrote them (the pages
// kept as text in data/before-key*.txt, made from the same records at the
// same time stamp), rendered at one window size in the same run: the
// pictures are the same.
TEST_F(RoadMapBrowserTest, PagesLookAsTheyAlwaysDid) {
    REQUIRE_CHROMIUM();
    Catalogue({
        roadmaptest::Essay("ESSAY01.HTM", "Quill", "Reading a hex dump", 1),
        roadmaptest::Essay("ESSAY02.HTM", "Quill", "Fixed-size record files", 1),
        roadmaptest::Essay("ESSAY03.HTM", "Marginalia", "Text-mode menus", 2),
        roadmaptest::Essay("ESSAY04.HTM", "Tinker", "Sorting bigger than memory", 2),
        roadmaptest::Essay("ESSAY05.HTM", "Abcdefghijklmnopqrst",
                           "Stepping through a loader, one instruction at a go", 1),
        roadmaptest::Essay("Essay-with-a-name-of-35-characters", "", "Packed dates", 2),
        roadmaptest::Essay("ESSAY07.HTM", "Tinker", "Undo by copying", 1),
    });
    std::vector<std::string> before, after;
    for (int key : {2, 3, 4}) {
        const std::string k = std::to_string(key);
        Map(key, "", "AFTER" + k + ".HTM");
        after.push_back("AFTER" + k + ".HTM");
        const std::string old =
            testsupport::ReadFile(SourceDir() + "/data/before-key" + k + ".txt");
        ASSERT_FALSE(old.empty());
        testsupport::WriteFile(dir.Host("BEFORE" + k + ".HTM"), old);
        before.push_back("BEFORE" + k + ".HTM");
    }
    testsupport::WriteFile(dir.Host("before.htm"), testsupport::FramesPage(before, 1000, 1300));
    testsupport::WriteFile(dir.Host("after.htm"), testsupport::FramesPage(after, 1000, 1300));
    ASSERT_TRUE(
        testsupport::Screenshot(dir.Host("before.htm"), dir.Host("before.png"), 1000, 3900));
    ASSERT_TRUE(testsupport::Screenshot(dir.Host("after.htm"), dir.Host("after.png"), 1000, 3900));
    const std::string old = testsupport::ReadFile(dir.Host("before.png"));
    // A picture of text, not of an empty window.
    EXPECT_GT(old.size(), 40000u);
    EXPECT_TRUE(testsupport::ReadFile(dir.Host("after.png")) == old)
        << "the pages look different from before";
}

}  // namespace
