// Names mapped to host paths: a DOS path split into drive and components,
// each component the exact name when that exists, else its bytes exactly,
// else the one name equal to it ignoring case (several are
// ErrAmbiguousName); a host path walked with every name exact.
//
// Every path goes SplitDosPath -> Resolve (one stat when the typed path
// already exists, a directory scan only for a component that does not) ->
// the host call through the table of hostops.h -> MapError on failure.
#include <errno.h>
#include <sys/stat.h>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"
#include "platform/newfiles.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace detail {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string Join(const std::string& base, std::string_view name) {
    if (base.empty()) return std::string(name);
    std::string path = base;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

// The name a directory entry of this path has: its last host component.
std::string LastComponent(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return hostPath;
    return hostPath.substr(slash + 1);
}

}  // namespace detail

namespace {

// A component of a DOS path as the host spells it, and whether it must be
// found exactly. A typed component is its code-page-437 text in UTF-8; where
// no entry has that name, its bytes themselves (bytes), exactly: the name a
// screen shows for a host name without a code-page-437 form.
struct Component {
    std::string name;
    bool exact = false;
    std::string bytes;  // "" when the bytes are the name
};

std::vector<Component> HostComponents(const DosPathParts& parts) {
    std::vector<Component> out;
    out.reserve(parts.components.size());
    for (const std::string& c : parts.components) {
        std::string utf8 = Cp437ToUtf8(c);
        std::string bytes = utf8 == c ? std::string() : c;
        out.push_back({std::move(utf8), false, std::move(bytes)});
    }
    return out;
}

// The host takes no path longer than PATH_MAX (4,096 bytes) whole. An
// absolute path about that long is taken from the current directory
// instead: its names past the part it shares with the current directory,
// behind a ".." for each name of the current directory past it. True when
// names were made relative so.
constexpr size_t LongPath = 2048;

bool RelativeToHere(std::vector<Component>& names) {
    size_t length = 0;
    for (const Component& c : names) length += c.name.size() + 1;
    if (length < LongPath) return false;
    std::string here;
    if (!HostCurrentDir(here) || here.empty() || here[0] != '/') return false;
    std::vector<std::string> cwd;
    for (size_t pos = 1; pos < here.size();) {
        size_t slash = here.find('/', pos);
        if (slash == std::string::npos) slash = here.size();
        if (slash > pos) cwd.push_back(here.substr(pos, slash - pos));
        pos = slash + 1;
    }
    size_t shared = 0;
    while (shared < cwd.size() && shared < names.size() &&
           (names[shared].name == cwd[shared] || names[shared].bytes == cwd[shared]))
        ++shared;
    if (shared == 0) return false;
    std::vector<Component> relative(cwd.size() - shared, Component{"..", true, {}});
    relative.insert(relative.end(), names.begin() + static_cast<std::ptrdiff_t>(shared),
                    names.end());
    if (relative.empty()) relative.push_back(Component{".", true, {}});
    names = std::move(relative);
    return true;
}

}  // namespace

namespace detail {

// Each component is the exact name when that exists; else, for a typed
// component, its bytes exactly, else the one name that equals it ignoring
// case (several such names are ErrAmbiguousName: no guess is made); a name
// of a host path is only ever its exact name.
int Resolve(const FileName& given, Resolved& out, bool twin, bool keepNames) {
    out = Resolved{};
    std::vector<Component> names;
    bool absolute = false;
    if (given.IsHost()) {
        // A host path: every name exactly as the host spells it.
        const std::string& host = given.Text();
        absolute = !host.empty() && host[0] == '/';
        for (size_t pos = 0; pos < host.size();) {
            size_t slash = host.find('/', pos);
            if (slash == std::string::npos) slash = host.size();
            if (slash > pos) names.push_back(Component{host.substr(pos, slash - pos), true, {}});
            pos = slash + 1;
        }
    } else {
        DosPathParts parts = SplitDosPath(given.Text());
        if (parts.drive != 0 && parts.drive != 'C') return ErrPathNotFound;
        absolute = parts.absolute;
        names = HostComponents(parts);
    }

    std::string base = absolute ? "/" : "";
    if (names.empty()) {
        out.host = base.empty() ? "." : base;
        out.exists = Host().stat(out.host.c_str(), &out.info) == 0;
        if (!out.exists) out.error = errno;
        return 0;
    }
    if (absolute && RelativeToHere(names)) base.clear();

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
        if (!present && error == ENOENT && !component.bytes.empty()) {
            // No entry of the typed spelling: the name's own bytes, exactly.
            std::string byBytes = Join(path, component.bytes);
            if (Host().stat(byBytes.c_str(), &info) == 0) {
                candidate = std::move(byBytes);
                present = true;
                error = 0;
            }
        }
        // An exact name is only ever itself: its directory is scanned only
        // for the twin of a last component that is to be created.
        const bool scan = !component.exact || (twin && i == last);
        if (!present && error == ENOENT && scan && name != "." && name != "..") {
            std::string match;
            int matches = CountIgnoringCase(path, name, match,
                                            keepNames && i == last ? &out.folder : nullptr);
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

}  // namespace detail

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

int ResolvePath(const FileName& name, std::string& hostPath) {
    Resolved resolved;
    int code = Resolve(name, resolved);
    if (code == 0) hostPath = resolved.host;
    return code;
}

bool TakenInOtherCase(const FileName& name) {
    Resolved file;
    return Resolve(name, file, true) == 0 && !file.exists && file.otherCase;
}

}  // namespace platform
