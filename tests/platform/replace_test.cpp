// Durable replacement on real temporary trees: the order of the host calls
// (write, fsync of the file, rename, fsync of the directory) and what each
// failure leaves, the modes and owners a replacement keeps, links, the one
// backup generation, and the unfinished files a run leaves.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostops.h"
#include "platform/runerror.h"
#include "testsupport.h"

using namespace platform;
using testsupport::TempDir;

namespace {

// Each test gets a temporary tree and a umask of its own making. gtest runs TearDown even after a
// failed ASSERT, and before tmp is destroyed, so unfinished files are removed while their
// directory still exists.
struct Replace : testing::Test {
    TempDir tmp;
    // umask sets the new mask and returns the old one, so this one initialiser does both. The
    // fixed 022 makes the expected modes, such as 0644, independent of the shell that started the
    // tests.
    mode_t savedMask = ::umask(022);
    void TearDown() override {
        RemoveUnfinishedFiles();
        // The host calls are shared by the whole process: a logging or failing one left installed
        // would reach into the next test.
        ResetHostOps();
        ::umask(savedMask);
    }

    // A finished new version of target holding text, as the program makes one.
    FileName NewVersion(const std::string& target, const std::string& text) {
        // The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a
        // value and so do not compile in a function that returns a name.
        DosFile file;
        EXPECT_EQ(CreateNewVersion(file, tmp.Dos(target)), 0);
        EXPECT_EQ(WriteFile(file, text.data(), text.size()), 0);
        // This plain close does not fsync the file. ReplaceFile does that later, so the tests that
        // make a fsync fail can count the new file's as the first.
        EXPECT_EQ(CloseFile(file), 0);
        return file.name;
    }
    // Lists all names in the directory, work files included, so that comparing the whole list also
    // proves that nothing was left behind.
    std::vector<std::string> Entries(const std::string& dir = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.Host(dir)))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives names in no fixed order; sorted, they can be compared with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // stat follows links, so for a link this is the mode of the file it leads to. A missing file
    // gives 0, since info starts zeroed.
    mode_t ModeOf(const std::string& rel) const {
        struct stat info {};
        ::stat(tmp.Host(rel).c_str(), &info);
        return info.st_mode & 07777;
    }
    // Two names with the same inode in one file system are the same file, which tells a hard link
    // from a copy with equal contents.
    ino_t InodeOf(const std::string& rel) const {
        struct stat info {};
        ::stat(tmp.Host(rel).c_str(), &info);
        return info.st_ino;
    }
};

// The calls of a replacement, in order, as the host sees them.
std::vector<std::string> gCalls;

// Passes the call on through RealHostOps and not Host, whose write is this very function while the
// test runs and would recurse without end.
ssize_t LogWrite(int fd, const void* data, size_t count) {
    gCalls.push_back("write");
    return RealHostOps().write(fd, data, count);
}
// fsync is given only a descriptor, so fstat is what tells the sync of the file from the sync of
// its directory.
int LogFsync(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    gCalls.push_back(S_ISDIR(info.st_mode) ? "fsync directory" : "fsync file");
    return RealHostOps().fsync(fd);
}
int LogRename(const char* from, const char* to) {
    gCalls.push_back("rename");
    return RealHostOps().rename(from, to);
}

TEST_F(Replace, WritesForcesRenamesThenForcesTheDirectory) {
    testsupport::WriteFile(tmp.Host("DATA.ZKB"), "old");
    // The log is a global shared by the tests, so each one that reads it empties it first.
    gCalls.clear();
    // Installed before NewVersion runs, so that the writing of the new contents is logged as well
    // as the steps of ReplaceFile.
    Host().write = LogWrite;
    Host().fsync = LogFsync;
    Host().rename = LogRename;
    const FileName fresh = NewVersion("DATA.ZKB", "new");
    ASSERT_EQ(ReplaceFile(fresh, tmp.Dos("DATA.ZKB")), 0);
    // The file is forced before the rename so that after a crash the name cannot lead to contents
    // that never reached the disk. The directory is forced after it, because the rename is a
    // change to the directory.
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"write", "fsync file", "rename", "fsync directory"}));
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("DATA.ZKB")), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{"DATA.ZKB"});
}

