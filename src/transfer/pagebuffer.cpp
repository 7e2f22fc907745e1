#include "transfer/pagebuffer.h"

#include "platform/runerror.h"

namespace transfer {

namespace {

template <typename Buffer>
void Take(Buffer& buffer, size_t bytes, const std::string& name) {
    try {
        buffer.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        platform::RaiseRunError(platform::ErrOutOfMemory, name);
    }
}

}  // namespace

void TakeBuffer(PageBuffer& buffer, size_t bytes, const std::string& name) {
    Take(buffer, bytes, name);
}

void TakeBuffer(std::vector<uint8_t>& buffer, size_t bytes, const std::string& name) {
    Take(buffer, bytes, name);
}

}  // namespace transfer
