// Durable replacement of whole files, the backup a rebuild keeps, and the
// list of the program's unfinished new files (see dosfs.h and newfiles.h).
//
// A rebuild runs: CreateUniqueFile or CreateNewVersion (a private new file,
// put on the unfinished list) -> the caller writes and closes it ->
// ReplaceFile or ReplaceFileKeepingBackup:
//   1. the new file takes the old file's owner and mode and is forced to
//      the disk (fsync);
//   2. with a backup: the old file gets a second name of the program's own
//      (a hard link; a copy forced to the disk where links are impossible);
//   3. the new file is renamed over the old one;
//   4. with a backup: the second name is renamed over the backup's name;
//   5. the directory is forced to the disk.
// Until step 3 the old file and the old backup are untouched, and a failure
// removes what this replacement made. The name of the file always leads to
// one complete version.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"
#include "platform/signals.h"

namespace platform {

namespace {

// ---- The unfinished list ----------------------------------------------------

struct Unfinished {
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
    bool modeSet = false;  // SetNewFileMode has given it its bits
};
std::vector<Unfinished> gUnfinished;

std::vector<Unfinished>::iterator FindUnfinished(const std::string& host) {
    struct stat info {};
    const bool known = Host().lstat(host.c_str(), &info) == 0;
    return std::find_if(gUnfinished.begin(), gUnfinished.end(), [&](const Unfinished& u) {
        return u.host == host || (known && u.device == info.st_dev && u.inode == info.st_ino);
    });
}

// ---- Host paths -------------------------------------------------------------

int CodeOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ErrPathNotFound;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EIO:
            return ErrWriteError;
        default:
            return ErrAccessDenied;
    }
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string DosOfHost(const std::string& host) {
    std::string dos = host[0] == '/' ? "C:" : "";
    for (char c : host) dos += c == '/' ? '\\' : c;
    return dos;
}

// The file a DOS name leads to: its host path with links followed.
struct Target {
    std::string host;
    bool linked = false;  // the name is a symbolic link
    bool exists = false;
    struct stat info {};
};

int ResolveTarget(std::string_view dosName, Target& target) {
    target = Target{};
    int code = ResolvePath(dosName, target.host);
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

// The DOS name of a host path beside the target: in the directory as typed
// when the target is no link.
std::string DosBeside(std::string_view dosTarget, const Target& target, const std::string& name) {
    if (target.linked) {
        std::string dir, last;
        SplitHostPath(target.host, dir, last);
        return DosOfHost(dir == "/" ? "/" + name : dir + "/" + name);
    }
    size_t cut = dosTarget.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? "" : dosTarget.substr(0, cut + 1)) + name;
}

// The host path of a DOS name and what lookUp (stat or lstat) says of it.
int StatOf(std::string_view name, std::string& host, struct stat& info,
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

int SyncDirectoryOf(const std::string& host) {
    std::string dir, name;
    SplitHostPath(host, dir, name);
    int fd = Host().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return ErrWriteError;
    int rc = Host().fsync(fd);
    int error = errno;
    Host().close(fd);
    // A file system that cannot sync a directory has nothing to force.
    return rc == 0 || error == EINVAL ? 0 : ErrWriteError;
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
        auto it = FindUnfinished(host);
        if (it != gUnfinished.end() && !it->modeSet &&
            Host().fchmod(fd, 0666 & ~CurrentUmask()) != 0)
            code = CodeOf(errno);
    }
    if (code == 0 && Host().fsync(fd) != 0) code = ErrWriteError;
    Host().close(fd);
    return code;
}

// ---- Backups ----------------------------------------------------------------

// The host path of the backup of the file at host: an existing name that
// differs only in case counts as it.
std::string BackupHost(const std::string& host) {
    std::string dir, name;
    SplitHostPath(host, dir, name);
    const std::string wanted = name + ".BAK";
    std::string path = dir + "/" + wanted;
    struct stat info {};
    if (Host().lstat(path.c_str(), &info) == 0) return path;
    if (DIR* stream = Host().opendir(dir.c_str())) {
        std::string match;
        while (struct dirent* entry = Host().readdir(stream)) {
            std::string candidate = entry->d_name;
            if (candidate.size() != wanted.size()) continue;
            bool same = std::equal(candidate.begin(), candidate.end(), wanted.begin(),
                                   [](char a, char b) { return Lower(a) == Lower(b); });
            if (same && (match.empty() || candidate < match)) match = candidate;
        }
        Host().closedir(stream);
        if (!match.empty()) path = dir + "/" + match;
    }
    return path;
}

// Whether the backup name at backupHost may be given to the new backup:
// free, or the program's own backup of the file whose stat is given.
bool BackupNameFree(const std::string& backupHost, const struct stat* of, int recordSize) {
    struct stat info {};
    if (Host().lstat(backupHost.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
    if (recordSize <= 0 || info.st_size % recordSize != 0) return false;
    if (of == nullptr) return true;
    const struct timespec& mine = info.st_mtim;
    const struct timespec& file = of->st_mtim;
    return mine.tv_sec < file.tv_sec ||
           (mine.tv_sec == file.tv_sec && mine.tv_nsec <= file.tv_nsec);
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
        if (out >= 0) RememberUnfinished(name);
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
    ok = ok && Host().fchmod(out, info.st_mode & 07777) == 0 && Host().futimens(out, times) == 0 &&
         Host().fsync(out) == 0;
    Host().close(out);
    Host().close(in);
    if (!ok) {
        Discard(name);
        return "";
    }
    return name;
}

// Step 2: a second name of the program's own for the file at host, in its
// directory; "" when neither a link nor a copy can be made.
std::string SecondName(const std::string& host, const struct stat& info,
                       const std::string& backupHost) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = backupHost + NextUniqueSuffix();
        EndingSignalsHeld held;  // made and on the list in one step
        if (Host().link(host.c_str(), name.c_str()) == 0) {
            RememberUnfinished(name);
            return name;
        }
        if (errno == EEXIST) continue;
        if (errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == ENOSYS ||
            errno == EXDEV)
            return CopyForBackup(host, info, name);
        return "";
    }
    return "";
}

// ReplaceFile with an optional backup (recordSize tells the program's own
// backups from other files).
int Replace(std::string_view source, std::string_view targetName, int recordSize,
            BackupResult* backup) {
    std::string from;
    struct stat info {};
    int code = StatOf(source, from, info, Host().lstat);
    if (code != 0) return code;
    if (!S_ISREG(info.st_mode)) return ErrAccessDenied;
    Target to;
    code = ResolveTarget(targetName, to);
    if (code == 0 && to.exists && !S_ISREG(to.info.st_mode)) code = ErrAccessDenied;
    if (code == 0) code = Prepare(from, to);
    if (code != 0) {
        Discard(from);
        return code;
    }

    std::string second, backupHost;
    if (backup != nullptr) {
        *backup = BackupResult{};
        if (to.exists) {
            backupHost = BackupHost(to.host);
            std::string dir, last;
            SplitHostPath(backupHost, dir, last);
            backup->name = DosBeside(targetName, to, last);
            if (BackupNameFree(backupHost, &to.info, recordSize))
                second = SecondName(to.host, to.info, backupHost);
            else
                backup->nameTaken = true;
        }
    }

    // A work file of the program's own that gets a new version (the road
    // map's copy, sorted) stays unfinished: it is still to be removed.
    // (The target's own entry: not the backup's second name, a link to it.)
    std::string toDir, toName;
    SplitHostPath(to.host, toDir, toName);
    const auto own = FindUnfinished(to.host);
    std::string ownDir, ownName;
    if (own != gUnfinished.end()) SplitHostPath(own->host, ownDir, ownName);
    const bool replacesUnfinished = own != gUnfinished.end() && ownName == toName;
    if (Host().rename(from.c_str(), to.host.c_str()) != 0) {
        int error = errno;
        Discard(from);
        if (!second.empty()) Discard(second);
        return error == ENOENT ? ErrPathNotFound : CodeOf(error);
    }
    ForgetUnfinished(to.host);
    if (replacesUnfinished) {
        ForgetUnfinished(to.host);
        RememberUnfinished(to.host);
    }
    if (!second.empty()) {
        if (Host().rename(second.c_str(), backupHost.c_str()) == 0) {
            ForgetUnfinished(backupHost);
            backup->made = true;
        } else {
            Discard(second);
        }
    }
    return SyncDirectoryOf(to.host);
}

}  // namespace

