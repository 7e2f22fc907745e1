// The HTM retrieval on a real temporary directory: which files become new
// records, what those records hold, the full name table, and the current
// directory afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browser.h"
#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/dosfs.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "records/records.h"
#include "roadmap/pagetext.h"
#include "roadmap/roadmap.h"
#include "testsupport.h"

using records::EssayRecord;
using testsupport::Keys;
using testsupport::TempDir;

namespace {

EssayRecord Named(const std::string& name, bool marked = false) {
    EssayRecord r;
    std::memset(&r, 0, sizeof r);
    if (marked) records::SetText(r.DeleteMark, "*");
    records::SetText(r.FileName, name);
    records::SetText(r.Author, "Someone");
    return r;
}

std::string FileBytes(const std::vector<EssayRecord>& list) {
    std::string bytes;
    for (const EssayRecord& r : list) bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    return bytes;
}

std::vector<std::string> NamesIn(const std::string& bytes) {
    std::vector<std::string> names;
    for (size_t at = 0; at + sizeof(EssayRecord) <= bytes.size(); at += sizeof(EssayRecord)) {
        EssayRecord r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        names.push_back(records::GetText(r.FileName));
    }
    return names;
}

std::string Padded(std::string name) {
    name.resize(35, ' ');
    return name;
}

class RetrieveTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        console::ResetConsoleState();
        fileutil::HomeDirectory = dir.Dos();
        fileutil::WorkDirectory = dir.Dos();
        testsupport::MakeDir(dir.Host("ESSAYS"));
    }

    void Essays(const std::vector<std::string>& names) {
        for (const std::string& n : names)
            testsupport::WriteFile(dir.Host("ESSAYS/" + n), "<HTML>");
    }
    // Both prompts accepted as offered; `more` for a key the run waits for.
    void Retrieve(const std::string& more = "") {
        Keys("Enter Enter " + more);
        roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("HTMLS.ZKB"));
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(records::KnownNames.count, 0);
        EXPECT_EQ(records::KnownNames.allocatedSize, 0);
    }
    std::string Catalogue() const { return testsupport::ReadFile(dir.Host("HTMLS.ZKB")); }
    std::string CurrentDir() const {
        std::string now;
        platform::GetCurrentDir(now);
        return now;
    }

    TempDir dir;
};

TEST_F(RetrieveTest, AppendsUnknownNormalFilesOnce) {
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"),
                           FileBytes({Named("A.HTM", true), Named("essay.htm")}));
    const std::string longName(36, 'L');
    Essays({"A.HTM", "ESSAY.HTM", "C.HTM", ".HIDDEN.HTM", "notes.txt", longName + ".HTM"});
    testsupport::MakeDir(dir.Host("ESSAYS/SUB.HTM"));
    const std::string before = Catalogue();
    const std::string cwd = CurrentDir();

    Retrieve();
    const std::string after = Catalogue();
    ASSERT_EQ(after.substr(0, before.size()), before);  // existing records untouched
    EXPECT_EQ(NamesIn(after.substr(before.size())),
              (std::vector<std::string>{Padded("C.HTM"), Padded("ESSAY.HTM")}));
    // A new record is all zero bytes but its file name.
    EssayRecord expected;
    std::memset(&expected, 0, sizeof expected);
    records::SetText(expected.FileName, Padded("C.HTM"));
    EXPECT_EQ(after.substr(before.size(), sizeof expected),
              std::string(reinterpret_cast<const char*>(&expected), sizeof expected));
    EXPECT_EQ(CurrentDir(), cwd);
    EXPECT_EQ(testsupport::At(15, 11, 15), "Directory On   ");
    EXPECT_NE(testsupport::Row(11).find(dir.Dos("ESSAYS")), std::string::npos)
        << testsupport::ScreenDump();
    EXPECT_EQ(testsupport::At(15, 13, 22), "Name Too Long, Skipped");

    Retrieve();
    EXPECT_EQ(Catalogue(), after);
    EXPECT_EQ(CurrentDir(), cwd);
}

// Names no text line or page can carry, and names with no code-page-437
// form, are skipped and counted; the others are appended.
TEST_F(RetrieveTest, NamesHoldingLineEndsOrCtrlZAreSkippedAndCounted) {
    Essays(
        {"A\x1a"
         "B.HTM",
         "C\nD.HTM", "E\rF.HTM", "G.HTM", "\xe4\xb8\xad.HTM"});
    Retrieve();
    EXPECT_EQ(NamesIn(Catalogue()), (std::vector<std::string>{Padded("G.HTM")}));
    EXPECT_TRUE(console::PendingResultFailed());
    EXPECT_EQ(console::PendingResult(),
              "1 Record Appended; Not In Code Page 437, Skipped: 1; CR/LF/Ctrl-Z, Skipped: 3");
}

