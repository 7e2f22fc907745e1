// Files that other people and programs own, on real directories: a
// catalogue another program put under the name while the form had it open, a
// file the user made read-only, a backup the program did not make, an empty
// catalogue, a shared sticky directory. The cases about permissions run as
// an ordinary user (testsupport::OrdinaryUser) and, where it matters, as
// root too.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "hardening.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;
using hardening::Catalogue;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Outcome {
    int status = 0;
    std::string err;
};

struct OwnersTest : ::testing::Test {
    testsupport::TempDir dir;

    void SetUp() override { hardening::FreshState(dir); }
    void TearDown() override { hardening::CloseEverything(); }

    // Runs the program on keys that end at a menu; gives its whole result line.
    std::string Run(const std::string& keys) {
        hardening::FreshState(dir);
        const std::string arg = dir.path;
        testsupport::Keys(keys);
        EXPECT_THROW(shell::RunProgram(&arg), platform::ScriptExhausted) << keys;
        hardening::CloseEverything();
        return console::PendingResult();
    }
    Outcome Command(std::vector<std::string> args, const std::string& input = "") {
        hardening::FreshState(dir);
        std::istringstream in(input);
        std::ostringstream out, err;
        Outcome o;
        o.status = shell::RunSubcommand(args, in, out, err);
        o.err = err.str();
        hardening::CloseEverything();
        return o;
    }
    std::vector<std::string> Names(const std::string& sub = "") const {
        return testsupport::Names(sub.empty() ? dir.path : dir.Host(sub));
    }
};

// ---- a catalogue swapped in by another program ------------------------------

// Another program's rename of its own catalogue over the name, made when the
// rebuild creates its work file (after the form or the sort read the old one).
std::string gSwapFrom, gSwapTo, gWorkMark;
int SwappingOpen(const char* path, int flags, mode_t mode) {
    if (!gSwapFrom.empty() && (flags & O_CREAT) != 0 &&
        std::string(path).find(gWorkMark) != std::string::npos) {
        ::rename(gSwapFrom.c_str(), gSwapTo.c_str());
        gSwapFrom.clear();
    }
    return platform::RealHostOps().open(path, flags, mode);
}

