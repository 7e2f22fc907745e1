// The file-manager pop-ups on real temporary directories, driven by scripted
// keys: the directory window's pages, the change of directory, mass copy,
// erase by pattern, and the combining of files in both modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "testsupport.h"
#include "transfer/blockchannels.h"
#include "transfer/progress.h"
#include "transfer/textchannels.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Exists;
using testsupport::Keys;
using testsupport::ReadFile;
using testsupport::Typed;
using testsupport::WriteFile;

std::string Upper(std::string s) {
    console::UpperCaseText(s);
    return s;
}

std::string RowOf(const std::string& screen, int row) {
    return screen.substr((row - 1) * 81, 80);
}

std::string Padded(std::string s, size_t width = 80) {
    s.resize(width, ' ');
    return s;
}

// One 26-column entry of the directory window.
std::string Entry(const std::string& name, long long size) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "%9lld| ", size);
    return "  " + Padded(name, 12) + " " + tail;
}
std::string DirEntry(const std::string& name) {
    return "  " + Padded(name, 12) + " Directory| ";
}

// Whether file permissions bind this process (they do not for root).
bool PermissionsBind(const testsupport::TempDir& tmp) {
    std::string probe = tmp.Host("probe");
    WriteFile(probe, "x");
    fs::permissions(probe, fs::perms::none);
    bool refused = !std::ifstream(probe).is_open();
    fs::permissions(probe, fs::perms::owner_all);
    fs::remove(probe);
    return refused;
}

struct Popup : ::testing::Test {
    testsupport::TempDir tmp;
    std::vector<std::string> screens;  // the screen at every key wait
    std::vector<size_t> keysLeft;      // and the script keys left then

    // The screen as it was when n script keys were left to read.
    std::string ScreenBefore(size_t n) {
        for (size_t i = 0; i < screens.size(); ++i)
            if (keysLeft[i] == n) return screens[i];
        ADD_FAILURE() << "no key wait with " << n << " keys left";
        return std::string(25 * 81, ' ');
    }

    void SetUp() override {
        platform::ResetHostOps();
        platform::ResetScreen();
        platform::ResetBeepCount();
        console::ResetConsoleState();
        output::SelectDevice("", 'C');
        platform::SetFixedClock({1997, 1, 5, 0, 15, 7, 0, 0});
        fileutil::ChangeDirectoryOrStop(tmp.Dos());
        fileutil::HomeDirectory = tmp.Dos();
        fileutil::WorkDirectory.clear();
        platform::SetBeforeKeyWait([this] {
            screens.push_back(platform::ScreenText());
            keysLeft.push_back(platform::ScriptKeysLeft());
        });
    }
    void TearDown() override {
        platform::SetBeforeKeyWait(nullptr);
        platform::ClearFixedClock();
        platform::ResetHostOps();
    }

    void Files(const std::string& dir, int count) {
        testsupport::MakeDir(tmp.Host(dir));
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.DAT", i);
            WriteFile(tmp.Host(dir + "/" + name), std::string(static_cast<size_t>(i), 'x'));
        }
    }
};

// ---- Directory window -------------------------------------------------------

struct DirectoryWindow : Popup {
    // Runs the window on dir ("." and ".." count as entries) and returns the
    // screens at its key prompts.
    std::vector<std::string> Show(const std::string& dir, int pages) {
        fileutil::HomeDirectory = tmp.Dos(dir);
        std::string keys = "Enter";
        for (int i = 0; i < pages; ++i) keys += " Enter";
        Keys(keys);
        fileutil::ShowDirectory();
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        return std::vector<std::string>(screens.begin() + 1, screens.end());
    }

    void ExpectHeader(const std::string& screen, int row, const std::string& dir) {
        EXPECT_EQ(RowOf(screen, row), Padded("Date: Sun Jan 05, 1997  Time: 03:07"));
        std::string bytes = RowOf(screen, row + 1);
        EXPECT_EQ(bytes.substr(0, 24), "Bytes Free On Drive C:\\>");
        EXPECT_NE(bytes.find_first_of("0123456789", 24), std::string::npos) << bytes;
        EXPECT_EQ(RowOf(screen, row + 2), Padded("Directory " + tmp.Dos(dir) + "\\*.*"));
        EXPECT_EQ(RowOf(screen, row + 3), Padded(""));
    }
};

const std::string DotEntries = DirEntry(".") + DirEntry("..");

TEST_F(DirectoryWindow, ThreeEntriesThenLineEndsToTheLastRow) {
    Files("D3", 1);
    auto shown = Show("D3", 1);
    ASSERT_EQ(shown.size(), 1u);
    ExpectHeader(shown[0], 1, "D3");
    EXPECT_EQ(RowOf(shown[0], 5), Padded(DotEntries + Entry("F01.DAT", 1)));
    for (int r = 6; r <= 24; ++r) EXPECT_EQ(RowOf(shown[0], r), Padded("")) << r;
    EXPECT_EQ(RowOf(shown[0], 25), Padded("    Press Any Key To Continue > "));
}

TEST_F(DirectoryWindow, ALongDirectoryIsShownCutToOneRow) {
    const std::string dir = std::string(100, 'L') + "/" + std::string(100, 'M');
    Files(dir, 1);
    auto shown = Show(dir, 1);
    ASSERT_EQ(shown.size(), 1u);
    const std::string header = "Directory " + tmp.Dos(std::string(100, 'L') + "\\");
    EXPECT_EQ(RowOf(shown[0], 3), header.substr(0, 79) + " ");
    EXPECT_EQ(RowOf(shown[0], 4), Padded(""));
    EXPECT_EQ(RowOf(shown[0], 5), Padded(DotEntries + Entry("F01.DAT", 1)));
}

