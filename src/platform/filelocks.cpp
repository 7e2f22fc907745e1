// Write locks: an exclusive flock(2) on the file a name leads to, kept by
// descriptors of the lock's own (see dosfs.h).
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether lock holds the file described by info already.
bool HoldsFile(const FileLock& lock, const struct stat& info) {
    for (int fd : lock.fds) {
        struct stat held {};
        if (Host().fstat(fd, &held) == 0 && SameInode(held, info)) return true;
    }
    return false;
}

enum class Taken { Yes, ByOther, Unsupported };

// The exclusive lock on fd's file, without waiting. A file system that keeps
// no locks at all (ENOLCK, EOPNOTSUPP; EBADF where NFS or CIFS emulate flock
// with a byte-range lock the descriptor's mode does not allow) leaves the
// file unlocked rather than unusable.
Taken TakeLock(int fd) {
    while (Host().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Taken::ByOther : Taken::Unsupported;
    }
    return Taken::Yes;
}

// A descriptor of the lock's own on a file: for writing where we may (an
// emulated flock is a write lock, which needs it), else for reading (a file
// that may only be read: its writers refuse it anyway); never creating or
// emptying.
int OpenForLock(const std::string& host) {
    constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = Host().open(host.c_str(), O_WRONLY | flags, 0);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        fd = Host().open(host.c_str(), O_RDONLY | flags, 0);
    return fd;
}

// A lock taken while the name went to a new version holds the old one: the
// name is looked at again this often before the lock counts as taken by
// someone else.
constexpr int MaxLockTries = 100;

}  // namespace

int LockFile(FileLock& lock, const FileName& name) {
    for (int attempt = 0; attempt < MaxLockTries; ++attempt) {
        Resolved file;
        // A name that leads nowhere is reported by the operation itself.
        if (Resolve(name, file) != 0) return 0;
        if (!file.exists || !S_ISREG(file.info.st_mode)) return 0;
        if (HoldsFile(lock, file.info)) return 0;
        int fd = OpenForLock(file.host);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // removed meanwhile: look again
            return 0;                       // the open for writing reports it
        }
        struct stat info {};
        if (Host().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            Host().close(fd);
            return 0;
        }
        Taken taken = TakeLock(fd);
        if (taken != Taken::Yes) {
            Host().close(fd);
            if (taken == Taken::Unsupported) lock.unlocked = true;
            return taken == Taken::ByOther ? ErrLockViolation : 0;
        }
        // Still the file under the name? A sort or compaction of the holder
        // may have put a new version there between the open and the lock.
        struct stat now {};
        if (Host().stat(file.host.c_str(), &now) == 0 && SameInode(now, info)) {
            lock.fds.push_back(fd);
            return 0;
        }
        Host().close(fd);
    }
    return ErrLockViolation;
}

int LockOpenFile(FileLock& lock, const DosFile& file, const FileName& name) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    struct stat info {};
    if (Host().fstat(file.fd, &info) != 0) return MapError(errno, Op::Other);
    if (!S_ISREG(info.st_mode)) return 0;
    if (!HoldsFile(lock, info)) {
        // A duplicate shares the open file and its lock, and keeps it when
        // the file itself is closed.
        int fd = Host().fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return MapError(errno, Op::Other);
        Taken taken = TakeLock(fd);
        if (taken != Taken::Yes) {
            Host().close(fd);
            if (taken == Taken::ByOther) return ErrLockViolation;
            lock.unlocked = true;
        } else {
            lock.fds.push_back(fd);
        }
    }
    if (!name.empty()) {
        Resolved now;
        if (Resolve(name, now) != 0 || !now.exists || !SameInode(now.info, info))
            return ErrLockViolation;
    }
    return 0;
}

void UnlockFile(FileLock& lock) {
    for (int fd : lock.fds) Host().close(fd);
    lock.fds.clear();
}

}  // namespace platform
