// The current directory (the process's), changing it, host paths anchored
// to it, and the free space of drive C:.
#include <errno.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace detail {

bool HostCurrentDir(std::string& buffer) {
    buffer.assign(4096, '\0');
    while (Host().getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return true;
}

}  // namespace detail

int GetCurrentDir(std::string& dosPath) {
    std::string buffer;
    if (!HostCurrentDir(buffer)) return errno == ENOMEM ? ErrOutOfMemory : ErrPathNotFound;
    // A name without a code-page-437 form is its bytes, which lead back to
    // it; a path that DOS text cannot carry at all (a backslash, a colon or
    // a wildcard in a name) is offered from where it is: ".".
    for (size_t pos = 1; pos < buffer.size();) {
        size_t slash = buffer.find('/', pos);
        if (slash == std::string::npos) slash = buffer.size();
        if (!CanBeDosText(std::string_view(buffer).substr(pos, slash - pos))) {
            dosPath = ".";
            return 0;
        }
        pos = slash + 1;
    }
    dosPath = DosPathOfHost(buffer);
    return 0;
}

std::string AnchoredHostPath(const std::string& hostPath) {
    if (hostPath.empty() || hostPath[0] == '/') return hostPath;
    std::string here;
    return HostCurrentDir(here) ? Join(here, hostPath) : hostPath;
}

int ChangeDir(const FileName& directory) {
    if (directory.empty()) return ErrPathNotFound;
    if (!directory.IsHost()) {
        DosPathParts parts = SplitDosPath(directory.Text());
        if (parts.drive != 0 && parts.drive != 'C') return ErrPathNotFound;
        if (parts.drive == 0 && !parts.absolute && parts.components.empty()) return ErrPathNotFound;
        if (parts.drive != 0 && !parts.absolute && parts.components.empty()) return 0;
    }
    Resolved dir;
    int code = Resolve(directory, dir);
    if (code != 0) return code;
    if (Host().chdir(dir.host.c_str()) != 0) {
        int error = errno;
        return error == ENOENT ? ErrPathNotFound : MapError(error, Op::Other);
    }
    return 0;
}

int64_t DiskFree(int drive) {
    if (drive != 0 && drive != 3) return -1;
    // Drive C: is the whole host tree; its free space is that of the file
    // system holding the current directory, where the program's files live.
    struct statvfs info {};
    if (Host().statvfs(".", &info) != 0 && Host().statvfs("/", &info) != 0) return -1;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

}  // namespace platform