// A batch: each file forced and renamed in turn as ReplaceFile does it, the
// directory forced once at the end; a failure touches only its own file,
// and a failed directory fsync is reported for every file renamed into it.
TEST_F(Replace, ABatchForcesItsDirectoryOnceAndFailsFileByFile) {
    const std::vector<std::string> names = {"A.DAT", "B.DAT", "C.DAT"};
    // Makes all the new versions before the first is put in place. Each text ends in its own
    // file's name, so contents that landed under the wrong name would show.
    auto batchOf = [&](const std::string& text) {
        std::vector<platform::NewVersion> batch;
        for (const std::string& name : names)
            batch.push_back({NewVersion(name, text + name), tmp.Dos(name)});
        return batch;
    };
    // Only A.DAT exists beforehand, so the first batch both replaces a file and creates two.
    testsupport::WriteFile(tmp.Host("A.DAT"), "old");
    std::vector<int> results;
    gCalls.clear();
    Host().fsync = LogFsync;
    Host().rename = LogRename;
    ReplaceFiles(batchOf("new "), results);
    ResetHostOps();
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
    // No write appears although the new versions are written here too, since only fsync and rename
    // are logged in this test.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"fsync file", "rename", "fsync file", "rename",
                                                "fsync file", "rename", "fsync directory"}));
    EXPECT_EQ(Entries(), names);
    for (const std::string& name : names)
        EXPECT_EQ(testsupport::ReadFile(tmp.Host(name)), "new " + name);

    // The count starts at 1, so the second rename is that of B.DAT. The batch is built after this
    // line, but making new versions renames nothing and does not disturb the count.
    FailHostCall(HostCall::Rename, 2, EACCES);
    ReplaceFiles(batchOf("next "), results);
    ResetHostOps();
    // Results stand in the order of the batch and replace those of the call before: there are
    // three again, not six.
    EXPECT_EQ(results, (std::vector<int>{0, ErrAccessDenied, 0}));
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("A.DAT")), "next A.DAT");
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("B.DAT")), "new B.DAT");
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("C.DAT")), "next C.DAT");
    EXPECT_EQ(Entries(), names);  // the refused new version is gone

    FailHostCall(HostCall::Fsync, 4, EIO);  // three files, then the directory
    ReplaceFiles(batchOf("last "), results);
    ResetHostOps();
    // The error does not mean that the old files are back: the renames have been done, and only
    // their lasting through a crash is in doubt.
    EXPECT_EQ(results, (std::vector<int>{ErrWriteError, ErrWriteError, ErrWriteError}));
    for (const std::string& name : names)
        EXPECT_EQ(testsupport::ReadFile(tmp.Host(name)), "last " + name);
}

// Makes one host call fail per case and checks both the code returned and which version the name
// leads to. Every step up to the rename leaves "old"; once the rename is done, a failure leaves
// "new".
TEST_F(Replace, EachFailingStepLeavesOneWholeVersion) {
    struct Case {
        const char* what;
        HostCall call;
        // Which call of that kind fails, counted from 1 after FailHostCall. For fsync, 1 is the
        // new file and 2 the directory.
        int nth;
        // The errno the host call reports; the next field is the program's own code made from it.
        // EIO and ENOSPC at a fsync both become ErrWriteError.
        int error;
        int code;
        const char* left;  // what DATA.ZKB holds afterwards
    } cases[] = {
        {"the new file not forced to the disk", HostCall::Fsync, 1, EIO, ErrWriteError, "old"},
        {"the disk full at its fsync", HostCall::Fsync, 1, ENOSPC, ErrWriteError, "old"},
        {"the rename refused", HostCall::Rename, 1, EACCES, ErrAccessDenied, "old"},
        {"its mode not kept", HostCall::Fchmod, 1, EPERM, ErrAccessDenied, "old"},
        {"the directory not forced to the disk", HostCall::Fsync, 2, EIO, ErrWriteError, "new"},
    };
    for (const Case& c : cases) {
        // Puts the old contents back, since a case may have ended with "new" in place.
        testsupport::WriteFile(tmp.Host("DATA.ZKB"), "old");
        const FileName fresh = NewVersion("DATA.ZKB", "new");
        // Set only after the new version is finished, so that the failure falls into ReplaceFile
        // and not into the making of the file.
        FailHostCall(c.call, c.nth, c.error);
        EXPECT_EQ(ReplaceFile(fresh, tmp.Dos("DATA.ZKB")), c.code) << c.what;
        ResetHostOps();
        EXPECT_EQ(testsupport::ReadFile(tmp.Host("DATA.ZKB")), c.left) << c.what;
        // The new file is in place or gone: nothing else is left.
        EXPECT_EQ(Entries(), std::vector<std::string>{"DATA.ZKB"}) << c.what;
    }
    // A directory is never replaced.
    testsupport::MakeDir(tmp.Host("DIR"));
    // Making a new version beside a directory's name succeeds; it is ReplaceFile that refuses.
    EXPECT_EQ(ReplaceFile(NewVersion("DIR", "x"), tmp.Dos("DIR")), ErrAccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(tmp.Host("DIR")));
}