TEST_F(OwnersTest, ARebuildNeverReplacesACatalogueAnotherProgramPutUnderTheName) {
    const std::string ten = Catalogue(10), twenty = Catalogue(20);
    struct Case {
        const char* what;
        const char* keys;
        const char* workMark;
    } cases[] = {
        {"compaction", "Enter F2 Enter D X", "$.UDF~"},
        {"sort", "Enter F6 F2 Enter", ".$S$~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
        WriteFile(dir.Host("HTMLS.ZKB"), ten);
        WriteFile(dir.Host("other.ZKB"), twenty);
        gSwapFrom = dir.Host("other.ZKB");
        gSwapTo = dir.Host("HTMLS.ZKB");
        gWorkMark = c.workMark;
        hardening::FreshState(dir);
        testsupport::Keys(c.keys);
        const std::string arg = dir.path;
        platform::Host().open = SwappingOpen;
        EXPECT_THROW(shell::RunProgram(&arg), platform::ScriptExhausted);
        hardening::CloseEverything();
        const std::string result = console::PendingResult();
        EXPECT_TRUE(gSwapFrom.empty()) << "the other program ran";
        EXPECT_NE(result.find("Changed By Another Program: Not Replaced; Yours In HTMLS.ZKB.NEW"),
                  std::string::npos)
            << result;
        // The other program's file stays, the rebuilt one is beside it, no
        // backup was made of a file the rebuild never read.
        EXPECT_TRUE(ReadFile(dir.Host("HTMLS.ZKB")) == twenty);
        EXPECT_EQ(testsupport::SizeOf(dir.Host("HTMLS.ZKB.NEW")),
                  (std::string(c.what) == "compaction" ? 9 : 10) * records::EssaySize);
        EXPECT_EQ(Names(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.NEW"}));
    }
}

// ---- files the user made read-only ------------------------------------------

// The export, the road map and a mass copy onto read-only files of the
// user's own directory, through the subcommands and the screens.
struct ReadOnlyTest : OwnersTest {
    Outcome exported, mapped;
    std::string screens, copied, window;

    void SetUp() override {
        OwnersTest::SetUp();
        WriteFile(dir.Host("HTMLS.ZKB"), Catalogue(3));
        for (const char* name : {"HTMLS.Txt", "2Yastor.HTM", "DST/A.DAT"}) {
            fs::create_directories(fs::path(dir.Host(name)).parent_path());
            WriteFile(dir.Host(name), "theirs");
        }
        fs::create_directories(dir.Host("SRC"));
        WriteFile(dir.Host("SRC/A.DAT"), "a");
        WriteFile(dir.Host("SRC/B.DAT"), "b");
        for (const char* name : {"HTMLS.Txt", "2Yastor.HTM", "DST/A.DAT"})
            ::chmod(dir.Host(name).c_str(), 0444);
        testsupport::GiveAway(dir.path);
    }
    void RunAll() {
        exported = Command({"export", dir.Host("HTMLS.ZKB"), dir.Host("HTMLS.Txt")});
        mapped =
            Command({"roadmap", "--by", "author", dir.Host("HTMLS.ZKB"), dir.Host("2Yastor.HTM")});
        screens = Run("Enter F4 F1 Enter Enter");
        hardening::FreshState(dir);
        testsupport::Keys("Enter F4 " + testsupport::Typed(dir.Dos("DST")) + " Enter Enter");
        fileutil::MassCopy(dir.Dos("SRC\\*.DAT"));
        copied = console::PendingResult();
        window = testsupport::ScreenDump();
        hardening::CloseEverything();
    }
};

TEST_F(ReadOnlyTest, AFileTheUserMayNotWriteIsNotReplaced) {
    std::string why;
    testsupport::OrdinaryUser user;
    if (!user.Active(why)) GTEST_SKIP() << why;
    RunAll();
    EXPECT_EQ(exported.status, 1);
    EXPECT_NE(exported.err.find("access denied"), std::string::npos) << exported.err;
    EXPECT_EQ(mapped.status, 1);
    EXPECT_NE(mapped.err.find("Read Only Page: Not Replaced"), std::string::npos) << mapped.err;
    EXPECT_EQ(screens, "Read Only File: Nothing Exported");
    EXPECT_NE(window.find("1 File(s) Not Copied: Read Only"), std::string::npos) << window;
    EXPECT_EQ(copied.rfind("1 File Copied To ", 0), 0u) << copied;
    for (const char* name : {"HTMLS.Txt", "2Yastor.HTM", "DST/A.DAT"})
        EXPECT_EQ(ReadFile(dir.Host(name)), "theirs") << name;
    EXPECT_EQ(ReadFile(dir.Host("DST/B.DAT")), "b");
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"2Yastor.HTM", "DST", "HTMLS.Txt", "HTMLS.ZKB", "SRC"}));
    EXPECT_EQ(Names("DST"), (std::vector<std::string>{"A.DAT", "B.DAT"}));
}

TEST_F(ReadOnlyTest, RootMayReplaceThemAsCpDoes) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the ordinary user's case is the other test";
    RunAll();
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(copied.rfind("2 Files Copied To ", 0), 0u) << copied;
    for (const char* name : {"HTMLS.Txt", "2Yastor.HTM"})
        EXPECT_NE(ReadFile(dir.Host(name)), "theirs") << name;
    EXPECT_EQ(ReadFile(dir.Host("DST/A.DAT")), "a");
}

// ---- a backup the program did not make ---------------------------------------

