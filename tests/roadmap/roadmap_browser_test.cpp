// The road maps in a real browser (headless Chromium) and in Debian's tidy:
// every link of the four maps of a small catalogue opens its essay file,
// every record line shows its fields as stored, the pages are valid, and
// they look exactly as the pages of earlier versions did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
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

std::string Utf8(const std::string& cp437) {
    return platform::Cp437ToUtf8(cp437);
}

struct Essay {
    std::string stored;  // FileName, code page 437 (or bytes as found)
    std::string host;    // the file in the directory, UTF-8
    std::string author, topic;
    int16_t project;
    // The link text: the stored name, but the host's name where only the
    // host's own bytes found the file.
    std::string Shown() const {
        return stored == host && Utf8(stored) != stored ? host : Utf8(stored);
    }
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
        // Blanks a browser would merge or drop, shown as stored.
        {"Blanks.htm", "Blanks.htm", " Lead blank", "Two  blanks inside", 2},
        {"Empty.htm", "Empty.htm", std::string(20, ' '), "  x", 2},
    };
    return essays;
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
        byLinkText[e.Shown()] = &e;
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
            EXPECT_EQ(line.shown, Utf8(Padded(e.author, 20) + Padded(e.topic, 50)) + e.Shown());
            // The address names the essay's own file, beside the page.
            EXPECT_EQ(line.path, dir.path + "/" + e.host) << line.href;
            EXPECT_TRUE(testsupport::Exists(line.path)) << line.href;
        }
    }
}

// Where the page is written, relative to the catalogue and its essays: every
// link that finds its file opens it in Chromium, from the disk and from a web
// server, before and after the whole tree is moved; the one that finds none
// is counted and said.
//
//   <root>/store/HTMLS.ZKB        the catalogue; cat/HTMLS.ZKB is a link to it
//   <root>/cat/Beside.htm         beside the catalogue (as named)
//   <root>/cat/Japanese.htm       a name stored as the host's UTF-8 bytes
//   <root>/cat/sub/Inner.htm      stored as sub\Inner.htm and SUB/inner.htm
//   <root>/cat/essays/Essay1.htm  in the essays' folder (--essays)
//   <root>/other/Outer.htm        stored as ..\other\Outer.htm
// Pages: cat/1Yastor.HTM (beside the catalogue), maps/2.HTM (a sibling
// folder), cat/essays/3.HTM (the essays' folder), cat/maps/deep/4.HTM.
class RoadMapLayoutTest : public roadmaptest::RoadMapTest {
   protected:
    struct Link {
        std::string stored, file;  // file: under the root, "" for none
        std::string text;          // the link text, UTF-8
    };
    const std::vector<Link>& Links() {
        static const std::vector<Link> links = {
            {"essay1.htm", "cat/essays/Essay1.htm", "essay1.htm"},
            {"Beside.htm", "cat/Beside.htm", "Beside.htm"},
            {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.htm",
             "cat/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.htm",
             "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.htm"},
            {"sub\\Inner.htm", "cat/sub/Inner.htm", "sub\\Inner.htm"},
            {"SUB/inner.htm", "cat/sub/Inner.htm", "SUB/inner.htm"},
            {"..\\other\\Outer.htm", "other/Outer.htm", "..\\other\\Outer.htm"},
            {"Gone.htm", "", "Gone.htm"},
        };
        return links;
    }
    const std::vector<std::string>& Pages() {
        static const std::vector<std::string> pages = {"cat/1Yastor.HTM", "maps/2.HTM",
                                                       "cat/essays/3.HTM", "cat/maps/deep/4.HTM"};
        return pages;
    }

    // The tree under root, the pages written, each with a probe copy beside it.
    void MakeTree(const std::string& root) {
        for (const char* folder : {"", "/store", "/cat", "/cat/sub", "/cat/essays", "/cat/maps",
                                   "/cat/maps/deep", "/other", "/maps"}) {
            testsupport::MakeDir(root + folder);
        }
        std::vector<records::EssayRecord> list;
        for (const Link& link : Links()) {
            if (!link.file.empty()) testsupport::WriteFile(root + "/" + link.file, "<HTML>essay");
            list.push_back(roadmaptest::Essay(link.stored, "Ann", "Topic"));
        }
        testsupport::WriteFile(root + "/store/HTMLS.ZKB", roadmaptest::FileBytes(list));
        std::filesystem::create_symlink("../store/HTMLS.ZKB", root + "/cat/HTMLS.ZKB");
        for (const std::string& page : Pages()) {
            SCOPED_TRACE(page);
            console::ClearResult();
            testsupport::Keys("Enter Enter Enter");
            roadmap::WriteRoadMap(testsupport::DosPath(root + "/cat/HTMLS.ZKB"),
                                  testsupport::DosPath(root + "/" + page), 2,
                                  {testsupport::DosPath(root + "/cat/essays")});
            EXPECT_EQ(roadmap::LinksWithoutFile, 1);
            EXPECT_EQ(console::PendingResult().rfind("1 Link Finds No File; 7 Essays Mapped", 0),
                      0u)
                << console::PendingResult();
            EXPECT_TRUE(console::PendingResultFailed());
            const std::string written = testsupport::ReadFile(root + "/" + page);
            ASSERT_FALSE(written.empty());
            // A folder in a link is a "/", never an encoded separator, which
            // a browser takes differently from the disk and from a server.
            EXPECT_EQ(written.find("%2F"), std::string::npos);
            EXPECT_EQ(written.find("%5C"), std::string::npos);
            const std::string probe = page.substr(0, page.rfind('/') + 1) + "probe.htm";
            testsupport::WriteFile(root + "/" + probe, testsupport::WithRecordProbe(written));
        }
    }

