// What every file channel of the transfer shares: the run-time errors of its
// host calls. A failing file operation raises the run-time error with its DOS
// code and the channel's whole file name; a channel that is not open gives
// 103.
#pragma once

#include <string>

#include "platform/dosfs.h"

namespace transfer {

// Raises run-time error `code` for `name` unless the code is 0.
void Check(int code, const std::string& name);
void RequireOpen(const platform::DosFile& file, const std::string& name);

// The channel of a side letter: 'R' the read side, 'W' the write side, any
// other letter none.
template <typename Channel>
Channel* SideOf(char side, Channel& readSide, Channel& writeSide) {
    if (side == 'R') return &readSide;
    if (side == 'W') return &writeSide;
    return nullptr;
}

}  // namespace transfer