// A directory DOS text cannot carry (a backslash in its name) is offered as
// "."; the window lists it and counts the free bytes of the current drive.
TEST_F(DirectoryWindow, ADirectoryOfferedAsDotIsListedOnTheCurrentDrive) {
    Files("B\\S", 1);
    ASSERT_EQ(chdir(tmp.Host("B\\S").c_str()), 0);
    std::string here;
    ASSERT_EQ(platform::GetCurrentDir(here), 0);
    EXPECT_EQ(here, ".");
    fileutil::HomeDirectory = here;
    Keys("Enter Enter");
    fileutil::ShowDirectory();
    ASSERT_EQ(chdir(tmp.Host("").c_str()), 0);
    ASSERT_GE(screens.size(), 2u);
    const std::string& shown = screens[1];
    std::string bytes = RowOf(shown, 2);
    EXPECT_EQ(bytes.substr(0, 24), "Bytes Free On Drive C:\\>");
    EXPECT_NE(bytes.find_first_of("0123456789", 24), std::string::npos) << bytes;
    EXPECT_EQ(RowOf(shown, 3), Padded("Directory .\\*.*"));
    EXPECT_EQ(RowOf(shown, 5), Padded(DotEntries + Entry("F01.DAT", 1)));
}

TEST_F(DirectoryWindow, FiftySixEntriesKeepTheLastShortLine) {
    Files("D56", 54);
    auto shown = Show("D56", 1);
    ASSERT_EQ(shown.size(), 1u);
    ExpectHeader(shown[0], 1, "D56");
    EXPECT_EQ(RowOf(shown[0], 6).substr(0, 26), Entry("F02.DAT", 2));
    EXPECT_EQ(RowOf(shown[0], 23), Padded(Entry("F53.DAT", 53) + Entry("F54.DAT", 54)));
    EXPECT_EQ(RowOf(shown[0], 24), Padded(""));
    EXPECT_EQ(RowOf(shown[0], 25).substr(0, 32), "    Press Any Key To Continue > ");
}

TEST_F(DirectoryWindow, FiftySevenEntriesFillOnePageAndTheSecondHoldsTheHeader) {
    Files("D57", 55);
    auto shown = Show("D57", 2);
    ASSERT_EQ(shown.size(), 2u);
    ExpectHeader(shown[0], 1, "D57");
    EXPECT_EQ(RowOf(shown[0], 23).substr(52, 26), Entry("F55.DAT", 55));
    EXPECT_EQ(RowOf(shown[0], 24), Padded(""));
    EXPECT_EQ(RowOf(shown[0], 25).substr(0, 32), "    Press Any Key To Continue > ");
    ExpectHeader(shown[1], 1, "D57");
    for (int r = 5; r <= 24; ++r) EXPECT_EQ(RowOf(shown[1], r), Padded("")) << r;
}

