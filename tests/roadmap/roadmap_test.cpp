// The road-map page writer: record lines, group breaks per key, the page
// frame, the "Write To" choices, the names it refuses, a failed sort and the
// work file, on a temporary catalogue. How the pages fare in a browser is
// roadmap_browser_test.cpp's.
#include "roadmap/roadmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "roadmap/pagetext.h"
#include "roadmap_fixture.h"
#include "sort/sort.h"
#include "testsupport.h"

using records::EssayRecord;
using roadmaptest::Essay;
using roadmaptest::FileBytes;
using roadmaptest::RoadMapTest;
using testsupport::Keys;
using testsupport::TempDir;

namespace {

constexpr size_t HeaderLines = 31;
constexpr size_t FooterLines = 20;

std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = page.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(page.substr(start, end - start));
    }
    EXPECT_EQ(start, page.size()) << "text after the last line end";
    return lines;
}

std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The record lines of a page as their link texts, with "|" for each group
// break; a line that is neither fails the test.
std::vector<std::string> Body(const std::string& page) {
    const std::vector<std::string> lines = Lines(page);
    std::vector<std::string> body;
    if (lines.size() < HeaderLines + FooterLines) {
        ADD_FAILURE() << "page too short:\n" << page;
        return body;
    }
    // The first break opens a paragraph; each later one closes the one before.
    bool inParagraph = false;
    for (size_t i = HeaderLines; i < lines.size() - FooterLines;) {
        const std::vector<std::string> groupBreak = {
            "</FONT></TT>", "<BR>", inParagraph ? "</P><P>" : "<P>", "<TT><FONT SIZE=-1>"};
        if (std::equal(groupBreak.begin(), groupBreak.end(), lines.begin() + i)) {
            body.push_back("|");
            i += groupBreak.size();
            inParagraph = true;
            continue;
        }
        const std::string& line = lines[i++];
        size_t open = line.rfind("\">");
        size_t close = line.rfind("</A>");
        if (line.rfind("<BR>", 0) != 0 || open == std::string::npos || close == std::string::npos) {
            ADD_FAILURE() << "not a record line: " << line;
            continue;
        }
        body.push_back(line.substr(open + 2, close - open - 2));
    }
    EXPECT_EQ(lines[lines.size() - FooterLines], inParagraph ? "</FONT></TT></P>" : "</FONT></TT>");
    return body;
}

// WriteMapLine alone, into a page file of its own, linked from dir.
std::string MapLine(const EssayRecord& record, const TempDir& dir) {
    records::EssayBuffer = record;
    roadmap::LoadMapLinks({dir.Dos()});
    output::SelectDevice(dir.Dos("LINE.HTM"), 'F');
    roadmap::WriteMapLine();
    output::SelectDevice("", 'C');
    return testsupport::ReadFile(dir.Host("LINE.HTM"));
}

