// Durable replacement of whole files, the backup a rebuild keeps, and the
// list of the program's unfinished new files (see dosfs.h and newfiles.h).
//
// A rebuild runs: CreateUniqueFile or CreateNewVersion (a private new file,
// put on the unfinished list) -> the caller writes and closes it ->
// ReplaceFile or ReplaceFileKeepingBackup:
//   0. the name must still lead to the file the rebuild read (else the new
//      file is kept beside it and nothing is replaced), and to a file the
//      process could write and may rename over;
//   1. the new file takes the old file's owner and mode and is forced to
//      the disk (fsync);
//   2. with a backup: the old file is forced to the disk, marked as the
//      program's backup and gets a second name of the program's own (a hard
//      link; a copy forced to the disk where links are impossible);
//   3. with a backup: the second name is renamed over the backup's name;
//   4. the new file is renamed over the old one;
//   5. the directory is forced to the disk.
// Until step 3 the old file and the old backup are untouched, and a failure
// removes what this replacement made. The name of the file always leads to
// one complete version, and the backup's name to the version before it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"
#include "platform/signals.h"

namespace platform {

namespace {

// ---- Host paths -------------------------------------------------------------

// Every host failure here is judged as an operation on names.
int CodeOf(int error) {
    return detail::MapError(error, detail::Op::Other);
}

// The file a DOS name leads to: its host path with links followed.
struct Target {
    std::string host;
    bool linked = false;  // the name is a symbolic link
    bool exists = false;
    struct stat info {};
};

int ResolveTarget(const FileName& name, Target& target) {
    target = Target{};
    int code = ResolvePath(name, target.host);
    if (code != 0) return code;
    struct stat link {};
    if (Host().lstat(target.host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char real[PATH_MAX];
        if (Host().realpath(target.host.c_str(), real) != nullptr) {
            target.host = real;
            target.linked = true;
        }
    }
    target.exists = Host().stat(target.host.c_str(), &target.info) == 0;
    return 0;
}

// The name of an entry beside the target (its directory, for an empty
// name): in the directory as given when the target is no link, of the
// given name's kind where a DOS path carries the name plainly; else the
// host path in the directory of the file the link leads to.
FileName Beside(const FileName& given, const Target& target, const std::string& name) {
    if (target.linked) {
        std::string dir, last;
        SplitHostPath(target.host, dir, last);
        return FileName::Host(dir == "/" ? "/" + name : dir + "/" + name);
    }
    const std::string& text = given.Text();
    if (given.IsHost()) {
        const size_t slash = text.find_last_of('/');
        return FileName::Host((slash == std::string::npos ? "" : text.substr(0, slash + 1)) + name);
    }
    const size_t cut = text.find_last_of("\\/:");
    const std::string dir = cut == std::string::npos ? "" : text.substr(0, cut + 1);
    std::string dos;
    if (DosFormOf(name, dos) && dos.find_first_of("\\/:*?") == std::string::npos)
        return FileName(dir + dos);
    // No DOS form for the name: the host path beside the file.
    std::string hostDir, last;
    SplitHostPath(target.host, hostDir, last);
    return FileName::Host(hostDir == "/" ? "/" + name : hostDir + "/" + name);
}

// The host path of a name and what lookUp (stat or lstat) says of it.
int StatOf(const FileName& name, std::string& host, struct stat& info,
           int (*lookUp)(const char*, struct stat*)) {
    int code = ResolvePath(name, host);
    if (code != 0) return code;
    if (lookUp(host.c_str(), &info) != 0) return errno == ENOENT ? ErrFileNotFound : CodeOf(errno);
    return 0;
}

mode_t CurrentUmask() {
    mode_t mask = Host().umask(0);
    Host().umask(mask);
    return mask;
}

// While ReplaceFiles runs, the directories to force once it has renamed
// every file, in the order first met (nullptr otherwise), and the one the
// last replacement left to force.
std::vector<std::string>* gDirectoriesToSync = nullptr;
std::string gLastDirectoryLeft;

int SyncDirectory(const std::string& dir) {
    int fd = Host().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return ErrWriteError;
    int rc = Host().fsync(fd);
    int error = errno;
    Host().close(fd);
    // A file system that cannot sync a directory has nothing to force
    // (EINVAL; EBADF on some network file systems).
    return rc == 0 || error == EINVAL || error == EBADF ? 0 : ErrWriteError;
}

int SyncDirectoryOf(const std::string& host) {
    std::string dir, name;
    SplitHostPath(host, dir, name);
    if (gDirectoriesToSync != nullptr) {
        auto& dirs = *gDirectoriesToSync;
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
        gLastDirectoryLeft = dir;
        return 0;
    }
    return SyncDirectory(dir);
}

// Removes a new file that will not be put in place.
void Discard(const std::string& host) {
    EndingSignalsHeld held;  // off the unfinished list and gone in one step
    ForgetUnfinished(host);
    Host().unlink(host.c_str());
}

// Step 1: the new file at host gets the owner and the bits it is to have and
// is forced to the disk.
int Prepare(const std::string& host, const Target& target) {
    int fd = Host().open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return CodeOf(errno);
    int code = 0;
    bool synced = false;
    IsUnfinished(host, nullptr, &synced);
    if (target.exists) {
        // The owner first: a change of owner clears the set-id bits.
        struct stat mine {};
        if (Host().fstat(fd, &mine) == 0 &&
            (mine.st_uid != target.info.st_uid || mine.st_gid != target.info.st_gid) &&
            Host().fchown(fd, target.info.st_uid, target.info.st_gid) != 0) {
            Host().fchown(fd, static_cast<uid_t>(-1), target.info.st_gid);
        }
        if (Host().fchmod(fd, target.info.st_mode & 07777) != 0) code = CodeOf(errno);
    } else {
        bool modeSet = false;
        if (IsUnfinished(host, &modeSet) && !modeSet &&
            Host().fchmod(fd, 0666 & ~CurrentUmask()) != 0)
            code = CodeOf(errno);
    }
    // A file CloseNewVersion forced through its writer's descriptor needs no
    // second fsync; any other is forced here.
    if (code == 0 && !synced && Host().fsync(fd) != 0) code = ErrWriteError;
    Host().close(fd);
    return code;
}

// ---- Backups ----------------------------------------------------------------
//
// The program knows its own backups by a mark: the user extended attribute
// "user.yastor.backup", set on the old file just before it takes the
// backup's name, holding the file's device, inode, size and modification
// time then. A file of the backup's name is the program's own only when it
// carries the mark and the mark still fits it: a copy (cp -a, rsync -X: a
// new inode), a file changed since or one made by hand is not. Where the
// file system keeps no user attributes the mark cannot be set or read and
// every file of that name counts as someone else's: the backup is made
// while the name is free and then kept, never replaced.

constexpr const char* kBackupMark = "user.yastor.backup";

std::string MarkOf(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// Marks the open file fd as a backup of the program's own; false where the
// mark cannot be kept.
bool MarkAsBackup(int fd) {
    struct stat info {};
    if (Host().fstat(fd, &info) != 0) return false;
    const std::string mark = MarkOf(info);
    return Host().fsetxattr(fd, kBackupMark, mark.data(), mark.size(), 0) == 0;
}

bool CarriesOwnMark(int fd, const struct stat& info) {
    char value[160];
    ssize_t got = Host().fgetxattr(fd, kBackupMark, value, sizeof value);
    return got > 0 && std::string(value, static_cast<size_t>(got)) == MarkOf(info);
}

// Whether this process may rename over or remove the entry host (whose stat
// is given) in its directory: a sticky directory (/tmp, a shared 1777
// folder) lets only the entry's owner, the directory's owner or root.
bool MayRemoveEntry(const std::string& host, const struct stat& entry) {
    std::string dir, name;
    SplitHostPath(host, dir, name);
    struct stat folder {};
    if (Host().stat(dir.c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t me = ::geteuid();
    return me == 0 || me == entry.st_uid || me == folder.st_uid;
}

// 0 when the process could open the existing file at host for writing, as
// cp and a shell's ">" need (root may write a read-only file, as with
// them); else why not.
int MayWrite(const std::string& host) {
    int fd = Host().open(host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return CodeOf(errno);
    Host().close(fd);
    return 0;
}

// The host path of the backup of the file at host: an existing name that
// differs only in case counts as it. Where several do, none is chosen: ""
// (the rebuild goes on without a backup, as when the name is taken).
std::string BackupHost(const std::string& host) {
    std::string dir, name;
    SplitHostPath(host, dir, name);
    const std::string wanted = name + ".BAK";
    std::string path = dir + "/" + wanted;
    struct stat info {};
    if (Host().lstat(path.c_str(), &info) == 0) return path;
    std::string match;
    const int matches = detail::CountIgnoringCase(dir, wanted, match);
    if (matches > 1) return "";
    return matches == 1 ? dir + "/" + match : path;
}

// The name of the backup in its directory: the one BackupHost found, else
// the file's own name with ".BAK".
std::string BackupLast(const std::string& host, const std::string& backupHost) {
    std::string dir, last;
    SplitHostPath(backupHost.empty() ? host + ".BAK" : backupHost, dir, last);
    return last;
}

// What the backup's name holds: nothing, the program's own backup, the file
// itself (a rebuild cut short between its two renames), or a file the
// program did not make or may not replace.
enum class BackupSlot { Free, Ours, TheFile, Taken };

BackupSlot LookAtBackup(const std::string& backupHost, const struct stat* of) {
    if (backupHost.empty()) return BackupSlot::Taken;  // several names in other cases
    struct stat info {};
    if (Host().lstat(backupHost.c_str(), &info) != 0)
        return errno == ENOENT ? BackupSlot::Free : BackupSlot::Taken;
    if (of != nullptr && info.st_dev == of->st_dev && info.st_ino == of->st_ino)
        return BackupSlot::TheFile;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || !MayRemoveEntry(backupHost, info))
        return BackupSlot::Taken;
    int fd = Host().open(backupHost.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return BackupSlot::Taken;
    struct stat now {};
    const bool ours = Host().fstat(fd, &now) == 0 && now.st_ino == info.st_ino &&
                      now.st_dev == info.st_dev && CarriesOwnMark(fd, now);
    Host().close(fd);
    return ours ? BackupSlot::Ours : BackupSlot::Taken;
}

// The old file at host, about to become the backup: data entry wrote into
// it in place, so it goes to the disk first, and it gets the mark.
int SyncAndMark(const std::string& host) {
    int fd = Host().open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return CodeOf(errno);
    int code = Host().fsync(fd) == 0 ? 0 : ErrWriteError;
    if (code == 0) MarkAsBackup(fd);  // where it cannot be kept: see above
    Host().close(fd);
    return code;
}

// A copy of the file at host under a new name beside the backup, forced to
// the disk, with the file's mode and times: the backup where the file system
// has no hard links. "" when it cannot be made.
std::string CopyForBackup(const std::string& host, const struct stat& info,
                          const std::string& name) {
    int in = Host().open(host.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) return "";
    int out = -1;
    {
        EndingSignalsHeld held;  // made and on the list in one step
        out = Host().open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out >= 0 && !RememberUnfinished(name)) {
            Host().close(out);
            Host().unlink(name.c_str());
            out = -1;
        }
    }
    if (out < 0) {
        Host().close(in);
        return "";
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        ssize_t got = Host().read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t n = Host().write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            done += std::max<ssize_t>(n, 0);
        }
        if (!ok) break;
    }
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    ok = ok && Host().fchmod(out, info.st_mode & 07777) == 0 && Host().futimens(out, times) == 0;
    if (ok) MarkAsBackup(out);
    ok = ok && Host().fsync(out) == 0;
    Host().close(out);
    Host().close(in);
    if (!ok) {
        Discard(name);
        return "";
    }
    return name;
}

// A second name of the program's own for the file at host, in its
// directory; "" when neither a link nor a copy can be made.
std::string SecondName(const std::string& host, const struct stat& info,
                       const std::string& backupHost) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = backupHost + NextUniqueSuffix();
        EndingSignalsHeld held;  // made and on the list in one step
        if (Host().link(host.c_str(), name.c_str()) == 0) {
            if (RememberUnfinished(name)) return name;
            Host().unlink(name.c_str());  // the list is full: no backup
            return "";
        }
        if (errno == EEXIST) continue;
        if (errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == ENOSYS ||
            errno == EXDEV)
            return CopyForBackup(host, info, name);
        return "";
    }
    return "";
}

// Steps 2 and 4 before the rename: the old file (target) becomes the backup,
// under its second name first and then under the backup's own, while the
// name still leads to it. So a run cut short at any point leaves the name
// with a complete version and the backup with the one before it (or both
// with the old one): the recovery the README gives is always right.
int KeepOldVersion(const FileName& targetName, const Target& to, BackupResult& backup) {
    const std::string backupHost = BackupHost(to.host);
    backup.name = Beside(targetName, to, BackupLast(to.host, backupHost));
    if (to.info.st_size == 0) {
        // An empty file is no catalogue (the program treats it as missing):
        // it never takes the place of a backup.
        backup.emptyOld = true;
        return 0;
    }
    switch (LookAtBackup(backupHost, &to.info)) {
        case BackupSlot::TheFile:
            backup.made = true;
            return 0;
        case BackupSlot::Taken:
            backup.nameTaken = true;
            return 0;
        default:
            break;
    }
    int code = SyncAndMark(to.host);
    if (code != 0) return code;
    const std::string second = SecondName(to.host, to.info, backupHost);
    if (second.empty()) return 0;
    if (Host().rename(second.c_str(), backupHost.c_str()) != 0) {
        Discard(second);
        return 0;
    }
    ForgetUnfinished(second);
    backup.made = true;
    return 0;
}

// The name given leads to a file other than the one the rebuild read
// (another program put one there): the new version is kept beside it under
// "<name>.NEW" (or .NEW2 … where that is taken) and the file under the name
// stays as it is.
int KeepAside(const std::string& from, const FileName& targetName, const Target& to,
              BackupResult* backup) {
    int code = Prepare(from, Target{});
    if (code != 0) {
        Discard(from);
        return code;
    }
    std::string dir, last;
    SplitHostPath(to.host, dir, last);
    for (int n = 1; n < 100; ++n) {
        const std::string name = last + ".NEW" + (n == 1 ? "" : std::to_string(n));
        const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
        int rc = Host().renameNoReplace(from.c_str(), path.c_str());
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No exclusive rename here: a link, then the work name goes.
            rc = Host().link(from.c_str(), path.c_str());
            if (rc == 0) Host().unlink(from.c_str());
        }
        if (rc != 0 && errno == EEXIST) continue;
        if (rc != 0) {
            int error = errno;
            Discard(from);
            return CodeOf(error);
        }
        ForgetUnfinished(from);
        if (backup != nullptr) backup->keptAs = Beside(targetName, to, name);
        return SyncDirectoryOf(path);
    }
    Discard(from);
    return ErrAccessDenied;
}

bool ChangedSince(const Target& to, const FileId* read) {
    return read != nullptr && read->exists && to.exists &&
           (to.info.st_dev != static_cast<dev_t>(read->device) ||
            to.info.st_ino != static_cast<ino_t>(read->inode));
}

// ReplaceFile with an optional backup; read, where given, is the file the
// rebuild read, which the name must still lead to.
int Replace(const FileName& source, const FileName& targetName, BackupResult* backup,
            const FileId* read) {
    std::string from;
    struct stat info {};
    int code = StatOf(source, from, info, Host().lstat);
    if (code != 0) return code;
    if (!S_ISREG(info.st_mode)) return ErrAccessDenied;
    if (backup != nullptr) *backup = BackupResult{};
    Target to;
    code = ResolveTarget(targetName, to);
    if (code == 0 && to.exists && !S_ISREG(to.info.st_mode)) code = ErrAccessDenied;
    if (code == 0 && ChangedSince(to, read)) {
        if (backup != nullptr) backup->changed = true;
        return KeepAside(from, targetName, to, backup);
    }
    // A file the process could not write, or may not rename over in a
    // sticky directory, is not replaced; nothing is made.
    if (code == 0 && to.exists) code = MayWrite(to.host);
    if (code == 0 && to.exists && !MayRemoveEntry(to.host, to.info)) code = ErrAccessDenied;
    if (code == 0) code = Prepare(from, to);
    if (code == 0 && backup != nullptr && to.exists) code = KeepOldVersion(targetName, to, *backup);
    if (code != 0) {
        Discard(from);
        return code;
    }

    // A work file of the program's own that gets a new version (the road
    // map's copy, sorted) stays unfinished: it is still to be removed.
    const bool replacesUnfinished = UnfinishedUnderName(to.host);
    if (Host().rename(from.c_str(), to.host.c_str()) != 0) {
        // The old file stays under the name (and, where it was made, under
        // the backup's too).
        int error = errno;
        Discard(from);
        return error == ENOENT ? ErrPathNotFound : CodeOf(error);
    }
    ForgetUnfinished(to.host);
    if (replacesUnfinished) {
        ForgetUnfinished(to.host);
        RememberUnfinished(to.host);
    }
    return SyncDirectoryOf(to.host);
}

}  // namespace

int ReplaceFile(const FileName& source, const FileName& target) {
    return Replace(source, target, nullptr, nullptr);
}

void ReplaceFiles(const std::vector<NewVersion>& batch, std::vector<int>& results) {
    results.assign(batch.size(), 0);
    // Every new file's data on its way first: each fsync below then waits
    // for writes already done, and the first one's journal commit takes the
    // others' new blocks with it.
    for (const NewVersion& one : batch) {
        std::string host;
        if (ResolvePath(one.source, host) != 0) continue;
        int fd = Host().open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) continue;
        Host().syncFileRange(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        Host().close(fd);
    }
    std::vector<std::string> dirs;
    gDirectoriesToSync = &dirs;
    std::vector<std::string> dirOf(batch.size());
    try {
        for (size_t i = 0; i < batch.size(); ++i) {
            gLastDirectoryLeft.clear();
            results[i] = Replace(batch[i].source, batch[i].target, nullptr, nullptr);
            dirOf[i] = gLastDirectoryLeft;
        }
    } catch (...) {
        gDirectoriesToSync = nullptr;
        throw;
    }
    gDirectoriesToSync = nullptr;
    for (const std::string& dir : dirs) {
        const int code = SyncDirectory(dir);
        if (code == 0) continue;
        for (size_t i = 0; i < batch.size(); ++i)
            if (results[i] == 0 && dirOf[i] == dir) results[i] = code;
    }
}

int ReplaceFileKeepingBackup(const FileName& source, const FileName& target, BackupResult& backup,
                             const FileId* read) {
    return Replace(source, target, &backup, read);
}

int RetireFileToBackup(const FileName& targetName, BackupResult& backup, const FileId* read) {
    backup = BackupResult{};
    Target target;
    int code = ResolveTarget(targetName, target);
    if (code != 0) return code;
    if (!target.exists) return 0;
    if (!S_ISREG(target.info.st_mode)) return ErrAccessDenied;
    if (ChangedSince(target, read)) {
        backup.changed = true;
        return 0;
    }
    if (!MayRemoveEntry(target.host, target.info)) return ErrAccessDenied;
    const std::string backupHost = BackupHost(target.host);
    backup.name = Beside(targetName, target, BackupLast(target.host, backupHost));
    const BackupSlot slot =
        target.info.st_size == 0 ? BackupSlot::Taken : LookAtBackup(backupHost, &target.info);
    if (target.info.st_size == 0) {
        backup.emptyOld = true;
    } else if (slot == BackupSlot::Free || slot == BackupSlot::Ours) {
        code = SyncAndMark(target.host);
        if (code != 0) return code;
        if (Host().rename(target.host.c_str(), backupHost.c_str()) != 0) return CodeOf(errno);
        backup.made = true;
        return SyncDirectoryOf(target.host);
    } else if (slot == BackupSlot::TheFile) {
        backup.made = true;  // the backup's name keeps it
    } else {
        backup.nameTaken = true;
    }
    if (Host().unlink(target.host.c_str()) != 0) return CodeOf(errno);
    return SyncDirectoryOf(target.host);
}

bool IsOwnBackup(const FileName& backupName, const FileName& fileName) {
    std::string backupHost;
    if (ResolvePath(backupName, backupHost) != 0) return false;
    Target target;
    if (ResolveTarget(fileName, target) != 0) return false;
    return LookAtBackup(backupHost, target.exists ? &target.info : nullptr) == BackupSlot::Ours;
}

int CloseNewVersion(DosFile& file) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    struct stat info {};
    const bool known = Host().fstat(file.fd, &info) == 0;
    const int synced = Host().fsync(file.fd) == 0 ? 0 : ErrWriteError;
    const int closed = CloseFile(file);
    if (synced == 0 && known) NoteSynced(info.st_dev, info.st_ino);
    return synced != 0 ? synced : closed;
}

