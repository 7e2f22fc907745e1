// Every way a signal can end the program, in the terminal and in batch mode.
//
// InstallSignalHandlers (at start-up, before any file is made; StartTerminal
// calls it too) sets:
//   - SIGXFSZ ignored: a write past a file-size limit fails with EFBIG, which
//     is a write error (run-time error 101) like a full disk;
//   - every other signal whose default action ends the process (SIGHUP,
//     SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
//     SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, the real-time signals):
//     the terminal restored (the hook StartTerminal sets), the program's
//     unfinished new files removed, then _exit(128 + the signal). A signal
//     that was ignored when the program started (nohup) stays ignored;
//   - the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS):
//     the same, then the signal goes on to what handled it before (a core
//     dump by default). Record files are only ever replaced by a rename, so
//     the data file is as it was.
// The stop from outside (SIGTSTP) and the wake-ups (SIGWINCH, SIGCONT) belong
// to the terminal (terminal.cpp).
//
// The unfinished new files are one fixed table that a signal handler can
// walk (unfinished.cpp, newfiles.h). Between the creation of a file and its
// note, EndingSignalsHeld keeps the ending signals waiting.
#pragma once

#include <signal.h>

#include <string>

namespace platform {

void InstallSignalHandlers();

// Makes handler the action of sig (SA_RESTART, nothing else blocked).
void SetSignalHandler(int sig, void (*handler)(int));

// The async-signal-safe restoring of the terminal; nullptr while there is
// none to restore.
void SetTerminalRestore(void (*restoreAsync)());

// What the handlers do: unlinks every file on the unfinished list
// (newfiles.h) that is still the file that was noted. Async-signal-safe.
void RemoveTemporaryFilesAsync();

// While one exists, the ending signals wait (made and noted in one step).
struct EndingSignalsHeld {
    sigset_t old;
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

}  // namespace platform
