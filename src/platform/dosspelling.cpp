// Host names and host paths spelled as DOS paths and back: a host name's
// code-page-437 form, the host-name components that carry a name without
// one inside a DOS path (a mark and hex escapes), and the spellings shown
// on the screen and written to a UTF-8 terminal.
#include <algorithm>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"

namespace platform {

using namespace detail;

namespace {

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

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace detail {

bool IsHostNameComponent(std::string_view component) {
    return !component.empty() && component[0] == HostNameMark;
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

}  // namespace detail

namespace {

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

}  // namespace

namespace detail {

// ---- Code page 437 inside, UTF-8 outside ----
//
// A typed component is code page 437; the host spells it in UTF-8. A host
// name reads as its code-page-437 form where every character has one; a name
// without one (or holding a byte a DOS path cannot carry) is carried as a
// host-name component, its bytes as they are.

std::string HostSpellingOf(std::string_view component) {
    return IsHostNameComponent(component) ? HostNameOf(component) : Cp437ToUtf8(component);
}

// The component of a DOS path that leads back to the host name: its
// code-page-437 form, else its bytes (found by them where the typed
// spelling names nothing); a host-name component only where a byte of it
// cannot stand in DOS text (a separator, a colon, a wildcard, the mark).
std::string DosComponentOf(std::string_view hostName) {
    std::string dos;
    if (!Utf8ToCp437(hostName, dos)) dos.assign(hostName);
    if (std::none_of(dos.begin(), dos.end(), NeedsEscape)) return dos;
    return HostNameComponent(hostName);
}

}  // namespace detail

bool DosFormOf(std::string_view hostName, std::string& dosName) {
    return Utf8ToCp437(hostName, dosName);
}

std::string ShownName(std::string_view hostName) {
    std::string dos;
    return DosFormOf(hostName, dos) ? dos : std::string(hostName);
}

// A host path as a DOS path, each name as component(name) makes it.
template <typename Component>
std::string DosPathOf(std::string_view hostPath, Component&& component) {
    std::string dos = !hostPath.empty() && hostPath[0] == '/' ? "C:" : "";
    size_t pos = 0;
    while (pos <= hostPath.size()) {
        size_t slash = hostPath.find('/', pos);
        if (slash == std::string_view::npos) slash = hostPath.size();
        std::string_view name = hostPath.substr(pos, slash - pos);
        if (!name.empty()) dos += component(name);
        if (slash < hostPath.size()) dos += '\\';
        pos = slash + 1;
    }
    return dos;
}

std::string DosPathOfHost(std::string_view hostPath) {
    return DosPathOf(hostPath, DosComponentOf);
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

FileName operator+(const FileName& dir, std::string_view name) {
    std::string joined = dir.Text();
    joined += name;
    return dir.IsHost() ? FileName::Host(std::move(joined)) : FileName(std::move(joined));
}

std::string LastName(const FileName& name) {
    const std::string& text = name.Text();
    const size_t cut = name.IsHost() ? text.find_last_of('/') : text.find_last_of("\\/:");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::string ShownFileName(const FileName& name) {
    return name.IsHost() ? ShownPath(DosPathOfHost(name.Text())) : name.Text();
}

std::string ShellFileName(const FileName& name) {
    return name.IsHost() ? TerminalSpelling(name.Text()) : ShellSpelling(name.Text());
}

std::string ShellSpelling(std::string_view dosPath) {
    const DosPathParts parts = SplitDosPath(dosPath);
    std::string host = parts.absolute ? "/" : "";
    for (size_t i = 0; i < parts.components.size(); ++i) {
        if (i > 0) host += '/';
        host += HostSpellingOf(parts.components[i]);
    }
    if (host.empty() && parts.drive != 0) host = ".";
    // A trailing separator (a directory named as such) is kept.
    if (!dosPath.empty() && IsSeparator(dosPath.back()) && !parts.components.empty()) host += '/';
    return TerminalSpelling(host);
}

}  // namespace platform