TEST_F(OwnersTest, ABackupMadeByHandIsKeptWhateverItsAgeAndSize) {
    const std::string mine = Catalogue(4), catalogue = Catalogue(6);
    struct Case {
        const char* what;
        const char* keys;
        bool older;  // the copy is dated an hour back
    } cases[] = {
        {"an old copy before a sort", "Enter F6 F2 Enter", true},
        {"a fresh copy before a compaction", "Enter F2 Enter D X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
        WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
        const std::string backup = c.older ? mine : catalogue;
        WriteFile(dir.Host("HTMLS.ZKB.BAK"), backup);
        if (c.older) {
            struct timespec before[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, dir.Host("HTMLS.ZKB.BAK").c_str(), before, 0);
        }
        const std::string result = Run(c.keys);
        EXPECT_NE(result.find("; No Backup: HTMLS.ZKB.BAK Is Not Ours"), std::string::npos)
            << result;
        EXPECT_TRUE(ReadFile(dir.Host("HTMLS.ZKB.BAK")) == backup);
        EXPECT_EQ(Names(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
    }
}

// ---- an empty catalogue is no backup ------------------------------------------

TEST_F(OwnersTest, AnEmptyTextEmptiesNoCatalogueAndAnEmptyCatalogueIsNoBackup) {
    const std::string ten = Catalogue(10);
    WriteFile(dir.Host("HTMLS.ZKB"), ten);
    WriteFile(dir.Host("HTMLS.TXT"), "");
    // The screens refuse an empty text.
    EXPECT_EQ(Run("Enter F4 F2 Enter Enter"), "Empty Text: Nothing Imported");
    EXPECT_TRUE(ReadFile(dir.Host("HTMLS.ZKB")) == ten);
    EXPECT_EQ(Names(), (std::vector<std::string>{"HTMLS.TXT", "HTMLS.ZKB"}));
    // A failed pipeline into the subcommand: refused, nothing changes.
    for (int round = 0; round < 2; ++round) {
        Outcome o = Command({"import", "-", dir.Host("HTMLS.ZKB")});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("no line"), std::string::npos) << o.err;
        EXPECT_TRUE(ReadFile(dir.Host("HTMLS.ZKB")) == ten);
    }
    // Told to, twice: the catalogue is emptied once, its records stay the
    // backup, and the empty catalogue never takes the backup's place.
    for (int round = 0; round < 2; ++round) {
        Outcome o = Command({"import", "--allow-empty", "-v", "-", dir.Host("HTMLS.ZKB")});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(ReadFile(dir.Host("HTMLS.ZKB.BAK")) == ten) << round;
    }
}

// ---- shared and sticky directories ----------------------------------------------

TEST_F(OwnersTest, InASharedStickyDirectoryARebuildThatMayNotRenameLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the shared catalogue";
    const std::string shared = dir.Host("shared");
    fs::create_directory(shared);
    ::chmod(dir.path.c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
    WriteFile(shared + "/HTMLS.ZKB", Catalogue(5));
    ::chmod((shared + "/HTMLS.ZKB").c_str(), 0666);
    {
        std::string why;
        testsupport::OrdinaryUser user;
        if (!user.Active(why)) GTEST_SKIP() << why;
        Outcome o = Command({"sort", "--by", "author", shared + "/HTMLS.ZKB"});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("access denied"), std::string::npos) << o.err;
        EXPECT_EQ(Names("shared"), std::vector<std::string>{"HTMLS.ZKB"});
    }
    // The owner's next rebuild keeps its backup as usual.
    Outcome o = Command({"sort", "-v", "--by", "author", shared + "/HTMLS.ZKB"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("5 records sorted; Old One In HTMLS.ZKB.BAK\n"), std::string::npos)
        << o.err;
    EXPECT_EQ(Names("shared"), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
}

TEST_F(OwnersTest, AReadOnlyCatalogueGivesARoadMapAWorkCopyItMayWrite) {
    WriteFile(dir.Host("HTMLS.ZKB"), Catalogue(5));
    ::chmod(dir.Host("HTMLS.ZKB").c_str(), 0444);
    testsupport::GiveAway(dir.path);
    std::string why;
    testsupport::OrdinaryUser user;
    if (!user.Active(why)) GTEST_SKIP() << why;
    Outcome o =
        Command({"roadmap", "--by", "author", dir.Host("HTMLS.ZKB"), dir.Host("2Yastor.HTM")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_GT(testsupport::SizeOf(dir.Host("2Yastor.HTM")), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"2Yastor.HTM", "HTMLS.ZKB"}));
}

// ---- network file systems: no lock to be had ---------------------------------

TEST_F(OwnersTest, AFileThatCannotBeLockedIsWrittenAndTheUserToldOnce) {
    for (int error : {EBADF, ENOLCK}) {
        SCOPED_TRACE(error);
        WriteFile(dir.Host("HTMLS.ZKB"), Catalogue(4));
        // On the screens the result says it, once a run: not after a second
        // sort.
        for (const char* keys : {"Enter F6 F2 Enter", "Enter F6 F2 Enter F2 Enter"}) {
            hardening::FreshState(dir);
            const std::string arg = dir.path;
            testsupport::Keys(keys);
            platform::FailHostCall(platform::HostCall::Flock, 1, error, 0);
            EXPECT_THROW(shell::RunProgram(&arg), platform::ScriptExhausted);
            hardening::CloseEverything();
            const std::string result = console::PendingResult();
            const bool once = std::string(keys).size() < 20;
            EXPECT_EQ(result.find("; Not Locked: ") != std::string::npos, once) << result;
            EXPECT_NE(result.find(" Sorted!; "), std::string::npos) << result;
            EXPECT_NE(result.find("; Old One In HTMLS.ZKB.BAK"), std::string::npos) << result;
        }
        // The subcommand: one line on standard error.
        console::ResetConsoleState();
        platform::FailHostCall(platform::HostCall::Flock, 1, error, 0);
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(
            shell::RunSubcommand({"sort", "--by", "author", dir.Host("HTMLS.ZKB")}, in, out, err),
            0);
        platform::ResetHostOps();
        EXPECT_EQ(err.str(), "yastor sort: Not Locked: " + dir.Host("HTMLS.ZKB") +
                                 " (the file system keeps no locks: another instance may write "
                                 "it too)\n");
    }
}

// ---- small writes that leave a trace --------------------------------------------

// A full disk part way through a write to the catalogue: the first write
// to it puts in all but 100 bytes, the next fails.
ino_t gFullInode = 0;
bool gFullNow = false;
ssize_t FillingPwrite(int fd, const void* data, size_t count, off_t offset) {
    struct stat info {};
    if (gFullInode != 0 && ::fstat(fd, &info) == 0 && info.st_ino == gFullInode) {
        if (gFullNow) {
            errno = ENOSPC;
            return -1;
        }
        gFullNow = true;
        if (count > 100) count -= 100;
    }
    return platform::RealHostOps().pwrite(fd, data, count, offset);
}

TEST_F(OwnersTest, AShortAppendIsCutBackToItsLastWholeRecordAndCounted) {
    WriteFile(dir.Host("HTMLS.ZKB"), Catalogue(3));
    fs::create_directory(dir.Host("HTM"));
    for (int i = 0; i < 5; ++i) WriteFile(dir.Host("HTM/NEW" + std::to_string(i) + ".HTM"), "");
    struct stat info {};
    ASSERT_EQ(::stat(dir.Host("HTMLS.ZKB").c_str(), &info), 0);
    gFullInode = info.st_ino;
    gFullNow = false;
    Outcome o = [&] {
        hardening::FreshState(dir);
        platform::Host().pwrite = FillingPwrite;
        std::istringstream in;
        std::ostringstream out, err;
        Outcome r;
        r.status = shell::RunSubcommand({"retrieve", dir.Host("HTM"), dir.Host("HTMLS.ZKB")}, in,
                                        out, err);
        r.err = err.str();
        hardening::CloseEverything();
        return r;
    }();
    gFullInode = 0;
    EXPECT_EQ(o.status, 1);
    // 5 records less 100 bytes went in: 4 whole ones.
    EXPECT_EQ(testsupport::SizeOf(dir.Host("HTMLS.ZKB")), 7 * records::EssaySize);
    EXPECT_NE(o.err.find("disk write error; 4 Records Appended\n"), std::string::npos) << o.err;
}

}  // namespace