TEST_F(RetrieveTest, AnEssayFileNamedWithAPointKeepsItsRecords) {
    testsupport::WriteFile(dir.Host(".DB.ZKB"), FileBytes({Named("A.HTM")}));
    Essays({"A.HTM", "B.HTM"});
    Keys("Enter Enter");
    roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos(".DB.ZKB"));
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(NamesIn(testsupport::ReadFile(dir.Host(".DB.ZKB"))),
              (std::vector<std::string>{"A.HTM", Padded("B.HTM")}));
}

// A catalogue that may only be read (on a read-only file system or without
// write bits) gets nothing appended: the user is told and nothing changes.
TEST_F(RetrieveTest, ACatalogueThatMayOnlyBeReadIsLeftAlone) {
    testsupport::ReadOnlyDir readOnly(dir.Host("RO"));
    const std::string bytes = FileBytes({Named("OLD.HTM")});
    testsupport::WriteFile(readOnly.path + "/HTMLS.ZKB", bytes);
    std::string why;
    if (!readOnly.Seal(why)) GTEST_SKIP() << why;
    Essays({"NEW.HTM"});
    // An existing catalogue, and one that would be made there.
    for (const char* name : {"HTMLS.ZKB", "NEW.ZKB"}) {
        SCOPED_TRACE(name);
        console::ClearResult();
        Keys("Enter");
        roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("RO\\") + name);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(console::PendingResult(),
                  "Read Only File, Nothing Added: " + dir.Dos("RO\\") + name);
    }
    EXPECT_EQ(testsupport::Names(readOnly.path), std::vector<std::string>{"HTMLS.ZKB"});
    EXPECT_EQ(testsupport::ReadFile(readOnly.path + "/HTMLS.ZKB"), bytes);
    EXPECT_FALSE(records::FileOf(records::FileKind::Essays).file.IsOpen());
    EXPECT_EQ(records::KnownNames.allocatedSize, 0);
}

// Pages this program wrote are known by their head, whatever their name;
// an essay that only quotes the page's marker is catalogued.
TEST_F(RetrieveTest, RoadMapsAreNeverCatalogued) {
    const std::string page = dir.Dos("ESSAYS\\PAGE.TMP");
    output::SelectDevice(page, 'F');
    roadmap::WriteMapHeader();
    roadmap::WriteMapFooter();
    output::SelectDevice("", 'C');
    const std::string written = testsupport::ReadFile(dir.Host("ESSAYS/PAGE.TMP"));
    ASSERT_FALSE(written.empty());
    // A page from before the document type line, as older versions wrote it.
    const std::string older = written.substr(written.find("<HTML>"));
    testsupport::WriteFile(dir.Host("ESSAYS/1YASTOR.HTM"), written);
    testsupport::WriteFile(dir.Host("ESSAYS/Index.htm"), written);
    testsupport::WriteFile(dir.Host("ESSAYS/OLDMAP.HTM"), older);
    // A copy with LF line ends (a checkout with text=auto makes one) and one
    // re-saved by tidy (tags in small letters, a generator line first).
    std::string lf = written;
    std::erase(lf, '\r');
    testsupport::WriteFile(dir.Host("ESSAYS/LF.HTM"), lf);
    size_t tidied = 0;
    if (testsupport::TidyAvailable()) {
        testsupport::WriteFile(dir.Host("ESSAYS/TIDIED.HTM"), written);
        std::system(("tidy -m -q " + testsupport::ShellQuote(dir.Host("ESSAYS/TIDIED.HTM")) +
                     " 2>/dev/null")
                        .c_str());
        ASSERT_NE(testsupport::ReadFile(dir.Host("ESSAYS/TIDIED.HTM")).find("<head>"),
                  std::string::npos);
        tidied = 1;
    }
    testsupport::WriteFile(dir.Host("ESSAYS/QUOTES.HTM"),
                           "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\n" +
                               std::string(roadmap::RoadMapMarker) + "\r\n</BODY>\r\n");
    Essays({"ESSAY.HTM"});

    Retrieve();
    EXPECT_EQ(NamesIn(Catalogue()),
              (std::vector<std::string>{Padded("ESSAY.HTM"), Padded("QUOTES.HTM")}));
    EXPECT_EQ(testsupport::At(15, 13, 18), "Road Map, Skipped:") << testsupport::ScreenDump();
    EXPECT_NE(
        console::PendingResult().find("; " + std::to_string(4 + tidied) + " Road Maps Left Out"),
        std::string::npos)
        << console::PendingResult();
}