TEST_F(DirectoryWindow, FiftyEightEntriesPutTheLastOnThePageTwo) {
    Files("D58", 56);
    auto shown = Show("D58", 2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(RowOf(shown[0], 23).substr(52, 26), Entry("F55.DAT", 55));
    ExpectHeader(shown[1], 1, "D58");
    EXPECT_EQ(RowOf(shown[1], 5), Padded(Entry("F56.DAT", 56)));
    EXPECT_EQ(RowOf(shown[1], 25).substr(0, 32), "    Press Any Key To Continue > ");
}

TEST_F(DirectoryWindow, EntriesByAttributeThenNameAndOnlyPlainDirectoriesSaidSo) {
    testsupport::MakeDir(tmp.Host("Mix/zsub"));
    testsupport::MakeDir(tmp.Host("Mix/.hidsub"));  // directory and hidden: 0x12
    WriteFile(tmp.Host("Mix/b.txt"), "bb");
    WriteFile(tmp.Host("Mix/A.TXT"), "aaa");
    WriteFile(tmp.Host("Mix/.dot"), "d");  // hidden file: 0x22
    WriteFile(tmp.Host("Mix/LongerThanTwelve.txt"), std::string(1234567, 'l'));
    auto shown = Show("Mix", 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(RowOf(shown[0], 5), Padded(DotEntries + DirEntry("zsub")));
    EXPECT_EQ(RowOf(shown[0], 6),
              Padded(Entry(".hidsub", 0) + Entry("A.TXT", 3) + Entry("LongerThanTw", 1234567)));
    EXPECT_EQ(RowOf(shown[0], 7), Padded(Entry("b.txt", 2) + Entry(".dot", 1)));
}

TEST_F(DirectoryWindow, SizesAreShownWholeAndWidenTheirEntry) {
    // Sparse files: the sizes cost no disk space.
    testsupport::MakeDir(tmp.Host("Big"));
    const std::pair<const char*, long long> files[] = {
        {"A.DAT", 1234567890LL}, {"B.DAT", 2147483648LL}, {"C.DAT", 3LL << 30}};
    for (const auto& [name, size] : files) {
        int fd = ::open(tmp.Host(std::string("Big/") + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    auto shown = Show("Big", 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(RowOf(shown[0], 5), Padded(DotEntries + Entry("A.DAT", 1234567890LL)));
    EXPECT_EQ(RowOf(shown[0], 6),
              Padded(Entry("B.DAT", 2147483648LL) + Entry("C.DAT", 3221225472LL)));
    EXPECT_NE(RowOf(shown[0], 6).find("3221225472| "), std::string::npos);
}

TEST_F(DirectoryWindow, NoDirectoryNoWindow) {
    std::string before = fileutil::CurrentDirectory();
    fileutil::HomeDirectory = tmp.Dos("Missing");
    Keys("Enter");
    fileutil::ShowDirectory();
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(fileutil::CurrentDirectory(), before);
}

// ---- Change of directory ----------------------------------------------------

TEST_F(Popup, ChangeDirectoryAsksUntilItExistsAndReplacesHome) {
    testsupport::MakeDir(tmp.Host("NewHome"));
    Keys("F4 \"missing\" Enter F4 \"newhome\" Enter Enter");
    fileutil::ChangeDirectory();
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(fileutil::HomeDirectory, tmp.Dos("NewHome"));
    EXPECT_EQ(fileutil::WorkDirectory, tmp.Dos("NewHome"));
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos("NewHome"));
    // The prompt came back offering what was typed; then the new set-up.
    EXPECT_EQ(RowOf(ScreenBefore(10), 14).substr(29, 8), "MISSING ");
    std::string setUp = "New Set Up     " + tmp.Dos("NewHome") + " > ";
    EXPECT_EQ(RowOf(ScreenBefore(1), 15).substr(14, setUp.size()), setUp);

    // Accepting the offered text keeps the current directory.
    screens.clear();
    keysLeft.clear();
    Keys("Enter Enter");
    fileutil::ChangeDirectory();
    EXPECT_EQ(RowOf(ScreenBefore(2), 14).substr(29, tmp.Dos("NewHome").size()), tmp.Dos("NewHome"));
    EXPECT_EQ(fileutil::HomeDirectory, tmp.Dos("NewHome"));

    // Later prompts offer the new home for a bare name, even from elsewhere.
    fileutil::ChangeDirectoryOrStop(tmp.Dos());
    std::string fileSpec = "HTMLS.ZKB";
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptFileSpec("File", fileSpec));
    EXPECT_EQ(fileSpec, tmp.Dos("NewHome") + "\\HTMLS.ZKB");
}

TEST_F(Popup, ChangeDirectorySaysWhenSeveralDirectoriesMatchInCase) {
    testsupport::MakeDir(tmp.Host("Sub"));
    testsupport::MakeDir(tmp.Host("SUB"));
    // "sub" matches both: told (a key), asked again; "Sub" is exact.
    Keys("Ctrl+B F4 \"sub\" Enter Enter F4 \"Sub\" Enter Enter");
    fileutil::ChangeDirectory();
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(fileutil::HomeDirectory, tmp.Dos("Sub"));
    bool told = false;
    for (const std::string& screen : screens)
        told =
            told || screen.find("Several Names Match In Case: Nothing Done") != std::string::npos;
    EXPECT_TRUE(told);
}

// ---- Mass copy --------------------------------------------------------------

struct MassCopy : Popup {
    const uint32_t when = platform::PackDosTime(1997, 1, 5, 15, 7, 0);
    std::string src;  // the source pattern, in capitals

    void SetUp() override {
        Popup::SetUp();
        testsupport::MakeDir(tmp.Host("SRC"));
        testsupport::MakeDir(tmp.Host("TGT"));
        WriteFile(tmp.Host("SRC/One.Txt"), "new one");
        WriteFile(tmp.Host("SRC/TWO.TXT"), std::string(300000, 't'));
        WriteFile(tmp.Host("SRC/skip.dat"), "not matched");
        WriteFile(tmp.Host("SRC/.hid.txt"), "hidden");
        platform::SetFileTime(Upper(tmp.Dos()) + "\\SRC\\ONE.TXT", when);
        src = Upper(tmp.Dos()) + "\\SRC\\*.TXT";
    }
    void ExpectSourceIntact() {
        EXPECT_EQ(ReadFile(tmp.Host("SRC/One.Txt")), "new one");
        EXPECT_EQ(testsupport::SizeOf(tmp.Host("SRC/TWO.TXT")), 300000);
    }
};

TEST_F(MassCopy, OfferedRootOfDriveACopiesNothing) {
    Keys("Enter Enter");
    fileutil::MassCopy(src);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(RowOf(screens[1], 14).substr(29, 4), "A:\\ ");
    EXPECT_TRUE(fs::is_empty(tmp.Host("TGT")));
    ExpectSourceIntact();
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());
}

TEST_F(MassCopy, SourceTypedAgainAsksAgainThenCopiesAndReplaces) {
    WriteFile(tmp.Host("TGT/One.Txt"), "an older and longer one");
    const std::string tgtDir = Upper(tmp.Dos()) + "\\TGT";
    Keys("Enter F4 \"src\" Enter F4 " + Typed(tgtDir) + " Enter");
    fileutil::MassCopy("SRC\\*.TXT");
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    // Asked again after the source was typed, offering it.
    const std::string again = ScreenBefore(3 + tgtDir.size());
    EXPECT_EQ(RowOf(again, 13).substr(14, 32), "MassCopy To Another Drive:\\Paths");
    EXPECT_EQ(RowOf(again, 14).substr(29, 4), "SRC ");

    EXPECT_EQ(ReadFile(tmp.Host("TGT/One.Txt")), "new one");
    EXPECT_EQ(ReadFile(tmp.Host("TGT/TWO.TXT")), std::string(300000, 't'));
    EXPECT_FALSE(Exists(tmp.Host("TGT/skip.dat")));
    EXPECT_FALSE(Exists(tmp.Host("TGT/.hid.txt")));
    platform::DosSearchEntry info;
    ASSERT_EQ(platform::GetFileInfo(tgtDir + "\\ONE.TXT", info), 0);
    EXPECT_EQ(info.time, when);
    ExpectSourceIntact();
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());
    // The window showed the last copy and its byte count.
    EXPECT_EQ(testsupport::Row(12).substr(14, 9), "Mass Copy");
    EXPECT_EQ(testsupport::Row(14).substr(14, 10), "OutPut To ");
    EXPECT_EQ(testsupport::At(16, 15, 9), "   300000");
}

TEST_F(MassCopy, SourceUnderAnotherSpellingIsNeverCopiedOntoItself) {
    // In its real case the source text differs from the capitals typed.
    std::string realSrc = tmp.Dos() + "\\src\\*.txt";
    const std::string spellings[] = {Upper(tmp.Dos()) + "\\SRC", "SRC", "SRC\\..\\SRC"};
    for (const std::string& typed : spellings) {
        SCOPED_TRACE(typed);
        console::ClearResult();
        Keys("Enter F4 " + Typed(typed) + " Enter");
        fileutil::MassCopy(realSrc);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(console::PendingResult(), "Same Directory: Nothing Copied");
        ExpectSourceIntact();
    }
    // The pattern names the directory itself; the target is that directory.
    Keys("F4 \"src\\*.txt\" Enter F4 \"src\" Enter");
    fileutil::MassCopy(Upper(tmp.Dos()) + "\\X.TXT");
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    ExpectSourceIntact();
}

// A target directory holding links to the sources: a hard link and a
// symbolic link under the source's own name, and a symbolic link under the
// name of another source. None of them is written, no source is emptied or
// overwritten, the other files are copied, and the user is told.
TEST_F(MassCopy, LinksToTheSourcesInTheTargetAreNotWritten) {
    WriteFile(tmp.Host("SRC/THREE.TXT"), "three");
    WriteFile(tmp.Host("SRC/FOUR.TXT"), "four");
    ASSERT_EQ(link(tmp.Host("SRC/One.Txt").c_str(), tmp.Host("TGT/One.Txt").c_str()), 0);
    ASSERT_EQ(symlink("../SRC/TWO.TXT", tmp.Host("TGT/TWO.TXT").c_str()), 0);
    ASSERT_EQ(symlink("../SRC/FOUR.TXT", tmp.Host("TGT/THREE.TXT").c_str()), 0);
    console::ClearResult();
    Keys("Enter F4 \"tgt\" Enter");
    fileutil::MassCopy(src);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    ExpectSourceIntact();
    EXPECT_EQ(ReadFile(tmp.Host("SRC/THREE.TXT")), "three");
    EXPECT_EQ(ReadFile(tmp.Host("SRC/FOUR.TXT")), "four");
    EXPECT_TRUE(fs::is_symlink(tmp.Host("TGT/THREE.TXT")));
    EXPECT_EQ(ReadFile(tmp.Host("TGT/FOUR.TXT")), "four");
    EXPECT_EQ(console::PendingResult(), "3 Same Files Not Copied");
}

TEST_F(MassCopy, RelativeTargetAndFailureMidway) {
    // A relative target is taken from the directory current at the start.
    Keys("Enter F4 \"tgt\" Enter");
    fileutil::MassCopy(src);
    EXPECT_EQ(ReadFile(tmp.Host("TGT/One.Txt")), "new one");

    // A full disk while writing the large file is the run-time error; the
    // source stays whole, no channel is left open, and the target is as it
    // was: absent, or its earlier version whole (never a mixture).
    for (const char* before : {"", "an earlier version"}) {
        fs::remove(tmp.Host("TGT/TWO.TXT"));
        if (*before) WriteFile(tmp.Host("TGT/TWO.TXT"), before);
        platform::FailHostCall(platform::HostCall::Write, 3, ENOSPC);
        Keys("Enter F4 \"tgt\" Enter");
        try {
            fileutil::MassCopy(src);
            FAIL() << "a full disk must stop the copy";
        } catch (const platform::RunError& e) {
            EXPECT_EQ(e.code, platform::ErrWriteError);
        }
        platform::ResetHostOps();
        ExpectSourceIntact();
        EXPECT_EQ(Exists(tmp.Host("TGT/TWO.TXT")), *before != 0) << before;
        EXPECT_EQ(ReadFile(tmp.Host("TGT/TWO.TXT")), before);
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp.Host("TGT")))
            ++entries;
        EXPECT_EQ(entries, *before ? 2u : 1u) << "nothing but the copies";
        EXPECT_FALSE(transfer::BlockIn.file.IsOpen());
        EXPECT_FALSE(transfer::BlockOut.file.IsOpen());
    }
}