    // Every probe in one browser run: each line's link opens its file.
    void CheckInChromium(const std::string& root) {
        std::vector<std::string> probes;
        for (const std::string& page : Pages())
            probes.push_back(page.substr(0, page.rfind('/') + 1) + "probe.htm");
        testsupport::WriteFile(root + "/frames.htm", testsupport::FramesPage(probes, 1000, 400));
        std::string dom;
        ASSERT_TRUE(testsupport::DumpDom(root + "/frames.htm", dom));
        const std::vector<std::string> frames = testsupport::ProbesOf(dom);
        ASSERT_EQ(frames.size(), probes.size()) << dom;
        for (size_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE(probes[f]);
            const std::vector<testsupport::ProbedLine> lines = testsupport::ProbedLines(frames[f]);
            ASSERT_EQ(lines.size(), Links().size()) << frames[f];
            for (const testsupport::ProbedLine& line : lines) {
                SCOPED_TRACE(line.text);
                const Link* link = nullptr;
                for (const Link& l : Links()) link = l.text == line.text ? &l : link;
                ASSERT_NE(link, nullptr) << "link text";
                if (link->file.empty()) {
                    EXPECT_FALSE(testsupport::Exists(line.path)) << line.href;
                } else {
                    EXPECT_EQ(line.path, root + "/" + link->file) << line.href;
                    EXPECT_TRUE(testsupport::Exists(line.path)) << line.href;
                }
            }
        }
    }
};

// Serves root with python3 -m http.server on 127.0.0.1 and asks for every
// record link of each page as the page's address resolves it; one line
// "STATUS HREF" per link.
std::vector<std::string> ServedLinks(const std::string& root,
                                     const std::vector<std::string>& pages) {
    const std::string script = R"PY(import re, socket, subprocess, sys, time
import urllib.error, urllib.parse, urllib.request
root, pages = sys.argv[1], sys.argv[2:]
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
server = subprocess.Popen([sys.executable, '-m', 'http.server', '--bind', '127.0.0.1',
                           '--directory', root, str(port)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    for _ in range(400):
        try:
            socket.create_connection(('127.0.0.1', port), 1).close()
            break
        except OSError:
            time.sleep(0.025)
    for page in pages:
        base = 'http://127.0.0.1:%d/%s' % (port, page)
        html = urllib.request.urlopen(base, timeout=20).read().decode('ascii')
        for href in re.findall(r'<BR>.*<A HREF="([^"]*)">', html):
            try:
                code = urllib.request.urlopen(urllib.parse.urljoin(base, href), timeout=20).status
            except urllib.error.HTTPError as e:
                code = e.code
            print(code, href)
finally:
    server.terminate()
    server.wait()
)PY";
    testsupport::TempDir scratch;
    testsupport::WriteFile(scratch.Host("serve.py"), script);
    std::string command = "timeout 120 python3 " +
                          testsupport::ShellQuote(scratch.Host("serve.py")) + " " +
                          testsupport::ShellQuote(root);
    for (const std::string& page : pages) command += " " + testsupport::ShellQuote(page);
    command += " >" + testsupport::ShellQuote(scratch.Host("out"));
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> lines;
    std::istringstream out(testsupport::ReadFile(scratch.Host("out")));
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

TEST_F(RoadMapLayoutTest, EveryLayoutLinksEveryFoundEssayOnDiskOnAServerAndAfterAMove) {
    REQUIRE_CHROMIUM();
    const std::string root = dir.Host("tree");
    MakeTree(root);
    CheckInChromium(root);

    const std::vector<std::string> served = ServedLinks(root, Pages());
    ASSERT_EQ(served.size(), Pages().size() * Links().size());
    for (const std::string& line : served) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind(line.find("Gone.htm") == std::string::npos ? "200 " : "404 ", 0), 0u);
    }

    // The links are relative: the tree moved elsewhere still opens them.
    std::filesystem::rename(root, dir.Host("moved"));
    CheckInChromium(dir.Host("moved"));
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
