// Open files: DosFile handles opened by name, read and written whole, at an
// offset or at the position, sized and cut; host errors become DOS codes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace detail {

int OpenHost(DosFile& file, const std::string& host, OpenMode mode, const struct stat* expected) {
    file.fd = -1;
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode == OpenMode::Read)
        flags |= O_RDONLY;
    else if (mode == OpenMode::ReadWrite)
        flags |= O_RDWR;
    else if (expected != nullptr)
        flags |= O_RDWR;  // emptied below, once it is known to be the file found
    else
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    // O_NONBLOCK keeps a pipe from hanging the open; only files, character
    // devices and pipes to write are kept open. A pipe to write is opened for
    // writing only, as the shell's > does: the open waits for a reader, so
    // nothing goes into a pipe nobody holds.
    struct stat named {};
    if (mode != OpenMode::Read &&
        (expected != nullptr ? S_ISFIFO(expected->st_mode)
                             : Host().stat(host.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)))
        flags = O_WRONLY | O_CLOEXEC;
    int fd = Host().open(host.c_str(), flags, 0666);
    if (fd < 0) return MapError(errno, Op::Open);  // gone since: not found
    struct stat info {};
    if (Host().fstat(fd, &info) != 0) {
        int error = errno;
        Host().close(fd);
        return MapError(error, Op::Open);
    }
    if (expected != nullptr &&
        (info.st_dev != expected->st_dev || info.st_ino != expected->st_ino)) {
        Host().close(fd);
        return ErrFileChanged;
    }
    // A pipe is written to as it is (an export to a FIFO or /dev/stdout),
    // never read: opened here, it would end before a writer came.
    const bool pipeToWrite = S_ISFIFO(info.st_mode) && mode != OpenMode::Read;
    if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !pipeToWrite) {
        Host().close(fd);
        return ErrAccessDenied;
    }
    if (mode == OpenMode::Create && expected != nullptr && S_ISREG(info.st_mode) &&
        Host().ftruncate(fd, 0) != 0) {
        int error = errno;
        Host().close(fd);
        return MapError(error, Op::Write);
    }
    if (S_ISCHR(info.st_mode)) Host().fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_CLOEXEC));
    file.fd = fd;
    return 0;
}

}  // namespace detail

int OpenFile(DosFile& file, const FileName& name, OpenMode mode) {
    file.fd = -1;
    file.name = name;
    Resolved path;
    int code = Resolve(name, path, mode == OpenMode::Create);
    if (code != 0) return code;
    // A new file never lands beside a name that differs from it only in case.
    if (mode == OpenMode::Create && !path.exists && path.otherCase) return ErrFileExists;
    return OpenHost(file, path.host, mode, nullptr);
}

int CloseFile(DosFile& file) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    int fd = file.fd;
    file.fd = -1;
    // The descriptor is gone whatever close says; EINTR is no failure.
    if (Host().close(fd) != 0 && errno != EINTR) return MapError(errno, Op::Write);
    return 0;
}

int ReadFile(DosFile& file, void* data, size_t count, size_t& got) {
    got = 0;
    if (!file.IsOpen()) return ErrFileNotOpen;
    char* bytes = static_cast<char*>(data);
    while (got < count) {
        ssize_t n = Host().read(file.fd, bytes + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapError(errno, Op::Read);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int WriteFile(DosFile& file, const void* data, size_t count) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count) {
        ssize_t n = Host().write(file.fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapError(errno, Op::Write);
        }
        if (n == 0) return ErrWriteError;  // no progress: the disk is full
        done += static_cast<size_t>(n);
    }
    return 0;
}

void StartWriteBack(DosFile& file, int64_t offset, int64_t count) {
    if (file.IsOpen())
        Host().syncFileRange(file.fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                             SYNC_FILE_RANGE_WRITE);
}

int ReadAt(DosFile& file, int64_t offset, void* data, size_t count, size_t& got) {
    got = 0;
    if (!file.IsOpen()) return ErrFileNotOpen;
    if (offset < 0) return ErrReadError;
    char* bytes = static_cast<char*>(data);
    while (got < count) {
        ssize_t n = Host().pread(file.fd, bytes + got, count - got,
                                 static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapError(errno, Op::Read);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int WriteAt(DosFile& file, int64_t offset, const void* data, size_t count) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    if (offset < 0) return ErrWriteError;
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count) {
        ssize_t n = Host().pwrite(file.fd, bytes + done, count - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapError(errno, Op::Write);
        }
        if (n == 0) return ErrWriteError;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int SeekFile(DosFile& file, int64_t offset) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    if (offset < 0) return ErrReadError;
    if (Host().lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return MapError(errno, Op::Read);
    return 0;
}

int FilePosition(DosFile& file, int64_t& offset) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    off_t at = Host().lseek(file.fd, 0, SEEK_CUR);
    if (at < 0) return MapError(errno, Op::Read);
    offset = at;
    return 0;
}

int FileSize(DosFile& file, int64_t& size) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    struct stat info {};
    if (Host().fstat(file.fd, &info) != 0) return MapError(errno, Op::Read);
    size = info.st_size;
    return 0;
}

int TruncateFile(DosFile& file) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    off_t at = Host().lseek(file.fd, 0, SEEK_CUR);
    if (at < 0) return MapError(errno, Op::Write);
    if (Host().ftruncate(file.fd, at) != 0) {
        int error = errno;
        // A handle opened for reading only cannot be cut.
        return (error == EINVAL || error == EBADF) ? ErrAccessDenied : MapError(error, Op::Write);
    }
    return 0;
}

}  // namespace platform
