// Inside the platform layer, what the DOS file view (dosfs.h, its files) and the
// replacement of files (replace.cpp) share: host path pieces, unique
// suffixes, and the list of new files this run has made and not yet put in
// place or erased, so that every way the program ends can take them away
// (RemoveUnfinishedFiles in dosfs.h).
#pragma once

#include <string>

namespace platform {

// A suffix "~<process id>-<n>" that no other running process and no earlier
// call in this run uses.
std::string NextUniqueSuffix();

// The host directory holding a host path, and the name in it.
void SplitHostPath(const std::string& host, std::string& dir, std::string& name);

// Adds a host path to the list, or takes it off (no effect when absent).
void RememberUnfinished(const std::string& hostPath);
void ForgetUnfinished(const std::string& hostPath);

}  // namespace platform
