// Filling records from what their essays say: the Topic from the page's
// title (else its first <h1>), the Author from its author meta tag. TargetUrl
// names the essay's target, not the essay, and is never filled.
//
// FactsOfPage turns the opening bytes of a page into field texts: the page's
// texts as platform::ReadHtmlHead gives them, white space collapsed (every run
// of blanks, tabs, line ends and no-break spaces one blank, none at either
// end), then in code page 437 with a transliteration for characters it lacks
// (FieldFromPage), then cut to the field's capacity at a word boundary. A text
// that holds any character with neither form (CJK, emoji, a mixed script) is
// not filled at all.
//
// FillEssays (`yastor fill`) fills the records of a catalogue whose essay
// files are found and rebuilds the file; FillNewRecord fills one record the
// retrieval is about to append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace roadmap {

// What became of a field, counted by reason.
enum class FieldOutcome {
    Filled,    // cp437 holds the text to store
    NoText,    // the page has no such text (or only white space)
    NotCp437,  // a character has no form in code page 437, not even transliterated
};

struct FieldText {
    FieldOutcome outcome = FieldOutcome::NoText;
    std::string cp437;  // the field's text when Filled: 1 to capacity characters
    bool cut = false;   // the text was longer than the field
};

// A UTF-8 text of a page as a field of `capacity` characters.
FieldText FieldFromPage(std::string_view utf8, size_t capacity);

// The transliteration of one character code page 437 lacks ("" for one that
// is dropped, such as a soft hyphen), or nullptr when there is none.
const char* Transliteration(char32_t cp);

struct PageFacts {
    FieldText topic;      // capacity 50
    FieldText author;     // capacity 20
    bool isPage = false;  // the parser found markup or text in the bytes
};
PageFacts FactsOfPage(std::string_view bytes);

// How much of an essay file is read: its opening, where the title, the
// first heading and the meta tags are.
constexpr size_t EssayHeadBytes = 256 * 1024;

// ---- Filling records -----------------------------------------------------------

struct FillCounts {
    int32_t records = 0;  // records looked at (live ones)
    int32_t changed = 0;  // records with at least one field filled
    int32_t topics = 0;   // fields filled
    int32_t authors = 0;
    int32_t cut = 0;         // fields cut at a word boundary
    int32_t alreadySet = 0;  // fields left as they were, not empty (without force)
    int32_t noFile = 0;      // records whose essay file was not found
    int32_t notRegular = 0;  // essay names that lead to no regular file (FIFO, device, folder)
    int32_t unreadable = 0;  // essay files that could not be read
    int32_t noTopic = 0;     // pages with neither title nor heading
    int32_t noAuthor = 0;    // pages naming no author
    int32_t notCp437 = 0;    // texts with characters code page 437 has no form for
};

// The essay's folders, in the order they are looked in: the record file's
// own folder as named, then those the user named. They are looked in as a
// road map looks in its folders (EssayLookup, essaylookup.h).
struct EssayFolders {
    std::vector<platform::FileName> dirs;  // DOS paths or host paths
};
class EssayLookup;
// Finds essays as EssayLookup over the folders does, without reading a large
// folder whole where it need not: a plain name (no \ or /) that is an entry
// of a folder exactly is taken from the first such folder, once the folders
// before it (read whole, as the lookup reads them; usually small) hold no
// entry of that name in another case. Other names go to the lookup of all
// the folders. So a catalogue whose names match their files costs a stat a
// name, not a map of every entry of its essays' folder.
class EssayFinder {
   public:
    explicit EssayFinder(std::vector<platform::FileName> folders);
    ~EssayFinder();
    EssayFinder(const EssayFinder&) = delete;
    EssayFinder& operator=(const EssayFinder&) = delete;
    // The essay file a stored name leads to (its host path), or empty.
    platform::FileName Find(const std::string& storedName);

   private:
    EssayLookup& Before(size_t folder);  // the lookup of the folders before it
    EssayLookup& All();
    std::vector<platform::FileName> folders_;
    std::vector<std::string> hosts_;  // each folder's host path, with its slash ("" not found)
    std::vector<std::unique_ptr<EssayLookup>> before_;
    std::unique_ptr<EssayLookup> all_;
};

// Reads the opening of the file (at most EssayHeadBytes) into head. False with
// the count's reason set when the name is no regular file or cannot be read.
bool ReadEssayHead(const platform::FileName& path, std::string& head, FillCounts& counts);

// Fills the empty Topic and Author of record (every one with force) from the
// page at path; what FillRecord does once the file is found.
bool FillFromFile(records::EssayRecord& record, const platform::FileName& path, bool force,
                  FillCounts& counts);

// Fills the empty Topic and Author of record (every one with force) from the
// essay's page. Counts into counts; returns whether a field changed. What it
// would store is given to `shown` first when set (for -n and -v).
using FillShown =
    std::function<void(const records::EssayRecord& before, const records::EssayRecord& after)>;
bool FillRecord(records::EssayRecord& record, EssayFinder& finder, bool force, FillCounts& counts);

// `yastor fill`: every live record of the essay file, rebuilt as the other
// rebuilds are (write lock, a new version put in place durably, the old one
// kept as the backup). dryRun counts and shows but changes nothing.
struct FillRun {
    bool force = false;
    bool dryRun = false;
    FillShown shown;
};
// Returns 0, or a result code: FillInUse, FillReadOnly.
// The string form locates the DOS path once and fills the file found.
int FillEssays(const std::string& essayFileName, const EssayFolders& folders, const FillRun& run,
               FillCounts& counts);
// The essay file found (platform::LocatedFile; shown names it in messages):
// locked, read, copied beside and replaced by its host path exactly; a file
// put under its name since it was found is the run-time error.
int FillEssays(const platform::LocatedFile& found, const std::string& shown,
               const EssayFolders& folders, const FillRun& run, FillCounts& counts);
constexpr int FillInUse = 1;
constexpr int FillReadOnly = 2;

// The counts as one line ("12 Records Filled: 12 Topics, 9 Authors; ...").
std::string FillSummary(const FillCounts& counts, bool dryRun);

}  // namespace roadmap