TEST_F(RoadMapTest, RecordLinesCarryPaddedColumnsAndTheLink) {
    const std::string nbsp = "&nbsp;";
    testsupport::WriteFile(dir.Host("NotePad.HTM"), "<HTML>");
    EXPECT_EQ(MapLine(Essay("notepad.htm" + std::string(24, ' '), "Jones" + std::string(15, ' '),
                            "Notepad" + std::string(43, ' ')),
                      dir),
              "<BR>Jones " + Repeat(nbsp, 14) + "Notepad " + Repeat(nbsp, 42) +
                  "<A HREF=\"NotePad.HTM\">notepad.htm</A>\r\n");
    // Texts keep their columns: a character written as an entity is one.
    EXPECT_EQ(MapLine(Essay("Q&A \"1\".htm", "M\x81ller & Co", "Calc <v2>"), dir),
              "<BR>M&#252;ller &amp; Co" + Repeat(nbsp, 9) + "Calc &lt;v2&gt;" + Repeat(nbsp, 41) +
                  "<A HREF=\"Q%26A%20%221%22.htm\">Q&amp;A &quot;1&quot;.htm</A>\r\n");

    struct Case {
        std::string author, shown;
        int hardSpaces;
    } authors[] = {
        {std::string(20, 'W'), std::string(20, 'W'), 0},
        {"Ann", "Ann", 17},
        {"Ann ", "Ann ", 16},
        // Blanks a browser would merge or drop are hard spaces: the line
        // shows the field as stored and the columns hold.
        {std::string(20, ' '), nbsp, 19},
        {" Lead blank", nbsp + "Lead blank", 9},
        {"Two  blanks", "Two " + nbsp + "blanks", 9},
        {"A" + std::string(18, ' ') + "B", "A " + Repeat(nbsp, 17) + "B", 0},
    };
    for (const Case& c : authors) {
        SCOPED_TRACE("author \"" + c.author + "\"");
        const std::string line = MapLine(Essay("x.htm", c.author, "T"), dir);
        EXPECT_EQ(line.substr(0, 4 + c.shown.size() + 6 * c.hardSpaces + 1),
                  "<BR>" + c.shown + Repeat(nbsp, c.hardSpaces) + "T");
    }

    // A run of blanks across two columns is one run.
    EXPECT_NE(MapLine(Essay("x.htm", std::string(19, 'W') + " ", " Topic"), dir)
                  .find("W " + nbsp + "Topic"),
              std::string::npos);

    const std::string longName(35, 'L');
    EXPECT_NE(
        MapLine(Essay(longName, "", ""), dir).find("\"" + longName + "\">" + longName + "</A>\r\n"),
        std::string::npos);
}

TEST_F(RoadMapTest, GroupsFollowTheKey) {
    struct Case {
        const char* what;
        int key;
        std::vector<EssayRecord> catalogue;
        std::vector<std::string> body;
    };
    const std::vector<Case> cases = {
        {"file names: capitals and small letters differ",
         2,
         {Essay("ab.htm", "", ""), Essay("Ac.htm", "", ""), Essay("Ab.htm", "", ""),
          Essay("b.htm", "", "")},
         {"Ab.htm", "Ac.htm", "|", "ab.htm", "|", "b.htm"}},
        {"authors differing in case",
         3,
         {Essay("x3", "jones", "T2"), Essay("x1", "Jones", "T"), Essay("x2", "jones", "T1")},
         {"x1", "|", "x2", "x3"}},
        {"authors differing in trailing blanks",
         3,
         {Essay("y1", "jones", "A"), Essay("y2", "jones ", "A")},
         {"y2", "|", "y1"}},
        {"projects 3, 3, 7; a marked record is listed too",
         4,
         {Essay("p3", "", "A", 7), Essay("p1", "", "A", 3), Essay("p2", "", "B", 3, true)},
         {"p1", "p2", "|", "p3"}},
        {"first character of the topic",
         5,
         {Essay("t3", "", "beta"), Essay("t2", "", "Apex"), Essay("t1", "", "Alpha")},
         {"t1", "t2", "|", "t3"}},
        {"one record, no break", 3, {Essay("only", "Ann", "T")}, {"only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Catalogue(c.catalogue);
        const std::string before = testsupport::ReadFile(dir.Host("HTMLS.ZKB"));
        Map(c.key, testsupport::Exists(dir.Host("MAP.HTM")) ? "F1" : "");
        EXPECT_EQ(Body(Page()), c.body);
        // The essay file itself is never sorted, and the work copy is gone.
        EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), before);
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
    }
}

