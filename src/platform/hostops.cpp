// The real host file calls behind the table of hostops.h, each counting its
// calls and failing on purpose when a test has planned it (FailHostCall).
#include "platform/hostops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace platform {

namespace {

// Turns each call made through the function table into a numbered call that either reaches the
// system or fails by plan. The caller takes gHost from Host(); the entry it calls asks Fails
// first, and that raises the counter in gCalls and compares the new number with the plan in
// gPlans. Both arrays are indexed by HostCall. FailHostCall writes a plan relative to the current
// count, so it belongs just before the code under test, and ResetHostOps clears table, counts and
// plans together.
struct FailurePlan {
    long first = 0;  // call number (counted from 1 since the reset) that fails first; 0 none
    long last = 0;   // last failing call number; 0 every call from first on
    int error = 0;
};

// Atomic: threads beside the program's (a folder read while the sort runs,
// the device's writer) call the host too.
std::array<std::atomic<long>, static_cast<size_t>(HostCall::Count_)> gCalls{};
// One plan per entry. Unlike the counters these are plain structs, so a plan must be set or
// cleared while no other thread is calling the host.
std::array<FailurePlan, static_cast<size_t>(HostCall::Count_)> gPlans{};

// Counts one call of which; true (with errno set) when this call is to fail.
bool Fails(HostCall which) {
    size_t i = static_cast<size_t>(which);
    // fetch_add gives the count before this call, so adding 1 numbers the first call 1. Two
    // threads can't get the same number; relaxed order is enough because the counter guards no
    // other data.
    long n = gCalls[i].fetch_add(1, std::memory_order_relaxed) + 1;
    const FailurePlan& plan = gPlans[i];
    // With first 3 and last 4, calls 1 and 2 pass, 3 and 4 fail, and 5 passes again. Until a call
    // is to fail, errno is left as it was.
    if (plan.first == 0 || n < plan.first) return false;
    if (plan.last != 0 && n > plan.last) return false;
    errno = plan.error;
    return true;
}

int RealOpen(const char* path, int flags, mode_t mode) {
    if (Fails(HostCall::Open)) return -1;
    return ::open(path, flags, mode);
}
int RealClose(int fd) {
    if (Fails(HostCall::Close)) return -1;
    return ::close(fd);
}
// A planned failure returns before the host is reached, so the buffer and the file position stay
// untouched. Otherwise the host's result comes back as it is, including a short count, which the
// caller must handle.
ssize_t RealRead(int fd, void* data, size_t count) {
    if (Fails(HostCall::Read)) return -1;
    return ::read(fd, data, count);
}
ssize_t RealWrite(int fd, const void* data, size_t count) {
    if (Fails(HostCall::Write)) return -1;
    return ::write(fd, data, count);
}
ssize_t RealPread(int fd, void* data, size_t count, off_t offset) {
    if (Fails(HostCall::Pread)) return -1;
    return ::pread(fd, data, count, offset);
}
ssize_t RealPwrite(int fd, const void* data, size_t count, off_t offset) {
    if (Fails(HostCall::Pwrite)) return -1;
    return ::pwrite(fd, data, count, offset);
}
off_t RealLseek(int fd, off_t offset, int whence) {
    if (Fails(HostCall::Lseek)) return -1;
    return ::lseek(fd, offset, whence);
}
int RealFtruncate(int fd, off_t length) {
    if (Fails(HostCall::Ftruncate)) return -1;
    return ::ftruncate(fd, length);
}
int RealFsync(int fd) {
    if (Fails(HostCall::Fsync)) return -1;
    return ::fsync(fd);
}
// The third argument is an int, so commands that take a pointer, such as F_SETLK with its struct
// flock, can't go through this entry.
int RealFcntl(int fd, int command, int argument) {
    if (Fails(HostCall::Fcntl)) return -1;
    return ::fcntl(fd, command, argument);
}
int RealFlock(int fd, int operation) {
    if (Fails(HostCall::Flock)) return -1;
    return ::flock(fd, operation);
}
int RealFstat(int fd, struct stat* info) {
    if (Fails(HostCall::Fstat)) return -1;
    return ::fstat(fd, info);
}
int RealStat(const char* path, struct stat* info) {
    if (Fails(HostCall::Stat)) return -1;
    return ::stat(path, info);
}
int RealLstat(const char* path, struct stat* info) {
    if (Fails(HostCall::Lstat)) return -1;
    return ::lstat(path, info);
}
int RealAccess(const char* path, int how) {
    if (Fails(HostCall::Access)) return -1;
    return ::access(path, how);
}
int RealRename(const char* from, const char* to) {
    if (Fails(HostCall::Rename)) return -1;
    return ::rename(from, to);
}
int RealRenameNoReplace(const char* from, const char* to) {
    if (Fails(HostCall::RenameNoReplace)) return -1;
    // AT_FDCWD resolves relative paths against the current directory, as rename does. The flag
    // makes the test for an existing target and the rename one step in the kernel; a separate
    // check first would leave a gap in which another process could create the target.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int RealUnlink(const char* path) {
    if (Fails(HostCall::Unlink)) return -1;
    return ::unlink(path);
}
int RealMkdir(const char* path, mode_t mode) {
    if (Fails(HostCall::Mkdir)) return -1;
    return ::mkdir(path, mode);
}
int RealRmdir(const char* path) {
    if (Fails(HostCall::Rmdir)) return -1;
    return ::rmdir(path);
}
DIR* RealOpendir(const char* path) {
    if (Fails(HostCall::Opendir)) return nullptr;
    return ::opendir(path);
}
// nullptr means both the end of the directory and an error, and only errno tells them apart. A
// caller must set errno to 0 before the call; a planned failure then shows up as its error code.
struct dirent* RealReaddir(DIR* dir) {
    if (Fails(HostCall::Readdir)) return nullptr;
    return ::readdir(dir);
}
int RealClosedir(DIR* dir) {
    // A planned failure still closes the stream, so that nothing leaks.
    bool fail = Fails(HostCall::Closedir);
    // ::closedir may change errno, so the planned code is kept here and put back below. When no
    // failure is planned the value goes unused.
    int saved = errno;
    int result = ::closedir(dir);
    if (fail) {
        errno = saved;
        return -1;
    }
    return result;
}
int RealChdir(const char* path) {
    if (Fails(HostCall::Chdir)) return -1;
    return ::chdir(path);
}
char* RealGetcwd(char* buffer, size_t size) {
    if (Fails(HostCall::Getcwd)) return nullptr;
    return ::getcwd(buffer, size);
}
int RealUtimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
    if (Fails(HostCall::Utimensat)) return -1;
    return ::utimensat(dirfd, path, times, flags);
}
int RealFutimens(int fd, const struct timespec times[2]) {
    if (Fails(HostCall::Futimens)) return -1;
    return ::futimens(fd, times);
}
int RealStatvfs(const char* path, struct statvfs* info) {
    if (Fails(HostCall::Statvfs)) return -1;
    return ::statvfs(path, info);
}

