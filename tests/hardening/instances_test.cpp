// Two instances on one catalogue, in one process: the other instance is a
// write lock of its own on the record file (a second open, which the host
// keeps apart from the screens' own as it keeps two processes apart). While
// it holds the file every screen that writes is refused, says so and leaves
// the file and its directory as they were; readers go on. While a screen
// holds the file, the other instance cannot take it, also not in the moment
// a rebuilt version takes the name's place, and afterwards it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hardening.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "roadmap/roadmap.h"
#include "shell/shell.h"
#include "sort/sort.h"
#include "textconv/textconv.h"

namespace {

using records::FileKind;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Whether another instance could take the file the name leads to now (it
// lets go at once when it can).
bool OtherCanTake(const std::string& dosName) {
    platform::FileLock probe;
    int code = platform::LockFile(probe, dosName);
    platform::UnlockFile(probe);
    return code == 0;
}

class InstancesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        hardening::FreshState(dir);
        WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
        WriteFile(dir.Host("HTMLS.TXT"), std::string(115, ' ') + "http://x/new\r\n");
        testsupport::MakeDir(dir.Host("ESSAYS"));
        WriteFile(dir.Host("ESSAYS/NEW.HTM"), "<p>new</p>");
    }
    void TearDown() override {
        platform::UnlockFile(other);
        platform::SetBeforeKeyWait(nullptr);
        hardening::CloseEverything();
    }

    testsupport::TempDir dir;
    const std::string catalogue = hardening::Catalogue(40);
    platform::FileLock other;
};

// Every screen that writes the catalogue, with the keys it takes before it
// is refused (the prompts' Enter).
struct Writer {
    const char* what;
    std::function<void(const testsupport::TempDir&)> run;
};

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"data entry",
         [](const testsupport::TempDir& dir) {
             testsupport::Keys("");
             entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
         }},
        {"sort",
         [](const testsupport::TempDir& dir) {
             testsupport::Keys("");
             sort::SortKey = sort::KeyAuthor;
             EXPECT_EQ(sort::SortFile(dir.Dos("HTMLS.ZKB")), sort::SortInUse);
         }},
        {"import",
         [](const testsupport::TempDir& dir) {
             testsupport::Keys("Enter Enter");
             textconv::ImportFromText(dir.Dos("HTMLS.TXT"), dir.Dos("HTMLS.ZKB"), FileKind::Essays);
         }},
        {"retrieval",
         [](const testsupport::TempDir& dir) {
             testsupport::Keys("Enter");
             roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("HTMLS.ZKB"));
         }},
    };
    return writers;
}

TEST_F(InstancesTest, WhileAnotherInstanceHoldsTheCatalogueNoScreenWritesIt) {
    // The other instance holds the file through another name of it, too.
    ASSERT_EQ(platform::LockFile(other, dir.Dos("htmls.zkb")), 0);
    EXPECT_FALSE(OtherCanTake(dir.Dos("HTMLS.ZKB")));
    const std::set<std::string> before = Names(dir.path);
    for (const Writer& w : Writers()) {
        hardening::FreshState(dir);
        w.run(dir);
        EXPECT_EQ(console::PendingResult(), "In Use By Another yastor: " + dir.Dos("HTMLS.ZKB"))
            << w.what;
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u) << w.what;
        EXPECT_GE(platform::BeepCount(), 1) << w.what;
        EXPECT_FALSE(hardening::AnyChannelOpen()) << w.what;
        EXPECT_EQ(ReadFile(dir.Host("HTMLS.ZKB")), catalogue) << w.what;
        EXPECT_EQ(Names(dir.path), before) << w.what;
        console::ClearResult();
    }
}

TEST_F(InstancesTest, AnEmptyCatalogueAnotherInstanceHoldsIsNotErased) {
    // The other instance has just made the file and not yet written to it:
    // the existence test, which erases an empty file, must not run.
    WriteFile(dir.Host("NEW.ZKB"), "");
    ASSERT_EQ(platform::LockFile(other, dir.Dos("NEW.ZKB")), 0);
    testsupport::Keys("A");
    entry::DataEntryScreen(dir.Dos("NEW.ZKB"), FileKind::Essays);
    EXPECT_TRUE(testsupport::Exists(dir.Host("NEW.ZKB")));
    sort::SortKey = sort::KeyTopic;
    EXPECT_EQ(sort::SortFile(dir.Dos("NEW.ZKB")), sort::SortInUse);
    EXPECT_TRUE(testsupport::Exists(dir.Host("NEW.ZKB")));
    // The key was not read: the screen never started.
    EXPECT_EQ(platform::ScriptKeysLeft(), 1u);
}

