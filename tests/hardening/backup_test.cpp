// One generation back, through the whole program on real directories: the
// rebuilds of the menus (compaction, sort, import) keep the version they
// replace as "<name>.BAK" and say so, the next rebuild replaces it, a file of
// that name the program did not make is kept, and neither the retrieval nor
// the road map picks a backup up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "hardening.h"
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