TEST_F(Replace, KeepsTheModeOfTheFileItReplacesAndGivesNewFilesTheirOwn) {
    // Until it is put in place a new file is this user's alone.
    DosFile file;
    ASSERT_EQ(CreateNewVersion(file, tmp.Dos("NEW.TXT")), 0);
    struct stat info {};
    ::fstat(file.fd, &info);
    // Read through the open descriptor, because the file still has its temporary name.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    CloseFile(file);
    ASSERT_EQ(ReplaceFile(file.name, tmp.Dos("NEW.TXT")), 0);
    // 0666 without the bits of 022 is 0644. The 0600 the file had while being written does not
    // stay with it.
    EXPECT_EQ(ModeOf("NEW.TXT"), 0644u) << "0666 less the umask";

    testsupport::WriteFile(tmp.Host("PRIVATE.ZKB"), "old");
    ::chmod(tmp.Host("PRIVATE.ZKB").c_str(), 0600);
    // A new file would get 0644 here, so 0600 can only come from the file that was replaced.
    // Otherwise a rebuild would open a private file to other users.
    ASSERT_EQ(ReplaceFile(NewVersion("PRIVATE.ZKB", "new"), tmp.Dos("PRIVATE.ZKB")), 0);
    EXPECT_EQ(ModeOf("PRIVATE.ZKB"), 0600u);

    // Modes given to new files: exactly, or less the umask as cp does.
    struct Case {
        uint32_t mode;
        // True takes the umask's bits away: 0755 under 077 becomes 0700. False sets the mode as
        // given: 0640 under 077 stays 0640.
        bool lessUmask;
        mode_t mask;
        mode_t expected;
    } cases[] = {
        {0755, true, 022, 0755},  {0755, true, 077, 0700},  {0600, true, 022, 0600},
        {0640, false, 077, 0640}, {0604, false, 022, 0604},
    };
    for (const Case& c : cases) {
        ::umask(c.mask);
        // Each case must create COPY anew; a file left by the case before would bring its own mode
        // into the replacement.
        std::filesystem::remove(tmp.Host("COPY"));
        DosFile copy;
        ASSERT_EQ(CreateNewVersion(copy, tmp.Dos("COPY")), 0);
        // The mode is set through the open descriptor, before the file is closed and takes its
        // final name.
        ASSERT_EQ(SetNewFileMode(copy, c.mode, c.lessUmask), 0);
        CloseFile(copy);
        ASSERT_EQ(ReplaceFile(copy.name, tmp.Dos("COPY")), 0);
        EXPECT_EQ(ModeOf("COPY"), c.expected) << std::oct << c.mode << " mask " << c.mask;
    }
}