TEST_F(MassCopy, CopiesTakeTheSourcesModeLessTheUmaskAndKeepATargetsOwn) {
    struct Case {
        fs::perms source;
        mode_t umask;
        bool targetThere;  // a target of mode 0640 exists already
        mode_t expected;
    } cases[] = {
        {fs::perms(0600), 022, false, 0600}, {fs::perms(0755), 022, false, 0755},
        {fs::perms(0755), 077, false, 0700}, {fs::perms(0644), 002, false, 0644},
        {fs::perms(0755), 022, true, 0640},
    };
    for (const Case& c : cases) {
        fs::permissions(tmp.Host("SRC/One.Txt"), c.source);
        fs::remove(tmp.Host("TGT/One.Txt"));
        if (c.targetThere) {
            WriteFile(tmp.Host("TGT/One.Txt"), "old");
            fs::permissions(tmp.Host("TGT/One.Txt"), fs::perms(0640));
        }
        const mode_t saved = ::umask(c.umask);
        Keys("Enter F4 \"tgt\" Enter");
        fileutil::MassCopy(src);
        ::umask(saved);
        struct stat info {};
        ASSERT_EQ(::stat(tmp.Host("TGT/One.Txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << static_cast<int>(c.source);
        EXPECT_EQ(ReadFile(tmp.Host("TGT/One.Txt")), "new one");
    }
}

// The time zone of a test, put back when it ends.
struct ZoneForTest {
    std::string saved;
    bool had = false;
    explicit ZoneForTest(const char* zone) {
        if (const char* tz = std::getenv("TZ")) {
            saved = tz;
            had = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneForTest() {
        if (had)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_F(MassCopy, CopiesCarryTheSourcesModificationTimeExactly) {
    // Berlin left summer time at 03:00 on 31 October 2021: 02:00 to 03:00
    // came twice, first in summer time (UTC 00:30 is 02:30) then not (UTC
    // 01:30 is 02:30 again).
    ZoneForTest zone("Europe/Berlin");
    struct Case {
        const char* name;
        int64_t seconds;
        long nanoseconds;
    } cases[] = {
        {"1975.TXT", 170762407, 600000000},   // 1975-05-31 10:00:07.6 UTC
        {"ODD.TXT", 1000000007, 0},           // an odd second, no fraction
        {"FINE.TXT", 1600000000, 123456789},  // nanoseconds
        {"DST1.TXT", 1635640200, 0},          // 02:30 the first time
        {"DST2.TXT", 1635643800, 0},          // 02:30 the second time
    };
    testsupport::MakeDir(tmp.Host("Dated"));
    for (const Case& c : cases) {
        const std::string path = tmp.Host(std::string("Dated/") + c.name);
        WriteFile(path, c.name);
        struct timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    Keys("Enter F4 \"tgt\" Enter");
    fileutil::MassCopy(tmp.Dos("Dated") + "\\*.TXT");
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat copy {};
        ASSERT_EQ(::stat(tmp.Host(std::string("TGT/") + c.name).c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mtim.tv_sec, c.seconds);
        EXPECT_EQ(copy.st_mtim.tv_nsec, c.nanoseconds);
        EXPECT_EQ(ReadFile(tmp.Host(std::string("TGT/") + c.name)), c.name);
    }
}

TEST_F(MassCopy, NamesDifferingOnlyInCaseAreNeverCopiedOntoEachOther) {
    testsupport::MakeDir(tmp.Host("Pair"));
    WriteFile(tmp.Host("Pair/ESSAY.HTM"), "upper");
    WriteFile(tmp.Host("Pair/essay.htm"), "lower");
    // The last key is the one the message waits for.
    Keys("Enter F4 \"tgt\" Enter Enter");
    fileutil::MassCopy(tmp.Dos("Pair") + "\\*.HTM");
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(ReadFile(tmp.Host("TGT/ESSAY.HTM")), "upper");
    EXPECT_FALSE(Exists(tmp.Host("TGT/essay.htm")));
    EXPECT_EQ(RowOf(ScreenBefore(1), 13).substr(14, 39), "1 File(s) Not Copied: Other Case Exists");
    EXPECT_EQ(ReadFile(tmp.Host("Pair/ESSAY.HTM")), "upper");
    EXPECT_EQ(ReadFile(tmp.Host("Pair/essay.htm")), "lower");
}

// ---- Host names that DOS paths cannot carry ---------------------------------

// In D and T, beside a directory Z, a file whose name read as a DOS path
// would lead out of its directory to VICTIM.TXT.
struct HostNames : Popup {
    const std::string name = "Z\\..\\..\\VICTIM.TXT";
    void SetUp() override {
        Popup::SetUp();
        testsupport::MakeDir(tmp.Host("D/Z"));
        testsupport::MakeDir(tmp.Host("T/Z"));
        testsupport::MakeDir(tmp.Host("O"));
        WriteFile(tmp.Host("VICTIM.TXT"), "victim");
        WriteFile(tmp.Host("D/" + name), "inside");
    }
};

TEST_F(HostNames, MassCopyEraseAndCombineActOnTheEntryFound) {
    Keys("Enter F4 " + Typed(tmp.Dos("T")) + " Enter");
    fileutil::MassCopy(tmp.Dos("D") + "\\*.TXT");
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(ReadFile(tmp.Host("T/" + name)), "inside");
    EXPECT_EQ(ReadFile(tmp.Host("D/" + name)), "inside");
    EXPECT_EQ(ReadFile(tmp.Host("VICTIM.TXT")), "victim");
    // The window shows the name as it is.
    EXPECT_NE(testsupport::Row(14).find("\\T\\Z\\..\\..\\VICTIM"), std::string::npos)
        << testsupport::Row(14);

    Keys("Enter");
    fileutil::EraseFiles(tmp.Dos("T") + "\\*.TXT");
    EXPECT_FALSE(Exists(tmp.Host("T/" + name)));
    EXPECT_TRUE(Exists(tmp.Host("T/Z")));
    EXPECT_EQ(ReadFile(tmp.Host("VICTIM.TXT")), "victim");

    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        WriteFile(tmp.Host("D/" + name), "inside\r\n");
        Keys(text ? "F2 Enter Enter" : "F1 Enter Enter");
        fileutil::CombineFiles(tmp.Dos("D") + "\\*.TXT", tmp.Dos("O") + "\\ALL.TXT");
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(ReadFile(tmp.Host("O/ALL.TXT")), "inside\r\n");
        EXPECT_FALSE(Exists(tmp.Host("D/" + name)));
        EXPECT_EQ(ReadFile(tmp.Host("VICTIM.TXT")), "victim");
        fs::remove(tmp.Host("O/ALL.TXT"));
    }
}

TEST_F(DirectoryWindow, ControlBytesInNamesAreShownAsTheyAreAndErasedSafely) {
    const std::string names[] = {"a\nb.TXT", "bell\a.TXT", "bs\b.TXT", "cr\r.TXT"};
    testsupport::MakeDir(tmp.Host("Ctl"));
    for (const std::string& name : names) WriteFile(tmp.Host("Ctl/" + name), "x");
    auto shown = Show("Ctl", 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(RowOf(shown[0], 5), Padded(DotEntries + Entry(names[0], 1)));
    EXPECT_EQ(RowOf(shown[0], 6),
              Padded(Entry(names[1], 1) + Entry(names[2], 1) + Entry(names[3], 1)));
    EXPECT_EQ(platform::BeepCount(), 0);

    Keys("Enter");
    fileutil::EraseFiles(tmp.Dos("Ctl") + "\\*.TXT");
    EXPECT_TRUE(fs::is_empty(tmp.Host("Ctl")));
    EXPECT_EQ(testsupport::Row(15).substr(14, 28), "File Erased   [cr\r.TXT     ]");
    EXPECT_EQ(platform::BeepCount(), 0);
    // A run-time error names such a file without sending its bytes.
    platform::RunError error(platform::ErrAccessDenied,
                             platform::DosPathOfHost(tmp.Host("Ctl/\x1b[2Jx")));
    EXPECT_EQ(error.message.substr(error.message.size() - 9), "\\\\x1B[2Jx");
}

// ---- Erase ------------------------------------------------------------------

TEST_F(Popup, EraseFilesByPattern) {
    testsupport::MakeDir(tmp.Host("Work/Dir.Tmp"));
    WriteFile(tmp.Host("Work/a.tmp"), "a");
    WriteFile(tmp.Host("Work/B.TMP"), "b");
    WriteFile(tmp.Host("Work/keep.txt"), "k");
    WriteFile(tmp.Host("Work/.h.tmp"), "h");
    const std::string dir = tmp.Dos("Work");
    Keys("Enter");
    fileutil::EraseFiles(dir + "\\*.TMP");
    EXPECT_FALSE(Exists(tmp.Host("Work/a.tmp")));
    EXPECT_FALSE(Exists(tmp.Host("Work/B.TMP")));
    EXPECT_TRUE(Exists(tmp.Host("Work/keep.txt")));
    EXPECT_TRUE(Exists(tmp.Host("Work/.h.tmp")));
    EXPECT_TRUE(Exists(tmp.Host("Work/Dir.Tmp")));
    EXPECT_EQ(testsupport::Row(11).substr(14, 15 + dir.size()), "Directory On   " + dir);
    EXPECT_EQ(testsupport::Row(12).substr(14, 11), "Erase Files");
    EXPECT_EQ(testsupport::Row(15).substr(14, 28), "File Erased   [a.tmp       ]");
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());

    // Nothing matching: no window at all.
    platform::ResetScreen();
    Keys("Enter");
    fileutil::EraseFiles(dir + "\\*.TMP");
    EXPECT_EQ(testsupport::Row(12), Padded(""));
}

TEST_F(Popup, ErasingAReadOnlyFileStops) {
    WriteFile(tmp.Host("Lock.txt"), "l");
    fs::permissions(tmp.Host("Lock.txt"), fs::perms::owner_read);
    if (!PermissionsBind(tmp)) platform::FailHostCall(platform::HostCall::Access, 1, EACCES, 0);
    Keys("Enter");
    EXPECT_THROW(fileutil::EraseFiles(tmp.Dos() + "\\*.TXT"), platform::RunError);
    EXPECT_TRUE(Exists(tmp.Host("Lock.txt")));
}

// ---- Combine ----------------------------------------------------------------

struct Combine : Popup {
    void SetUp() override {
        Popup::SetUp();
        testsupport::MakeDir(tmp.Host("In"));
        testsupport::MakeDir(tmp.Host("Out"));
    }
    // F1 picks "Binary File", F2 "Text Format"; both prompts are accepted.
    void Run(bool text, const std::string& sources, const std::string& output) {
        Keys(text ? "F2 Enter Enter" : "F1 Enter Enter");
        fileutil::CombineFiles(sources, output);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    }
    std::string In(const std::string& name) { return tmp.Dos("In") + "\\" + name; }
    std::string Out(const std::string& name) { return tmp.Dos("Out") + "\\" + name; }
};

TEST_F(Combine, OutputAbsentSourcesElsewhereInBothModes) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        fs::remove(tmp.Host("Out/X.TXT"));
        WriteFile(tmp.Host("In/B.TXT"), "b1\r\nb2");
        WriteFile(tmp.Host("In/A.TXT"), "a1\r\na2");
        WriteFile(tmp.Host("In/c.dat"), "other");
        Run(text, In("*.TXT"), Out("X.TXT"));
        EXPECT_EQ(ReadFile(tmp.Host("Out/X.TXT")),
                  text ? "a1\r\na2b1\r\nb2\r\n" : "a1\r\na2b1\r\nb2");
        EXPECT_FALSE(Exists(tmp.Host("In/A.TXT")));
        EXPECT_FALSE(Exists(tmp.Host("In/B.TXT")));
        EXPECT_TRUE(Exists(tmp.Host("In/c.dat")));
    }
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());
}

TEST_F(Combine, AnOutputNamedWithAPointCollectsEverySource) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        WriteFile(tmp.Host("In/A.TXT"), "a\r\n");
        WriteFile(tmp.Host("In/B.TXT"), "b\r\n");
        WriteFile(tmp.Host("In/C.TXT"), "c\r\n");
        Run(text, In("*.TXT"), Out(".ALL"));
        EXPECT_EQ(ReadFile(tmp.Host("Out/.ALL")), "a\r\nb\r\nc\r\n");
        EXPECT_TRUE(fs::is_empty(tmp.Host("In")));
        fs::remove(tmp.Host("Out/.ALL"));
    }
}

TEST_F(Combine, SourceInTheOutputsDirectoryIsRenamed) {
    const uint32_t when = platform::PackDosTime(1997, 1, 5, 15, 7, 0);
    WriteFile(tmp.Host("Out/A.TXT"), "first");
    platform::SetFileTime(Out("A.TXT"), when);
    Run(true, Out("A.TXT"), Out("X.TXT"));
    EXPECT_EQ(ReadFile(tmp.Host("Out/X.TXT")), "first");
    EXPECT_FALSE(Exists(tmp.Host("Out/A.TXT")));
    // Renamed, not copied: the file keeps its date and time.
    platform::DosSearchEntry info;
    ASSERT_EQ(platform::GetFileInfo(Out("X.TXT"), info), 0);
    EXPECT_EQ(info.time, when);

    // Further sources then go onto its end.
    WriteFile(tmp.Host("Out/B.TXT"), "second");
    Run(false, Out("B*.TXT"), Out("X.TXT"));
    EXPECT_EQ(ReadFile(tmp.Host("Out/X.TXT")), "firstsecond");
    EXPECT_FALSE(Exists(tmp.Host("Out/B.TXT")));
}

// Text mode copies long lines whole. A source that stops at a Ctrl-Z with
// more text behind it gives what comes before it and is kept, and the result
// names it; a Ctrl-Z with only line ends behind it is a clean end.
TEST_F(Combine, TextModeKeepsLongLinesWholeAndKeepsASourceCutAtCtrlZ) {
    WriteFile(tmp.Host("Out/ALL.OUT"), "start\r\n");
    const std::string longLine(70000, 'x');  // longer than the text buffer too
    WriteFile(tmp.Host("In/A.TXT"), std::string(300, 'a') + "\r\nnext\r\n");
    WriteFile(tmp.Host("In/B.TXT"), longLine + "\nend");
    WriteFile(tmp.Host("In/C.TXT"), "one\r\ntwo\x1Athree\r\n");
    WriteFile(tmp.Host("In/D.TXT"), "dos\r\n\x1a\r\n\x1a");
    Run(true, In("*.TXT"), Out("ALL.OUT"));
    EXPECT_EQ(ReadFile(tmp.Host("Out/ALL.OUT")), "start\r\n" + std::string(300, 'a') +
                                                     "\r\nnext\r\n" + longLine +
                                                     "\r\nend\r\none\r\ntwo\r\ndos\r\n");
    EXPECT_FALSE(Exists(tmp.Host("In/A.TXT")));
    EXPECT_FALSE(Exists(tmp.Host("In/B.TXT")));
    EXPECT_EQ(ReadFile(tmp.Host("In/C.TXT")), "one\r\ntwo\x1Athree\r\n");
    EXPECT_FALSE(Exists(tmp.Host("In/D.TXT")));
    EXPECT_TRUE(console::PendingResultFailed());
    EXPECT_EQ(console::PendingResult(), "3 Files Combined; 1 Cut At Ctrl-Z, Kept: C.TXT");
}

TEST_F(Combine, TextModeReadsLfLinesAndWritesCrLf) {
    std::string lf, crlf;
    for (int i = 1; i <= 40; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(i * 3, '-');
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    WriteFile(tmp.Host("Out/X.TXT"), "start\r\n");
    WriteFile(tmp.Host("In/A.TXT"), lf);
    WriteFile(tmp.Host("In/B.TXT"), "cr lf\r\nlf\nlast");
    Run(true, In("*.TXT"), Out("X.TXT"));
    EXPECT_EQ(ReadFile(tmp.Host("Out/X.TXT")), "start\r\n" + crlf + "cr lf\r\nlf\r\nlast\r\n");
    EXPECT_FALSE(Exists(tmp.Host("In/A.TXT")));
    EXPECT_FALSE(Exists(tmp.Host("In/B.TXT")));
    EXPECT_EQ(transfer::RecordNumber, 3);  // the window counted B's lines
}

TEST_F(Combine, OutputMatchingThePatternIsNotAddedToItselfNorErased) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        WriteFile(tmp.Host("Out/M.TXT"), "m\r\n");
        WriteFile(tmp.Host("Out/A.TXT"), "a\r\n");
        WriteFile(tmp.Host("Out/Z.TXT"), "z\r\n");
        // The output typed in another case and spelling than the search finds.
        Run(text, Out("*.TXT"), tmp.Dos("Out") + "\\..\\OUT\\m.txt");
        EXPECT_EQ(ReadFile(tmp.Host("Out/M.TXT")), "m\r\na\r\nz\r\n");
        EXPECT_FALSE(Exists(tmp.Host("Out/A.TXT")));
        EXPECT_FALSE(Exists(tmp.Host("Out/Z.TXT")));
        fs::remove(tmp.Host("Out/M.TXT"));
    }
}

// The output is a source under another name: a symbolic link to it, or a
// hard link of it. That source is neither added to itself nor erased; the
// other sources go onto its end, and the user is told.
TEST_F(Combine, AnOutputLinkedToASourceKeepsThatSource) {
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        WriteFile(tmp.Host("In/A.TXT"), "a");
        WriteFile(tmp.Host("In/B.TXT"), "b");
        fs::remove(tmp.Host("Out/X.TXT"));
        if (hard) {
            ASSERT_EQ(link(tmp.Host("In/A.TXT").c_str(), tmp.Host("Out/X.TXT").c_str()), 0);
        } else {
            ASSERT_EQ(symlink("../In/A.TXT", tmp.Host("Out/X.TXT").c_str()), 0);
        }
        console::ClearResult();
        Keys("F1 Enter Enter");
        fileutil::CombineFiles(In("*.TXT"), Out("X.TXT"));
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(ReadFile(tmp.Host("In/A.TXT")), "ab");
        EXPECT_EQ(ReadFile(tmp.Host("Out/X.TXT")), "ab");
        EXPECT_FALSE(Exists(tmp.Host("In/B.TXT")));
        EXPECT_EQ(console::PendingResult(), "1 Same File Not Combined");
        fs::remove(tmp.Host("In/A.TXT"));
    }
}

