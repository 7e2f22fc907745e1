// A progress bar on standard error, for work run from a shell: shown only
// while standard error is a terminal and only once the work has taken longer
// than half a second, redrawn at most ten times a second, and wiped at the
// end, so a quick run or a redirected one writes nothing.
//
// Order of use: BeginProgress, UpdateProgress any number of times, EndProgress.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// total is the count at which the work is done; 0 when it is not known (the
// bar then shows the count alone).
void BeginProgress(const std::string& label, int64_t total);
void UpdateProgress(int64_t done);
void EndProgress();

// The line the bar shows for a count (without the leading carriage return).
std::string ProgressLine(const std::string& label, int64_t done, int64_t total);

}  // namespace platform