TEST_F(Replace, KeepsTheOwnerWhereTheProcessMay) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    testsupport::WriteFile(tmp.Host("SHARED.ZKB"), "old");
    // The two ids differ, so an owner and group set the wrong way round would be noticed. They
    // need not belong to accounts on the host.
    ASSERT_EQ(::chown(tmp.Host("SHARED.ZKB").c_str(), 4321, 8765), 0);
    ASSERT_EQ(ReplaceFile(NewVersion("SHARED.ZKB", "new"), tmp.Dos("SHARED.ZKB")), 0);
    struct stat info {};
    ::stat(tmp.Host("SHARED.ZKB").c_str(), &info);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 8765u);
}

TEST_F(Replace, ALinkStaysALinkAndItsFileIsReplacedInItsOwnDirectory) {
    testsupport::MakeDir(tmp.Host("store"));
    testsupport::WriteFile(tmp.Host("store/catalogue.bin"), "old");
    ::chmod(tmp.Host("store/catalogue.bin").c_str(), 0640);
    // The link's target is relative, so it has to be resolved from the directory the link stands
    // in.
    std::filesystem::create_symlink("store/catalogue.bin", tmp.Host("HTMLS.ZKB"));
    const FileName fresh = NewVersion("HTMLS.ZKB", "new");
    // Named by its host path, in the directory of the file the link leads to.
    EXPECT_TRUE(fresh.IsHost());
    // A result of 0 means that the text begins with this path. The new version must lie beside the
    // real file, because a rename cannot cross file systems and store could be on another one.
    EXPECT_EQ(fresh.Text().find(tmp.Host("store/catalogue.bin~")), 0u) << fresh.Text();
    ASSERT_EQ(ReplaceFile(fresh, tmp.Dos("HTMLS.ZKB")), 0);
    // Renaming over HTMLS.ZKB itself would have put a plain file in the link's place and left the
    // stored file old.
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.Host("HTMLS.ZKB")));
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("store/catalogue.bin")), "new");
    EXPECT_EQ(ModeOf("store/catalogue.bin"), 0640u);
    EXPECT_EQ(Entries("store"), std::vector<std::string>{"catalogue.bin"});
}

// ---- one generation back ----

TEST_F(Replace, TheOldVersionBecomesTheBackupWithoutACopy) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old1");
    // Noted before the replacement, to be compared with the backup's inode afterwards.
    const ino_t old = InodeOf("HTMLS.ZKB");
    BackupResult backup;
    ASSERT_EQ(
        ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "new1"), tmp.Dos("HTMLS.ZKB"), backup), 0);
    EXPECT_TRUE(backup.made);
    EXPECT_EQ(backup.name, tmp.Dos("HTMLS.ZKB.BAK"));
    EXPECT_EQ(InodeOf("HTMLS.ZKB.BAK"), old) << "the old file itself, linked";
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "new1");
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "old1");

    // The next rebuild replaces the backup: one generation only.
    ASSERT_EQ(
        ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "new2"), tmp.Dos("htmls.zkb"), backup), 0);
    // This call named the file in lower case and still found HTMLS.ZKB; the listing below shows no
    // second file in another case.
    EXPECT_TRUE(backup.made);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "new1");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));

    // The backup takes its name before the new file takes the file's: a
    // rename of the new file that fails (or a kill before it) leaves the file
    // as it was and the backup holding that same version, never an older
    // one beside a newer work file.
    FailHostCall(HostCall::Rename, 2, EACCES);
    // The first rename of the call gives the backup its name, the second would put the new file in
    // place, and that one is made to fail.
    EXPECT_EQ(
        ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "new3"), tmp.Dos("HTMLS.ZKB"), backup),
        ErrAccessDenied);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "new2");
    // new1 has already given way to new2 here, so for the moment both names hold the same version.
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "new2");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
    // The next rebuild goes on from there.
    ASSERT_EQ(
        ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "new4"), tmp.Dos("HTMLS.ZKB"), backup), 0);
    EXPECT_TRUE(backup.made);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "new4");
    // new2 was the current file when new4 replaced it, so it is the backup; new3 never took the
    // name and leaves no trace.
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "new2");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
}

