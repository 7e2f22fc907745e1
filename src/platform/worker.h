// Work beside the program's own thread: RunTogether runs two pieces of work
// at once and returns when both are done.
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

namespace platform {

// How many pieces of work can usefully run at once (at least 1).
unsigned WorkersAvailable();

void RunTogether(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace platform
