// Page text and link targets of the road maps.
//
// Texts: every byte has one fixed replacement, built once into a table, so a
// record field is escaped with one table look-up per byte. Links: the page's
// directory is read once per page into an EssayDirectory; each record then
// costs one or two hash look-ups, never a host call.
#include "roadmap/pagetext.h"

#include <array>
#include <vector>

#include "platform/codepage.h"
#include "platform/dosfs.h"

namespace roadmap {

const char* const RoadMapMarker = "<!-- Road map markup by the yastor catalogue team -->";

namespace {

using TextTable = std::array<std::string, 256>;

TextTable MakeTextTable() {
    TextTable table;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = platform::Cp437ToUnicode(static_cast<uint8_t>(b));
        std::string& text = table[static_cast<size_t>(b)];
        if (b == '&') {
            text = "&amp;";
        } else if (b == '<') {
            text = "&lt;";
        } else if (b == '>') {
            text = "&gt;";
        } else if (b == '"') {
            text = "&quot;";
        } else if (cp < 0x80) {
            // Printable ASCII, and NUL, which the PC shows as a blank.
            text = std::string(1, static_cast<char>(cp));
        } else {
            text = "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
        }
    }
    return table;
}

const TextTable& Texts() {
    static const TextTable table = MakeTextTable();
    return table;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = LowerAscii(c);
    return folded;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The host name the name finds in the directory, or nullptr: the exact
// name, else the one name that differs from it only in case (of several,
// none: the DOS layer guesses no more).
const std::string* Find(const EssayDirectory& directory, const std::string& name) {
    auto found = directory.folded.find(Folded(name));
    if (found == directory.folded.end()) return nullptr;
    const std::vector<std::string>& variants = found->second;
    for (const std::string& variant : variants) {
        if (variant == name) return &variant;
    }
    return variants.size() == 1 ? &variants.front() : nullptr;
}

}  // namespace

void AppendPageText(std::string& out, std::string_view cp437) {
    const TextTable& table = Texts();
    for (unsigned char b : cp437) out += table[b];
}

std::string PageText(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    AppendPageText(out, cp437);
    return out;
}

std::string PercentEncode(std::string_view hostName) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(hostName.size());
    for (unsigned char c : hostName) {
        if (IsUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

void LoadEssayDirectory(const std::string& dosDirectory, EssayDirectory& directory) {
    directory.folded.clear();
    std::vector<std::string> names;
    if (platform::ListDirectory(dosDirectory, names) != 0) return;
    directory.folded.reserve(names.size());
    for (std::string& name : names) directory.folded[Folded(name)].push_back(std::move(name));
}

std::string LinkTarget(const EssayDirectory& directory, std::string_view storedName) {
    const std::string stored(storedName);
    const std::string converted = platform::Cp437ToUtf8(stored);
    if (const std::string* host = Find(directory, converted)) return PercentEncode(*host);
    // Catalogues of earlier versions hold some names as the host's bytes.
    if (converted != stored) {
        if (const std::string* host = Find(directory, stored)) return PercentEncode(*host);
    }
    return PercentEncode(converted);
}

bool IsRoadMapHead(std::string_view opening) {
    const std::string line = std::string("\r\n") + RoadMapMarker + "\r\n";
    const size_t head = opening.find("<HEAD>");
    if (head == std::string_view::npos) return false;
    const size_t at = opening.find(line, head);
    const size_t end = opening.find("</HEAD>", head);
    return at != std::string_view::npos && end != std::string_view::npos && at < end;
}

}  // namespace roadmap