void RememberUnfinished(const std::string& hostPath) {
    Unfinished entry;
    entry.host = hostPath;
    struct stat info {};
    if (Host().lstat(hostPath.c_str(), &info) == 0) {
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
    }
    gUnfinished.push_back(entry);
    NoteTemporaryFile(hostPath);
}

void ForgetUnfinished(const std::string& hostPath) {
    DropTemporaryFile(hostPath);
    auto it = FindUnfinished(hostPath);
    if (it != gUnfinished.end()) gUnfinished.erase(it);
}

void RemoveUnfinishedFiles() {
    for (const Unfinished& entry : gUnfinished) {
        // Only the file that was made: never one that took its name since.
        struct stat info {};
        if (Host().lstat(entry.host.c_str(), &info) == 0 && info.st_dev == entry.device &&
            info.st_ino == entry.inode)
            Host().unlink(entry.host.c_str());
    }
    gUnfinished.clear();
    DropAllTemporaryFiles();
}

int ReplaceFile(std::string_view source, std::string_view target) {
    return Replace(source, target, 0, nullptr);
}

int ReplaceFileKeepingBackup(std::string_view source, std::string_view target, int recordSize,
                             BackupResult& backup) {
    return Replace(source, target, recordSize, &backup);
}

int RetireFileToBackup(std::string_view targetName, int recordSize, BackupResult& backup) {
    backup = BackupResult{};
    Target target;
    int code = ResolveTarget(targetName, target);
    if (code != 0) return code;
    if (!target.exists) return 0;
    if (!S_ISREG(target.info.st_mode)) return ErrAccessDenied;
    const std::string backupHost = BackupHost(target.host);
    std::string dir, last;
    SplitHostPath(backupHost, dir, last);
    backup.name = DosBeside(targetName, target, last);
    if (BackupNameFree(backupHost, &target.info, recordSize)) {
        if (Host().rename(target.host.c_str(), backupHost.c_str()) != 0) return CodeOf(errno);
        backup.made = true;
    } else {
        backup.nameTaken = true;
        if (Host().unlink(target.host.c_str()) != 0) return CodeOf(errno);
    }
    return SyncDirectoryOf(target.host);
}

