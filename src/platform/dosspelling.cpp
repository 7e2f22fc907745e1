// Host names and host paths spelled as DOS text for people: a host name's
// code-page-437 form (its bytes where it has none), and the spellings shown
// on the screen and written to a UTF-8 terminal.
#include <algorithm>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"

namespace platform {

using namespace detail;

namespace detail {

// A component of a DOS path as the host spells it: its code-page-437 text in
// UTF-8.
std::string HostSpellingOf(std::string_view component) {
    return Cp437ToUtf8(component);
}

// The component of a DOS path that leads back to the host name: its
// code-page-437 form, else its bytes (found by them where the typed
// spelling names nothing).
std::string DosComponentOf(std::string_view hostName) {
    std::string dos;
    if (!Utf8ToCp437(hostName, dos)) dos.assign(hostName);
    return dos;
}

bool CanBeDosText(std::string_view hostName) {
    return hostName.find_first_of("\\/:*?") == std::string_view::npos;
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

FileName FolderPart(const FileName& name) {
    const std::string& text = name.Text();
    const size_t cut = name.IsHost() ? text.find_last_of('/') : text.find_last_of("\\/:");
    if (cut == std::string::npos) return FileName();
    std::string folder = text.substr(0, cut + 1);
    return name.IsHost() ? FileName::Host(std::move(folder)) : FileName(std::move(folder));
}

std::string ShownFileName(const FileName& name) {
    return name.IsHost() ? DosPathOfHost(name.Text()) : name.Text();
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
