// Files and directories erased and renamed by name: an erase of regular
// files only, a rename that never replaces another file, the removal of an
// empty directory.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"
#include "platform/signals.h"

namespace platform {

using namespace detail;

namespace {

// Resolves both names of a rename; the source must exist.
int ResolveRename(const FileName& source, const FileName& target, Resolved& from, Resolved& to) {
    int code = Resolve(source, from);
    if (code != 0) return code;
    if (!from.exists) return MissingCode(from);
    return Resolve(target, to);
}

}  // namespace

int EraseFile(const FileName& name) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists) return MissingCode(file);
    if (!S_ISREG(file.info.st_mode)) return ErrAccessDenied;
    // A read-only file is not erased, as DOS refuses it.
    if (Host().access(file.host.c_str(), W_OK) != 0) return ErrAccessDenied;
    EndingSignalsHeld held;  // off the unfinished list and gone in one step
    ForgetUnfinished(file.host);
    if (Host().unlink(file.host.c_str()) != 0) return MapError(errno, Op::Open);
    return 0;
}

int RenameFile(const FileName& oldName, const FileName& newName) {
    Resolved from, to;
    int code = ResolveRename(oldName, newName, from, to);
    if (code != 0) return code;
    std::string target = to.host;
    if (to.exists) {
        if (to.info.st_dev != from.info.st_dev || to.info.st_ino != from.info.st_ino)
            return ErrAccessDenied;
        // The same file under another case: take the name as given.
        std::string given;
        if (newName.IsHost()) {
            given = LastComponent(newName.Text());
        } else {
            DosPathParts parts = SplitDosPath(newName.Text());
            if (!parts.components.empty()) given = HostSpellingOf(parts.components.back());
        }
        if (given.empty()) return ErrAccessDenied;
        size_t slash = to.host.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : to.host.substr(0, slash + 1);
        target = dir + given;
        if (target == from.host) return 0;
    }
    if (Host().renameNoReplace(from.host.c_str(), target.c_str()) == 0) return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EEXIST) {
        // The file system cannot refuse a replacement by itself (or reports a
        // case-only rename as a clash): check by hand.
        struct stat existing {};
        if (Host().lstat(target.c_str(), &existing) == 0 &&
            (existing.st_dev != from.info.st_dev || existing.st_ino != from.info.st_ino))
            return ErrAccessDenied;
        if (Host().rename(from.host.c_str(), target.c_str()) == 0) return 0;
        error = errno;
    }
    return error == ENOENT ? ErrPathNotFound : MapError(error, Op::Other);
}

int RemoveDirectory(const FileName& name) {
    Resolved dir;
    int code = Resolve(name, dir);
    if (code != 0) return code;
    if (!dir.exists) return ErrPathNotFound;
    if (Host().rmdir(dir.host.c_str()) != 0) return MapError(errno, Op::Other);
    return 0;
}

}  // namespace platform
