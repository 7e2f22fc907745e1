// The host file system seen as DOS sees it (see dosfs.h): DOS paths mapped to
// host paths case-insensitively, directory searches with attribute masks and
// packed times, and plain file handles whose host errors become DOS codes.
//
// Every path goes SplitDosPath -> ResolvePath (one stat when the typed path
// already exists, a directory scan only for a component that does not) ->
// the host call through the table of hostops.h -> MapError on failure.
#include "platform/dosfs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"
#include "platform/signals.h"

namespace platform {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string Join(const std::string& base, std::string_view name) {
    if (base.empty()) return std::string(name);
    std::string path = base;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

// What a host failure means to the caller, by the kind of operation.
enum class Op { Open, Read, Write, Other };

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
        default:
            break;
    }
    if (op == Op::Read) return ErrReadError;
    if (op == Op::Write) return ErrWriteError;
    return ErrAccessDenied;
}

// The name a directory entry of this path has: its last host component.
std::string LastComponent(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return hostPath;
    return hostPath.substr(slash + 1);
}

// The names of one directory, kept from a scan while a ScanReuse lives:
// valid for the directory of that device and inode as long as the host
// table is the same and the program has changed no directory since.
struct KeptScan {
    int scopes = 0;  // ScanReuse objects alive
    bool valid = false;
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned long changes = 0;
    HostOps ops{};
    std::vector<std::string> names;
};

KeptScan gKept;

bool SameOps(const HostOps& a, const HostOps& b) {
    return std::memcmp(&a, &b, sizeof(HostOps)) == 0;
}

// The kept names of dir when they still hold, else a new scan kept for the
// next look-up; nullptr when dir cannot be read (nothing kept). False, with
// nothing scanned, when the directory gives no identity to keep them by.
bool KeptNames(const std::string& dir, const std::vector<std::string>*& found) {
    found = nullptr;
    const char* where = dir.empty() ? "." : dir.c_str();
    struct stat info {};
    if (Host().stat(where, &info) != 0) return false;
    if (gKept.valid && gKept.dir == dir && gKept.device == info.st_dev &&
        gKept.inode == info.st_ino && gKept.changes == HostChangeCount() &&
        SameOps(gKept.ops, Host())) {
        found = &gKept.names;
        return true;
    }
    gKept.valid = false;
    gKept.names.clear();
    const unsigned long changes = HostChangeCount();
    const HostOps ops = Host();
    DIR* stream = Host().opendir(where);
    if (stream == nullptr) return true;
    errno = 0;
    while (struct dirent* entry = Host().readdir(stream)) {
        gKept.names.emplace_back(entry->d_name);
        errno = 0;
    }
    const bool complete = errno == 0;
    Host().closedir(stream);
    // A scan cut short by a read error is used once, as a scan without a
    // ScanReuse would be, and not kept.
    gKept.valid = complete && changes == HostChangeCount() && SameOps(ops, Host());
    gKept.dir = dir;
    gKept.device = info.st_dev;
    gKept.inode = info.st_ino;
    gKept.changes = changes;
    gKept.ops = ops;
    found = &gKept.names;
    return true;
}

// Counts the entries of directory dir (a host path, "" for the current one)
// whose names equal name ignoring case, stopping at two; match is the first
// of them in byte order.
int CountIgnoringCase(const std::string& dir, std::string_view name, std::string& match) {
    int count = 0;
    auto consider = [&](std::string_view candidate) {
        if (!SameIgnoringCase(candidate, name)) return;
        if (count == 0 || candidate < std::string_view(match)) match.assign(candidate);
        ++count;
    };
    const std::vector<std::string>* names = nullptr;
    if (gKept.scopes > 0 && KeptNames(dir, names)) {
        if (names == nullptr) return 0;
        for (const std::string& candidate : *names) consider(candidate);
        return std::min(count, 2);
    }
    DIR* stream = Host().opendir(dir.empty() ? "." : dir.c_str());
    if (stream == nullptr) return 0;
    while (struct dirent* entry = Host().readdir(stream)) consider(entry->d_name);
    Host().closedir(stream);
    return std::min(count, 2);
}

