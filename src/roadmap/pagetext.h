// What goes into a road-map page from a record: texts as HTML-safe ASCII,
// URL path segments, and the marker a page is known by. Pure functions over
// bytes. The links themselves come from essaylookup.h.
#pragma once

#include <string>
#include <string_view>

namespace roadmap {

// Appends the code-page-437 bytes as page text: & < > " as entities, control
// bytes and bytes above 127 as numeric character references of the Unicode
// characters the PC shows for them, everything else as it is. The result is
// plain ASCII, and a browser shows one character per byte.
// A record's text without the blanks that pad it.
inline std::string_view WithoutTrailingBlanks(std::string_view text) {
    const size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

void AppendPageText(std::string& out, std::string_view cp437);
std::string PageText(std::string_view cp437);
// AppendPageText for a piece of a record line that a browser lays out: a
// blank at the line's start or after a blank is a hard space (&nbsp;), so the
// line shows every blank stored. afterBlank carries the state from piece to
// piece; true at the start of a line.
void AppendLineText(std::string& out, std::string_view cp437, bool& afterBlank);
// A host name (UTF-8) as line text: each character as its character
// reference, ASCII as AppendLineText writes it, a byte that starts no UTF-8
// character as its PC glyph.
void AppendHostText(std::string& out, std::string_view hostName, bool& afterBlank);

// A host name as one relative URL path segment: every byte but letters,
// digits and - . _ ~ percent-encoded (so blanks, %, #, ?, \, : and the
// bytes of UTF-8 characters are).
std::string PercentEncode(std::string_view hostName);

// True when the opening bytes of a file are the head of a page this program
// wrote: its marker comment stands between <HEAD> and </HEAD> (tags in any
// case, any line ends, anywhere in the head; the head's end may lie beyond
// the opening).
bool IsRoadMapHead(std::string_view opening);

// The comment line every road map carries in its HEAD (header line 8).
extern const char* const RoadMapMarker;

}  // namespace roadmap