TEST_F(Combine, NothingDoneForAPatternAsOutputOrAMissingDirectory) {
    WriteFile(tmp.Host("In/A.TXT"), "a");
    Run(false, In("*.TXT"), Out("*.TXT"));
    Keys("F1 Enter");
    fileutil::CombineFiles(tmp.Dos("None") + "\\*.TXT", Out("X.TXT"));
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_EQ(ReadFile(tmp.Host("In/A.TXT")), "a");
    EXPECT_TRUE(fs::is_empty(tmp.Host("Out")));
}

TEST_F(Combine, EmptySourceIsDroppedAndFailureKeepsTheSource) {
    WriteFile(tmp.Host("In/A.TXT"), "");
    WriteFile(tmp.Host("In/B.TXT"), std::string(300000, 'b'));
    WriteFile(tmp.Host("Out/X.TXT"), "x");
    platform::FailHostCall(platform::HostCall::Write, 2, ENOSPC);
    Keys("F1 Enter Enter");
    EXPECT_THROW(fileutil::CombineFiles(In("*.TXT"), Out("X.TXT")), platform::RunError);
    EXPECT_FALSE(Exists(tmp.Host("In/A.TXT")));
    EXPECT_EQ(testsupport::SizeOf(tmp.Host("In/B.TXT")), 300000);
    EXPECT_EQ(ReadFile(tmp.Host("Out/X.TXT")), "x");  // cut back to what it held
    EXPECT_FALSE(transfer::BlockIn.file.IsOpen());
    EXPECT_FALSE(transfer::BlockOut.file.IsOpen());
}

