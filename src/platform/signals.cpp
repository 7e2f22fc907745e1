// The program's signal handlers (see signals.h); the table of unfinished
// files they remove is unfinished.cpp's. Everything a handler touches is a
// fixed array, lock-free atomics or an async-signal-safe call (sigaction,
// raise, _exit, and the table's fstatat and unlinkat).
#include "platform/signals.h"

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

std::atomic<void (*)()> gRestore{nullptr};
struct sigaction gOldFaults[NSIG];
sigset_t gEnding;
bool gInstalled = false;

static_assert(std::atomic<int>::is_always_lock_free);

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

EndingSignalsHeld::EndingSignalsHeld() {
    sigprocmask(SIG_BLOCK, &gEnding, &old);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace platform
