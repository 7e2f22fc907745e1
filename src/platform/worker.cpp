// RunTogether: the second piece on a thread with the ending signals blocked.
#include "platform/worker.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

namespace platform {

unsigned WorkersAvailable() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

void RunTogether(const std::function<void()>& first, const std::function<void()>& second) {
    // The new thread takes the mask it is created with: everything blocked
    // but the faults, whose handler must run on the thread that raised them.
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigdelset(&all, sig);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread beside;
    try {
        beside = std::thread(second);
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    first();
    if (beside.joinable())
        beside.join();
    else
        second();
}

}  // namespace platform
