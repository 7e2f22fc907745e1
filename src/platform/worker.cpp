// RunTogether: the second piece on a thread with the ending signals blocked.
// Beside: one such thread that takes the pieces handed to it in turn.
#include "platform/worker.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Starts body on a new thread with every signal blocked but the faults, whose
// handler must run on the thread that raised them; false when none starts.
bool StartWithSignalsBlocked(std::thread& thread, const std::function<void()>& body) {
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigdelset(&all, sig);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        thread = std::thread(body);
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread.joinable();
}

}  // namespace

unsigned WorkersAvailable() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

void RunTogether(const std::function<void()>& first, const std::function<void()>& second) {
    std::thread beside;
    const bool started = StartWithSignalsBlocked(beside, second);
    first();
    if (started)
        beside.join();
    else
        second();
}

struct Beside::State {
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> piece;  // handed over and not yet done
    bool stop = false;
    bool tried = false;  // a thread was asked for
    std::thread thread;

    void Run() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return piece || stop; });
            if (!piece) return;
            held.unlock();
            piece();
            held.lock();
            piece = nullptr;
            changed.notify_all();
        }
    }
};

Beside::Beside() : state_(std::make_unique<State>()) {}

Beside::~Beside() {
    Wait();
    if (state_->thread.joinable()) {
        {
            std::lock_guard<std::mutex> held(state_->lock);
            state_->stop = true;
        }
        state_->changed.notify_all();
        state_->thread.join();
    }
}

void Beside::Start(std::function<void()> piece) {
    Wait();
    State& s = *state_;
    if (!s.tried) {
        s.tried = true;
        StartWithSignalsBlocked(s.thread, [&s] { s.Run(); });
    }
    if (!s.thread.joinable()) {
        piece();
        return;
    }
    {
        std::lock_guard<std::mutex> held(s.lock);
        s.piece = std::move(piece);
    }
    s.changed.notify_all();
}

void Beside::Wait() {
    State& s = *state_;
    if (!s.thread.joinable()) return;
    std::unique_lock<std::mutex> held(s.lock);
    s.changed.wait(held, [&s] { return !s.piece; });
}

}  // namespace platform
