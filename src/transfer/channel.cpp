/*
 * Turns host-call codes into run-time errors and carries a new version from its creation to its
 * name. StartNewVersion notes the name in target, and FinishNewVersion moves the closed file
 * there. While target is set, AbandonChannels erases the new file instead.
 */
#include "transfer/channel.h"

#include "platform/runerror.h"
#include "transfer/blockchannels.h"
#include "transfer/textchannels.h"

namespace transfer {

void Check(int code, const platform::FileName& name) {
    if (code != 0) platform::RaiseRunError(code, name);
}

bool StartNewVersion(platform::DosFile& file, const platform::FileName& name,
                     platform::FileName& target) {
    target = {};
    platform::NameKind kind = platform::NameKind::Missing;
    Check(platform::GetNameKind(name, kind), name);
    if (kind == platform::NameKind::Other) return false;
    Check(platform::CreateNewVersion(file, name), name);
    target = name;
    return true;
}

void FinishNewVersion(platform::DosFile& file, platform::FileName& target,
                      const platform::FileName& name) {
    if (target.empty()) return;
    const platform::FileName into = target;
    // Emptied before the replace, so if that raises, a later AbandonChannels finds no target and
    // leaves the new file alone.
    target = {};
    Check(platform::ReplaceFile(file.name, into), name);
}

void AbandonChannels() {
    auto drop = [](platform::DosFile& file, platform::FileName& target) {
        if (file.IsOpen()) platform::CloseFile(file);
        if (!target.empty()) platform::EraseFile(file.name);
        target = {};
    };
    // The cut needs the open file, so it comes before drop closes it, as does RestoreAppendedText.
    // Codes are ignored here, so one failure does not keep the other channels from being closed.
    if (BlockOut.file.IsOpen() && BlockOut.appendFrom >= 0) {
        platform::SeekFile(BlockOut.file, BlockOut.appendFrom);
        platform::TruncateFile(BlockOut.file);
    }
    BlockOut.appendFrom = -1;
    RestoreAppendedText();
    platform::FileName none;
    drop(BlockIn.file, none);
    drop(BlockOut.file, BlockOut.target);
    drop(TextIn.file, none);
    drop(TextOut.file, TextOut.target);
    TextOut.sink = nullptr;
    TextIn.source = nullptr;
}

void RequireOpen(const platform::DosFile& file, const platform::FileName& name) {
    if (!file.IsOpen()) platform::RaiseRunError(platform::ErrFileNotOpen, name);
}

}  // namespace transfer