TEST_F(Combine, AFullDiskDuringAnAppendLeavesTheOutputExactlyAsItWas) {
    // The text output ends in an end-of-file mark that the new lines would
    // be written over; it comes back too.
    const std::string held = "first line\r\nsecond line\r\n\x1A after the mark";
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        bool text;
        const std::string source;
        int failingWrite;
    } cases[] = {
        {"binary, midway", false, lines, 2},
        {"text, midway", true, lines, 3},
        {"text, at the last flush", true, "one short line\r\n", 1},
    };
    for (const Case& c : cases) {
        WriteFile(tmp.Host("In/B.TXT"), c.source);
        WriteFile(tmp.Host("Out/X.TXT"), held);
        platform::FailHostCall(platform::HostCall::Write, c.failingWrite, ENOSPC);
        Keys(c.text ? "F2 Enter Enter" : "F1 Enter Enter");
        EXPECT_THROW(fileutil::CombineFiles(In("*.TXT"), Out("X.TXT")), platform::RunError)
            << c.what;
        platform::ResetHostOps();
        EXPECT_EQ(ReadFile(tmp.Host("Out/X.TXT")), held) << c.what;
        EXPECT_EQ(ReadFile(tmp.Host("In/B.TXT")), c.source) << c.what;
        EXPECT_FALSE(transfer::TextOut.file.IsOpen()) << c.what;
        EXPECT_FALSE(transfer::BlockOut.file.IsOpen()) << c.what;
    }
}

