// Memory that starts on a 4096-byte page: the host copies file data to and
// from it much faster than from an arbitrary address. The text channels, the
// byte copy and the record files' read-ahead and write-behind blocks all take
// their buffers from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/filename.h"

namespace transfer {

constexpr size_t PageBytes = 4096;

// A block of bytes that starts on a page. Only its size and its bytes are
// asked for, so it is a handle to one allocation rather than a std::vector:
// taking or freeing one touches no byte one at a time.
class PageBuffer {
   public:
    PageBuffer() = default;
    PageBuffer(PageBuffer&& other) noexcept { swap(other); }
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        PageBuffer(std::move(other)).swap(*this);
        return *this;
    }
    ~PageBuffer() { Release(bytes_); }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    void swap(PageBuffer& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
    }

    // Replaces the block with one of `bytes` bytes whose values are
    // undefined until written (every user reads only what it wrote or read
    // into it); throws std::bad_alloc when the memory is not there (the old
    // block is kept). Untouched pages of a large block cost nothing.
    void Take(size_t bytes);

   private:
    static void Release(uint8_t* p) {
        if (p) ::operator delete(p, std::align_val_t(PageBytes));
    }
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

// Makes buffer hold `bytes` bytes (zero bytes for the vector, undefined for a
// PageBuffer); when the memory is not there it raises run-time error 203 with
// the file name it was wanted for.
void TakeBuffer(PageBuffer& buffer, size_t bytes, const platform::FileName& name);
void TakeBuffer(std::vector<uint8_t>& buffer, size_t bytes, const platform::FileName& name);

// Gives the buffer's memory back.
template <typename Buffer>
void FreeBuffer(Buffer& buffer) {
    Buffer().swap(buffer);
}

}  // namespace transfer