// ---- Host names carried in DOS paths ----
//
// A host-name component starts with HostNameMark; in the rest every byte
// stands for itself except the mark, which is followed by two hex digits
// giving a byte that a DOS path cannot carry plainly (a separator, a colon,
// a wildcard, the mark).

constexpr char HostNameMark = '\x01';

bool NeedsEscape(char c) {
    return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == HostNameMark;
}

bool IsHostNameComponent(std::string_view component) {
    return !component.empty() && component[0] == HostNameMark;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The host name a host-name component carries; an escape cut short (a path
// cut to its capacity) is dropped.
std::string HostNameOf(std::string_view component) {
    std::string name;
    for (size_t i = 1; i < component.size(); ++i) {
        if (component[i] != HostNameMark) {
            name += component[i];
            continue;
        }
        int high = i + 1 < component.size() ? HexValue(component[i + 1]) : -1;
        int low = i + 2 < component.size() ? HexValue(component[i + 2]) : -1;
        if (high >= 0 && low >= 0) name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return name;
}

std::string HostNameComponent(std::string_view hostName) {
    static const char digits[] = "0123456789ABCDEF";
    std::string component(1, HostNameMark);
    for (char c : hostName) {
        if (!NeedsEscape(c)) {
            component += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        component += HostNameMark;
        component += digits[byte >> 4];
        component += digits[byte & 0x0F];
    }
    return component;
}

// ---- Code page 437 inside, UTF-8 outside ----
//
// A typed component is code page 437; the host spells it in UTF-8. A host
// name reads as its code-page-437 form where every character has one; a name
// without one (or holding a byte a DOS path cannot carry) is carried as a
// host-name component, its bytes as they are.

std::string HostSpellingOf(std::string_view component) {
    return IsHostNameComponent(component) ? HostNameOf(component) : Cp437ToUtf8(component);
}

// The component of a DOS path that leads back to the host name exactly.
std::string DosComponentOf(std::string_view hostName) {
    std::string dos;
    if (Utf8ToCp437(hostName, dos) && std::none_of(dos.begin(), dos.end(), NeedsEscape)) return dos;
    return HostNameComponent(hostName);
}

// A component of a DOS path as the host spells it, and whether it must be
// found exactly.
struct Component {
    std::string name;
    bool exact = false;
};

std::vector<Component> HostComponents(const DosPathParts& parts) {
    std::vector<Component> out;
    out.reserve(parts.components.size());
    for (const std::string& c : parts.components) {
        if (IsHostNameComponent(c))
            out.push_back({HostNameOf(c), true});
        else
            out.push_back({Cp437ToUtf8(c), false});
    }
    return out;
}

// Path resolution with what was learnt on the way: whether the last component
// exists (and its stat), so callers need not ask the host again.
struct Resolved {
    std::string host;
    bool exists = false;
    int error = 0;  // errno of the failed look-up when it does not exist
    struct stat info {};
    // A missing host name whose directory holds the same name in another
    // case: creating it would put a second name beside that one.
    bool otherCase = false;
};

// Each component is the exact name when that exists; else, for a typed
// component, the one name that equals it ignoring case (several such names
// are ErrAmbiguousName: no guess is made); a host-name component is only
// ever its exact name.
int Resolve(std::string_view dosPath, Resolved& out) {
    DosPathParts parts = SplitDosPath(dosPath);
    out = Resolved{};
    if (parts.drive != 0 && parts.drive != 'C') return ErrPathNotFound;

    std::string base = parts.absolute ? "/" : "";
    if (parts.components.empty()) {
        out.host = base.empty() ? "." : base;
        out.exists = Host().stat(out.host.c_str(), &out.info) == 0;
        if (!out.exists) out.error = errno;
        return 0;
    }
    const std::vector<Component> names = HostComponents(parts);

    // The path as given: one stat when it exists already.
    std::string typed = base;
    for (const Component& c : names) typed = Join(typed, c.name);
    if (Host().stat(typed.c_str(), &out.info) == 0) {
        out.host = typed;
        out.exists = true;
        return 0;
    }
    if (errno != ENOENT) {
        // Not a question of case: the operation itself reports the fault.
        out.host = typed;
        out.error = errno;
        return errno == ENOTDIR ? ErrPathNotFound : 0;
    }

    // Walk the components, scanning a directory only where a name is missing.
    // Mostly only the last one is (a new file): then its directory, as given,
    // is where the walk starts.
    std::string path = base;
    size_t last = names.size() - 1;
    size_t first = 0;
    if (last > 0) {
        std::string parent = base;
        for (size_t i = 0; i < last; ++i) parent = Join(parent, names[i].name);
        struct stat info {};
        if (Host().stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            path = parent;
            first = last;
        }
    }
    for (size_t i = first; i <= last; ++i) {
        const Component& component = names[i];
        const std::string& name = component.name;
        std::string candidate = Join(path, name);
        struct stat info {};
        bool present = Host().stat(candidate.c_str(), &info) == 0;
        int error = present ? 0 : errno;
        bool otherCase = false;
        if (!present && error == ENOENT && name != "." && name != "..") {
            std::string match;
            int matches = CountIgnoringCase(path, name, match);
            if (matches > 1 && !component.exact) return ErrAmbiguousName;
            if (matches > 0 && component.exact) {
                otherCase = true;
            } else if (matches == 1) {
                candidate = Join(path, match);
                present = Host().stat(candidate.c_str(), &info) == 0;
                error = present ? 0 : errno;
            }
        }
        if (i == last) {
            out.host = candidate;
            out.exists = present;
            out.error = error;
            out.otherCase = otherCase;
            if (present) out.info = info;
            return 0;
        }
        if (!present) {
            if (error == ENOENT || error == ENOTDIR || error == ELOOP) return ErrPathNotFound;
            // A directory we may not search: go on with the name as given and
            // let the operation report the refusal.
        } else if (!S_ISDIR(info.st_mode)) {
            return ErrPathNotFound;
        }
        path = candidate;
    }
    return 0;
}

// The code for a path that resolved but names nothing.
int MissingCode(const Resolved& r) {
    return r.error == ENOENT ? ErrFileNotFound : MapError(r.error, Op::Open);
}

// Splits a search path at its last separator or colon: the directory part
// (with the separator) and the pattern.
void SplitSearchPath(std::string_view searchPath, std::string_view& dir,
                     std::string_view& pattern) {
    size_t cut = searchPath.find_last_of("\\/:");
    if (cut == std::string_view::npos) {
        dir = {};
        pattern = searchPath;
    } else {
        dir = searchPath.substr(0, cut + 1);
        pattern = searchPath.substr(cut + 1);
    }
}

bool HasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

uint32_t PackHostTime(time_t seconds) {
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return PackDosTime(1980, 1, 1, 0, 0, 0);
    return PackDosTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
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

// Unpacks a DOS date and time into seconds since the epoch (local time).
time_t UnpackDosTime(uint32_t packed) {
    struct tm local {};
    local.tm_year = static_cast<int>((packed >> 25) & 0x7F) + 80;
    local.tm_mon = std::clamp(static_cast<int>((packed >> 21) & 0x0F), 1, 12) - 1;
    local.tm_mday = std::clamp(static_cast<int>((packed >> 16) & 0x1F), 1, 31);
    local.tm_hour = std::min(static_cast<int>((packed >> 11) & 0x1F), 23);
    local.tm_min = std::min(static_cast<int>((packed >> 5) & 0x3F), 59);
    local.tm_sec = std::min(static_cast<int>(packed & 0x1F) * 2, 59);
    local.tm_isdst = -1;
    return mktime(&local);
}

// Resolves both names of a rename; the source must exist.
int ResolveRename(std::string_view source, std::string_view target, Resolved& from, Resolved& to) {
    int code = Resolve(source, from);
    if (code != 0) return code;
    if (!from.exists) return MissingCode(from);
    return Resolve(target, to);
}

// Resolves the directory part of baseName (it must exist and be a
// directory) and gives its host path and the last component of baseName.
int ResolveNewName(std::string_view baseName, std::string& hostDir, std::string& name,
                   std::string& dosDir) {
    std::string_view dirPart, last;
    SplitSearchPath(baseName, dirPart, last);
    if (last.empty()) return ErrPathNotFound;
    Resolved dir;
    int code = Resolve(dirPart, dir);
    if (code != 0) return code;
    if (!dir.exists) return dir.error == EACCES ? ErrAccessDenied : ErrPathNotFound;
    if (!S_ISDIR(dir.info.st_mode)) return ErrPathNotFound;
    hostDir = dirPart.empty() ? std::string() : dir.host;
    name = HostSpellingOf(last);
    dosDir.assign(dirPart);
    return 0;
}

// A work file's name is the program's own: where the base name and the
// suffix are longer together than a host name may be, the base name gives
// way (its first bytes are kept), so a file of the longest name still gets
// its work file.
std::string UniqueName(const std::string& name, const std::string& suffix) {
    if (name.size() + suffix.size() <= MaxNameLength) return name + suffix;
    return name.substr(0, MaxNameLength - suffix.size()) + suffix;
}

constexpr int MaxUniqueTries = 1000;

// Makes a new entry under baseName with the next free suffix: make(hostPath)
// returns 0 or -1 with errno (EEXIST moves on to the next suffix).
template <typename Make>
int MakeUnique(std::string_view baseName, std::string& dosName, Make&& make) {
    std::string hostDir, name, dosDir;
    int code = ResolveNewName(baseName, hostDir, name, dosDir);
    if (code != 0) return code;
    for (int attempt = 0; attempt < MaxUniqueTries; ++attempt) {
        std::string unique = UniqueName(name, NextUniqueSuffix());
        if (make(Join(hostDir, unique)) == 0) {
            dosName = dosDir + DosComponentOf(unique);
            return 0;
        }
        if (errno != EEXIST) return MapError(errno, Op::Open);
    }
    return ErrAccessDenied;
}

}  // namespace

void SplitHostPath(const std::string& host, std::string& dir, std::string& name) {
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = host;
    } else {
        dir = slash == 0 ? "/" : host.substr(0, slash);
        name = host.substr(slash + 1);
    }
}

// Suffixes handed out in this run; with the process id they are unique among
// the processes running now, and exclusive creation settles any clash with a
// name left by an earlier run.
namespace {
unsigned long gUniqueCount = 0;
}  // namespace

std::string NextUniqueSuffix() {
    return "~" + std::to_string(static_cast<long>(Host().getpid())) + "-" +
           std::to_string(++gUniqueCount);
}

DosPathParts SplitDosPath(std::string_view dosPath) {
    DosPathParts parts;
    size_t pos = 0;
    if (dosPath.size() >= 2 && dosPath[1] == ':' &&
        ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'))) {
        parts.drive = static_cast<char>(dosPath[0] & ~0x20);
        pos = 2;
    }
    if (pos < dosPath.size() && IsSeparator(dosPath[pos])) parts.absolute = true;
    while (pos < dosPath.size()) {
        while (pos < dosPath.size() && IsSeparator(dosPath[pos])) ++pos;
        size_t start = pos;
        while (pos < dosPath.size() && !IsSeparator(dosPath[pos])) ++pos;
        if (pos > start) parts.components.emplace_back(dosPath.substr(start, pos - start));
    }
    return parts;
}

bool DosFormOf(std::string_view hostName, std::string& dosName) {
    return Utf8ToCp437(hostName, dosName);
}

std::string ShownName(std::string_view hostName) {
    std::string dos;
    return DosFormOf(hostName, dos) ? dos : std::string(hostName);
}

std::string DosPathOfHost(std::string_view hostPath) {
    std::string dos = !hostPath.empty() && hostPath[0] == '/' ? "C:" : "";
    size_t pos = 0;
    while (pos <= hostPath.size()) {
        size_t slash = hostPath.find('/', pos);
        if (slash == std::string_view::npos) slash = hostPath.size();
        std::string_view name = hostPath.substr(pos, slash - pos);
        if (!name.empty()) dos += DosComponentOf(name);
        if (slash < hostPath.size()) dos += '\\';
        pos = slash + 1;
    }
    return dos;
}

std::string DosPathOfArgument(std::string_view argument) {
    std::string dos;
    if (Utf8ToCp437(argument, dos)) return dos;
    return DosPathOfHost(argument);
}

std::string HostSpelling(std::string_view dosPath) {
    std::string host;
    size_t pos = 0;
    while (pos < dosPath.size()) {
        size_t end = dosPath.find_first_of("\\/", pos);
        if (end == std::string_view::npos) end = dosPath.size();
        host += HostSpellingOf(dosPath.substr(pos, end - pos));
        if (end < dosPath.size()) host += dosPath[end];
        pos = end + 1;
    }
    return host;
}

std::string EntryPath(std::string_view dosDir, std::string_view hostName) {
    std::string path(dosDir);
    if (!path.empty() && !IsSeparator(path.back()) && path.back() != ':') path += '\\';
    return path + HostNameComponent(hostName);
}

std::string ShownPath(std::string_view dosPath) {
    std::string shown;
    size_t pos = 0;
    while (pos < dosPath.size()) {
        size_t end = dosPath.find_first_of("\\/", pos);
        if (end == std::string_view::npos) end = dosPath.size();
        std::string_view piece = dosPath.substr(pos, end - pos);
        shown += IsHostNameComponent(piece) ? ShownName(HostNameOf(piece)) : std::string(piece);
        if (end < dosPath.size()) shown += dosPath[end];
        pos = end + 1;
    }
    return shown;
}

int ResolvePath(std::string_view dosPath, std::string& hostPath) {
    Resolved resolved;
    int code = Resolve(dosPath, resolved);
    if (code == 0) hostPath = resolved.host;
    return code;
}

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
                   (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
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

int ListDirectory(std::string_view dosDirectory, std::vector<std::string>& names) {
    names.clear();
    Resolved dir;
    int code = Resolve(dosDirectory, dir);
    if (code != 0) return code;
    if (!dir.exists) return dir.error == EACCES ? ErrAccessDenied : ErrPathNotFound;
    if (!S_ISDIR(dir.info.st_mode)) return ErrPathNotFound;
    DIR* stream = Host().opendir(dir.host.c_str());
    if (stream == nullptr) return MapError(errno, Op::Other);
    errno = 0;
    while (struct dirent* entry = Host().readdir(stream)) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    int readError = errno;
    Host().closedir(stream);
    if (readError != 0) {
        names.clear();
        return MapError(readError, Op::Other);
    }
    std::sort(names.begin(), names.end());
    return 0;
}

int FindFiles(std::string_view searchPath, uint8_t attrMask, std::vector<DosSearchEntry>& found) {
    found.clear();
    std::string_view dirPart, pattern;
    SplitSearchPath(searchPath, dirPart, pattern);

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
        found.push_back(std::move(entry));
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
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(),
              [](const DosSearchEntry& a, const DosSearchEntry& b) { return a.name < b.name; });
    return found.empty() ? ErrNoMoreFiles : 0;
}

namespace {
// The host's current directory; false with errno set when it cannot be read.
bool HostCurrentDir(std::string& buffer) {
    buffer.assign(4096, '\0');
    while (Host().getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return true;
}
}  // namespace

int GetCurrentDir(std::string& dosPath) {
    std::string buffer;
    if (!HostCurrentDir(buffer)) return errno == ENOMEM ? ErrOutOfMemory : ErrPathNotFound;
    // A directory name that a DOS path cannot carry plainly (a backslash in
    // it, a character without a code-page-437 form) is given as a host-name
    // component, so the text leads back to it.
    dosPath = DosPathOfHost(buffer);
    return 0;
}

std::string AnchoredHostPath(const std::string& hostPath) {
    if (hostPath.empty() || hostPath[0] == '/') return hostPath;
    std::string here;
    return HostCurrentDir(here) ? Join(here, hostPath) : hostPath;
}

int ChangeDir(std::string_view dosPath) {
    DosPathParts parts = SplitDosPath(dosPath);
    if (parts.drive != 0 && parts.drive != 'C') return ErrPathNotFound;
    if (parts.drive == 0 && !parts.absolute && parts.components.empty()) return ErrPathNotFound;
    if (parts.drive != 0 && !parts.absolute && parts.components.empty()) return 0;
    Resolved dir;
    int code = Resolve(dosPath, dir);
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

int EraseFile(std::string_view name) {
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

int RenameFile(std::string_view oldName, std::string_view newName) {
    Resolved from, to;
    int code = ResolveRename(oldName, newName, from, to);
    if (code != 0) return code;
    std::string target = to.host;
    if (to.exists) {
        if (to.info.st_dev != from.info.st_dev || to.info.st_ino != from.info.st_ino)
            return ErrAccessDenied;
        // The same file under another case: take the name as typed.
        DosPathParts parts = SplitDosPath(newName);
        if (parts.components.empty()) return ErrAccessDenied;
        size_t slash = to.host.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : to.host.substr(0, slash + 1);
        const std::string& given = parts.components.back();
        target = dir + HostSpellingOf(given);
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

int SetFileTime(std::string_view name, uint32_t packedTime) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists) return MissingCode(file);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = UnpackDosTime(packedTime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (Host().utimensat(AT_FDCWD, file.host.c_str(), times, 0) != 0)
        return MapError(errno, Op::Open);
    return 0;
}

int SetFileModified(std::string_view name, HostTime modified) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists) return MissingCode(file);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified.seconds);
    times[0].tv_nsec = times[1].tv_nsec = modified.nanoseconds;
    if (Host().utimensat(AT_FDCWD, file.host.c_str(), times, 0) != 0)
        return MapError(errno, Op::Open);
    return 0;
}

int SetOpenFileTime(DosFile& file, uint32_t packedTime) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = UnpackDosTime(packedTime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (Host().futimens(file.fd, times) != 0) return MapError(errno, Op::Open);
    return 0;
}

int GetFileInfo(std::string_view name, DosSearchEntry& info) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists) return MissingCode(file);
    info = EntryOf(file.host, LastComponent(file.host), file.info);
    return 0;
}

ScanReuse::ScanReuse() {
    ++gKept.scopes;
}

ScanReuse::~ScanReuse() {
    End();
}

void ScanReuse::End() {
    if (ended) return;
    ended = true;
    if (--gKept.scopes == 0) ForgetKeptScan();
}

void ForgetKeptScan() {
    gKept.valid = false;
    gKept.names = {};
}

bool TakenInOtherCase(std::string_view name) {
    Resolved file;
    return Resolve(name, file) == 0 && !file.exists && file.otherCase;
}

int GetNameKind(std::string_view name, NameKind& kind) {
    Resolved file;
    int code = Resolve(name, file);
    if (code != 0) return code;
    if (!file.exists)
        kind = NameKind::Missing;
    else
        kind = S_ISREG(file.info.st_mode) ? NameKind::RegularFile : NameKind::Other;
    return 0;
}

int GetFileId(std::string_view name, FileId& id) {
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

bool SameFile(std::string_view a, std::string_view b) {
    FileId first, second;
    if (GetFileId(a, first) != 0 || GetFileId(b, second) != 0) return false;
    return first == second;
}

// ---- Write locks -----------------------------------------------------------------

namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether lock holds the file described by info already.
bool HoldsFile(const FileLock& lock, const struct stat& info) {
    for (int fd : lock.fds) {
        struct stat held {};
        if (Host().fstat(fd, &held) == 0 && SameInode(held, info)) return true;
    }
    return false;
}

enum class Taken { Yes, ByOther, Unsupported };

// The exclusive lock on fd's file, without waiting. A file system that keeps
// no locks at all leaves the file unlocked rather than unusable.
Taken TakeLock(int fd) {
    while (Host().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Taken::ByOther : Taken::Unsupported;
    }
    return Taken::Yes;
}

// A descriptor of the lock's own on a file: for reading where we may, else
// for writing (a file its owner may not read); never creating or emptying.
int OpenForLock(const std::string& host) {
    constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = Host().open(host.c_str(), O_RDONLY | flags, 0);
    if (fd < 0 && errno == EACCES) fd = Host().open(host.c_str(), O_WRONLY | flags, 0);
    return fd;
}

// A lock taken while the name went to a new version holds the old one: the
// name is looked at again this often before the lock counts as taken by
// someone else.
constexpr int MaxLockTries = 100;

}  // namespace

int LockFile(FileLock& lock, std::string_view name) {
    for (int attempt = 0; attempt < MaxLockTries; ++attempt) {
        Resolved file;
        // A name that leads nowhere is reported by the operation itself.
        if (Resolve(name, file) != 0) return 0;
        if (!file.exists || !S_ISREG(file.info.st_mode)) return 0;
        if (HoldsFile(lock, file.info)) return 0;
        int fd = OpenForLock(file.host);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // removed meanwhile: look again
            return 0;                       // the open for writing reports it
        }
        struct stat info {};
        if (Host().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            Host().close(fd);
            return 0;
        }
        Taken taken = TakeLock(fd);
        if (taken != Taken::Yes) {
            Host().close(fd);
            return taken == Taken::ByOther ? ErrLockViolation : 0;
        }
        // Still the file under the name? A sort or compaction of the holder
        // may have put a new version there between the open and the lock.
        struct stat now {};
        if (Host().stat(file.host.c_str(), &now) == 0 && SameInode(now, info)) {
            lock.fds.push_back(fd);
            return 0;
        }
        Host().close(fd);
    }
    return ErrLockViolation;
}

int LockOpenFile(FileLock& lock, const DosFile& file, std::string_view name) {
    if (!file.IsOpen()) return ErrFileNotOpen;
    struct stat info {};
    if (Host().fstat(file.fd, &info) != 0) return MapError(errno, Op::Other);
    if (!S_ISREG(info.st_mode)) return 0;
    if (!HoldsFile(lock, info)) {
        // A duplicate shares the open file and its lock, and keeps it when
        // the file itself is closed.
        int fd = Host().fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return MapError(errno, Op::Other);
        Taken taken = TakeLock(fd);
        if (taken != Taken::Yes) {
            Host().close(fd);
            if (taken == Taken::ByOther) return ErrLockViolation;
        } else {
            lock.fds.push_back(fd);
        }
    }
    if (!name.empty()) {
        Resolved now;
        if (Resolve(name, now) != 0 || !now.exists || !SameInode(now.info, info))
            return ErrLockViolation;
    }
    return 0;
}

void UnlockFile(FileLock& lock) {
    for (int fd : lock.fds) Host().close(fd);
    lock.fds.clear();
}

int CreateUniqueFile(DosFile& file, std::string_view baseName) {
    file.fd = -1;
    int fd = -1;
    std::string dosName;
    EndingSignalsHeld held;  // made and on the unfinished list in one step
    int code = MakeUnique(baseName, dosName, [&](const std::string& host) {
        // Private until it is put in place (ReplaceFile gives it its mode).
        fd = Host().open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        RememberUnfinished(host);
        return 0;
    });
    file.name = code == 0 ? dosName : std::string(baseName);
    if (code != 0) return code;
    file.fd = fd;
    return 0;
}

int CreateUniqueDirectory(std::string_view baseName, std::string& dosName) {
    return MakeUnique(baseName, dosName,
                      [](const std::string& host) { return Host().mkdir(host.c_str(), 0700); });
}

int RemoveDirectory(std::string_view name) {
    Resolved dir;
    int code = Resolve(name, dir);
    if (code != 0) return code;
    if (!dir.exists) return ErrPathNotFound;
    if (Host().rmdir(dir.host.c_str()) != 0) return MapError(errno, Op::Other);
    return 0;
}

std::string TemporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    return DosPathOfHost((env != nullptr && env[0] == '/') ? env : "/tmp");
}

uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    if (year > 2107) {
        year = 2107;
        month = 12;
        day = 31;
        hour = 23;
        minute = 59;
        second = 59;
    }
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, 31);
    hour = std::clamp(hour, 0, 23);
    minute = std::clamp(minute, 0, 59);
    second = std::clamp(second, 0, 59);
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

int OpenFile(DosFile& file, std::string_view name, OpenMode mode) {
    file.fd = -1;
    file.name.assign(name);
    Resolved path;
    int code = Resolve(name, path);
    if (code != 0) return code;
    // A new file never lands beside a name that differs from it only in case.
    if (mode == OpenMode::Create && !path.exists && path.otherCase) return ErrFileExists;

    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode == OpenMode::Read)
        flags |= O_RDONLY;
    else if (mode == OpenMode::ReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    // O_NONBLOCK keeps a pipe from hanging the open; only files and
    // character devices are kept open.
    int fd = Host().open(path.host.c_str(), flags, 0666);
    if (fd < 0) return MapError(errno, Op::Open);
    struct stat info {};
    if (Host().fstat(fd, &info) != 0) {
        int error = errno;
        Host().close(fd);
        return MapError(error, Op::Open);
    }
    if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
        Host().close(fd);
        return ErrAccessDenied;
    }
    if (S_ISCHR(info.st_mode)) Host().fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_CLOEXEC));
    file.fd = fd;
    return 0;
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