TEST_F(RetrieveTest, MissingOrEmptyEssayFileIsCreated) {
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty file" : "no file");
        std::filesystem::remove(dir.Host("HTMLS.ZKB"));
        if (empty) testsupport::WriteFile(dir.Host("HTMLS.ZKB"), "");
        Essays({"B.HTM", "A.HTM"});
        Retrieve();
        EXPECT_EQ(NamesIn(Catalogue()),
                  (std::vector<std::string>{Padded("A.HTM"), Padded("B.HTM")}));
    }
}

TEST_F(RetrieveTest, NothingToSearchLeavesTheEssayFileAsItWas) {
    // No matching file: nothing appended, no "Checking Files".
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), FileBytes({Named("A.HTM")}));
    Essays({"readme.txt"});
    Retrieve();
    EXPECT_EQ(NamesIn(Catalogue()), std::vector<std::string>{"A.HTM"});
    EXPECT_EQ(testsupport::ScreenDump().find("Checking Files"), std::string::npos);

    // A search directory that does not exist: the created essay file stays empty.
    std::filesystem::remove(dir.Host("HTMLS.ZKB"));
    const std::string cwd = CurrentDir();
    Keys("Enter Enter");
    roadmap::RetrieveEssays(dir.Dos("NOWHERE\\*.HTM"), dir.Dos("HTMLS.ZKB"));
    EXPECT_EQ(testsupport::SizeOf(dir.Host("HTMLS.ZKB")), 0);
    EXPECT_EQ(CurrentDir(), cwd);
}

// A catalogue past the 1,820 names a 64 kB table held takes in a folder of
// 5,000 essays, those it knows among them included.
TEST_F(RetrieveTest, ThousandsOfNamesAreHeldAndLookedUp) {
    std::vector<EssayRecord> known;
    std::vector<std::string> files;
    char name[16];
    for (int i = 0; i < 1820; ++i) {
        std::snprintf(name, sizeof name, "E%04d.HTM", i * 2);  // every other file
        known.push_back(Named(name));
    }
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, "E%04d.HTM", i);
        files.push_back(name);
    }
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), FileBytes(known));
    Essays(files);

    Retrieve();
    const std::vector<std::string> names = NamesIn(Catalogue());
    ASSERT_EQ(names.size(), 5000u);
    EXPECT_EQ(names[1820], Padded("E0001.HTM"));  // the 1,821st name
    EXPECT_EQ(names.back(), Padded("E4999.HTM"));
    EXPECT_EQ(console::PendingResult(), "3180 Records Appended To " + dir.Dos("HTMLS.ZKB"));
    Retrieve();
    EXPECT_EQ(NamesIn(Catalogue()).size(), 5000u);
}

TEST_F(RetrieveTest, FullNameTableStopsAppending) {
    std::vector<EssayRecord> known;
    char name[16];
    for (int i = 1; i < records::KnownNamesCapacity; ++i) {
        std::snprintf(name, sizeof name, "K%05d.HTM", i);
        known.push_back(Named(name));
    }
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), FileBytes(known));
    Essays({"N1.HTM", "N2.HTM", "N3.HTM", "K00001.HTM"});

    // One slot is left: N1 takes it, N2 finds the table full; the run then
    // waits for a key with the message on the screen.
    Retrieve("Enter");
    std::vector<std::string> names = NamesIn(Catalogue());
    ASSERT_EQ(names.size(), static_cast<size_t>(records::KnownNamesCapacity));
    EXPECT_EQ(names.back(), Padded("N1.HTM"));

    // The table fills while loading: nothing more is appended.
    platform::ResetScreen();
    Retrieve("Enter");
    EXPECT_EQ(NamesIn(Catalogue()).size(), static_cast<size_t>(records::KnownNamesCapacity));
    EXPECT_NE(testsupport::ScreenDump().find("Table Full: 32767 Names"), std::string::npos);
}

}  // namespace

