// One generation back, through the whole program on real directories: the
// rebuilds of the menus (compaction, sort, import) keep the version they
// replace as "<name>.BAK" and say so, the next rebuild replaces it, a file of
// that name the program did not make is kept, and neither the retrieval nor
// the road map picks a backup up.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "hardening.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;
using hardening::EssayBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct BackupTest : ::testing::Test {
    testsupport::TempDir dir;

    void SetUp() override { hardening::FreshState(dir); }
    void TearDown() override { hardening::CloseEverything(); }

    // Runs the program on keys that end at a menu; gives its result line.
    std::string Run(const std::string& keys) {
        hardening::FreshState(dir);
        const std::string arg = dir.path;
        testsupport::Keys(keys);
        EXPECT_THROW(shell::RunProgram(&arg), platform::ScriptExhausted) << keys;
        hardening::CloseEverything();
        // The whole line (the screen cuts it at its edge).
        return console::PendingResult();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

const std::string Three = EssayBytes("C.HTM", "AUTHOR3", "T") +
                          EssayBytes("A.HTM", "AUTHOR1", "T") + EssayBytes("B.HTM", "AUTHOR2", "T");

TEST_F(BackupTest, EachRebuildKeepsTheVersionBeforeAndTheNextReplacesIt) {
    const std::string text = std::string(35, 'X') + "\r\n" + std::string(35, 'Y') + "\r\n";
    struct Case {
        const char* what;
        std::string keys;
    } cases[] = {
        {"compaction", "Enter F2 Enter D X"},
        {"sort", "Enter F6 F2 Enter"},
        {"import", "Enter F4 F2 Enter Enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
        WriteFile(dir.Host("HTMLS.ZKB"), Three);
        WriteFile(dir.Host("HTMLS.TXT"), text);
        EXPECT_NE(Run(c.keys).find("; Old One In HTMLS.ZKB.BAK"), std::string::npos)
            << testsupport::ScreenDump();
        // The file as it was before the rebuild; a compaction's records carry
        // the delete mark they were given before it.
        std::string before = Three;
        if (std::string(c.what) == "compaction") before.replace(0, 2, "\x01*");
        EXPECT_EQ(ReadFile(dir.Host("HTMLS.ZKB.BAK")), before);
        EXPECT_NE(ReadFile(dir.Host("HTMLS.ZKB")), Three);

        // One generation only: the next rebuild's backup is this one's result.
        std::string first = ReadFile(dir.Host("HTMLS.ZKB"));
        Run(c.keys);
        if (std::string(c.what) == "compaction") first.replace(0, 2, "\x01*");
        EXPECT_EQ(ReadFile(dir.Host("HTMLS.ZKB.BAK")), first);
        EXPECT_EQ(Names(), (std::vector<std::string>{"HTMLS.TXT", "HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
    }
}

// A rename between two directories: what a host refuses when they lie on
// different file systems.
int RenameWithinOneDirectory(const char* from, const char* to) {
    if (fs::path(from).parent_path() != fs::path(to).parent_path()) {
        errno = EXDEV;
        return -1;
    }
    return platform::RealHostOps().rename(from, to);
}

TEST_F(BackupTest, ALinkedRecordFileIsRebuiltInItsOwnDirectoryAndStaysALink) {
    const std::string text = std::string(35, 'X') + "\r\n";
    for (const char* keys :
         {"Enter F2 Enter D X", "Enter F6 F2 Enter", "Enter F4 F2 Enter Enter"}) {
        SCOPED_TRACE(keys);
        fs::remove_all(dir.Host("store"));
        fs::remove(dir.Host("HTMLS.ZKB"));
        testsupport::MakeDir(dir.Host("store"));
        WriteFile(dir.Host("store/catalogue.bin"), Three);
        fs::permissions(dir.Host("store/catalogue.bin"), fs::perms(0600));
        fs::create_symlink("store/catalogue.bin", dir.Host("HTMLS.ZKB"));
        WriteFile(dir.Host("HTMLS.TXT"), text);
        hardening::FreshState(dir);
        platform::Host().rename = RenameWithinOneDirectory;
        const std::string arg = dir.path;
        testsupport::Keys(keys);
        EXPECT_THROW(shell::RunProgram(&arg), platform::ScriptExhausted);
        hardening::CloseEverything();

        EXPECT_TRUE(fs::is_symlink(dir.Host("HTMLS.ZKB")));
        EXPECT_NE(ReadFile(dir.Host("store/catalogue.bin")), Three);
        EXPECT_EQ(fs::status(dir.Host("store/catalogue.bin")).permissions(), fs::perms(0600));
        EXPECT_EQ(ReadFile(dir.Host("store/catalogue.bin.BAK")).size(), Three.size());
        EXPECT_EQ(Names(), (std::vector<std::string>{"HTMLS.TXT", "HTMLS.ZKB", "store"}));
        std::vector<std::string> store;
        for (const auto& e : fs::directory_iterator(dir.Host("store")))
            store.push_back(e.path().filename().string());
        std::sort(store.begin(), store.end());
        EXPECT_EQ(store, (std::vector<std::string>{"catalogue.bin", "catalogue.bin.BAK"}));
    }
}

TEST_F(BackupTest, CompactingEveryRecordAwayLeavesThemInTheBackup) {
    const std::string one = EssayBytes("A.HTM", "AUTHOR1", "T");
    WriteFile(dir.Host("HTMLS.ZKB"), one);
    Run("Enter F2 Enter D X");
    EXPECT_EQ(Names(), std::vector<std::string>{"HTMLS.ZKB.BAK"});
    EXPECT_EQ(ReadFile(dir.Host("HTMLS.ZKB.BAK")), "\x01*" + one.substr(2));
}

TEST_F(BackupTest, AFileOfTheBackupsNameThatIsNotOursIsKeptAndTheResultSaysSo) {
    WriteFile(dir.Host("HTMLS.ZKB"), Three);
    WriteFile(dir.Host("HTMLS.ZKB.BAK"), "notes of my own");
    EXPECT_NE(Run("Enter F6 F2 Enter").find("No Backup: HTMLS.ZKB.BAK Is Not Ours"),
              std::string::npos)
        << testsupport::ScreenDump();
    EXPECT_EQ(ReadFile(dir.Host("HTMLS.ZKB.BAK")), "notes of my own");
    // The sort itself went on.
    const std::string sorted = ReadFile(dir.Host("HTMLS.ZKB"));
    ASSERT_EQ(sorted.size(), Three.size());
    records::EssayRecord first;
    std::memcpy(&first, sorted.data(), sizeof first);
    EXPECT_EQ(records::GetText(first.FileName), "A.HTM");
}

TEST_F(BackupTest, RetrievalAndRoadMapsNeverPickABackupUp) {
    WriteFile(dir.Host("HTMLS.ZKB"), Three);
    Run("Enter F6 F2 Enter");  // leaves HTMLS.ZKB.BAK
    // A catalogue named like a page has a backup named after it, too.
    WriteFile(dir.Host("OLD.HTM.BAK"), Three);
    WriteFile(dir.Host("NEW.HTM"), "<html></html>");
    Run("Enter F7 Enter Enter");
    const std::vector<std::string> after =
        hardening::RecordSet(ReadFile(dir.Host("HTMLS.ZKB")), records::EssaySize);
    ASSERT_EQ(after.size(), 4u) << "the three and NEW.HTM";
    for (const std::string& record : after) {
        records::EssayRecord r;
        std::memcpy(&r, record.data(), sizeof r);
        EXPECT_EQ(records::GetText(r.FileName).find(".BAK"), std::string::npos);
    }
    // The road map sorts a work copy of its own: no backup of it, and its
    // page holds the catalogue's essays only.
    const std::vector<std::string> before = Names();
    Run("Enter F8 F2 Enter Enter Space");
    std::vector<std::string> expected = before;
    expected.push_back("1Yastor.HTM");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
    const std::string page = ReadFile(dir.Host("1Yastor.HTM"));
    EXPECT_NE(page.find("NEW.HTM"), std::string::npos);
    EXPECT_EQ(page.find(".BAK"), std::string::npos);
}

}  // namespace
