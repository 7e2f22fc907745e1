#include "transfer/blockchannels.h"

#include "transfer/channel.h"

namespace transfer {

BlockChannel BlockIn;
BlockChannel BlockOut;

void OpenBlockFile(const platform::FileName& name, char side, char mode, int recordSize) {
    BlockChannel* ch = SideOf(side, BlockIn, BlockOut);
    if (ch == nullptr) return;
    if (ch->file.IsOpen()) CloseBlockFile(side);
    ch->name = name;
    ch->recordSize = recordSize;
    ch->target.clear();
    ch->appendFrom = -1;
    platform::OpenMode how;
    if (mode == 'R') {
        how = side == 'R' ? platform::OpenMode::Read : platform::OpenMode::ReadWrite;
    } else if (mode == 'W') {
        how = platform::OpenMode::Create;
        if (side == 'W' && StartNewVersion(ch->file, ch->name, ch->target)) return;
    } else {
        return;
    }
    Check(platform::OpenFile(ch->file, ch->name, how), ch->name);
}

void OpenBlockSource(const platform::LocatedFile& found, const std::string& shown, int recordSize) {
    if (BlockIn.file.IsOpen()) CloseBlockFile('R');
    BlockIn.name = shown;
    BlockIn.recordSize = recordSize;
    BlockIn.target.clear();
    BlockIn.appendFrom = -1;
    Check(platform::OpenLocated(BlockIn.file, found, platform::OpenMode::Read), BlockIn.name);
}

void CloseBlockFile(char side) {
    BlockChannel* ch = SideOf(side, BlockIn, BlockOut);
    if (ch == nullptr) return;
    RequireOpen(ch->file, ch->name);
    ch->appendFrom = -1;
    // A new version goes to the disk through the descriptor that wrote it.
    Check(ch->target.empty() ? platform::CloseFile(ch->file) : platform::CloseNewVersion(ch->file),
          ch->name);
    FinishNewVersion(ch->file, ch->target, ch->name);
}

bool CloseBlockOutputUnplaced(platform::NewVersion& made) {
    RequireOpen(BlockOut.file, BlockOut.name);
    BlockOut.appendFrom = -1;
    // Closed plainly: ReplaceFiles forces it with the rest of its batch, once
    // the writing of every file of the batch has been started.
    Check(platform::CloseFile(BlockOut.file), BlockOut.name);
    if (BlockOut.target.empty()) return false;
    made = platform::NewVersion{BlockOut.file.name, BlockOut.target};
    BlockOut.target.clear();
    return true;
}

void TakeSourceMode() {
    if (BlockOut.target.empty() || !BlockIn.file.IsOpen()) return;
    uint32_t mode = 0;
    if (platform::GetFileMode(BlockIn.file.name, mode) == 0)
        Check(platform::SetNewFileMode(BlockOut.file, mode, true), BlockOut.name);
}

void SeekBlockEnd(char side) {
    BlockChannel* ch = SideOf(side, BlockIn, BlockOut);
    if (ch == nullptr) return;
    RequireOpen(ch->file, ch->name);
    int64_t size = 0;
    Check(platform::FileSize(ch->file, size), ch->name);
    Check(platform::SeekFile(ch->file, size), ch->name);
    ch->appendFrom = size;
}

}  // namespace transfer