TEST_F(RoadMapTest, FourPagesShareHeaderAndFooter) {
    Catalogue({Essay("b.htm", "Bob", "Zed", 2), Essay("a.htm", "Ann", "Yak", 1)});
    std::vector<std::string> pages;
    for (int key = 2; key <= 5; ++key) {
        const std::string page = std::to_string(key - 1) + "YASTOR.HTM";
        Map(key, "", page);
        pages.push_back(Page(page));
    }
    const std::vector<std::string> first = Lines(pages[0]);
    ASSERT_EQ(first.size(), HeaderLines + 2 + 4 + FooterLines);  // two records, one break
    EXPECT_EQ(first[0], "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
    EXPECT_EQ(first[1], "<HTML>");
    EXPECT_EQ(first[7], "   <TITLE>1YASTOR</TITLE>");
    EXPECT_EQ(first[8], roadmap::RoadMapMarker);
    EXPECT_EQ(first[25],
              "<CENTER><FONT COLOR=\"#000000\">UPDATED: Date: Sun Jan 05, 1997  Time: 03:07");
    EXPECT_EQ(first[26], "</FONT></CENTER>");
    EXPECT_EQ(first[27], "<P></P>");
    EXPECT_EQ(first[28], "<HR WIDTH=\"100%\">");
    EXPECT_EQ(first[29], "<TT><FONT SIZE=-1>");
    EXPECT_EQ(first[30], "<BR>");
    EXPECT_EQ(first[HeaderLines + 6], "</FONT></TT></P>");
    EXPECT_EQ(first[first.size() - 3], "<BR>");
    EXPECT_EQ(first[first.size() - 2], "</BODY>");
    EXPECT_EQ(first.back(), "</HTML>");
    for (size_t p = 1; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        const std::vector<std::string> lines = Lines(pages[p]);
        ASSERT_EQ(lines.size(), first.size());
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + HeaderLines, lines.begin()));
        EXPECT_TRUE(std::equal(first.end() - FooterLines, first.end(), lines.end() - FooterLines));
    }
    // By author Ann comes first; by topic Yak (Ann) too; by file name a.htm.
    EXPECT_EQ(Body(pages[1]), (std::vector<std::string>{"a.htm", "|", "b.htm"}));
}

TEST_F(RoadMapTest, EmptyCatalogueGivesHeaderAndFooterOnly) {
    Catalogue({});
    Map(3);
    const std::vector<std::string> lines = Lines(Page());
    EXPECT_EQ(lines.size(), HeaderLines + FooterLines);
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
}

