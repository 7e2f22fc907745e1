// What a failed host call means to a DOS caller: errno to a DOS error code,
// by the kind of operation that failed.
#include <errno.h>

#include "platform/dosfs_internal.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace detail {

int MapError(int error, Op op) {
    switch (error) {
        case ENOENT:
            return op == Op::Open ? ErrFileNotFound : ErrPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ErrPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
        case EBUSY:
            return ErrAccessDenied;
        case EMFILE:
        case ENFILE:
            return ErrTooManyFiles;
        case EBADF:
            return ErrInvalidHandle;
        case ENOMEM:
            return ErrOutOfMemory;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return ErrWriteError;
        case EIO:
            // The device failed: a read error for a read, else a write error.
            return op == Op::Read ? ErrReadError : ErrWriteError;
        default:
            break;
    }
    if (op == Op::Read) return ErrReadError;
    if (op == Op::Write) return ErrWriteError;
    return ErrAccessDenied;
}

}  // namespace detail

}  // namespace platform
