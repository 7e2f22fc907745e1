// What goes into a road-map page from a record: texts as HTML-safe ASCII and
// link targets as relative URLs naming the real host file. Pure functions
// over bytes, apart from LoadEssayDirectory, which reads one directory once.
//
// Order of use for one page: LoadEssayDirectory (the page's directory), then
// per record line PageText for the columns and the link text, LinkTarget for
// the HREF.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace roadmap {

// Appends the code-page-437 bytes as page text: & < > " as entities, control
// bytes and bytes above 127 as numeric character references of the Unicode
// characters the PC shows for them, everything else as it is. The result is
// plain ASCII, and a browser shows one character per byte.
void AppendPageText(std::string& out, std::string_view cp437);
std::string PageText(std::string_view cp437);

// A host name as one relative URL path segment: every byte but letters,
// digits and - . _ ~ percent-encoded (so blanks, %, #, ?, \, : and the
// bytes of UTF-8 characters are).
std::string PercentEncode(std::string_view hostName);

// The entries of one directory, for finding a stored name the way the DOS
// layer finds files: the exact name first, else the one name that differs
// from it only in the case of ASCII letters (of several, none).
struct EssayDirectory {
    // Lower-cased name -> the host names of that form.
    std::unordered_map<std::string, std::vector<std::string>> folded;
};

// Reads the names of every entry of dosDirectory (hidden ones too; "." and
// ".." left out) in one pass. A directory that cannot be read gives an empty
// table.
void LoadEssayDirectory(const std::string& dosDirectory, EssayDirectory& directory);

// The HREF of a record's link: the host name of the entry the stored name
// finds in the page's directory, the name taken in code page 437 (as the DOS
// layer takes every name) or else as the host's own bytes (as earlier
// versions stored some); when none, the stored name converted from code page
// 437 to UTF-8. Percent-encoded either way.
std::string LinkTarget(const EssayDirectory& directory, std::string_view storedName);

// True when the opening bytes of a file are the head of a page this program
// wrote: its marker comment is a line of the page's HEAD.
bool IsRoadMapHead(std::string_view opening);

// The comment line every road map carries in its HEAD (header line 8).
extern const char* const RoadMapMarker;

}  // namespace roadmap
