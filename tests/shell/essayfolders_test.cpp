// The subcommands that find essays on the disk, run as a user would from a
// shell in a real tree: yastor roadmap (where its links lead, what it says
// of links that find no file), yastor check --essays, and what yastor
// retrieve says beside its count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.h"
#include "runsubcommand.h"
#include "shell/shell.h"
#include "sort/sort.h"
#include "testsupport.h"

namespace {

using testsupport::TempDir;

using shelltest::Result;
using shelltest::Yastor;

std::string Catalogue(const std::vector<std::string>& names, int16_t project = 0) {
    std::string bytes;
    for (const std::string& name : names) {
        records::EssayRecord r{};
        records::SetText(r.FileName, name);
        records::SetText(r.Author, "Ann");
        records::SetInt(r.ProjectLink, project);
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return bytes;
}

// The HREFs of a page's record lines, in order.
std::vector<std::string> Links(const std::string& page) {
    std::vector<std::string> links;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("<A HREF=\"");
        if (line.rfind("<BR>", 0) != 0 || at == std::string::npos) continue;
        links.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
    }
    return links;
}

struct EssayFoldersTest : ::testing::Test {
    TempDir dir;
    // cat/ holds the catalogue, its essays are in cat/essays/.
    void SetUp() override {
        testsupport::MakeDir(dir.Host("cat"));
        testsupport::MakeDir(dir.Host("cat/essays"));
        for (const char* name : {"Essay1.htm", "Essay2.htm", "Essay3.htm"})
            testsupport::WriteFile(dir.Host("cat/essays/") + name, "ESSAY");
        ASSERT_EQ(chdir(dir.Host("cat").c_str()), 0);
    }
};

// The catalogue beside its essays' folder: the page says what it cannot
// link, and --essays links it.
TEST_F(EssayFoldersTest, RoadMapSaysWhatItCannotLinkAndLinksWhatTheFoldersHold) {
    Result r = Yastor({"retrieve", "essays"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");

    r = Yastor({"roadmap", "--by", "name"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("yastor roadmap: 3 Links Find No File; 3 Essays Mapped Into ", 0), 0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Links(testsupport::ReadFile(dir.Host("cat/1Yastor.HTM"))).size(), 3u);

    r = Yastor({"roadmap", "--by", "name", "--strict"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("3 Links Find No File"), std::string::npos) << r.err;

    r = Yastor(
        {"roadmap", "--by", "name", "--essays", "nowhere", "--essays", "essays", "--strict", "-v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "yastor roadmap: nowhere: not a directory\n");

    r = Yastor({"roadmap", "--by", "name", "--essays", "essays", "--strict"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(
        Links(testsupport::ReadFile(dir.Host("cat/1Yastor.HTM"))),
        (std::vector<std::string>{"essays/Essay1.htm", "essays/Essay2.htm", "essays/Essay3.htm"}));

    // From the parent folder, the page elsewhere: each link from the page's folder.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    testsupport::MakeDir(dir.Host("out"));
    r = Yastor({"roadmap", "--by", "name", "--essays", "cat/essays", "cat/HTMLS.ZKB", "out/4.HTM"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Links(testsupport::ReadFile(dir.Host("out/4.HTM"))),
              (std::vector<std::string>{"../cat/essays/Essay1.htm", "../cat/essays/Essay2.htm",
                                        "../cat/essays/Essay3.htm"}));
}

TEST_F(EssayFoldersTest, CheckNamesTheRecordsWhoseEssayIsInNoneOfTheFolders) {
    testsupport::MakeDir(dir.Host("cat/more"));
    testsupport::WriteFile(dir.Host("cat/more/Sub.htm"), "ESSAY");
    testsupport::WriteFile(dir.Host("cat/HTMLS.ZKB"),
                           Catalogue({"essay1.htm", "Gone.htm", "Sub.htm", "Caf\x82.htm"}));
    Result r = Yastor({"check", "--essays", "essays", "--essays", "more"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "HTMLS.ZKB: record 2: FileName Gone.htm is in none of the essay folders\n"
              "HTMLS.ZKB: record 4: FileName Caf\xc3\xa9.htm is in none of the essay folders\n");
    testsupport::WriteFile(dir.Host("cat/essays/Caf\xc3\xa9.htm"), "ESSAY");
    testsupport::WriteFile(dir.Host("cat/more/gone.htm"), "ESSAY");
    r = Yastor({"check", "--essays", "essays", "--essays", "more"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--essays", "none"},
          std::vector<std::string>{"check", "--projects", "--essays", "essays"}}) {
        r = Yastor(args);
        EXPECT_NE(r.status, 0) << args.back();
        EXPECT_FALSE(r.err.empty()) << args.back();
    }
}

// What the result line adds to the count is said on standard error too, and
// a failing status always comes with one line.
TEST_F(EssayFoldersTest, RetrieveSaysWhatItLeftOut) {
    const std::string page =
        "<HTML>\n<HEAD>\n<!-- Road map markup by the yastor catalogue team -->\n"
        "</HEAD>\n</HTML>\n";
    testsupport::WriteFile(dir.Host("cat/essays/Map.htm"), page);
    Result r = Yastor({"retrieve", "essays"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(r.err.find("yastor retrieve: 3 Records Appended To "), 0u) << r.err;
    EXPECT_NE(r.err.find("; 1 Road Map Left Out\n"), std::string::npos) << r.err;

    // A name with no code-page-437 form is left out: status 1, and why.
    testsupport::WriteFile(dir.Host("cat/essays/\xe6\x97\xa5.htm"), "ESSAY");
    testsupport::WriteFile(dir.Host("cat/essays/New.htm"), "ESSAY");
    r = Yastor({"retrieve", "essays"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err,
              "yastor retrieve: 1 Record Appended; Not In Code Page 437, Skipped: 1; 1 Road Map "
              "Left Out\n");
}

// The shell's names are host paths, taken exactly: a catalogue, its project
// file and an --essays folder in a directory named "a\b", and standard input
// kept in a $TMPDIR named "t\mp", map as from any other folder.
TEST_F(EssayFoldersTest, RoadMapTakesTheShellsNamesExactly) {
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const char* folder : {"a\\b", "a\\b/essays", "t\\mp", "out"})
        testsupport::MakeDir(dir.Host(folder));
    testsupport::WriteFile(dir.Host("a\\b/Beside.htm"), "ESSAY");
    testsupport::WriteFile(dir.Host("a\\b/essays/Far.htm"), "ESSAY");
    const std::string catalogue = Catalogue({"Beside.htm", "Far.htm"}, 1);
    testsupport::WriteFile(dir.Host("a\\b/HTMLS.ZKB"), catalogue);
    records::ProjectRecord project{};
    records::SetInt(project.Number, 1);
    records::SetText(project.Name, "Pyramids");
    testsupport::WriteFile(dir.Host("a\\b/Projects.ZKB"),
                           std::string(reinterpret_cast<const char*>(&project), sizeof project));
    const std::vector<std::string> links = {"../a%5Cb/Beside.htm", "../a%5Cb/essays/Far.htm"};

    Result r = Yastor({"roadmap", "--by", "name", "--strict", "--essays", "a\\b/essays",
                       "a\\b/HTMLS.ZKB", "out/1.HTM"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Links(testsupport::ReadFile(dir.Host("out/1.HTM"))), links);

    r = Yastor({"roadmap", "--modern", "--by", "project", "--strict", "--essays", "a\\b/essays",
                "a\\b/HTMLS.ZKB", "out/3.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string modern = testsupport::ReadFile(dir.Host("out/3.html"));
    EXPECT_NE(modern.find("Pyramids"), std::string::npos);
    for (const std::string& link : links)
        EXPECT_NE(modern.find("<a href=" + link + ">"), std::string::npos) << link;

    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", dir.Host("t\\mp").c_str(), 1);
    r = Yastor({"roadmap", "--by", "name", "--strict", "--essays", "a\\b", "--essays",
                "a\\b/essays", "-", "out/2.HTM"},
               catalogue);
    if (before) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Links(testsupport::ReadFile(dir.Host("out/2.HTM"))), links);
}

// A catalogue the sort pages through its work file, in a directory named
// "a\b": the work file goes beside the work copy there.
TEST_F(EssayFoldersTest, RoadMapSortsThroughItsWorkFileInAFolderNamedAsGiven) {
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    testsupport::MakeDir(dir.Host("a\\b"));
    testsupport::WriteFile(dir.Host("a\\b/HTMLS.ZKB"),
                           Catalogue(std::vector<std::string>(4400, "e.htm")));
    sort::SortCacheBytes = 0;
    const Result r = Yastor({"roadmap", "--by", "name", "a\\b/HTMLS.ZKB", "MAP.HTM"});
    sort::SortCacheBytes = sort::DefaultSortCacheBytes;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sort::LastSortStats.workFileCreated);
    EXPECT_EQ(Links(testsupport::ReadFile(dir.Host("MAP.HTM"))).size(), 4400u);
}

}  // namespace
