// The HTML road maps and the HTM retrieval.
//
// A road map is one HTML index page of the essay catalogue, one line and one
// link per essay, ordered and grouped by SortKey (2 file name, 3 author,
// 4 project, 5 topic). WriteRoadMap never sorts the essay file itself: the
// sort engine reads it and writes its records in order into MapWorkFile (a
// plain file of its own named after the essay file with ".PRN" and a unique
// suffix, never forced to the disk), the page is written from that copy
// through the output device (always echoed on the screen; into a file only
// when one is named at "Write To"), and the copy is erased.
//
// Order of calls in WriteRoadMap: the "HTML Data File" prompt (its answer
// found once: the copy takes that file's mode, the sort reads that file),
// sort::SortRecords, WritePage
// (LoadMapLinks, WriteMapHeader, then per record WriteGroupBreak on a change
// of group and WriteMapLine, then WriteMapFooter), output::FinishReport. A
// failed sort, or a page name that would destroy the work copy or the
// catalogue, is shown and ends the road map with no page.
//
// The page is plain ASCII (record texts as entities and character
// references, see pagetext.h), valid HTML 4.01 Transitional, and links each
// essay relative to the page's own directory, wherever the lookup found it
// (essaylookup.h); a link that finds no file is counted and said.
//
// RetrieveEssays appends a record for every HTM file of a directory whose
// name the catalogue does not hold yet (KnownNames, names padded to 35) and
// that is not a road map (IsRoadMapPage).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/records.h"
#include "roadmap/fill.h"

namespace platform {
struct DirectoryListing;
struct LocatedFile;
}  // namespace platform

namespace roadmap {

// The record of the line written last; the group test compares with it.
extern records::EssayRecord PreviousRecord;
// The name of the temporary record file of the page being written.
extern platform::FileName MapWorkFile;

// essayFolders: where essays are looked for after the page's folder and the
// essay file's (the subcommand's --essays: host paths). LinksWithoutFile is the count of
// the page's links that found no file; OnlyLinksFailed is true when the page
// was written and its result line is a failure for that count alone.
void WriteRoadMap(std::string essayFileName, std::string pageFileName, int key,
                  const std::vector<platform::FileName>& essayFolders = {});
// The road map of an essay file found before (the "HTML Data File" prompt's
// answer, the subcommand's DATA): the sort reads the file found
// (platform::OpenLocated: one put under its name since is the run-time error
// "file replaced by another program"); essayFileName is the name it was
// found by (a host path for the subcommand's DATA and its pipe file): the
// work copy and the page's links look beside it, its messages give its DOS
// form.
void WriteRoadMap(const platform::LocatedFile& essayFile, const platform::FileName& essayFileName,
                  std::string pageFileName, int key,
                  const std::vector<platform::FileName>& essayFolders = {});
extern int32_t LinksWithoutFile;
extern bool OnlyLinksFailed;
// At most how many threads beside the program's build the page's record
// lines (fewer where the machine has fewer to spare; 0: the program's own
// thread builds every line). The page is the same whatever it is.
extern unsigned MapLineHelpers;
// The "Write To" prompt and the page from the sorted work copy (haveWorkFile:
// it exists and holds records; otherwise only the header and the footer).
// pageFileName becomes the name chosen at the prompt. Returns the essays
// mapped, or -1 when the name is refused (the work copy, the essay file),
// shown, and no page is written.
int32_t WritePage(std::string& pageFileName, const platform::FileName& essayFileName, int key,
                  bool haveWorkFile, const std::vector<platform::FileName>& essayFolders = {});

void WriteMapHeader();
void WriteMapLine();  // from EssayBuffer, linked through LoadMapLinks
void WriteGroupBreak();
void WriteMapFooter();
void WriteBreakLines(int count);
void WriteHardSpaces(int count);

// True when the current record (EssayBuffer) starts a new group against
// PreviousRecord for the given key; the second form for any two records.
bool StartsNewGroup(int key);
bool StartsNewGroup(int key, const records::EssayRecord& now, const records::EssayRecord& before);

// The folders WriteMapLine looks for each essay in (MapEssayFolders: the
// page's own first, which the links are relative to); LinksWithoutFile
// starts again at 0. pageFolder: the names of the page's folder as the
// page's prompt read them, if it did (taken instead of a second scan).
void LoadMapLinks(const std::vector<platform::FileName>& folders,
                  std::shared_ptr<const platform::DirectoryListing> pageFolder = nullptr);
// The HREF of an essay's link (its stored FileName, trailing blanks dropped)
// through the folders LoadMapLinks took, relative to the first; a link that
// finds no file counts in LinksWithoutFile. hostText, when given, gets the
// host's name where the file was found only by its host bytes (the link's
// text then), else "".
std::string MapLinkTarget(const std::string& storedName, std::string* hostText = nullptr);
// Reads the first of the folders LoadMapLinks took now, if it can be read.
void ReadFirstMapFolder();
// What MapLinkTarget gives (href, hostText) where the names of the first
// folder, read by ReadFirstMapFolder, tell it; false, with nothing changed,
// where they do not. Several threads may call it at once.
bool KnownMapLink(const std::string& storedName, std::string& href, std::string& hostText);

// The records of the essay file found before (essayFileName the name it was
// found by) in the order of the road map of the key: a work copy made as
// WriteRoadMap makes it (pageFileName tells where it may go when the essay
// file's directory may not be written), sorted, read and erased. False when
// the sort failed (its error shown as for a road map). pageFolder, when
// given, gets the names of the page's folder, read while the sort runs, as
// they stand once the work copy is gone (for LoadMapLinks); it stays empty
// where they could not be read so.
bool ReadSortedEssays(const platform::LocatedFile& essayFile,
                      const platform::FileName& essayFileName,
                      const platform::FileName& pageFileName, int key,
                      std::vector<records::EssayRecord>& essays,
                      std::shared_ptr<const platform::DirectoryListing>* pageFolder = nullptr);

// True when the file holds a page that WriteRoadMap wrote, whatever its name.
bool IsRoadMapPage(const platform::FileName& fileName);

// ---- HTM retrieval -------------------------------------------------------------

// Names that are refused: a name too long for the 35 characters of FileName
// is skipped and shown; once KnownNames is full, nothing more is appended.
constexpr int KnownNameWidth = 35;
constexpr int KnownNameSlot = 36;

// What the subcommand asks for beyond the screens' retrieval: subfolders
// searched too, each essay stored as its path from the searched folder with
// "/" between the folders ("sub/x.htm", where it fits the 35 characters);
// and the new records' Topic and Author filled from their pages.
struct RetrieveOptions {
    bool recursive = false;
    bool fill = false;
};
// What the last retrieval did, for the subcommand's report.
struct RetrieveTally {
    int32_t appended = 0;
    int32_t filesSeen = 0;   // files the pattern matched
    int32_t tooLong = 0;     // names (or paths) longer than FileName's 35 characters
    int32_t notCp437 = 0;    // names without a code-page-437 form
    int32_t lineBreaks = 0;  // names holding CR, LF or Ctrl-Z
    int32_t pages = 0;       // road maps left out
    bool stoppedFull = false;
    std::string pattern;         // the name pattern searched for
    int32_t otherSpellings = 0;  // when nothing matched: *.htm and *.html files the pattern missed
    std::string otherPattern;    // "*.html", the spelling most of them have
    FillCounts fill;
};
extern RetrieveTally LastRetrieval;

void RetrieveEssays(std::string pattern, std::string essayFileName);
void RetrieveEssays(std::string pattern, std::string essayFileName, const RetrieveOptions& options);

}  // namespace roadmap