TEST_F(RoadMapTest, ExistingPageIsOverwrittenOnlyWhenAsked) {
    Catalogue({Essay("a.htm", "Ann", "T")});
    struct Case {
        const char* page;
        std::string before;
        const char* answer;
        bool written;
    } cases[] = {
        {"MAP.HTM", "old page", "F2", false},  {"MAP.HTM", "old page", "F1", true},
        {"MAP.HTM", "old page", "Esc", true},  {".P.HTM", "hidden page", "F2", false},
        {".P.HTM", "hidden page", "F1", true}, {"EMPTY.HTM", "", "F2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.answer);
        testsupport::WriteFile(dir.Host(c.page), c.before);
        Map(3, c.answer, c.page);
        EXPECT_TRUE(testsupport::Exists(dir.Host(c.page)));
        EXPECT_EQ(Page(c.page) != c.before, c.written);
        EXPECT_TRUE(ScreenShows("</BODY>"));
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
    }
}

// The page's folder is read once, whether the prompt's look read it (a new
// page, checked for a name in another case) or not (a page that is there),
// and the links are the same either way.
TEST_F(RoadMapTest, ThePagesFolderIsReadOnce) {
    Catalogue(
        {Essay("b.htm", "Bob", "T"), Essay("a.htm", "Ann", "T"), Essay("gone.htm", "Al", "T")});
    testsupport::WriteFile(dir.Host("A.HTM"), "<HTML>");
    testsupport::WriteFile(dir.Host("B.htm"), "<HTML>");
    std::string first;
    for (const char* answer : {"", "F1"}) {
        SCOPED_TRACE(*answer ? "a page that is there" : "a new page");
        platform::ResetHostOps();
        Map(3, answer);
        EXPECT_EQ(platform::HostCallCount(platform::HostCall::Opendir), 1);
        platform::ResetHostOps();
        const std::string page = Page();
        EXPECT_NE(page.find("<A HREF=\"A.HTM\">a.htm</A>"), std::string::npos);
        EXPECT_NE(page.find("<A HREF=\"B.htm\">b.htm</A>"), std::string::npos);
        EXPECT_EQ(roadmap::LinksWithoutFile, 1);
        if (first.empty()) first = page;
        EXPECT_EQ(page, first);
    }
}

// Record lines built beside the program's thread, in batches, give the page
// that building each in turn gives: found in the page's folder in another
// case or by the host's bytes, found further on, with a folder in the name,
// found nowhere, and group breaks anywhere, across several batches.
TEST_F(RoadMapTest, LinesBuiltBesideGiveThePageBuiltLineByLine) {
    testsupport::MakeDir(dir.Host("sub"));
    testsupport::MakeDir(dir.Host("data"));
    std::vector<EssayRecord> list;
    for (int i = 0; i < 5000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "e%04d.htm", i);
        std::string stored = name;
        std::string upper = stored;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        switch (i % 6) {
            case 0:
            case 1:
                testsupport::WriteFile(dir.Host(upper), "");
                break;
            case 2:
                testsupport::WriteFile(dir.Host("data/" + stored), "");  // beside the catalogue
                break;
            case 3:
                testsupport::WriteFile(dir.Host("sub/" + upper), "");
                stored = "sub\\" + stored;
                break;
            case 4:
                stored = "caf\x82" + stored;  // code page 437, the host name in UTF-8
                testsupport::WriteFile(dir.Host("caf\xc3\xa9" + std::string(name)), "");
                break;
            default:
                break;  // no file
        }
        list.push_back(Essay(stored, "Author " + std::to_string((i * 7) / 13 % 400), "Topic"));
    }
    testsupport::WriteFile(dir.Host("data/HTMLS.ZKB"), FileBytes(list));
    const unsigned helpersBefore = roadmap::MapLineHelpers;
    std::string first;
    int32_t unfound = -1;
    for (unsigned helpers : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        roadmap::MapLineHelpers = helpers;
        testsupport::Keys("Enter Enter Enter");
        roadmap::WriteRoadMap(dir.Dos("data\\HTMLS.ZKB"), dir.Dos("MAP.HTM"), 3);
        const std::string page = Page();
        std::filesystem::remove(dir.Host("MAP.HTM"));
        if (first.empty()) {
            first = page;
            unfound = roadmap::LinksWithoutFile;
            EXPECT_EQ(unfound, 5000 / 6);  // every sixth
            continue;
        }
        EXPECT_TRUE(page == first);
        EXPECT_EQ(roadmap::LinksWithoutFile, unfound);
    }
    roadmap::MapLineHelpers = helpersBefore;
    EXPECT_NE(first.find("<A HREF=\"E0006.HTM\">e0006.htm</A>"), std::string::npos);
    EXPECT_NE(first.find("<A HREF=\"data/e0002.htm\">e0002.htm</A>"), std::string::npos);
    EXPECT_NE(first.find("<A HREF=\"sub/E0003.HTM\">sub\\e0003.htm</A>"), std::string::npos);
    EXPECT_NE(first.find("<A HREF=\"caf%C3%A9e0004.htm\">caf&#233;e0004.htm</A>"),
              std::string::npos);
}

// The road map reads the catalogue it was given as found: one that another
// program put under the name since is the run-time error, and no page is
// written from it.
TEST_F(RoadMapTest, TheCatalogueFoundIsTheOneRead) {
    Catalogue({Essay("a.htm", "Ann", "T")});
    platform::LocatedFile found;
    ASSERT_EQ(platform::Locate(dir.Dos("htmls.zkb"), found), 0);
    ASSERT_TRUE(found.exists);
    testsupport::WriteFile(dir.Host("NEW.ZKB"), FileBytes({Essay("b.htm", "Bob", "T")}));
    std::filesystem::rename(dir.Host("NEW.ZKB"), dir.Host("HTMLS.ZKB"));
    testsupport::Keys("Enter Enter");
    try {
        roadmap::WriteRoadMap(found, dir.Dos("HTMLS.ZKB"), dir.Dos("MAP.HTM"), 3);
        ADD_FAILURE() << "no run-time error";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrFileChanged);
    }
    EXPECT_FALSE(testsupport::Exists(dir.Host("MAP.HTM")));
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());

    // The file found, in another case than the name, is what is mapped.
    ASSERT_EQ(platform::Locate(dir.Dos("htmls.zkb"), found), 0);
    testsupport::Keys("Enter Enter");
    roadmap::WriteRoadMap(found, dir.Dos("htmls.zkb"), dir.Dos("MAP.HTM"), 3);
    EXPECT_EQ(Body(Page()), std::vector<std::string>{"b.htm"});
}

