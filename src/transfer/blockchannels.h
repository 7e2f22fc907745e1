// The raw block channels BlockIn and BlockOut. Every transfer in the program
// uses a record size of 1, so all counts are bytes.
//
// A byte copy runs:
//   OpenBlockFile(src, 'R', 'R', 1); OpenBlockFile(dst, 'W', 'W', 1); CopyBlocks();
//   CloseBlockFile('R'); CloseBlockFile('W');
// A failing or short write raises 101 (see channel.h for the other errors).
//
// BlockOut opened 'W' on a name that is missing or a regular file writes a
// new version of it (platform::CreateNewVersion), which CloseBlockFile puts
// in the name's place whole; until then the name keeps what it held.
// Opened 'R' and moved to its end (SeekBlockEnd) it appends, and
// AbandonChannels (channel.h) cuts it back to the length it had.
#pragma once

#include <string>

#include "platform/dosfs.h"

namespace transfer {

struct BlockChannel {
    platform::DosFile file;
    platform::FileName name;
    int recordSize = 1;
    platform::FileName target;  // the name file replaces when closed; "" when written directly
    int64_t appendFrom = -1;    // the length before an append; -1 when none
};
extern BlockChannel BlockIn;
extern BlockChannel BlockOut;

// side: 'R' (BlockIn) or 'W' (BlockOut); any other side does nothing.
// mode: 'R' existing from its start (read only on the read side, read and
// write on the write side), 'W' create or empty; any other mode leaves the
// channel named but not open. A channel that is still open is closed first.
void OpenBlockFile(const platform::FileName& name, char side, char mode, int recordSize);
// BlockIn opened for reading on a file found before (platform::OpenLocated:
// a file put under its name since is the run-time error); shown is the name
// its messages give.
void OpenBlockSource(const platform::LocatedFile& found, const std::string& shown, int recordSize);
void CloseBlockFile(char side);
// Closes BlockOut as CloseBlockFile('W') does but leaves a new version where
// it is, for the caller to put in place with others (platform::ReplaceFiles)
// or erase: true and made set to it (source the new file, target the name it
// is for); false when BlockOut was written directly. From then on the new
// file is the caller's, not AbandonChannels'.
bool CloseBlockOutputUnplaced(platform::NewVersion& made);
void SeekBlockEnd(char side);  // moves BlockOut (or BlockIn) to its end
// A new version written on BlockOut takes BlockIn's permission bits less the
// umask (as cp gives a copy); a file it replaces gives its own instead.
void TakeSourceMode();

}  // namespace transfer