TEST_F(Combine, ANewOutputTakesItsSourcesModeLessTheUmask) {
    for (bool text : {false, true}) {
        fs::remove(tmp.Host("Out/X.TXT"));
        WriteFile(tmp.Host("In/A.SH"), "#!/bin/sh\r\n");
        fs::permissions(tmp.Host("In/A.SH"), fs::perms(0750));
        const mode_t saved = ::umask(027);
        Run(text, In("*.SH"), Out("X.TXT"));
        ::umask(saved);
        struct stat info {};
        ASSERT_EQ(::stat(tmp.Host("Out/X.TXT").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0750u) << (text ? "text" : "binary");
    }
}

// ---- Hot keys ---------------------------------------------------------------

TEST_F(Popup, AltKeysOfAMenuOpenThePopupsAndTheMenuComesBack) {
    fileutil::InstallHotKeys();
    const char* items[] = {"F1: First Item", "F2: Second Item", "F3: Third Item"};
    for (int i = 0; i < 3; ++i) console::MenuItems[i + 1] = items[i];
    for (int i = 4; i <= 10; ++i) console::MenuItems[i].clear();
    // The bar's attribute on items 1 and 2 at every key wait.
    std::vector<std::pair<uint8_t, uint8_t>> bar;
    platform::SetBeforeKeyWait([&] {
        screens.push_back(platform::ScreenText());
        bar.emplace_back(testsupport::AttrAt(32, 10), testsupport::AttrAt(32, 11));
    });
    // Down, Alt+D, the directory prompt and its key, then Enter on the menu.
    Keys("Down Alt+D Enter Enter Enter");
    EXPECT_EQ(console::PickMenu(27, 9, 53, 13), 2);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    console::SetHotKeyHandler(nullptr);
    ASSERT_EQ(screens.size(), 5u);
    EXPECT_EQ(RowOf(screens[2], 12).substr(14, 21), "Enter Drive And Paths");
    EXPECT_EQ(RowOf(screens[3], 1), Padded("Date: Sun Jan 05, 1997  Time: 03:07"));
    // Back with its own items and the bar on item 2, as before the pop-up.
    EXPECT_EQ(RowOf(screens[4], 11).substr(27, 15), "F2: Second Item");
    EXPECT_EQ(RowOf(screens[4], 10).substr(27, 14), "F1: First Item");
    EXPECT_NE(bar[1].first, bar[1].second);
    EXPECT_EQ(bar[4], bar[1]);
}

// ---- Files replaced after the search ----------------------------------------

// Another program puts a new file under a source's name (written beside it
// and renamed over it) after the pop-up's search found the source, just
// before the source is opened. The copy and the combine read only the file
// the search found: the replacement is the run-time error, and it is neither
// copied nor moved into the output nor erased.
struct ReplacedAfterSearch {
    static inline std::string victim;  // the host path replaced, once
    static int Open(const char* path, int flags, mode_t mode) {
        if (!victim.empty() && path == victim) {
            WriteFile(victim + ".new", "another program's");
            std::rename((victim + ".new").c_str(), victim.c_str());
            victim.clear();
        }
        return ::open(path, flags, mode);
    }
    static void Arm(const std::string& file) {
        victim = file;
        platform::Host().open = Open;
    }
};

// Runs an operation that must stop at "file replaced by another program",
// then puts the real host calls back.
void ExpectStoppedAsReplaced(const std::function<void()>& run) {
    try {
        run();
        ADD_FAILURE() << "a replaced file must stop the operation";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrFileChanged);
    }
    platform::ResetHostOps();
}