TEST_F(Replace, TheOldFileIsForcedToTheDiskBeforeItBecomesTheBackup) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old1");
    // Made before the failure is set, so the count of fsyncs begins inside the replacement.
    const FileName fresh = NewVersion("HTMLS.ZKB", "new1");
    // The new file's fsync passes, the old one's fails: nothing changes.
    FailHostCall(HostCall::Fsync, 2, EIO);
    BackupResult backup;
    EXPECT_EQ(ReplaceFileKeepingBackup(fresh, tmp.Dos("HTMLS.ZKB"), backup), ErrWriteError);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "old1");
    // Neither a backup nor the refused new version is left behind.
    EXPECT_EQ(Entries(), std::vector<std::string>{"HTMLS.ZKB"});
}

TEST_F(Replace, WhereLinksAreImpossibleTheBackupIsACopyOfTheOldFile) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old1");
    ::chmod(tmp.Host("HTMLS.ZKB").c_str(), 0600);
    // The first entry is the access time, the second the modification time. Its odd nanoseconds
    // show up a copy that keeps whole seconds or microseconds only.
    struct timespec times[2] = {{1000000000, 5}, {1000000000, 123456789}};
    ::utimensat(AT_FDCWD, tmp.Host("HTMLS.ZKB").c_str(), times, 0);
    // EPERM is what link reports on a file system without hard links.
    FailHostCall(HostCall::Link, 1, EPERM, 0);
    BackupResult backup;
    ASSERT_EQ(
        ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "new1"), tmp.Dos("HTMLS.ZKB"), backup), 0);
    EXPECT_TRUE(backup.made);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "old1");
    EXPECT_EQ(ModeOf("HTMLS.ZKB.BAK"), 0600u);
    struct stat info {};
    ::stat(tmp.Host("HTMLS.ZKB.BAK").c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
    // The copy carries the mark: the next rebuild replaces it.
    EXPECT_TRUE(IsOwnBackup(tmp.Dos("HTMLS.ZKB.BAK"), tmp.Dos("HTMLS.ZKB")));
}

TEST_F(Replace, OnlyABackupThatCarriesTheProgramsMarkIsReplaced) {
    // Moves only the modification time back, to the year 2001; UTIME_OMIT leaves the access time
    // alone.
    const auto past = [](const std::string& path) {
        struct timespec before[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), before, 0);
    };
    struct Case {
        const char* what;
        // Alters the backup left by a first rebuild, or the host calls, before the second rebuild
        // meets it.
        std::function<void(const std::string& backup)> make;
        bool own;
    } cases[] = {
        {"the program's backup", [](const std::string&) {}, true},
        {"the program's backup, changed since",
         [](const std::string& b) { testsupport::WriteFile(b, "my notes"); }, false},
        {"the program's backup, retouched to another time",
         [](const std::string& b) {
             struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ::utimensat(AT_FDCWD, b.c_str(), later, 0);
         },
         false},
        {"a whole record file made by hand, older than the catalogue",
         [&](const std::string& b) {
             // Removed first, so that the file made by hand is a new one without the attributes of
             // the program's backup.
             std::filesystem::remove(b);
             testsupport::WriteFile(b, "hand");
             past(b);
         },
         false},
        {"a copy of the program's backup with its attributes (cp -a)",
         [&](const std::string& b) {
             // cp -a takes attributes and times along, so the copy differs from the original only
             // in being another file. The original is kept until the copy exists, so that the copy
             // cannot get its inode number.
             std::filesystem::rename(b, b + ".orig");
             ASSERT_EQ(std::system(("cp -a '" + b + ".orig' '" + b + "'").c_str()), 0);
             std::filesystem::remove(b + ".orig");
         },
         false},
        {"a second name of another file",
         [](const std::string& b) {
             std::filesystem::remove(b);
             testsupport::WriteFile(b + ".orig", "mine");
             ::link((b + ".orig").c_str(), b.c_str());
         },
         false},
        {"a symbolic link",
         [](const std::string& b) {
             std::filesystem::remove(b);
             testsupport::WriteFile(b + ".orig", "mine");
             std::filesystem::create_symlink(b + ".orig", b);
         },
         false},
        {"a file system that keeps no user attributes",
         [](const std::string&) { FailHostCall(HostCall::Fgetxattr, 1, ENOTSUP, 0); }, false},
    };
    for (const Case& c : cases) {
        // A case may leave a failing host call installed; the next must begin with the real ones.
        ResetHostOps();
        std::filesystem::remove_all(tmp.path);
        std::filesystem::create_directory(tmp.path);
        // A first rebuild leaves the program's own backup.
        testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old0");
        BackupResult backup;
        ASSERT_EQ(
            ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "old1"), tmp.Dos("HTMLS.ZKB"), backup),
            0);
        // No reset follows: a failure set here has to last through both IsOwnBackup and the second
        // rebuild.
        c.make(tmp.Host("HTMLS.ZKB.BAK"));
        // Read after the change, since this is the content that must survive if the file is not
        // the program's own.
        const std::string before = testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK"));
        EXPECT_EQ(IsOwnBackup(tmp.Dos("HTMLS.ZKB.BAK"), tmp.Dos("HTMLS.ZKB")), c.own) << c.what;
        ASSERT_EQ(
            ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "new1"), tmp.Dos("HTMLS.ZKB"), backup),
            0)
            << c.what;
        EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "new1") << c.what;
        // A backup that is not the program's own does not stop the rebuild: the call still returns
        // 0, and the caller learns from made and nameTaken that no backup was kept.
        EXPECT_EQ(backup.made, c.own) << c.what;
        EXPECT_EQ(backup.nameTaken, !c.own) << c.what;
        // The first rebuild left old0 as backup and old1 as the file. An own backup is therefore
        // replaced by old1, while a foreign one keeps what it held.
        EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), c.own ? "old1" : before)
            << c.what;
    }
}