int CheckReplaceable(const FileName& name) {
    Target target;
    int code = ResolveTarget(name, target);
    if (code != 0 || !target.exists) return code;
    if (!S_ISREG(target.info.st_mode)) return ErrAccessDenied;
    code = MayWrite(target.host);
    if (code == 0 && !MayRemoveEntry(target.host, target.info)) code = ErrAccessDenied;
    return code;
}

int GetOpenFileId(const DosFile& file, FileId& id) {
    id = FileId{};
    struct stat info {};
    if (!file.IsOpen()) return ErrFileNotOpen;
    if (Host().fstat(file.fd, &info) != 0) return CodeOf(errno);
    id.exists = true;
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
    return 0;
}

int CreateNewVersion(DosFile& file, const FileName& targetName) {
    Target target;
    int code = ResolveTarget(targetName, target);
    if (code != 0) {
        file.fd = -1;
        file.name = targetName;
        return code;
    }
    std::string dir, last;
    SplitHostPath(target.host, dir, last);
    return CreateUniqueFile(file, Beside(targetName, target, last));
}

FileName DirectoryOfFile(const FileName& name) {
    Target target;
    if (ResolveTarget(name, target) != 0) target = Target{};
    return Beside(name, target, "");
}

int SetNewFileMode(DosFile& file, uint32_t mode, bool lessUmask) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    mode_t bits = static_cast<mode_t>(mode) & 07777;
    if (lessUmask) bits &= ~CurrentUmask();
    if (Host().fchmod(file.fd, bits) != 0) return CodeOf(errno);
    struct stat info {};
    if (Host().fstat(file.fd, &info) == 0) NoteModeSet(info.st_dev, info.st_ino);
    return 0;
}

int GetFileMode(const FileName& name, uint32_t& mode) {
    std::string host;
    struct stat info {};
    int code = StatOf(name, host, info, Host().stat);
    if (code != 0) return code;
    mode = static_cast<uint32_t>(info.st_mode & 07777);
    return 0;
}

}  // namespace platform