TEST_F(Popup, ASourceReplacedAfterTheSearchIsNotRead) {
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* output;  // the host file the replacement must not reach
    };
    testsupport::MakeDir(tmp.Host("In"));
    testsupport::MakeDir(tmp.Host("Out"));
    const Case cases[] = {
        {"mass copy",
         [&] {
             Keys("Enter F4 \"out\" Enter");
             fileutil::MassCopy(tmp.Dos("In") + "\\*.TXT");
         },
         "Out/A.TXT"},
        {"combine",
         [&] {
             Keys("F1 Enter Enter");
             fileutil::CombineFiles(tmp.Dos("In") + "\\*.TXT", tmp.Dos("Out") + "\\X.TXT");
         },
         "Out/X.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(tmp.Host("In/A.TXT"), "found");
        ReplacedAfterSearch::Arm(tmp.Host("In/A.TXT"));
        ExpectStoppedAsReplaced(c.run);
        EXPECT_TRUE(ReplacedAfterSearch::victim.empty()) << "the hook never ran";
        EXPECT_EQ(ReadFile(tmp.Host("In/A.TXT")), "another program's");
        EXPECT_FALSE(Exists(tmp.Host(c.output)));
        EXPECT_FALSE(transfer::BlockIn.file.IsOpen());
        EXPECT_FALSE(transfer::BlockOut.file.IsOpen());
    }
}

// The erase looks again just before it removes a file: one another program
// put under the name after the search (here at the second look at it) is
// not removed.
struct ReplacedAtTheSecondLook {
    static inline std::string victim;
    static inline int looks = 0;
    static int Stat(const char* path, struct stat* info) {
        if (!victim.empty() && path == victim && ++looks == 2) {
            WriteFile(victim + ".new", "another program's");
            std::rename((victim + ".new").c_str(), victim.c_str());
            victim.clear();
        }
        return ::stat(path, info);
    }
};

TEST_F(Popup, AnEraseLeavesAFileReplacedAfterTheSearch) {
    testsupport::MakeDir(tmp.Host("In"));
    WriteFile(tmp.Host("In/A.TXT"), "found");
    ReplacedAtTheSecondLook::victim = tmp.Host("In/A.TXT");
    platform::Host().stat = ReplacedAtTheSecondLook::Stat;
    Keys("Enter");
    ExpectStoppedAsReplaced([&] { fileutil::EraseFiles(tmp.Dos("In") + "\\*.TXT"); });
    EXPECT_TRUE(ReplacedAtTheSecondLook::victim.empty()) << "the file was looked at once only";
    EXPECT_EQ(ReadFile(tmp.Host("In/A.TXT")), "another program's");
}

}  // namespace
