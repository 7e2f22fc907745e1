// What a name is for the host and which file it leads to: its kind, its
// identity (device and inode), and the one "same file" decision.
#include <sys/stat.h>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

int GetNameKind(const FileName& name, NameKind& kind) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists)
        kind = NameKind::Missing;
    else
        kind = S_ISREG(file.info.st_mode) ? NameKind::RegularFile : NameKind::Other;
    return 0;
}

int GetFileId(const FileName& name, FileId& id) {
    id = FileId{};
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    struct stat info = file.info;
    if (file.exists) {
        id.exists = true;
    } else {
        // Not created yet: its directory and the name it would get.
        std::string dir, last;
        SplitHostPath(file.host, dir, last);
        if (Host().stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ErrPathNotFound;
        for (char& c : last) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        id.name = last;
    }
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
    return 0;
}

bool SameFile(const FileName& a, const FileName& b) {
    FileId first, second;
    if (GetFileId(a, first) != 0 || GetFileId(b, second) != 0) return false;
    return first == second;
}

}  // namespace platform
