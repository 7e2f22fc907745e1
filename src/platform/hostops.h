// The table of host file calls. Every call the program makes to the host file
// system goes through Host(), so a test can replace one entry (make the third
// write fail with "disk full", a directory unreadable, a rename refused) and
// see what the feature does; ResetHostOps() puts the real calls back.
//
// Each entry keeps the POSIX calling convention: -1 (or nullptr) and errno on
// failure. The real entries also count their calls, for tests.
//
// Order of use in a test: FailHostCall(...) or assign an entry of Host(), run
// the code under test, check HostCallCount(...), ResetHostOps().
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace platform {

struct HostOps {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* data, size_t count);
    ssize_t (*write)(int fd, const void* data, size_t count);
    ssize_t (*pread)(int fd, void* data, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* data, size_t count, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*fcntl)(int fd, int command, int argument);
    // flock(2): the advisory whole-file locks that keep instances apart.
    int (*flock)(int fd, int operation);
    int (*fstat)(int fd, struct stat* info);
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*access)(const char* path, int how);
    // rename(2): replaces an existing target.
    int (*rename)(const char* from, const char* to);
    // rename that fails with EEXIST when the target exists (EINVAL where the
    // file system cannot do it).
    int (*renameNoReplace)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*chdir)(const char* path);
    char* (*getcwd)(char* buffer, size_t size);
    int (*utimensat)(int dirfd, const char* path, const struct timespec times[2], int flags);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*statvfs)(const char* path, struct statvfs* info);
    // The process id: part of the names of the program's own new files.
    pid_t (*getpid)();
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    // link(2): a second name for a file (a backup made without a copy).
    int (*link)(const char* from, const char* to);
    // realpath(3) into a buffer of PATH_MAX bytes: the file behind links.
    char* (*realpath)(const char* path, char* resolved);
    // umask(2): sets the mask and gives the one before.
    mode_t (*umask)(mode_t mask);
    // fgetxattr(2), fsetxattr(2), fremovexattr(2): the mark the program puts
    // on its own backups (ENOTSUP where the file system keeps no user
    // attributes).
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    // sync_file_range(2): starts writing a file's data without waiting, so
    // that the fsyncs of several new files, one after another, find their data
    // already on its way and share one journal commit. Only a hint: fsync
    // alone decides what is on the disk.
    int (*syncFileRange)(int fd, off_t offset, off_t count, unsigned flags);
};

// The table in use.
HostOps& Host();

// The real host calls (a replacement entry can pass calls through to them).
const HostOps& RealHostOps();

// Puts every real entry back and clears the counts and planned failures.
void ResetHostOps();

// Names of the entries, for the test helpers below.
enum class HostCall {
    Open,
    Close,
    Read,
    Write,
    Pread,
    Pwrite,
    Lseek,
    Ftruncate,
    Fsync,
    Fcntl,
    Flock,
    Fstat,
    Stat,
    Lstat,
    Access,
    Rename,
    RenameNoReplace,
    Unlink,
    Mkdir,
    Rmdir,
    Opendir,
    Readdir,
    Closedir,
    Chdir,
    Getcwd,
    Utimensat,
    Futimens,
    Statvfs,
    Getpid,
    Fchmod,
    Fchown,
    Link,
    Realpath,
    Umask,
    Fgetxattr,
    Fsetxattr,
    Fremovexattr,
    SyncFileRange,
    Count_
};

// Calls of one real entry since the last ResetHostOps().
int HostCallCount(HostCall which);

// Makes calls of one real entry fail with errno error: the nth call from now
// (1 = the next one) and the times - 1 calls after it; times 0 means every
// call from the nth on. Calls before it reach the host.
void FailHostCall(HostCall which, int nth, int error, int times = 1);

}  // namespace platform
