// ForEachName: the matching names of a directory read once into one block
// (each name and its end byte, and its place in the block), sorted, then
// looked at one by one.
#include "platform/dirnames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/runerror.h"

namespace platform {

using detail::Join;
using detail::MapError;
using detail::Op;

int ForEachName(const FileName& dir, std::string_view pattern, uint8_t attrMask,
                const std::function<bool(const DirName&)>& visit) {
    std::string host;
    int code = ResolvePath(dir, host);
    if (code != 0) return code;
    DIR* stream = Host().opendir(host.c_str());
    if (stream == nullptr) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return ErrPathNotFound;
        return MapError(error, Op::Other);
    }
    // Each name's kind from its directory record where the file system gives
    // it (a regular file or a folder needs no stat), in the byte before it.
    std::string block;
    std::vector<uint32_t> starts;
    errno = 0;
    while (struct dirent* entry = Host().readdir(stream)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && (attrMask & AttrHidden) == 0) continue;
        if (entry->d_type == DT_DIR && (attrMask & AttrDirectory) == 0) continue;
        std::string dos;
        const bool matches =
            Utf8ToCp437(name, dos) ? WildcardMatch(pattern, dos) : WildcardMatch(pattern, name);
        if (matches) {
            block += static_cast<char>(entry->d_type);
            starts.push_back(static_cast<uint32_t>(block.size()));
            block.append(name);
            block += '\0';
        }
        errno = 0;
    }
    const int readError = errno;
    Host().closedir(stream);
    if (readError != 0) return MapError(readError, Op::Other);
    std::sort(starts.begin(), starts.end(), [&](uint32_t a, uint32_t b) {
        return std::strcmp(block.c_str() + a, block.c_str() + b) < 0;
    });

    constexpr uint8_t special = AttrHidden | AttrSystem | AttrDirectory | AttrVolume;
    DirName found;
    std::string path;
    for (uint32_t start : starts) {
        found.name.assign(block.c_str() + start);
        path = Join(host, found.name);
        const unsigned char type = static_cast<unsigned char>(block[start - 1]);
        if (type == DT_REG) {
            found.attr = AttrArchive;
        } else if (type == DT_DIR) {
            found.attr = AttrDirectory;
        } else {
            struct stat info {};
            if (Host().stat(path.c_str(), &info) != 0) continue;  // dangling or looping
            found.attr = S_ISDIR(info.st_mode)   ? AttrDirectory
                         : S_ISREG(info.st_mode) ? AttrArchive
                                                 : AttrSystem;
        }
        if (found.name[0] == '.') found.attr |= AttrHidden;
        if ((found.attr & special & ~attrMask) != 0) continue;
        if (!Utf8ToCp437(found.name, found.dosName)) found.dosName.clear();
        if (!visit(found)) break;
    }
    return 0;
}

}  // namespace platform
