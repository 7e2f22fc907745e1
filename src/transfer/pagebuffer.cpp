/*
 * Both TakeBuffer overloads turn std::bad_alloc into a run-time error; the vector is refilled with
 * zeros, while PageBuffer gets a fresh aligned block.
 */
#include "transfer/pagebuffer.h"

#include "platform/runerror.h"

namespace transfer {

namespace {

template <typename Buffer>
void Take(Buffer& buffer, size_t bytes, const platform::FileName& name) {
    try {
        buffer.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        platform::RaiseRunError(platform::ErrOutOfMemory, name);
    }
}

}  // namespace

void PageBuffer::Take(size_t bytes) {
    auto* fresh = static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(PageBytes)));
    // The old block goes only once the new one exists, so a throwing allocation leaves bytes_ and
    // size_ matching.
    Release(bytes_);
    bytes_ = fresh;
    size_ = bytes;
}

void TakeBuffer(PageBuffer& buffer, size_t bytes, const platform::FileName& name) {
    try {
        buffer.Take(bytes);
    } catch (const std::bad_alloc&) {
        platform::RaiseRunError(platform::ErrOutOfMemory, name);
    }
}

void TakeBuffer(std::vector<uint8_t>& buffer, size_t bytes, const platform::FileName& name) {
    Take(buffer, bytes, name);
}

}  // namespace transfer