TEST_F(RoadMapTest, TheWorkCopyTakesTheEssayFilesModeAndTheSortKeepsNoBackupOfIt) {
    Catalogue({Essay("b.htm", "Bob", "T"), Essay("a.htm", "Ann", "T")});
    for (auto mode : {std::filesystem::perms(0600), std::filesystem::perms(0640)}) {
        std::filesystem::permissions(dir.Host("HTMLS.ZKB"), mode);
        std::filesystem::remove(dir.Host("MAP.HTM"));
        std::vector<std::filesystem::perms> seen;  // the work copy's at each key wait
        platform::SetBeforeKeyWait([&] {
            for (const std::string& name : testsupport::WorkFiles(dir.path, "HTMLS.PRN"))
                seen.push_back(std::filesystem::status(dir.Host(name)).permissions());
        });
        Map(3);
        platform::SetBeforeKeyWait(nullptr);
        ASSERT_FALSE(seen.empty());
        for (auto p : seen) EXPECT_EQ(p, mode);
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            EXPECT_NE(e.path().extension(), ".BAK") << e.path();
    }
}

TEST_F(RoadMapTest, PageInMissingDirectoryIsShownOnTheScreenOnly) {
    Catalogue({Essay("a.htm", "Ann", "T")});
    Map(3, "", "NODIR\\MAP.HTM");
    EXPECT_FALSE(testsupport::Exists(dir.Host("NODIR")));
    EXPECT_TRUE(ScreenShows("your personal use.</FONT></CENTER>"));
    EXPECT_EQ(output::DeviceMode, 'C');
}

TEST_F(RoadMapTest, MissingEssayFileWritesNothing) {
    Keys("Enter");
    roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos("MAP.HTM"), 3);
    EXPECT_FALSE(testsupport::Exists(dir.Host("MAP.HTM")));
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
}

// A page over the catalogue it lists: the refusal is shown after "Write To"
// and nothing is written, not even on the screen.
TEST_F(RoadMapTest, APageOverTheCatalogueIsRefused) {
    const std::string catalogue = FileBytes({Essay("a.htm", "Ann", "T")});
    struct Case {
        const char* page;
        const char* why;
    } cases[] = {
        {"HTMLS.ZKB", "Page Has The Data File's Name"},
        {"htmls.zkb", "Page Has The Data File's Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Catalogue({Essay("a.htm", "Ann", "T")});
        platform::ResetScreen();
        platform::ResetBeepCount();
        console::ClearResult();
        Keys("Enter Enter Enter");
        roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos(c.page), 3);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_TRUE(ScreenShows(c.why)) << testsupport::ScreenDump();
        EXPECT_TRUE(ScreenShows("No Road Map Written"));
        EXPECT_EQ(console::PendingResult(), std::string(c.why) + ": No Road Map");
        EXPECT_FALSE(ScreenShows("<HTML>"));
        EXPECT_EQ(platform::BeepCount(), 2);  // the sort's, then the refusal's
        EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), catalogue);
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
    }
}

// Opening the sort's page file refused by the host, everything else allowed.
int RefuseSortPages(const char* path, int flags, mode_t mode) {
    if (std::string(path).find("$.WRK") != std::string::npos) {
        errno = EACCES;
        return -1;
    }
    return platform::RealHostOps().open(path, flags, mode);
}

