#include "textconv/transfer/channel.h"

#include "platform/runerror.h"

namespace transfer {

void Check(int code, const std::string& name) {
    if (code != 0) platform::RaiseRunError(code, name);
}

void RequireOpen(const platform::DosFile& file, const std::string& name) {
    if (!file.IsOpen()) platform::RaiseRunError(platform::ErrFileNotOpen, name);
}

}  // namespace transfer