TEST_F(InstancesTest, ReadersGoOnWhileAnotherInstanceHoldsTheCatalogue) {
    ASSERT_EQ(platform::LockFile(other, dir.Dos("HTMLS.ZKB")), 0);
    textconv::ExportFile(dir.Dos("HTMLS.ZKB"), dir.Dos("OUT.TXT"), FileKind::Essays);
    EXPECT_EQ(console::PendingResult(), "40 Records Exported To " + dir.Dos("OUT.TXT"));
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(shell::RunSubcommand({"list", dir.Host("HTMLS.ZKB")}, in, out, err), 0) << err.str();
    const std::string listed = out.str();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 41);
    EXPECT_EQ(ReadFile(dir.Host("HTMLS.ZKB")), catalogue);
}

TEST_F(InstancesTest, WhileAScreenEditsTheOtherInstanceIsRefusedAndThenTakesIt) {
    const std::string name = dir.Dos("HTMLS.ZKB");
    int waits = 0, refused = 0;
    platform::SetBeforeKeyWait([&] {
        ++waits;
        if (!OtherCanTake(name)) ++refused;
    });
    WriteFile(dir.Host("PROJECTS.ZKB"), hardening::ProjectBytes(0, "NONE"));
    records::LoadProjectTable(records::ProjectFileName);
    // Mark the first record, add one, leave: the compaction puts a new file
    // under the name, which the screen holds until it is done.
    testsupport::Keys("D A " + testsupport::Typed("ADDED.HTM") +
                      " Enter Enter Enter Enter Enter Enter Enter X X");
    entry::DataEntryScreen(name, FileKind::Essays);
    records::ReleaseTable(FileKind::Projects);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    platform::SetBeforeKeyWait(nullptr);
    EXPECT_GT(waits, 3);
    EXPECT_EQ(refused, waits);
    EXPECT_TRUE(OtherCanTake(name));
    const std::string after = ReadFile(dir.Host("HTMLS.ZKB"));
    EXPECT_EQ(after.size(), 40u * 152);  // one added, one removed
    EXPECT_EQ(after.substr(0, 39 * 152), catalogue.substr(152));
}

// The moment a rebuilt version is renamed over the name: the other
// instance, looking right then, finds the new file held as well.
TEST_F(InstancesTest, ARebuiltVersionIsHeldBeforeItTakesTheName) {
    static std::string name;
    static int renames = 0, refused = 0;
    name = dir.Dos("HTMLS.ZKB");
    struct AfterRename {
        static int Rename(const char* from, const char* to) {
            int rc = platform::RealHostOps().rename(from, to);
            ++renames;
            if (!OtherCanTake(name)) ++refused;
            return rc;
        }
    };
    const std::vector<std::pair<const char*, std::function<void()>>> rebuilds = {
        {"compaction",
         [&] {
             testsupport::Keys("D X");
             entry::DataEntryScreen(name, FileKind::Essays);
         }},
        {"sort",
         [&] {
             sort::SortKey = sort::KeyTopic;
             sort::SortFile(name);
         }},
        {"import",
         [&] {
             testsupport::Keys("Enter Enter");
             textconv::ImportFromText(dir.Dos("HTMLS.TXT"), name, FileKind::Essays);
         }},
    };
    for (const auto& [what, run] : rebuilds) {
        hardening::FreshState(dir);
        WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
        renames = refused = 0;
        platform::Host().rename = AfterRename::Rename;
        run();
        platform::ResetHostOps();
        EXPECT_EQ(console::PendingResult().find("In Use"), std::string::npos) << what;
        EXPECT_GE(renames, 1) << what;
        EXPECT_EQ(refused, renames) << what;
        EXPECT_TRUE(OtherCanTake(name)) << what;
        console::ClearResult();
    }
}

// Adding a project from the essay form while another instance holds the
// project file: nothing is added to the table, the file or the essay.
TEST_F(InstancesTest, AProjectIsNotAddedToAProjectFileAnotherInstanceHolds) {
    const std::string projects = hardening::ProjectBytes(1, "ONE");
    WriteFile(dir.Host("PROJECTS.ZKB"), projects);
    records::LoadProjectTable(records::ProjectFileName);
    ASSERT_EQ(records::ProjectTable.count, 1);
    ASSERT_EQ(platform::LockFile(other, records::ProjectFileName), 0);
    records::SetInt(records::EssayBuffer.ProjectLink, 0);
    // The project form of the essay screen: its number, a name, Enter.
    testsupport::Keys("Y Enter " + testsupport::Typed("TWO") + " Enter");
    records::LookupProject(7, true);
    EXPECT_EQ(platform::ScreenText().find("In Use By Another yastor: Project Not Added") !=
                  std::string::npos,
              true)
        << testsupport::ScreenDump();
    EXPECT_EQ(records::ProjectTable.count, 1);
    EXPECT_EQ(records::GetInt(records::EssayBuffer.ProjectLink), 0);
    EXPECT_EQ(ReadFile(dir.Host("PROJECTS.ZKB")), projects);
    records::ReleaseTable(FileKind::Projects);
}

}  // namespace
