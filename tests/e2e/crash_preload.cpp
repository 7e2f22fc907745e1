// A test-only library for LD_PRELOAD: the first write to standard output
// from a thread other than the main one dereferences a null pointer, so the
// program crashes inside its paint thread, as a fault in the painting code
// would. Later writes (the fault handler's) pass.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<bool> g_crashed{false};
}

extern "C" ssize_t write(int fd, const void* data, size_t count) {
    static auto real =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    if (fd == 1 && syscall(SYS_gettid) != getpid() && !g_crashed.exchange(true)) {
        *static_cast<volatile int*>(nullptr) = 0;
    }
    return real(fd, data, count);
}
