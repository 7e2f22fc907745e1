// The HTM retrieval: appends one essay record, holding only the file name,
// for every normal file of a directory that matches the pattern and whose
// name the essay file does not hold yet.
//
// RetrieveEssays: "Essay DataBase File" prompt -> the essay file's write lock
// -> load every FileName into KnownNames -> open (or create) the essay file at
// its end -> "Location of HTM Files" prompt -> directory search -> append the
// new names, leaving out the road maps this program wrote (read from their
// opening bytes) -> close, release KnownNames, make the old directory current
// again, release the lock.
#include <algorithm>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dirnames.h"
#include "platform/dosfs.h"
#include "platform/screen.h"
#include "roadmap/fill.h"
#include "roadmap/pagetext.h"
#include "roadmap/roadmap.h"
#include "transfer/progress.h"

namespace roadmap {

using records::FileKind;

namespace {

// Row 3 of the message window carries what the retrieval refuses; the room
// behind column 5 is 55 characters.
constexpr size_t NoticeWidth = 54;

uint8_t* Slot(int32_t number) {
    return records::KnownNames.storage.data() + static_cast<size_t>(number - 1) * KnownNameSlot;
}

// A hash index over the slots in use, so that a look-up costs the same with
// 32,767 names as with ten: open addressing, each entry a slot number (0 for
// none), twice as many entries as the table has slots (256 kB).
constexpr size_t IndexSize = 65536;
static_assert(IndexSize >= 2 * static_cast<size_t>(records::KnownNamesCapacity));
std::vector<int32_t> NameIndex;

size_t HashOf(const std::string& padded) {
    uint32_t h = 2166136261u;  // FNV-1a over the 35 characters
    for (size_t i = 0; i < KnownNameWidth; ++i) {
        h ^= static_cast<uint8_t>(padded[i]);
        h *= 16777619u;
    }
    return h & (IndexSize - 1);
}

void ResetIndex() {
    NameIndex.assign(IndexSize, 0);
}
// The table and its index, given back at the end of the retrieval.
void ReleaseNames() {
    records::ReleaseTable(FileKind::Essays);
    std::vector<int32_t>().swap(NameIndex);
}

// The index entry of the padded name: where it is, or the free entry where
// it would go.
size_t IndexEntry(const std::string& padded) {
    size_t at = HashOf(padded);
    while (NameIndex[at] != 0 &&
           std::memcmp(Slot(NameIndex[at]) + 1, padded.data(), KnownNameWidth) != 0)
        at = (at + 1) & (IndexSize - 1);
    return at;
}

// Stores a padded name in the next slot, counting it on the screen. False
// when the table is full (nothing is stored then).
bool AddKnownName(const std::string& padded) {
    records::HeapTable& table = records::KnownNames;
    if (table.count >= records::KnownNamesCapacity) return false;
    console::ShowCounter(table.count);
    table.storage.resize(static_cast<size_t>(table.count) * KnownNameSlot);  // within its block
    uint8_t* slot = Slot(table.count);
    slot[0] = KnownNameWidth;
    std::memcpy(slot + 1, padded.data(), KnownNameWidth);
    const size_t at = IndexEntry(padded);
    if (NameIndex[at] == 0) NameIndex[at] = table.count;  // the first of equal names
    return true;
}

// Byte for byte over all 35 characters.
bool IsKnown(const std::string& padded) {
    return NameIndex[IndexEntry(padded)] != 0;
}

void ShowNotice(const std::string& text) {
    console::ShowMessage(5, 3, text.substr(0, NoticeWidth));
}

// Once the table is full, a name that is not in it may still be one of the
// catalogue's (loading stops at the limit), so nothing more is appended. The
// message stays on the screen until a key is pressed.
void ReportTableFull() {
    ShowNotice("Table Full: " + std::to_string(records::KnownNamesCapacity) + " Names");
    console::Beep();
    platform::GotoXY(1, 4);
    console::PressAnyKey();
}

// The result line: the records appended, and in the failure colours what
// was left out or why nothing was found.
void ReportRetrieval(const RetrieveTally& t, const std::string& essayFileName, bool fill) {
    std::string filled;
    if (fill) {
        filled = "; Filled " + console::Counted(t.fill.topics, "Topic") + ", " +
                 console::Counted(t.fill.authors, "Author");
    }
    if (t.stoppedFull) {
        console::ReportFailure(console::Counted(t.appended, "Record") + " Appended; Table Full: " +
                               std::to_string(records::KnownNamesCapacity) + " Names" + filled);
    } else if (t.tooLong > 0 || t.notCp437 > 0 || t.lineBreaks > 0) {
        std::string text = console::Counted(t.appended, "Record") + " Appended";
        if (t.tooLong > 0) text += "; Name Too Long, Skipped: " + std::to_string(t.tooLong);
        if (t.notCp437 > 0)
            text += "; Not In Code Page 437, Skipped: " + std::to_string(t.notCp437);
        if (t.lineBreaks > 0) text += "; CR/LF/Ctrl-Z, Skipped: " + std::to_string(t.lineBreaks);
        if (t.pages > 0) text += "; " + console::Counted(t.pages, "Road Map") + " Left Out";
        console::ReportFailure(text + filled);
    } else if (t.filesSeen == 0 && t.otherSpellings > 0) {
        console::ReportFailure("No " + t.pattern + " Files; " + std::to_string(t.otherSpellings) +
                               " " + t.otherPattern + " Here: Ask For " + t.otherPattern);
    } else {
        std::string result =
            console::Counted(t.appended, "Record") + " Appended To " + essayFileName;
        if (t.pages > 0) result += "; " + console::Counted(t.pages, "Road Map") + " Left Out";
        console::ReportResult(result + filled);
    }
}

// The opening of a road map holds its marker within the first lines.
constexpr size_t PageHeadBytes = 2048;

// The extension of a host name, or "" when it has none.
std::string_view ExtensionOf(std::string_view name) {
    const size_t point = name.rfind('.');
    return point == std::string_view::npos || point == 0 ? std::string_view() : name.substr(point);
}

bool IsHtmlExtension(std::string_view ext) {
    std::string lower(ext);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == ".htm" || lower == ".html";
}

// When the pattern found nothing: the HTML files of the folder the pattern
// does not match, and the spelling of their extension most of them have.
void CountOtherSpellings(const std::string& dir, const std::string& pattern, RetrieveTally& t) {
    std::vector<std::pair<std::string, int32_t>> spellings;
    platform::ForEachName(dir, "*", platform::AttrArchive, [&](const platform::DirName& entry) {
        const std::string_view ext = ExtensionOf(entry.name);
        if (!IsHtmlExtension(ext) || platform::WildcardMatch(pattern, entry.dosName)) return true;
        auto it = std::find_if(spellings.begin(), spellings.end(),
                               [&](const auto& s) { return s.first == ext; });
        if (it == spellings.end()) {
            spellings.emplace_back(std::string(ext), 1);
        } else {
            ++it->second;
        }
        ++t.otherSpellings;
        return true;
    });
    int32_t most = 0;
    for (const auto& [ext, count] : spellings) {
        if (count > most) {
            most = count;
            t.otherPattern = "*" + ext;
        }
    }
}

// Everything one search needs besides the folder it is in.
struct Search {
    std::string pattern;
    RetrieveOptions options;
    RetrieveTally& tally;
    records::EssayRecord newRecord;
    bool first = true;
    bool tableFull = false;  // loading filled it: no name may be added
    std::vector<std::pair<uint64_t, uint64_t>> foldersSeen;  // device, inode
};

// Appends the new files of one folder (and with recursive its subfolders,
// their names stored after prefix, the folder's path from the searched one).
// False once the table is full.
bool SearchFolder(Search& search, const platform::FileName& dir, const std::string& prefix,
                  bool prefixHasForm) {
    RetrieveTally& t = search.tally;
    bool going = true;
    // Every entry is taken by its host path in the folder's: never parsed
    // as a path, never matched in another case.
    std::string host;
    if (platform::ResolvePath(dir, host) != 0) return true;
    if (host.back() != '/') host += '/';
    platform::ForEachName(
        dir, search.pattern, platform::AttrArchive, [&](const platform::DirName& entry) {
            ++t.filesSeen;
            if (search.first) {
                search.first = false;
                console::MessageWindow("Checking Files");
                fileutil::StripTrailingBackslash(fileutil::WorkDirectory);
                console::ShowMessage(5, 1, "Directory On   " + fileutil::WorkDirectory);
                console::ShowMessage(5, 5, "Files Found");
            }
            console::ShowBracketedName(20, 5, platform::ShownName(entry.name), 12);
            if (entry.dosName.empty() || !prefixHasForm) {
                // A record holds code page 437: a name with a character it
                // lacks could not be stored, nor found again.
                ShowNotice("Name Not In Code Page 437, Skipped: " + entry.name);
                ++t.notCp437;
                return true;
            }
            if (entry.dosName.find_first_of("\r\n\x1a") != std::string::npos) {
                // No text line can carry such a name (the export's lines end
                // there), nor a page's link.
                ShowNotice("CR, LF Or Ctrl-Z In Name, Skipped: " + platform::ShownName(entry.name));
                ++t.lineBreaks;
                return true;
            }
            const std::string stored = prefix + entry.dosName;
            if (stored.size() > static_cast<size_t>(KnownNameWidth)) {
                // A cut name would never match the file again and would be
                // appended anew on every run.
                ShowNotice(
                    (prefix.empty() ? "Name Too Long, Skipped: " : "Path Too Long, Skipped: ") +
                    stored);
                ++t.tooLong;
                return true;
            }
            std::string name = stored;
            console::PadToWidth(name, KnownNameWidth);
            if (IsKnown(name)) return true;
            const platform::FileName path = platform::FileName::Host(host + entry.name);
            if (IsRoadMapPage(path)) {
                ShowNotice("Road Map, Skipped: " + stored);
                ++t.pages;
                return true;
            }
            if (search.tableFull || !AddKnownName(name)) {
                ReportTableFull();
                t.stoppedFull = true;
                going = false;
                return false;
            }
            records::EssayRecord record = search.newRecord;
            records::SetText(record.FileName, name);
            if (search.options.fill) FillFromFile(record, path, false, t.fill);
            records::EssayBuffer = record;
            records::WriteNextRecord(FileKind::Essays);
            ++t.appended;
            return true;
        });
    if (!going || !search.options.recursive) return going;
    platform::ForEachName(dir, "*", platform::AttrDirectory, [&](const platform::DirName& entry) {
        if (!(entry.attr & platform::AttrDirectory)) return true;
        const platform::FileName sub = platform::FileName::Host(host + entry.name);
        // A folder reached again through a link is searched once.
        platform::FileId id;
        if (platform::GetFileId(sub, id) != 0 || !id.exists) return true;
        const std::pair<uint64_t, uint64_t> key{id.device, id.inode};
        if (std::find(search.foldersSeen.begin(), search.foldersSeen.end(), key) !=
            search.foldersSeen.end())
            return true;
        search.foldersSeen.push_back(key);
        going = SearchFolder(search, sub, prefix + entry.dosName + "/",
                             prefixHasForm && !entry.dosName.empty());
        return going;
    });
    return going;
}

}  // namespace

RetrieveTally LastRetrieval;

bool IsRoadMapPage(const platform::FileName& fileName) {
    platform::DosFile file;
    if (platform::OpenFile(file, fileName, platform::OpenMode::Read) != 0) return false;
    std::string opening(PageHeadBytes, '\0');
    size_t got = 0;
    const int rc = platform::ReadFile(file, opening.data(), opening.size(), got);
    platform::CloseFile(file);
    if (rc != 0) return false;
    opening.resize(got);
    return IsRoadMapHead(opening);
}

void RetrieveEssays(std::string pattern, std::string essayFileName) {
    RetrieveEssays(std::move(pattern), std::move(essayFileName), RetrieveOptions{});
}

void RetrieveEssays(std::string pattern, std::string essayFileName,
                    const RetrieveOptions& options) {
    LastRetrieval = RetrieveTally{};
    RetrieveTally& tally = LastRetrieval;
    platform::LocatedFile found;
    if (!fileutil::PromptFileSpec("Essay DataBase File", essayFileName, found)) return;
    // The file the answer found, exactly as the host spells it (a pattern
    // found none: then the answer itself).
    const platform::FileName target =
        found.host.empty() ? platform::FileName(essayFileName) : platform::FileName(found);
    // Held from before the existence test until the appended records are in.
    records::WriteLock lock;
    if (!records::LockForWriting(lock, target)) return records::ReportInUse(essayFileName);

    transfer::ResetCounters();
    records::ClearBuffer(FileKind::Essays);
    Search search{"", options, tally, {}, true, false, {}};
    std::memset(&search.newRecord, 0, sizeof search.newRecord);
    ReleaseNames();
    records::AllocateTable(FileKind::Essays);
    ResetIndex();

    bool tableFull = false;
    if (fileutil::FileExists(target)) {
        console::MessageWindow("Loading " + essayFileName);
        records::OpenRecordFileForReading(target, FileKind::Essays);
        while (!tableFull && !records::AtEndOfFile(FileKind::Essays)) {
            records::ReadNextRecord(FileKind::Essays);
            std::string name = records::GetText(records::EssayBuffer.FileName);
            console::PadToWidth(name, KnownNameWidth);
            tableFull = !AddKnownName(name);
        }
        records::CloseRecordFile(FileKind::Essays);
    }
    search.tableFull = tableFull;

    if (!records::OpenRecordFileToAppend(target, FileKind::Essays)) {
        fileutil::ReportRefusal("Read Only File, Nothing Added: " + essayFileName);
        ReleaseNames();
        return;
    }
    if (!records::LockOpenedFile(lock, FileKind::Essays)) {
        records::CloseRecordFile(FileKind::Essays);
        ReleaseNames();
        return records::ReportInUse(essayFileName);
    }
    records::SeekRecord(FileKind::Essays, records::RecordCount(FileKind::Essays));

    bool changedDirectory = false;
    platform::FileName savedDirectory;
    if (fileutil::PromptFileSpec("Location of HTM Files", pattern)) {
        savedDirectory = fileutil::CurrentHostDirectory();
        changedDirectory = true;
        if (fileutil::DirExists(fileutil::WorkDirectory)) {
            search.pattern = fileutil::NamePart(pattern);
            const std::string dir = fileutil::WorkDirectory;
            platform::FileId id;
            if (platform::GetFileId(dir, id) == 0 && id.exists)
                search.foldersSeen.push_back({id.device, id.inode});
            SearchFolder(search, dir, "", true);
            tally.pattern = search.pattern;
            if (tally.filesSeen == 0) CountOtherSpellings(dir, search.pattern, tally);
        }
    }

    records::CloseRecordFile(FileKind::Essays);
    ReleaseNames();
    if (changedDirectory) fileutil::ChangeDirectoryOrStop(savedDirectory);
    ReportRetrieval(tally, essayFileName, options.fill);
}

}  // namespace roadmap