// The sort refuses more than 32,767 records, and cannot page through a work
// file it cannot make: the page would be in file order, so none is written,
// and the message window says why until a key is pressed.
TEST_F(RoadMapTest, FailedSortWritesNoPage) {
    struct Case {
        const char* what;
        int records;
        bool refusePages;
        const char* error;
    } cases[] = {
        {"too many records", 32768, false, "Error:Too Many Records"},
        {"no work file for the sort", 4400, true, "Error:Check Drives"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EssayRecord> many(static_cast<size_t>(c.records), Essay("e.htm", "A", "T"));
        Catalogue(many);
        platform::ResetScreen();
        console::ClearResult();
        // "HTML Data File", then the key that ends the message.
        Keys("Enter Enter");
        // The sort holds no more pages than its memory, so the records need
        // its work file.
        if (c.refusePages) platform::Host().open = RefuseSortPages;
        if (c.refusePages) sort::SortCacheBytes = 0;
        roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos("MAP.HTM"), 3);
        platform::ResetHostOps();
        sort::SortCacheBytes = sort::DefaultSortCacheBytes;
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_TRUE(ScreenShows(c.error)) << testsupport::ScreenDump();
        EXPECT_TRUE(ScreenShows("No Road Map Written"));
        EXPECT_EQ(console::PendingResult().substr(0, std::strlen(c.error)), c.error);
        EXPECT_FALSE(ScreenShows("Write To"));
        EXPECT_FALSE(testsupport::Exists(dir.Host("MAP.HTM")));
        EXPECT_EQ(testsupport::Names(dir.path), std::vector<std::string>{"HTMLS.ZKB"});
        EXPECT_EQ(testsupport::SizeOf(dir.Host("HTMLS.ZKB")), c.records * records::EssaySize);
    }
}

// Essay files and pages named like the files a road map works through (its
// work copy "X.PRN", the sorted copy "X.$S$", the sort's work file "$.WRK",
// a 67-character name without room for an extension) are none of them: the
// work files are new files of their own, so every such name is mapped whole
// and nothing is left behind.
TEST_F(RoadMapTest, NamesLikeTheWorkFilesAreOrdinaryFiles) {
    testsupport::MakeDir(dir.Host("L"));
    const std::string shortPath = dir.Dos("L\\");
    ASSERT_LT(shortPath.size() + 8, 67u);
    const std::string pad(67 - shortPath.size() - 8, 'D');
    testsupport::MakeDir(dir.Host("L/" + pad));
    const std::string fullName = shortPath + pad + "\\ABCDEFG";  // 67, no extension
    ASSERT_EQ(fullName.size(), 67u);

    std::vector<EssayRecord> many;  // more than the sort keeps in memory
    for (int i = 0; i < 4400; ++i) many.push_back(Essay("e" + std::to_string(i), "A", "T"));
    const std::vector<EssayRecord> two = {Essay("b.htm", "Bob", "T"), Essay("a.htm", "Ann", "T")};
    struct Case {
        std::string hostName, dosName;
        std::vector<EssayRecord> records;
        size_t lines;  // of the page body
    } cases[] = {
        {"CAT.PRN", dir.Dos("CAT.PRN"), two, 3},
        {"CAT.$S$", dir.Dos("CAT.$S$"), two, 3},
        {"L/" + pad + "/ABCDEFG", fullName, {Essay("a.htm", "Ann", "T")}, 1},
        {"$.WRK", dir.Dos("$.WRK"), many, 4400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosName);
        const std::string bytes = FileBytes(c.records);
        testsupport::WriteFile(dir.Host(c.hostName), bytes);
        std::remove(dir.Host("MAP.HTM").c_str());
        Keys("Enter Enter Enter");
        roadmap::WriteRoadMap(c.dosName, dir.Dos("MAP.HTM"), 3);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(testsupport::ReadFile(dir.Host(c.hostName)), bytes);
        EXPECT_EQ(Body(Page()).size(), c.lines);
        std::vector<std::string> left = testsupport::Names(dir.path);
        std::remove(dir.Host(c.hostName).c_str());
        EXPECT_EQ(left.size(), c.hostName[0] == 'L' ? 2u : 3u) << left.back();
        EXPECT_TRUE(testsupport::Names(dir.Host("L/" + pad)).empty());
    }

    // A page named like the work copy is an ordinary page, and the records
    // it is made from are all there.
    Catalogue({Essay("a.htm", "Ann", "T")});
    Map(3, "", "HTMLS.PRN");
    EXPECT_EQ(Body(Page("HTMLS.PRN")), (std::vector<std::string>{"a.htm"}));
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
}