bool IsOwnBackup(std::string_view backupName, std::string_view fileName, int recordSize) {
    std::string backupHost;
    if (ResolvePath(backupName, backupHost) != 0) return false;
    struct stat exists {};
    if (Host().lstat(backupHost.c_str(), &exists) != 0) return false;
    Target target;
    if (ResolveTarget(fileName, target) != 0) return false;
    return BackupNameFree(backupHost, target.exists ? &target.info : nullptr, recordSize);
}

std::string BackupName(std::string_view targetName) {
    Target target;
    if (ResolveTarget(targetName, target) != 0) return std::string(targetName) + ".BAK";
    std::string dir, last;
    SplitHostPath(BackupHost(target.host), dir, last);
    return DosBeside(targetName, target, last);
}

int CreateNewVersion(DosFile& file, std::string_view targetName) {
    Target target;
    int code = ResolveTarget(targetName, target);
    if (code != 0) {
        file.fd = -1;
        file.name.assign(targetName);
        return code;
    }
    std::string dir, last;
    SplitHostPath(target.host, dir, last);
    return CreateUniqueFile(file, DosBeside(targetName, target, last));
}

std::string DirectoryOfFile(std::string_view name) {
    Target target;
    if (ResolveTarget(name, target) != 0) target = Target{};
    return DosBeside(name, target, "");
}

int SetNewFileMode(DosFile& file, uint32_t mode, bool lessUmask) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    mode_t bits = static_cast<mode_t>(mode) & 07777;
    if (lessUmask) bits &= ~CurrentUmask();
    if (Host().fchmod(file.fd, bits) != 0) return CodeOf(errno);
    struct stat info {};
    if (Host().fstat(file.fd, &info) == 0) {
        for (Unfinished& entry : gUnfinished)
            if (entry.device == info.st_dev && entry.inode == info.st_ino) entry.modeSet = true;
    }
    return 0;
}

int GetFileMode(std::string_view name, uint32_t& mode) {
    std::string host;
    struct stat info {};
    int code = StatOf(name, host, info, Host().stat);
    if (code != 0) return code;
    mode = static_cast<uint32_t>(info.st_mode & 07777);
    return 0;
}

}  // namespace platform