TEST_F(Replace, AnEmptyOldFileNeverTakesTheBackupsPlace) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old1");
    BackupResult backup;
    ASSERT_EQ(ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", ""), tmp.Dos("HTMLS.ZKB"), backup),
              0);
    // old1 is now the backup and the catalogue is empty, which is the state the rest of the test
    // needs.
    ASSERT_TRUE(backup.made);
    // The empty catalogue is replaced, the backup of old1 stays.
    ASSERT_EQ(ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", ""), tmp.Dos("HTMLS.ZKB"), backup),
              0);
    EXPECT_FALSE(backup.made);
    EXPECT_TRUE(backup.emptyOld);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "old1");
    // Retiring an empty file removes it but leaves the backup alone; otherwise the last version
    // with contents would be lost.
    ASSERT_EQ(RetireFileToBackup(tmp.Dos("HTMLS.ZKB"), backup), 0);
    EXPECT_TRUE(backup.emptyOld);
    EXPECT_EQ(Entries(), std::vector<std::string>{"HTMLS.ZKB.BAK"});
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "old1");
}

TEST_F(Replace, ANameThatLeadsToAnotherFileThanTheOneReadIsNotReplaced) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "mine");
    DosFile opened;
    ASSERT_EQ(OpenFile(opened, tmp.Dos("HTMLS.ZKB"), OpenMode::Read), 0);
    FileId read;
    // The identity comes from the open descriptor, so it belongs to the file that was read,
    // whatever the name leads to later.
    ASSERT_EQ(GetOpenFileId(opened, read), 0);
    CloseFile(opened);
    // Another program puts its own file under the name.
    testsupport::WriteFile(tmp.Host("other"), "theirs");
    std::filesystem::rename(tmp.Host("other"), tmp.Host("HTMLS.ZKB"));
    // The same replacement twice: the first result is kept as .NEW, and the second finds that name
    // taken and goes to .NEW2.
    for (const char* kept : {"HTMLS.ZKB.NEW", "HTMLS.ZKB.NEW2"}) {
        BackupResult backup;
        // The call returns 0 although nothing was replaced. A caller that passes the identity must
        // look at changed and keptAs to learn where its result went.
        ASSERT_EQ(ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "compacted"),
                                           tmp.Dos("HTMLS.ZKB"), backup, &read),
                  0);
        EXPECT_TRUE(backup.changed);
        EXPECT_FALSE(backup.made);
        EXPECT_EQ(backup.keptAs, tmp.Dos(kept));
        EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "theirs");
        EXPECT_EQ(testsupport::ReadFile(tmp.Host(kept)), "compacted");
    }
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.NEW", "HTMLS.ZKB.NEW2"}));
    BackupResult backup;
    // Retiring obeys the same check: without it the other program's file would be moved away as a
    // backup.
    ASSERT_EQ(RetireFileToBackup(tmp.Dos("HTMLS.ZKB"), backup, &read), 0);
    EXPECT_TRUE(backup.changed);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "theirs");
}

