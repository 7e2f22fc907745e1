#include "textconv/transfer/channel.h"

#include "platform/runerror.h"

namespace transfer {

std::string CutName(const std::string& name) {
    return name.size() > MaxNameLength ? name.substr(0, MaxNameLength) : name;
}

void Check(int code, const std::string& name) {
    if (code != 0) platform::RaiseRunError(code, name);
}

void RequireOpen(const platform::DosFile& file, const std::string& name) {
    if (!file.IsOpen()) platform::RaiseRunError(platform::ErrFileNotOpen, name);
}

}  // namespace transfer