namespace {

// Nothing matched, but HTML files in other spellings are there: the result
// says how many and how to ask for them.
TEST_F(RetrieveTest, APatternThatFindsNothingNamesTheSpellingsThere) {
    Essays({"a.html", "b.html", "c.HTML", "notes.txt"});
    Retrieve();
    EXPECT_EQ(testsupport::SizeOf(dir.Host("HTMLS.ZKB")), 0);
    EXPECT_TRUE(console::PendingResultFailed());
    EXPECT_EQ(console::PendingResult(), "No *.HTM Files; 3 *.html Here: Ask For *.html");
    EXPECT_EQ(roadmap::LastRetrieval.otherSpellings, 3);

    // Asked for, they are catalogued; a folder with no HTML at all says nothing more.
    console::ClearResult();
    Keys("Enter Enter");
    roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.html"), dir.Dos("HTMLS.ZKB"));
    EXPECT_EQ(NamesIn(Catalogue()),
              (std::vector<std::string>{Padded("a.html"), Padded("b.html"), Padded("c.HTML")}));
    testsupport::MakeDir(dir.Host("EMPTY"));
    console::ClearResult();
    Keys("Enter Enter");
    roadmap::RetrieveEssays(dir.Dos("EMPTY\\*.HTM"), dir.Dos("HTMLS.ZKB"));
    EXPECT_FALSE(console::PendingResultFailed()) << console::PendingResult();
}

// Subfolders searched: each essay stored as its path from the searched
// folder, those longer than a FileName counted, a folder reached again
// through a link searched once, hidden folders left alone.
TEST_F(RetrieveTest, RecursiveRetrievalStoresPathsFromTheSearchedFolder) {
    testsupport::MakeDir(dir.Host("ESSAYS/sub"));
    testsupport::MakeDir(dir.Host("ESSAYS/sub/deeper"));
    testsupport::MakeDir(dir.Host("ESSAYS/.git"));
    const std::string longDir(30, 'd');
    testsupport::MakeDir(dir.Host("ESSAYS/" + longDir));
    Essays({"TOP.HTM", "sub/x.htm", "sub/deeper/y.htm", ".git/z.htm", longDir + "/long.htm"});
    std::filesystem::create_directory_symlink("..", dir.Host("ESSAYS/sub/up"));

    Keys("Enter Enter");
    roadmap::RetrieveOptions options;
    options.recursive = true;
    roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("HTMLS.ZKB"), options);
    EXPECT_EQ(NamesIn(Catalogue()),
              (std::vector<std::string>{Padded("TOP.HTM"), Padded("sub/x.htm"),
                                        Padded("sub/deeper/y.htm")}));
    EXPECT_EQ(roadmap::LastRetrieval.tooLong, 1);
    EXPECT_EQ(console::PendingResult(), "3 Records Appended; Name Too Long, Skipped: 1");

    // A second run knows every path.
    const std::string before = Catalogue();
    Keys("Enter Enter");
    roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("HTMLS.ZKB"), options);
    EXPECT_EQ(Catalogue(), before);
    EXPECT_EQ(roadmap::LastRetrieval.appended, 0);
}

// With fill, a new record takes its Topic and Author from its page.
TEST_F(RetrieveTest, FillingNewRecordsFromTheirPages) {
    testsupport::WriteFile(dir.Host("ESSAYS/A.HTM"),
                           "<meta name=author content='Ann'><title>Caf\xC3\xA9 talk</title>");
    testsupport::WriteFile(dir.Host("ESSAYS/B.HTM"), "<title>\xE6\x97\xA5</title>");
    Keys("Enter Enter");
    roadmap::RetrieveOptions options;
    options.fill = true;
    roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("HTMLS.ZKB"), options);
    const std::string bytes = Catalogue();
    ASSERT_EQ(bytes.size(), 2 * sizeof(EssayRecord));
    EssayRecord a, b;
    std::memcpy(&a, bytes.data(), sizeof a);
    std::memcpy(&b, bytes.data() + sizeof a, sizeof b);
    EXPECT_EQ(records::GetText(a.Topic), "Caf\x82 talk");
    EXPECT_EQ(records::GetText(a.Author), "Ann");
    EXPECT_EQ(records::GetText(a.TargetUrl), "");
    EXPECT_EQ(records::GetText(b.Topic), "");
    EXPECT_EQ(roadmap::LastRetrieval.fill.notCp437, 1);
}

}  // namespace