// A plan for this entry can still set errno, but the real id is returned either way.
pid_t RealGetpid() {
    Fails(HostCall::Getpid);  // counted only: the process always has an id
    return ::getpid();
}

int RealFchmod(int fd, mode_t mode) {
    if (Fails(HostCall::Fchmod)) return -1;
    return ::fchmod(fd, mode);
}
int RealFchown(int fd, uid_t owner, gid_t group) {
    if (Fails(HostCall::Fchown)) return -1;
    return ::fchown(fd, owner, group);
}
int RealLink(const char* from, const char* to) {
    if (Fails(HostCall::Link)) return -1;
    return ::link(from, to);
}
char* RealRealpath(const char* path, char* resolved) {
    if (Fails(HostCall::Realpath)) return nullptr;
    return ::realpath(path, resolved);
}
mode_t RealUmask(mode_t mask) {
    Fails(HostCall::Umask);  // counted only: setting the mask cannot fail
    return ::umask(mask);
}
ssize_t RealFgetxattr(int fd, const char* name, void* value, size_t size) {
    if (Fails(HostCall::Fgetxattr)) return -1;
    return ::fgetxattr(fd, name, value, size);
}
int RealFsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (Fails(HostCall::Fsetxattr)) return -1;
    return ::fsetxattr(fd, name, value, size, flags);
}
int RealFremovexattr(int fd, const char* name) {
    if (Fails(HostCall::Fremovexattr)) return -1;
    return ::fremovexattr(fd, name);
}

int RealSyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
    if (Fails(HostCall::SyncFileRange)) return -1;
    return ::sync_file_range(fd, offset, count, flags);
}

// Designated initializers must follow the order in which HostOps declares its members. An entry
// left out would be a null pointer and crash at its first call, so a new member needs its line
// here as well as a HostCall name.
const HostOps kReal = {
    .open = RealOpen,
    .close = RealClose,
    .read = RealRead,
    .write = RealWrite,
    .pread = RealPread,
    .pwrite = RealPwrite,
    .lseek = RealLseek,
    .ftruncate = RealFtruncate,
    .fsync = RealFsync,
    .fcntl = RealFcntl,
    .flock = RealFlock,
    .fstat = RealFstat,
    .stat = RealStat,
    .lstat = RealLstat,
    .access = RealAccess,
    .rename = RealRename,
    .renameNoReplace = RealRenameNoReplace,
    .unlink = RealUnlink,
    .mkdir = RealMkdir,
    .rmdir = RealRmdir,
    .opendir = RealOpendir,
    .readdir = RealReaddir,
    .closedir = RealClosedir,
    .chdir = RealChdir,
    .getcwd = RealGetcwd,
    .utimensat = RealUtimensat,
    .futimens = RealFutimens,
    .statvfs = RealStatvfs,
    .getpid = RealGetpid,
    .fchmod = RealFchmod,
    .fchown = RealFchown,
    .link = RealLink,
    .realpath = RealRealpath,
    .umask = RealUmask,
    .fgetxattr = RealFgetxattr,
    .fsetxattr = RealFsetxattr,
    .fremovexattr = RealFremovexattr,
    .syncFileRange = RealSyncFileRange,
};

// A changeable copy: replacing an entry here leaves kReal intact for ResetHostOps to copy back.
HostOps gHost = kReal;

}  // namespace

// Assigning to an entry of the result takes effect from the next call through the table. A
// replacement is neither counted nor failed by plan unless it forwards to the real entry.
HostOps& Host() {
    return gHost;
}

// Calls forwarded through this table still run the counting entries, so they add to HostCallCount
// and obey planned failures.
const HostOps& RealHostOps() {
    return kReal;
}

// The contents are copied over gHost, so references taken earlier from Host() stay valid and see
// the real entries again. An empty plan has first 0, which Fails reads as no plan.
void ResetHostOps() {
    gHost = kReal;
    for (std::atomic<long>& calls : gCalls) calls = 0;
    gPlans.fill(FailurePlan{});
}

// Calls that failed on purpose are included, since Fails counts before it looks at the plan.
// Count_ is the array size, not an entry, and must not be passed.
int HostCallCount(HostCall which) {
    return static_cast<int>(gCalls[static_cast<size_t>(which)]);
}

// Turns a position relative to now into absolute call numbers. A second plan for the same entry
// replaces the first.
void FailHostCall(HostCall which, int nth, int error, int times) {
    size_t i = static_cast<size_t>(which);
    FailurePlan& plan = gPlans[i];
    if (nth < 1) nth = 1;
    // After 5 calls, nth 3 and times 2 give first 8 and last 9: two calls pass, then two fail. The
    // - 1 below is there because the first failing call is itself one of the times; with times 0
    // or less, last stays 0 and the failures go on until the plan is replaced or reset.
    plan.first = gCalls[i] + nth;
    plan.last = times <= 0 ? 0 : plan.first + times - 1;
    plan.error = error;
}

}  // namespace platform
