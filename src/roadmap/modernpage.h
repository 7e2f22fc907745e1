// The modern road maps: one self-contained HTML5 page per order, beside the
// classic pages (which stay as they are). The same records in the same order
// as the classic page of the key, as a table with column headings, grouped
// as the classic page groups its lines, with a jump bar, an inline filter,
// light and dark colours, print styles and a card layout on a phone. Texts
// are UTF-8; nothing on the page asks for another resource.
//
// ModernPageText (modernpage.cpp) is pure: records, project names and link
// targets in, page out. WriteModernMaps (modernmaps.cpp) gathers those for
// each order and puts the pages in place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filename.h"
#include "records/records.h"

namespace roadmap {

// One order's page as the other pages of the same run link to it.
struct ModernLink {
    int key = 0;       // sort::KeyFileName .. sort::KeyTopic
    std::string href;  // relative URL of that page
};

struct ModernPageInput {
    int key = 0;
    // In the order of the classic page of the key.
    std::vector<records::EssayRecord> essays;
    // Project number -> name (code page 437) from the projects file.
    std::map<int16_t, std::string> projects;
    // Every page of this run, this one included, in key order.
    std::vector<ModernLink> pages;
    std::string updated;  // the date stamp line, ASCII
    // The HREF of an essay's link from its stored FileName (code page 437,
    // trailing blanks dropped), as the classic page links it; hostText gets
    // the host's name where the file was found only by its host bytes (the
    // link's text then), else "".
    std::function<std::string(const std::string& stored, std::string& hostText)> linkTarget;
    // What linkTarget gives for a name, where that can be told without a
    // change anywhere (false: linkTarget is asked); several threads may call
    // it at once. With it, up to helpers threads beside the caller's build
    // stretches of the rows; linkTarget is still asked in the essays' order,
    // on the caller's thread, so the page is the same either way.
    std::function<bool(const std::string& stored, std::string& href, std::string& hostText)>
        knownLink;
    unsigned helpers = 0;
};

// "file name", "author", "project", "topic".
const char* OrderName(int key);

// The whole page, lines ending in CR LF.
std::string ModernPageText(const ModernPageInput& in);

// A code-page-437 text as UTF-8 page text: each byte as the character the PC
// shows for it (control bytes as their glyphs), trailing blanks dropped, <
// as &lt; and an & before a letter, a digit or # as &amp; (for attribute
// values every & and ").
void AppendModernText(std::string& out, std::string_view cp437, bool attribute = false);

// The modern pages' default names, by key (1Yastor.html .. 4Yastor.html), and
// the index page that opens the author order.
extern const char* const ModernPageNames[4];
extern const char* const ModernIndexName;

// ---- Writing them (modernmaps.cpp) ----------------------------------------------

struct ModernTarget {
    int key = 0;              // sort::KeyFileName .. sort::KeyTopic
    std::string page;         // DOS name of the page, as the screen names it
    platform::FileName file;  // the page's file (a host path given exactly); empty: page
};

struct ModernMapResult {
    int pages = 0;                 // files written, the index page included
    int32_t essays = 0;            // essays on each page
    int64_t bytes = 0;             // bytes of the order pages together
    int32_t linksWithoutFile = 0;  // on each page: the essays whose file was found nowhere
    std::string failedName;        // the name the failure concerns (DOS)
    std::string failure;           // why nothing (more) was written
};

// Writes one modern page per target (each ordered and grouped as the classic
// page of its key, cross-linked to the others of this call), and, when
// indexName is not empty, the author page under that name too. The project
// names come from projectFileName (none when it cannot be read). The essay
// file is the one found before (essayFile, found by essayFileName: one put
// under its name since is the run-time error "file replaced by another
// program"); the first form finds it by its name first. Essays are
// looked for as the classic page looks for them: in the page's folder, the
// essay file's, then essayFolders. Before any
// page is written every name is checked: a file there that is not a page
// this program wrote is never replaced, and then nothing is written. False
// with result.failure set when a name is refused or a sort fails; a failing
// write is a run-time error, leaving the file of that name as it was.
bool WriteModernMaps(const platform::FileName& essayFileName,
                     const platform::FileName& projectFileName,
                     const std::vector<ModernTarget>& targets, const platform::FileName& indexName,
                     const std::vector<platform::FileName>& essayFolders, ModernMapResult& result);
bool WriteModernMaps(const platform::LocatedFile& essayFile,
                     const platform::FileName& essayFileName,
                     const platform::FileName& projectFileName,
                     const std::vector<ModernTarget>& targets, const platform::FileName& indexName,
                     const std::vector<platform::FileName>& essayFolders, ModernMapResult& result);

}  // namespace roadmap