// The access modes of the descriptors fsync was given for regular files.
std::vector<int> gSyncedModes;
// Only regular files are recorded, so the sync of the directory does not add an entry.
int RecordingFsync(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        gSyncedModes.push_back(::fcntl(fd, F_GETFL) & O_ACCMODE);
    return RealHostOps().fsync(fd);
}

TEST_F(Replace, ANewVersionIsForcedThroughTheDescriptorThatWroteIt) {
    testsupport::WriteFile(tmp.Host("A.TXT"), "old");
    DosFile file;
    ASSERT_EQ(CreateNewVersion(file, tmp.Dos("A.TXT")), 0);
    ASSERT_EQ(WriteFile(file, "new", 3), 0);
    // Installed after the writing and before the close, so any fsync from here to the end of
    // ReplaceFile is counted.
    Host().fsync = RecordingFsync;
    gSyncedModes.clear();
    ASSERT_EQ(CloseNewVersion(file), 0);
    ASSERT_EQ(ReplaceFile(file.name, tmp.Dos("A.TXT")), 0);
    // A single entry shows that CloseNewVersion forced the file and ReplaceFile did not do so
    // again. O_RDWR marks the writer's descriptor; one opened later just for the sync might miss
    // an earlier write error.
    EXPECT_EQ(gSyncedModes, std::vector<int>{O_RDWR}) << "once, by its writer";
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("A.TXT")), "new");
    // A failed fsync there is a write error, and the file is not put in place.
    ASSERT_EQ(CreateNewVersion(file, tmp.Dos("A.TXT")), 0);
    FailHostCall(HostCall::Fsync, 1, EIO);
    EXPECT_EQ(CloseNewVersion(file), ErrWriteError);
    // The descriptor is closed even when the fsync fails, so the caller has nothing left to
    // release.
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(Replace, EbadfFromADirectorySyncIsAFileSystemThatCannotSyncDirectories) {
    testsupport::WriteFile(tmp.Host("A.TXT"), "old");
    const FileName fresh = NewVersion("A.TXT", "new");
    Host().fsync = [](int fd) -> int {
        struct stat info {};
        // Only directories are refused. The fsync of the new file must still work, or the
        // replacement would rightly fail.
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            errno = EBADF;
            return -1;
        }
        return RealHostOps().fsync(fd);
    };
    // EBADF from the directory counts as success, whereas EIO at the same step is reported as
    // ErrWriteError.
    EXPECT_EQ(ReplaceFile(fresh, tmp.Dos("A.TXT")), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("A.TXT")), "new");
}

TEST_F(Replace, AFileThatARebuildEmptiesBecomesItsBackup) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old1");
    BackupResult backup;
    ASSERT_EQ(RetireFileToBackup(tmp.Dos("HTMLS.ZKB"), backup), 0);
    EXPECT_TRUE(backup.made);
    EXPECT_EQ(Entries(), std::vector<std::string>{"HTMLS.ZKB.BAK"});
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "old1");

    // Where the name is taken the file goes without a backup.
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old2");
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB.BAK"), "not a record file");
    // The call still returns 0 and removes the file, so old2 is then held nowhere; nameTaken is
    // the caller's only sign of it.
    ASSERT_EQ(RetireFileToBackup(tmp.Dos("HTMLS.ZKB"), backup), 0);
    EXPECT_TRUE(backup.nameTaken);
    EXPECT_EQ(Entries(), std::vector<std::string>{"HTMLS.ZKB.BAK"});
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB.BAK")), "not a record file");
}

