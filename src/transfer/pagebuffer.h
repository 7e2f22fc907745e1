// Memory that starts on a 4096-byte page: the host copies file data to and
// from it much faster than from an arbitrary address. The text channels, the
// byte copy and the record files' read-ahead and write-behind blocks all take
// their buffers from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace transfer {

constexpr size_t PageBytes = 4096;

template <typename T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(PageBytes)));
    }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(PageBytes)); }
    template <typename U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};
using PageBuffer = std::vector<uint8_t, PageAllocator<uint8_t>>;

// Makes buffer hold `bytes` zero bytes; when the memory is not there it
// raises run-time error 203 with the file name it was wanted for.
void TakeBuffer(PageBuffer& buffer, size_t bytes, const std::string& name);
void TakeBuffer(std::vector<uint8_t>& buffer, size_t bytes, const std::string& name);

// Gives the buffer's memory back.
template <typename Buffer>
void FreeBuffer(Buffer& buffer) {
    Buffer().swap(buffer);
}

}  // namespace transfer
