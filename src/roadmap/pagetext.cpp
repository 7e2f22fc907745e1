// Page text of the road maps and the test for a page this program wrote.
//
// Texts: every byte has one fixed replacement, built once into a table, so a
// record field is escaped with one table look-up per byte; a record line
// also turns the blanks a browser would merge into hard spaces.
#include "roadmap/pagetext.h"

#include <array>
#include <cstring>

#include "platform/codepage.h"

namespace roadmap {

const char* const RoadMapMarker = "<!-- Road map markup by the yastor catalogue team -->";

namespace {

// A byte's replacement, held in place (the longest is "&#9632;").
struct Replacement {
    char text[8];
    uint8_t size;
};
using TextTable = std::array<Replacement, 256>;

TextTable MakeTextTable() {
    TextTable table{};
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = platform::Cp437ToUnicode(static_cast<uint8_t>(b));
        std::string text;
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
        Replacement& r = table[static_cast<size_t>(b)];
        text.copy(r.text, sizeof r.text);
        r.size = static_cast<uint8_t>(text.size());
    }
    return table;
}

const TextTable& Texts() {
    static const TextTable table = MakeTextTable();
    return table;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

void AppendPageText(std::string& out, std::string_view cp437) {
    const TextTable& table = Texts();
    for (unsigned char b : cp437) out.append(table[b].text, table[b].size);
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

void AppendLineText(std::string& out, std::string_view cp437, bool& afterBlank) {
    const TextTable& table = Texts();
    static const Replacement hardSpace = {"&nbsp;", 6};
    // Room for the longest replacement of every byte, each copied whole (all
    // eight bytes of its slot) and the end moved on by its size.
    const size_t start = out.size();
    out.resize(start + cp437.size() * sizeof hardSpace.text);
    char* at = out.data() + start;
    bool blankBefore = afterBlank;
    for (unsigned char b : cp437) {
        const bool blank = b == ' ' || b == 0;
        const Replacement& r = blank && blankBefore ? hardSpace : table[b];
        std::memcpy(at, r.text, sizeof r.text);
        at += r.size;
        blankBefore = blank;
    }
    out.resize(static_cast<size_t>(at - out.data()));
    afterBlank = blankBefore;
}

void AppendHostText(std::string& out, std::string_view hostName, bool& afterBlank) {
    for (size_t pos = 0; pos < hostName.size();) {
        char32_t cp = 0;
        size_t length = 1;
        const unsigned char b = static_cast<unsigned char>(hostName[pos]);
        if (b >= 0x80 && platform::NextUtf8(hostName, pos, cp, length)) {
            out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
            afterBlank = false;
        } else {
            // ASCII, and a byte that starts no character, as its PC glyph.
            AppendLineText(out, hostName.substr(pos, 1), afterBlank);
            length = 1;
        }
        pos += length;
    }
}

bool IsRoadMapHead(std::string_view opening) {
    // Tags in any case, the marker anywhere between them: a copy saved with
    // other line ends or re-written by an HTML tidier is still the page.
    std::string folded(opening);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    size_t head = 0;
    while ((head = folded.find("<head", head)) != std::string::npos) {
        const size_t after = head + 5;
        if (after < folded.size() &&
            (folded[after] == '>' || folded[after] == ' ' || folded[after] == '\t' ||
             folded[after] == '\r' || folded[after] == '\n')) {
            break;
        }
        head = after;
    }
    if (head == std::string::npos) return false;
    const size_t at = opening.find(RoadMapMarker, head);
    const size_t end = folded.find("</head", head);
    // A long head (the modern pages' style sheet) may end beyond the bytes read.
    return at != std::string_view::npos && (end == std::string::npos || at < end);
}

}  // namespace roadmap
