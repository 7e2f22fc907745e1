// Directory searches: the entries of a directory matching a wildcard
// pattern and an attribute mask, each with its DOS attribute, packed time,
// host time and size; the plain list of a directory's names; one file's
// entry.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace {

bool HasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

// The DOS attribute of a host entry.
uint8_t AttributeOf(const std::string& hostPath, std::string_view name, const struct stat& info) {
    uint8_t attr;
    if (S_ISDIR(info.st_mode))
        attr = AttrDirectory;
    else if (S_ISREG(info.st_mode))
        attr = AttrArchive;
    else
        attr = AttrSystem;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= AttrHidden;
    if (Host().access(hostPath.c_str(), W_OK) != 0) attr |= AttrReadOnly;
    return attr;
}

// Hidden, system and directory entries only when the mask asks for them.
bool MaskAllows(uint8_t attr, uint8_t mask) {
    constexpr uint8_t special = AttrHidden | AttrSystem | AttrDirectory | AttrVolume;
    return (attr & special & ~mask) == 0;
}

// Whether an entry can pass the mask, judged from its directory record alone
// (no host call): kinds the mask shuts out need no stat.
bool MightShow(const struct dirent& entry, uint8_t mask) {
    std::string_view name(entry.d_name);
    if (name == "." || name == "..") return (mask & AttrDirectory) != 0;
    if (name[0] == '.' && (mask & AttrHidden) == 0) return false;
    switch (entry.d_type) {
        case DT_DIR:
            return (mask & AttrDirectory) != 0;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            return (mask & AttrSystem) != 0;
        default:
            return true;  // a file, a link (followed later) or unknown
    }
}

bool IsHostRoot(const struct stat& info) {
    struct stat root {};
    if (Host().stat("/", &root) != 0) return false;
    return root.st_dev == info.st_dev && root.st_ino == info.st_ino;
}

}  // namespace

namespace detail {

DosSearchEntry EntryOf(const std::string& hostPath, std::string_view name,
                       const struct stat& info) {
    DosSearchEntry entry;
    entry.name.assign(name);
    if (!Utf8ToCp437(name, entry.dosName)) entry.dosName.clear();
    entry.attr = AttributeOf(hostPath, name, info);
    entry.time = PackHostTime(info.st_mtime);
    entry.modified = {static_cast<int64_t>(info.st_mtim.tv_sec),
                      static_cast<int32_t>(info.st_mtim.tv_nsec)};
    entry.size = S_ISDIR(info.st_mode) ? 0 : std::max<int64_t>(info.st_size, 0);
    return entry;
}

}  // namespace detail

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // "X.*" also matches a name without a point ("*.*" matches every name).
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos &&
        WildcardMatch(pattern.substr(0, pattern.size() - 2), name))
        return true;
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int ReadDirectory(const FileName& directory, DirectoryListing& listing) {
    listing = DirectoryListing{};
    Resolved dir;
    int code = Resolve(directory, dir);
    if (code != 0) return code;
    if (!dir.exists) return dir.error == EACCES ? ErrAccessDenied : ErrPathNotFound;
    if (!S_ISDIR(dir.info.st_mode)) return ErrPathNotFound;
    DIR* stream = Host().opendir(dir.host.c_str());
    if (stream == nullptr) return MapError(errno, Op::Other);
    const int readError = ReadNames(stream, listing);
    Host().closedir(stream);
    if (readError != 0) {
        listing = DirectoryListing{};
        return MapError(readError, Op::Other);
    }
    return 0;
}

int ListDirectory(const FileName& directory, std::vector<std::string>& names) {
    names.clear();
    DirectoryListing listing;
    const int code = ReadDirectory(directory, listing);
    if (code != 0) return code;
    names.reserve(listing.count);
    for (size_t at = 0; at < listing.names.size();) {
        names.emplace_back(listing.names.data() + at);
        at += names.back().size() + 1;
    }
    std::sort(names.begin(), names.end());
    return 0;
}

