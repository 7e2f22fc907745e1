// The one list of the program's unfinished new files (see newfiles.h): a
// fixed table that the signal handlers walk, and the clean-up after a
// run-time error too. A slot holds what removing the file needs without its
// path: a descriptor of its directory and its name there, as unlinkat takes
// them, so a work file deep in a folder whose path the host would refuse is
// noted all the same; and the file's device and inode, so that only the file
// that was made is removed, never one that took its name since. Everything
// the handler touches is the fixed array, lock-free atomics and
// async-signal-safe calls (fstatat, unlinkat).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/dosfs.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/signals.h"

namespace platform {

namespace {

struct Slot {
    std::atomic<int> used{0};  // 1 while the rest describes a noted file
    int dirFd = -1;
    char name[MaxNameLength + 1] = {};
    dev_t device = 0;  // of the file
    ino_t inode = 0;
    dev_t dirDevice = 0;  // of its directory
    ino_t dirInode = 0;
    bool modeSet = false;  // SetNewFileMode has given it its bits
    bool synced = false;   // CloseNewVersion forced it through its writer
};
// A rebuild makes a few files at a time; past this many a new work file is
// refused (ErrTooManyFiles) rather than left off the list.
constexpr int SlotCount = 128;
Slot gSlots[SlotCount];

static_assert(std::atomic<int>::is_always_lock_free);

void Release(Slot& slot) {
    slot.used = 0;
    if (slot.dirFd >= 0) ::close(slot.dirFd);
    slot.dirFd = -1;
}

bool SameFileAs(const Slot& slot, const struct stat& info) {
    return slot.device == info.st_dev && slot.inode == info.st_ino;
}

bool SameNameAs(const Slot& slot, const struct stat& dir, const std::string& name) {
    return slot.dirDevice == dir.st_dev && slot.dirInode == dir.st_ino && name == slot.name;
}

// The slot of the file at host: the one whose file is there now, else the
// one noted under that name in that directory; nullptr when none is.
Slot* FindSlot(const std::string& host, bool byNameOnly = false) {
    std::string dir, name;
    SplitHostPath(host, dir, name);
    struct stat file {
    }, folder{};
    const bool known = !byNameOnly && Host().lstat(host.c_str(), &file) == 0;
    const bool dirKnown = Host().stat(dir.c_str(), &folder) == 0;
    if (known)
        for (Slot& slot : gSlots)
            if (slot.used.load() && SameFileAs(slot, file)) return &slot;
    if (dirKnown)
        for (Slot& slot : gSlots)
            if (slot.used.load() && SameNameAs(slot, folder, name)) return &slot;
    return nullptr;
}

}  // namespace

bool RememberUnfinished(const std::string& hostPath) {
    std::string dir, name;
    SplitHostPath(hostPath, dir, name);
    if (name.empty() || name.size() > MaxNameLength) return false;
    struct stat info {};
    if (Host().lstat(hostPath.c_str(), &info) != 0) return false;
    for (Slot& slot : gSlots) {
        if (slot.used.load()) continue;
        // The list's own handle on the directory, outside the host table:
        // bookkeeping, as the handler's unlinkat is, not an operation a test
        // plans a failure for.
        const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat folder {};
        if (::fstat(fd, &folder) != 0) {
            ::close(fd);
            return false;
        }
        slot.dirFd = fd;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.device = info.st_dev;
        slot.inode = info.st_ino;
        slot.dirDevice = folder.st_dev;
        slot.dirInode = folder.st_ino;
        slot.modeSet = false;
        slot.synced = false;
        slot.used = 1;
        return true;
    }
    return false;
}

void ForgetUnfinished(const std::string& hostPath) {
    if (Slot* slot = FindSlot(hostPath)) Release(*slot);
}

bool IsUnfinished(const std::string& hostPath, bool* modeSet, bool* synced) {
    const Slot* slot = FindSlot(hostPath);
    if (slot != nullptr && modeSet != nullptr) *modeSet = slot->modeSet;
    if (slot != nullptr && synced != nullptr) *synced = slot->synced;
    return slot != nullptr;
}

bool UnfinishedUnderName(const std::string& hostPath) {
    return FindSlot(hostPath, true) != nullptr;
}

void NoteModeSet(uint64_t device, uint64_t inode) {
    for (Slot& slot : gSlots)
        if (slot.used.load() && slot.device == device && slot.inode == inode) slot.modeSet = true;
}

void NoteSynced(uint64_t device, uint64_t inode) {
    for (Slot& slot : gSlots)
        if (slot.used.load() && slot.device == device && slot.inode == inode) slot.synced = true;
}

void RemoveUnfinishedFiles() {
    EndingSignalsHeld held;  // the handler and this walk never meet
    RemoveTemporaryFilesAsync();
    for (Slot& slot : gSlots) Release(slot);
}

void RemoveTemporaryFilesAsync() {
    for (Slot& slot : gSlots) {
        if (!slot.used.load()) continue;
        struct stat info {};
        if (fstatat(slot.dirFd, slot.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFileAs(slot, info))
            unlinkat(slot.dirFd, slot.name, 0);
        slot.used = 0;
    }
}

}  // namespace platform
