// The raw block channels BlockIn and BlockOut. Every transfer in the program
// uses a record size of 1, so all counts are bytes.
//
// A byte copy runs:
//   OpenBlockFile(src, 'R', 'R', 1); OpenBlockFile(dst, 'W', 'W', 1); CopyBlocks();
//   CloseBlockFile('R'); CloseBlockFile('W');
// A failing or short write raises 101 (see channel.h for the other errors).
#pragma once

#include <string>

#include "platform/dosfs.h"

namespace transfer {

struct BlockChannel {
    platform::DosFile file;
    std::string name;
    int recordSize = 1;
};
extern BlockChannel BlockIn;
extern BlockChannel BlockOut;

// side: 'R' (BlockIn) or 'W' (BlockOut); any other side does nothing.
// mode: 'R' existing from its start (read only on the read side, read and
// write on the write side), 'W' create or empty; any other mode leaves the
// channel named but not open. A channel that is still open is closed first.
void OpenBlockFile(const std::string& name, char side, char mode, int recordSize);
void CloseBlockFile(char side);
void SeekBlockEnd(char side);  // moves BlockOut (or BlockIn) to its end

}  // namespace transfer
