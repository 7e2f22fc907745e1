// Inside the platform layer, what the DOS file view (dosfs.h, its files) and the
// replacement of files (replace.cpp) share: host path pieces, unique
// suffixes, and the list of new files this run has made and not yet put in
// place or erased, so that every way the program ends can take them away
// (RemoveUnfinishedFiles in dosfs.h, the signal handlers).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A suffix "~<process id>-<n>" that no other running process and no earlier
// call in this run uses.
std::string NextUniqueSuffix();

// The host directory holding a host path, and the name in it.
void SplitHostPath(const std::string& host, std::string& dir, std::string& name);

// The one list of new files this run has made and not yet put in place or
// erased (unfinished.cpp): the signal handlers and RemoveUnfinishedFiles
// remove what is on it.
//
// Adds the new file at hostPath; false when the list is full or its
// directory cannot be held, and the caller then removes the file and fails.
bool RememberUnfinished(const std::string& hostPath);
// Takes the file at hostPath (or, when it is gone, the one noted under that
// name) off the list; nothing when it is not on it.
void ForgetUnfinished(const std::string& hostPath);
// Whether the file at hostPath is on the list, whether SetNewFileMode gave
// it its bits, and whether CloseNewVersion forced it to the disk through the
// descriptor that wrote it.
bool IsUnfinished(const std::string& hostPath, bool* modeSet = nullptr, bool* synced = nullptr);
// Whether the list holds a file under this very name (not a second name of
// the file there).
bool UnfinishedUnderName(const std::string& hostPath);
// The file of this device and inode has its mode from SetNewFileMode.
void NoteModeSet(uint64_t device, uint64_t inode);
// The file of this device and inode is on the disk, forced by its writer.
void NoteSynced(uint64_t device, uint64_t inode);

}  // namespace platform
