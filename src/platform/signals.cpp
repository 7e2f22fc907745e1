// The program's signal handlers and the table of unfinished files they
// remove (see signals.h). Everything a handler touches is a fixed array,
// lock-free atomics or an async-signal-safe call (lstat, unlink, sigaction,
// raise, _exit).
#include "platform/signals.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

// Faults: the terminal and the files, then the signal goes on.
const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Every other signal whose default action ends the process (the real-time
// signals are added when installing).
const int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

struct Slot {
    std::atomic<int> used{0};  // 1 while path, device and inode describe a noted file
    char path[PATH_MAX];
    dev_t device = 0;
    ino_t inode = 0;
};
// Rebuilds make a few files at a time; more than this are left to the
// run-time error's clean-up alone.
constexpr int SlotCount = 64;
Slot gSlots[SlotCount];

std::atomic<void (*)()> gRestore{nullptr};
struct sigaction gOldFaults[NSIG];
sigset_t gEnding;
bool gInstalled = false;

static_assert(std::atomic<int>::is_always_lock_free);

// An absolute form of a host path, as it names the file now.
bool Absolute(const std::string& host, char (&out)[PATH_MAX]) {
    std::string path = host;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return false;
        path = std::string(cwd) + "/" + path;
    }
    if (path.size() >= PATH_MAX) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

void RestoreAndRemove() {
    if (void (*restore)() = gRestore.load()) restore();
    RemoveTemporaryFilesAsync();
}

void OnEndingSignal(int sig) {
    RestoreAndRemove();
    _exit(128 + sig);
}

void OnFaultSignal(int sig) {
    RestoreAndRemove();
    sigaction(sig, &gOldFaults[sig], nullptr);
    raise(sig);  // delivered once this handler returns
}

// An ending signal the program was started with ignored stays ignored.
void HandleEnding(int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    sigaddset(&gEnding, sig);
    SetSignalHandler(sig, OnEndingSignal);
}

}  // namespace

void SetSignalHandler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void InstallSignalHandlers() {
    if (gInstalled) return;
    gInstalled = true;
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    sigemptyset(&gEnding);
    for (int sig : EndingSignals) HandleEnding(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) HandleEnding(sig);
    for (int sig : FaultSignals) {
        sigaction(sig, nullptr, &gOldFaults[sig]);
        SetSignalHandler(sig, OnFaultSignal);
    }
}

void SetTerminalRestore(void (*restoreAsync)()) {
    gRestore = restoreAsync;
}

void NoteTemporaryFile(const std::string& hostPath) {
    for (Slot& slot : gSlots) {
        if (slot.used.load()) continue;
        if (!Absolute(hostPath, slot.path)) return;
        struct stat info {};
        if (lstat(slot.path, &info) != 0) return;
        slot.device = info.st_dev;
        slot.inode = info.st_ino;
        slot.used = 1;
        return;
    }
}

void DropTemporaryFile(const std::string& hostPath) {
    char path[PATH_MAX];
    const bool named = Absolute(hostPath, path);
    struct stat info {};
    const bool known = named && lstat(path, &info) == 0;
    for (Slot& slot : gSlots) {
        if (!slot.used.load()) continue;
        if ((named && std::strcmp(slot.path, path) == 0) ||
            (known && slot.device == info.st_dev && slot.inode == info.st_ino)) {
            slot.used = 0;
            return;
        }
    }
}

void DropAllTemporaryFiles() {
    for (Slot& slot : gSlots) slot.used = 0;
}

void RemoveTemporaryFilesAsync() {
    for (Slot& slot : gSlots) {
        if (!slot.used.load()) continue;
        // Only the file that was made: never one that took its name since.
        struct stat info {};
        if (lstat(slot.path, &info) == 0 && info.st_dev == slot.device && info.st_ino == slot.inode)
            unlink(slot.path);
        slot.used = 0;
    }
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigprocmask(SIG_BLOCK, &gEnding, &old);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace platform
