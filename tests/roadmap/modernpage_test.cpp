// The modern road maps: page text, the same order and groups as the classic
// page of each key, project names, cross-links, and which files a run may
// replace. How the pages fare in a browser, the checker and axe is
// tests/pages/'s.
#include "roadmap/modernpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"
#include "platform/worker.h"
#include "records/records.h"
#include "roadmap/pagetext.h"
#include "roadmap/roadmap.h"
#include "roadmap_fixture.h"
#include "testsupport.h"

using records::EssayRecord;
using roadmaptest::Essay;
using roadmaptest::RoadMapTest;

namespace {

std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = page.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(page.substr(start, end - start));
    EXPECT_EQ(start, page.size()) << "text after the last line end";
    return lines;
}

// The link texts of a classic page, "|" for each group break.
std::vector<std::string> ClassicBody(const std::string& page) {
    std::vector<std::string> body;
    int opened = 0;
    for (const std::string& line : Lines(page)) {
        if (line == "<TT><FONT SIZE=-1>" && opened++ > 0) body.push_back("|");
        const size_t close = line.rfind("</A>");
        if (line.rfind("<BR>", 0) == 0 && close != std::string::npos) {
            const size_t open = line.rfind("\">", close);
            body.push_back(line.substr(open + 2, close - open - 2));
        }
    }
    return body;
}

// The same of a modern page: its link texts, "|" for each group heading
// after the first.
std::vector<std::string> ModernBody(const std::string& page) {
    std::vector<std::string> body;
    int groups = 0;
    for (const std::string& line : Lines(page)) {
        if (line.find("<tr class=\"h\"><th") != std::string::npos && groups++ > 0)
            body.push_back("|");
        if (line.rfind("<tr><td><a href=", 0) == 0) {
            const size_t open = line.find('>', 16);
            const size_t close = line.find("</a>");
            body.push_back(line.substr(open + 1, close - open - 1));
        } else if (line.rfind("<tr><td>(no file name)<td>", 0) == 0) {
            body.push_back("");  // the classic page's empty link
        }
    }
    return body;
}

