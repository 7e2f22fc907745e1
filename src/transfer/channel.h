// What every file channel of the transfer shares: the run-time errors of its
// host calls. A failing file operation raises the run-time error with its DOS
// code and the channel's whole file name; a channel that is not open gives
// 103.
#pragma once

#include <string>

#include "platform/dosfs.h"

namespace transfer {

// Raises run-time error `code` for `name` unless the code is 0.
void Check(int code, const platform::FileName& name);
void RequireOpen(const platform::DosFile& file, const platform::FileName& name);

// Starts writing name anew: when it is missing or a regular file, file is
// opened on its new version (platform::CreateNewVersion), target becomes name
// and the result is true; for anything else (a device) nothing is opened,
// target is empty and the result is false. A failure raises the error.
bool StartNewVersion(platform::DosFile& file, const platform::FileName& name,
                     platform::FileName& target);
// Puts a closed new version in target's place (nothing when target is
// empty) and empties target; a failure raises the error.
void FinishNewVersion(platform::DosFile& file, platform::FileName& target,
                      const platform::FileName& name);

// Takes back what a failed transfer was writing, without raising: every
// channel is closed, a new version removed (its name keeps what it held),
// an append cut back to the length and the bytes the output had.
void AbandonChannels();

// The channel of a side letter: 'R' the read side, 'W' the write side, any
// other letter none.
template <typename Channel>
Channel* SideOf(char side, Channel& readSide, Channel& writeSide) {
    if (side == 'R') return &readSide;
    if (side == 'W') return &writeSide;
    return nullptr;
}

}  // namespace transfer