TEST_F(Replace, UnfinishedFilesAreRemovedAndFinishedOnesKept) {
    testsupport::WriteFile(tmp.Host("DONE.TXT"), "old");
    const FileName done = NewVersion("DONE.TXT", "new");
    ASSERT_EQ(ReplaceFile(done, tmp.Dos("DONE.TXT")), 0);
    // Never passed to ReplaceFile, so it stays unfinished and has to be removed.
    NewVersion("CUT.TXT", "half");
    DosFile work;
    ASSERT_EQ(CreateUniqueFile(work, tmp.Dos("$.WRK")), 0);
    CloseFile(work);
    DosFile erased;
    ASSERT_EQ(CreateUniqueFile(erased, tmp.Dos("X.$S$")), 0);
    CloseFile(erased);
    // Already erased by the time of the clean-up, which must cope with a name that is gone.
    ASSERT_EQ(EraseFile(erased.name), 0);
    // A file that took an unfinished file's name since is not removed.
    DosFile taken;
    ASSERT_EQ(CreateUniqueFile(taken, tmp.Dos("T")), 0);
    CloseFile(taken);
    std::string host;
    // The unique part of the name is made up at run time, so the host path has to be looked up.
    ResolvePath(taken.name, host);
    testsupport::WriteFile(tmp.Host("other"), "someone else's");
    // The path stays the same but now leads to another file, so a clean-up that went by name alone
    // would delete it.
    std::filesystem::rename(tmp.Host("other"), host);

    RemoveUnfinishedFiles();
    std::vector<std::string> left = Entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], "DONE.TXT");
    // rfind from position 0 tests for a prefix; the rest of the name is not known beforehand.
    EXPECT_EQ(left[1].rfind("T~", 0), 0u);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("DONE.TXT")), "new");
}

}  // namespace

namespace {

// Where several names equal the backup's ignoring case, none is taken for it:
// the rebuild goes on without a backup and every one of them is kept, the
// program's own backup among them.
TEST_F(Replace, SeveralBackupNamesInOtherCasesAreAllKept) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "old0");
    BackupResult backup;
    ASSERT_EQ(
        ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "old1"), tmp.Dos("HTMLS.ZKB"), backup), 0);
    ASSERT_TRUE(backup.made);
    // A rename on the host keeps the file and its attributes, so this is still the program's own
    // backup, only in another case.
    ASSERT_EQ(::rename(tmp.Host("HTMLS.ZKB.BAK").c_str(), tmp.Host("HTMLS.zkb.BAK").c_str()), 0);
    // Now two names equal HTMLS.ZKB.BAK when case is ignored. The test needs a file system that
    // tells them apart.
    testsupport::WriteFile(tmp.Host("htmls.zkb.bak"), "mine");
    ASSERT_EQ(
        ReplaceFileKeepingBackup(NewVersion("HTMLS.ZKB", "new1"), tmp.Dos("HTMLS.ZKB"), backup), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.ZKB")), "new1");
    EXPECT_FALSE(backup.made);
    EXPECT_TRUE(backup.nameTaken);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("HTMLS.zkb.BAK")), "old0");
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("htmls.zkb.bak")), "mine");
    // The order is by byte value, in which capitals come before small letters.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.zkb.BAK", "htmls.zkb.bak"}));
}

// One errno table: a rename that fails the same way means the same, whether
// a file is renamed or replaced.
TEST_F(Replace, ARenameFailingTheSameWayGivesTheSameCode) {
    for (int error : {EIO, EACCES, ENOSPC, EMFILE}) {
        testsupport::WriteFile(tmp.Host("A.ZKB"), "a");
        // RenameFile goes through a different host call from ReplaceFile, so the two failures are
        // set separately.
        FailHostCall(HostCall::RenameNoReplace, 1, error);
        const int renamed = RenameFile(tmp.Dos("A.ZKB"), tmp.Dos("B.ZKB"));
        ResetHostOps();
        const FileName fresh = NewVersion("A.ZKB", "new");
        FailHostCall(HostCall::Rename, 1, error);
        const int replaced = ReplaceFile(fresh, tmp.Dos("A.ZKB"));
        ResetHostOps();
        // Without this check two calls that both succeeded would also compare as equal.
        EXPECT_NE(renamed, 0) << error;
        EXPECT_EQ(renamed, replaced) << error;
    }
}

}  // namespace