TEST(ModernPageText, TextsBecomeUtf8WithControlGlyphsAndNoTrailingBlanks) {
    struct Case {
        const char* what;
        std::string cp437;
        bool attribute;
        std::string page;
    };
    const std::vector<Case> cases = {
        {"markup characters", "a & b < c > \"d\" &", false, "a & b &lt; c > \"d\" &"},
        {"an & that could start a reference", "a&b &#1 &amp", false, "a&amp;b &amp;#1 &amp;amp"},
        {"a quote in an attribute", "say \"hi\"", true, "say &quot;hi&quot;"},
        {"code-page-437 letters", "M\x81ller Caf\x82", false, "M\xC3\xBCller Caf\xC3\xA9"},
        {"control bytes as their glyphs", std::string("\r\n\x07\x7F", 4), false,
         "\xE2\x99\xAA\xE2\x97\x99\xE2\x80\xA2\xE2\x8C\x82"},
        {"NUL as a blank", std::string("a\0b", 3), false, "a b"},
        {"trailing blanks dropped, inner and leading kept", "  two  blanks   ", false,
         "  two  blanks"},
        {"only blanks", "     ", false, ""},
        {"box drawing and a hard space", "\xC9\xCD\xFF", false, "\xE2\x95\x94\xE2\x95\x90\xC2\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        roadmap::AppendModernText(out, c.cp437, c.attribute);
        EXPECT_EQ(out, c.page);
    }
}

TEST(ModernPageText, HeadTitleCrossLinksGroupsAndProjects) {
    roadmap::ModernPageInput in;
    in.key = 4;  // project
    in.essays = {Essay("a.htm", "Ann", "One", 0), Essay("b.htm", "Bo", "Two", 3),
                 Essay("c.htm", "Cy", "Three", 3), Essay("d.htm", "Di", "Four", 9)};
    in.projects = {{3, "Hex & dumps   "}, {9, ""}};
    in.pages = {{3, "2Yastor.html"}, {4, "3Yastor.html"}};
    in.linkTarget = [](const std::string& name, std::string& hostText) {
        hostText = name == "d.htm" ? "D\xC3\xBC<.htm" : "";
        return "x/" + name;
    };
    const std::string page = roadmap::ModernPageText(in);

    EXPECT_EQ(page.rfind("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<HEAD>\r\n", 0), 0u);
    EXPECT_TRUE(roadmap::IsRoadMapHead(page)) << "the retrieval must know it as ours";
    for (const char* part :
         {"<meta charset=\"utf-8\">", "name=\"viewport\"",
          "<link rel=\"icon\" href=\"data:", "<title>yastor road map by project (4 essays)</title>",
          "<h1>yastor road map by project (4 essays)</h1>",
          "<a href=\"2Yastor.html\">By author</a>",
          "<a href=\"3Yastor.html\" aria-current=\"page\">By project</a>",
          "<th scope=\"col\">Project</th>", "id=\"filter\" role=\"search\" hidden"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    // Only the pages of the run are linked.
    EXPECT_EQ(page.find("By file name"), std::string::npos);
    EXPECT_EQ(page.find("By topic"), std::string::npos);
    // Groups with headings, the jump bar naming them, rows with the project
    // number and name (blank for none, the number alone where it has no name).
    for (const char* part :
         {"<tbody style=\"--n:2\"><tr class=\"h\"><th colspan=\"4\" scope=\"rowgroup\" "
          "id=\"g1\">(no project)</th>\r\n"
          "<tr><td><a href=x/a.htm>a.htm</a><td>Ann<td>One<td></td>\r\n",
          "id=\"g2\">3 Hex & dumps</th>\r\n<tr><td><a href=x/b.htm>b.htm</a><td>Bo<td>Two"
          "<td>3 Hex & dumps\r\n",
          "id=\"g3\">9</th>\r\n<tr><td><a "
          "href=x/d.htm>D\xC3\xBC&lt;.htm</a><td>Di<td>Four<td>9\r\n",
          "<li><a href=\"#g2\">3 Hex & dumps</a></li>"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    for (unsigned char c : page) ASSERT_NE(c, 0);

    in.essays.resize(1);
    in.pages.clear();
    const std::string one = roadmap::ModernPageText(in);
    EXPECT_NE(one.find("<title>yastor road map by project (1 essay)</title>"), std::string::npos);
    EXPECT_EQ(one.find("aria-label=\"Orders\""), std::string::npos) << "no line of one page";
}

TEST(ModernPageText, ManyGroupsGetAJumpBarOfFirstCharacters) {
    roadmap::ModernPageInput in;
    in.key = 3;
    for (int i = 0; i < 60; ++i) {
        const std::string author =
            std::string(1, static_cast<char>('a' + i % 3)) + "uthor " + std::to_string(100 + i);
        in.essays.push_back(Essay("e" + std::to_string(i), author, "T"));
    }
    // The order of the classic page: by author.
    std::sort(in.essays.begin(), in.essays.end(), [](const EssayRecord& a, const EssayRecord& b) {
        return records::GetText(a.Author) < records::GetText(b.Author);
    });
    const std::string page = roadmap::ModernPageText(in);
    const size_t bar = page.find("<nav class=\"jump\"");
    ASSERT_NE(bar, std::string::npos);
    const std::string jump = page.substr(bar, page.find("</nav>", bar) - bar);
    EXPECT_EQ(jump,
              "<nav class=\"jump\" aria-label=\"Groups\"><ul><li><a href=\"#g1\">A</a></li>"
              "<li><a href=\"#g21\">B</a></li><li><a href=\"#g41\">C</a></li></ul>");
}

// Rows built on threads beside the caller's are the rows built in turn:
// groups longer than a block and shorter, names without a file (the empty
// one too), and links knownLink cannot tell, which linkTarget is then asked
// for in the essays' order.
TEST(ModernPageText, RowsBuiltBesideGiveThePageBuiltInTurn) {
    roadmap::ModernPageInput in;
    in.key = 3;  // author
    for (int i = 0; i < 1000; ++i) {
        const std::string author = "Author " + std::to_string(i < 450 ? 0 : i / 7);
        in.essays.push_back(Essay(i % 97 == 5 ? "" : "e" + std::to_string(i) + ".htm", author,
                                  "T " + std::to_string(i), static_cast<int16_t>(i % 3)));
    }
    in.projects = {{1, "One"}};
    std::vector<std::string> asked;
    in.linkTarget = [&asked](const std::string& name, std::string& hostText) {
        asked.push_back(name);
        hostText = name.size() % 2 ? "H\xC3\xBC" + name : "";
        return (name.find('3') != std::string::npos ? "u/\"" : "k/") + name;
    };
    in.knownLink = [](const std::string& name, std::string& href, std::string& hostText) {
        if (name.find('3') != std::string::npos) return false;
        hostText = name.size() % 2 ? "H\xC3\xBC" + name : "";
        href = "k/" + name;
        return true;
    };
    const std::string inTurn = roadmap::ModernPageText(in);
    std::vector<std::string> unknown;
    for (const std::string& name : asked)
        if (name.find('3') != std::string::npos) unknown.push_back(name);
    ASSERT_FALSE(unknown.empty());
    ASSERT_NE(inTurn.find("<tbody style=\"--n:100\">"), std::string::npos) << "a long group";
    for (unsigned helpers : {1u, 3u}) {
        SCOPED_TRACE(helpers);
        in.helpers = helpers;
        asked.clear();
        EXPECT_EQ(roadmap::ModernPageText(in), inTurn);
        if (platform::WorkersAvailable() > 1) {
            EXPECT_EQ(asked, unknown);
        }
    }
}

class ModernMapsTest : public RoadMapTest {
   protected:
    bool Modern(std::vector<int> keys, bool index, roadmap::ModernMapResult& result) {
        std::vector<roadmap::ModernTarget> targets;
        for (int key : keys)
            targets.push_back({key, dir.Dos(roadmap::ModernPageNames[key - 2]), {}});
        return roadmap::WriteModernMaps(dir.Dos("HTMLS.ZKB"), dir.Dos("Projects.ZKB"), targets,
                                        index ? dir.Dos("index.html") : "", {}, result);
    }
};

// The case table of the classic page's groups: each modern page lists the
// same links in the same order with its group headings where the classic
// page breaks its groups.
TEST_F(ModernMapsTest, SameOrderAndGroupsAsTheClassicPageOfTheKey) {
    const std::vector<std::pair<int, std::vector<EssayRecord>>> cases = {
        {2,
         {Essay("ab.htm", "", ""), Essay("Ac.htm", "", ""), Essay("Ab.htm", "", ""),
          Essay("b.htm", "", ""), Essay("", "", "")}},
        {3,
         {Essay("x3", "jones", "T2"), Essay("x1", "Jones", "T"), Essay("x2", "jones", "T1"),
          Essay("y2", "jones ", "A")}},
        {4,
         {Essay("p3", "", "A", 7), Essay("p1", "", "A", 3), Essay("p2", "", "B", 3, true),
          Essay("p0", "", "C", 0)}},
        {5,
         {Essay("t3", "", "beta"), Essay("t2", "", "Apex"), Essay("t1", "", "Alpha"),
          Essay("t0", "", " lead")}},
    };
    for (const auto& [key, catalogue] : cases) {
        SCOPED_TRACE("key " + std::to_string(key));
        Catalogue(catalogue);
        Map(key, testsupport::Exists(dir.Host("MAP.HTM")) ? "F1" : "");
        const std::vector<std::string> classic = ClassicBody(Page());
        ASSERT_NE(std::find(classic.begin(), classic.end(), "|"), classic.end());
        roadmap::ModernMapResult result;
        ASSERT_TRUE(Modern({key}, false, result)) << result.failure;
        EXPECT_EQ(ModernBody(Page(roadmap::ModernPageNames[key - 2])), classic);
        EXPECT_EQ(result.essays, static_cast<int32_t>(catalogue.size()));
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());
    }
}

TEST_F(ModernMapsTest, FourPagesAndAnIndexCrossLinkedWithProjectNames) {
    Catalogue({Essay("ONE.HTM", "Ann", "First", 2), Essay("two.htm", "Bo", "Second", 5)});
    records::ProjectRecord p{};
    records::SetInt(p.Number, 2);
    records::SetText(p.Name, "Loaders");
    std::string projects(reinterpret_cast<const char*>(&p), sizeof p);
    records::SetText(p.DeleteMark, "*");
    records::SetInt(p.Number, 5);
    records::SetText(p.Name, "Removed");
    projects.append(reinterpret_cast<const char*>(&p), sizeof p);
    testsupport::WriteFile(dir.Host("Projects.ZKB"), projects);
    testsupport::WriteFile(dir.Host("One.htm"), "essay");

    roadmap::ModernMapResult result;
    ASSERT_TRUE(Modern({2, 3, 4, 5}, true, result)) << result.failure;
    EXPECT_EQ(result.pages, 5);
    EXPECT_EQ(result.essays, 2);
    EXPECT_EQ(result.linksWithoutFile, 1) << "two.htm is nowhere";
    for (int key = 2; key <= 5; ++key) {
        const std::string page = Page(roadmap::ModernPageNames[key - 2]);
        SCOPED_TRACE(roadmap::ModernPageNames[key - 2]);
        for (const char* name : roadmap::ModernPageNames)
            EXPECT_NE(page.find(std::string("<a href=\"") + name), std::string::npos) << name;
        // The link names the file as the directory spells it, as the classic
        // page's does.
        EXPECT_NE(page.find("<a href=One.htm>ONE.HTM</a>"), std::string::npos);
        EXPECT_NE(page.find("<td>2 Loaders\r\n"), std::string::npos);
        EXPECT_NE(page.find("<td>5\r\n"), std::string::npos) << "a removed project has no name";
        EXPECT_TRUE(roadmap::IsRoadMapPage(dir.Dos(roadmap::ModernPageNames[key - 2])));
    }
    EXPECT_EQ(Page("index.html"), Page("2Yastor.html"));
    // The classic pages' names are left alone.
    EXPECT_FALSE(testsupport::Exists(dir.Host("2Yastor.HTM")));
}

// The page's folder is read while the sort's work copy lies in it; the
// copy is gone when the page is made, so a name that is the copy's links to
// no file.
TEST_F(ModernMapsTest, TheWorkCopyIsNoEssay) {
    testsupport::WriteFile(dir.Host("A.HTM"), "essay");
    // The copy takes the suffix after this one.
    const std::string suffix = platform::NextUniqueSuffix();
    const size_t dash = suffix.rfind('-');
    const std::string copy = "HTMLS.PRN" + suffix.substr(0, dash + 1) +
                             std::to_string(std::stoul(suffix.substr(dash + 1)) + 1);
    Catalogue({Essay("a.htm", "Ann", "T"), Essay(copy, "Bo", "T")});
    roadmap::ModernMapResult result;
    ASSERT_TRUE(Modern({3}, false, result)) << result.failure;
    EXPECT_EQ(result.linksWithoutFile, 1);
    EXPECT_NE(Page("2Yastor.html").find("<a href=A.HTM>a.htm</a>"), std::string::npos);
}

TEST_F(ModernMapsTest, OnlyItsOwnPagesAreReplaced) {
    Catalogue({Essay("a.htm", "Ann", "T")});
    roadmap::ModernMapResult result;
    ASSERT_TRUE(Modern({3}, true, result));
    ASSERT_TRUE(Modern({3}, true, result)) << "a page of its own is replaced: " << result.failure;

    // A site's own home page is never replaced, and nothing is written then.
    testsupport::WriteFile(dir.Host("index.html"), "<!DOCTYPE html><title>Home</title>");
    EXPECT_FALSE(Modern({2, 3}, true, result));
    EXPECT_EQ(result.failure, "exists and is not a page yastor wrote: not replaced");
    EXPECT_EQ(result.failedName, dir.Dos("index.html"));
    EXPECT_EQ(testsupport::ReadFile(dir.Host("index.html")), "<!DOCTYPE html><title>Home</title>");
    EXPECT_FALSE(testsupport::Exists(dir.Host("1Yastor.html"))) << "nothing written";
    // Nor an empty file of a page's name.
    testsupport::WriteFile(dir.Host("1Yastor.html"), "");
    EXPECT_FALSE(Modern({2, 3}, false, result));
    EXPECT_EQ(result.failedName, dir.Dos("1Yastor.html"));
    EXPECT_EQ(testsupport::ReadFile(dir.Host("1Yastor.html")), "");
    // A directory of the name.
    std::filesystem::create_directory(dir.Host("4Yastor.html"));
    EXPECT_FALSE(Modern({5}, false, result));
    EXPECT_EQ(result.failure, "is not a regular file");
}

// The pages are made from the catalogue found, as the classic page is: one
// another program put under its name since is the run-time error, and no
// page is written.
TEST_F(ModernMapsTest, TheCatalogueFoundIsTheOneRead) {
    Catalogue({Essay("a.htm", "Ann", "T")});
    platform::LocatedFile found;
    ASSERT_EQ(platform::Locate(dir.Dos("HTMLS.ZKB"), found), 0);
    testsupport::WriteFile(dir.Host("NEW.ZKB"),
                           roadmaptest::FileBytes({Essay("b.htm", "Bob", "T")}));
    std::filesystem::rename(dir.Host("NEW.ZKB"), dir.Host("HTMLS.ZKB"));
    const std::vector<roadmap::ModernTarget> targets = {{3, dir.Dos("2Yastor.html"), {}}};
    roadmap::ModernMapResult result;
    try {
        roadmap::WriteModernMaps(found, dir.Dos("HTMLS.ZKB"), "", targets, "", {}, result);
        ADD_FAILURE() << "no run-time error";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrFileChanged);
    }
    EXPECT_FALSE(testsupport::Exists(dir.Host("2Yastor.html")));
}

}  // namespace