namespace detail {

int SearchEntries(const FileName& searchPath, uint8_t attrMask, std::vector<FoundEntry>& found) {
    found.clear();
    if (searchPath.IsHost()) {
        // A host path is one entry, named exactly: no pattern.
        Resolved file;
        const int code = Resolve(searchPath, file);
        if (code != 0) return code;
        if (!file.exists) return ErrNoMoreFiles;
        DosSearchEntry entry = EntryOf(file.host, LastComponent(file.host), file.info);
        if (!MaskAllows(entry.attr, attrMask)) return ErrNoMoreFiles;
        found.push_back({file.host, file.info, std::move(entry)});
        return 0;
    }
    std::string_view dirPart, pattern;
    SplitSearchPath(searchPath.Text(), dirPart, pattern);

    Resolved dir;
    int code = Resolve(dirPart, dir);
    if (code != 0) return code;
    if (!dir.exists) return dir.error == EACCES ? ErrAccessDenied : ErrPathNotFound;
    if (!S_ISDIR(dir.info.st_mode)) return ErrPathNotFound;
    if (pattern.empty()) return ErrNoMoreFiles;

    if (!HasWildcards(pattern)) {
        // A plain name finds the one file that opening the name would open.
        Resolved file;
        std::string full(dirPart);
        full += pattern;
        if (Resolve(full, file) != 0 || !file.exists) return ErrNoMoreFiles;
        DosSearchEntry entry = EntryOf(file.host, LastComponent(file.host), file.info);
        if (pattern == "." || pattern == "..") entry.name.assign(pattern);
        if (!MaskAllows(entry.attr, attrMask)) return ErrNoMoreFiles;
        found.push_back({file.host, file.info, std::move(entry)});
        return 0;
    }

    DIR* stream = Host().opendir(dir.host.c_str());
    if (stream == nullptr) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return ErrPathNotFound;
        return MapError(error, Op::Other);
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* entry = Host().readdir(stream)) {
        std::string_view name(entry->d_name);
        // The pattern is typed in code page 437: it is matched against the
        // name's code-page-437 form, or its bytes where it has none.
        std::string dos;
        const bool matches =
            Utf8ToCp437(name, dos) ? WildcardMatch(pattern, dos) : WildcardMatch(pattern, name);
        if (matches && MightShow(*entry, attrMask)) names.emplace_back(name);
        errno = 0;
    }
    int readError = errno;
    Host().closedir(stream);
    if (readError != 0) return MapError(readError, Op::Other);

    bool root = IsHostRoot(dir.info);
    found.reserve(names.size());
    for (const std::string& name : names) {
        bool dots = name == "." || name == "..";
        if (dots && (root || (attrMask & AttrDirectory) == 0)) continue;
        std::string path = Join(dir.host, name);
        struct stat info {};
        // A dangling or looping link is no entry at all.
        if (Host().stat(path.c_str(), &info) != 0) continue;
        DosSearchEntry entry = EntryOf(path, name, info);
        if (!MaskAllows(entry.attr, attrMask)) continue;
        found.push_back({std::move(path), info, std::move(entry)});
    }
    std::sort(found.begin(), found.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.entry.name < b.entry.name; });
    return found.empty() ? ErrNoMoreFiles : 0;
}

}  // namespace detail

int FindFiles(const FileName& searchPath, uint8_t attrMask, std::vector<DosSearchEntry>& found) {
    std::vector<FoundEntry> entries;
    const int code = SearchEntries(searchPath, attrMask, entries);
    found.clear();
    found.reserve(entries.size());
    for (FoundEntry& one : entries) found.push_back(std::move(one.entry));
    return code;
}

int GetFileInfo(const FileName& name, DosSearchEntry& info) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists) return MissingCode(file);
    info = EntryOf(file.host, LastComponent(file.host), file.info);
    return 0;
}

}  // namespace platform