// A pipe or a device given as the page is refused at "Write To", and the menu
// says so: the page is shown on the screen only, and the work copy goes.
TEST_F(RoadMapTest, APipeOrDeviceAsThePageIsRefused) {
    ASSERT_EQ(mkfifo(dir.Host("PIPE.HTM").c_str(), 0600), 0);
    for (const std::string& page : {dir.Dos("PIPE.HTM"), std::string("C:\\DEV\\NULL")}) {
        SCOPED_TRACE(page);
        Catalogue({Essay("a.htm", "Ann", "T")});
        platform::ResetScreen();
        console::ClearResult();
        Keys("Enter Enter Enter");
        roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), page, 3);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(console::PendingResult(), "Not A Regular File: " + page);
        EXPECT_TRUE(ScreenShows("your personal use.</FONT></CENTER>"));
        EXPECT_EQ(output::DeviceMode, 'C');
        EXPECT_EQ(testsupport::Names(dir.path),
                  (std::vector<std::string>{"HTMLS.ZKB", "PIPE.HTM"}));
    }
}

// A catalogue in a directory that may not be written: its work copy goes to
// the page's directory, else into a private temporary directory made for it
// under $TMPDIR. The page is made and nothing is left behind.
TEST_F(RoadMapTest, WorkCopyOfACatalogueThatMayOnlyBeRead) {
    testsupport::ReadOnlyDir readOnly(dir.Host("RO"));
    const std::string bytes = FileBytes({Essay("b.htm", "Bob", "T"), Essay("a.htm", "Ann", "T")});
    testsupport::WriteFile(readOnly.path + "/HTMLS.ZKB", bytes);
    std::string why;
    if (!readOnly.Seal(why)) GTEST_SKIP() << why;
    testsupport::MakeDir(dir.Host("TMP"));
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string savedTmpdir = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", dir.Host("TMP").c_str(), 1);
    struct Case {
        const char* what;
        std::string page;  // a bare name is offered in the home directory
        bool privateDir;
    } cases[] = {
        {"the page's directory", dir.Dos("MAP.HTM"), false},
        {"a private directory", "MAP.HTM", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dir.Host("MAP.HTM").c_str());
        // The current directory may not be written either.
        fileutil::ChangeDirectoryOrStop(dir.Dos("RO"));
        size_t besidePage = 0, inTmp = 0, inPrivate = 0;
        platform::SetBeforeKeyWait([&] {
            besidePage = std::max(besidePage, testsupport::WorkFiles(dir.path, "HTMLS.PRN").size());
            for (const std::string& made : testsupport::Names(dir.Host("TMP"))) {
                inTmp = std::max<size_t>(inTmp, 1);
                inPrivate = std::max(
                    inPrivate, testsupport::WorkFiles(dir.Host("TMP/" + made), "HTMLS.PRN").size());
            }
        });
        Keys("Enter Enter Enter");
        roadmap::WriteRoadMap(dir.Dos("RO\\HTMLS.ZKB"), c.page, 3);
        platform::SetBeforeKeyWait(nullptr);
        fileutil::ChangeDirectoryOrStop(dir.Dos());
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(Body(Page()), (std::vector<std::string>{"a.htm", "|", "b.htm"}));
        EXPECT_EQ(besidePage, c.privateDir ? 0u : 1u);
        EXPECT_EQ(inPrivate, c.privateDir ? 1u : 0u);
        EXPECT_EQ(inTmp, c.privateDir ? 1u : 0u);
        EXPECT_EQ(testsupport::ReadFile(readOnly.path + "/HTMLS.ZKB"), bytes);
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
        EXPECT_TRUE(testsupport::Names(dir.Host("TMP")).empty());
    }
    if (savedTmpdir.empty()) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", savedTmpdir.c_str(), 1);
    }
}

}  // namespace
