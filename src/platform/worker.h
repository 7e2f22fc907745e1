// Work beside the program's own thread: RunTogether runs two pieces of work
// at once and returns when both are done; a Beside runs one piece at a time
// behind the program's back while it goes on, until it waits for it.
//
// The second piece runs on a thread of its own that starts with the ending
// signals blocked (the faults stay open, as on the terminal's paint thread),
// so a signal that ends the program is always taken by the program's own
// thread, whose handler restores the terminal and removes the unfinished
// files. When no thread can be started, the second piece runs after the first
// on the calling thread. Neither piece may throw, and the two must not share
// anything they write.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// How many pieces of work can usefully run at once (at least 1).
unsigned WorkersAvailable();

void RunTogether(const std::function<void()>& first, const std::function<void()>& second);

// A thread of its own (started at the first Start, with the ending signals
// blocked as RunTogether's second piece) that runs the pieces handed to it
// one after the other. Start waits for the piece before, then returns at
// once; Wait returns when the last piece is done; the destructor waits and
// ends the thread. Where no thread can be started, Start runs the piece
// itself. The pieces may not throw, and whatever a piece and the program
// both touch is theirs in turn: the piece's until Wait (or the next Start)
// returns.
class Beside {
   public:
    Beside();
    ~Beside();
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    void Start(std::function<void()> piece);
    void Wait();

   private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
