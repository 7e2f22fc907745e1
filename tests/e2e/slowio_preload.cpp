// A test-only library for LD_PRELOAD: holds the reads or the writes of chosen
// files while a gate file exists, so that an end-to-end test can keep the
// program in the middle of an operation (a sort's quicksort over its work
// file, a compaction's copy) for as long as it needs to read the screen,
// without depending on how fast the machine is.
//
//   SLOWIO_FILES  base-name patterns (fnmatch), ':' between them: "$.WRK*"
//   SLOWIO_OPS    "read", "write" or "rw" (the default)
//   SLOWIO_GATE   the gate file: while it exists, every matching call waits
//
// The first call that waits creates SLOWIO_GATE ".held", so the test knows
// the program has got that far. Calls on other files pass straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int MaxFds = 4096;
std::atomic<bool> g_watched[MaxFds];
std::atomic<bool> g_heldMarked{false};

template <typename Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool Matches(const char* path) {
    const char* patterns = std::getenv("SLOWIO_FILES");
    if (!patterns || !path) return false;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    std::string list = patterns;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string one = list.substr(start, end - start);
        if (!one.empty() && fnmatch(one.c_str(), base, 0) == 0) return true;
        start = end + 1;
    }
    return false;
}

void Watch(int fd, const char* path) {
    if (fd >= 0 && fd < MaxFds) g_watched[fd] = Matches(path);
}

bool OpHeld(bool write) {
    const char* ops = std::getenv("SLOWIO_OPS");
    if (!ops || std::strcmp(ops, "rw") == 0) return true;
    return std::strcmp(ops, write ? "write" : "read") == 0;
}

void Hold(int fd, bool write) {
    if (fd < 0 || fd >= MaxFds || !g_watched[fd] || !OpHeld(write)) return;
    const char* gate = std::getenv("SLOWIO_GATE");
    if (!gate) return;
    struct stat info;
    while (stat(gate, &info) == 0) {
        if (!g_heldMarked.exchange(true)) {
            static auto realOpen = Real<int (*)(const char*, int, ...)>("open");
            std::string held = std::string(gate) + ".held";
            int marker = realOpen(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (marker >= 0) close(marker);
        }
        timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

mode_t ModeArg(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static auto real = Real<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeArg(flags, args);
    va_end(args);
    int fd = real(path, flags, mode);
    Watch(fd, path);
    return fd;
}

int open64(const char* path, int flags, ...) {
    static auto real = Real<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeArg(flags, args);
    va_end(args);
    int fd = real(path, flags, mode);
    Watch(fd, path);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeArg(flags, args);
    va_end(args);
    int fd = real(dir, path, flags, mode);
    Watch(fd, path);
    return fd;
}

int close(int fd) {
    static auto real = Real<int (*)(int)>("close");
    if (fd >= 0 && fd < MaxFds) g_watched[fd] = false;
    return real(fd);
}

ssize_t read(int fd, void* data, size_t count) {
    static auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
    Hold(fd, false);
    return real(fd, data, count);
}

ssize_t write(int fd, const void* data, size_t count) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    Hold(fd, true);
    return real(fd, data, count);
}

ssize_t pread(int fd, void* data, size_t count, off_t offset) {
    static auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    Hold(fd, false);
    return real(fd, data, count, offset);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    Hold(fd, true);
    return real(fd, data, count, offset);
}

ssize_t pread64(int fd, void* data, size_t count, off_t offset) {
    static auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    Hold(fd, false);
    return real(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    Hold(fd, true);
    return real(fd, data, count, offset);
}

}  // extern "C"
