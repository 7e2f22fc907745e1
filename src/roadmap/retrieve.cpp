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
#include <cstring>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/screen.h"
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

// Stores a padded name in the next slot, counting it on the screen. False
// when the table is full (nothing is stored then).
bool AddKnownName(const std::string& padded) {
    records::HeapTable& table = records::KnownNames;
    if (table.count >= records::KnownNamesCapacity) return false;
    console::ShowCounter(table.count);
    uint8_t* slot = Slot(table.count);
    slot[0] = KnownNameWidth;
    std::memcpy(slot + 1, padded.data(), KnownNameWidth);
    return true;
}

// Slots 1 to count, byte for byte over all 35 characters.
bool IsKnown(const std::string& padded) {
    const records::HeapTable& table = records::KnownNames;
    for (int32_t k = 1; k <= table.count; ++k) {
        const uint8_t* slot =
            records::KnownNames.storage.data() + static_cast<size_t>(k - 1) * KnownNameSlot;
        if (std::memcmp(slot + 1, padded.data(), KnownNameWidth) == 0) return true;
    }
    return false;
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
// was left out.
void ReportRetrieval(int32_t appended, int32_t skipped, int32_t notCp437, int32_t lineBreaks,
                     int32_t pages, bool stoppedFull, const std::string& essayFileName) {
    if (stoppedFull) {
        console::ReportFailure(console::Counted(appended, "Record") + " Appended; Table Full: " +
                               std::to_string(records::KnownNamesCapacity) + " Names");
    } else if (skipped > 0 || notCp437 > 0 || lineBreaks > 0) {
        std::string text = console::Counted(appended, "Record") + " Appended";
        if (skipped > 0) text += "; Name Too Long, Skipped: " + std::to_string(skipped);
        if (notCp437 > 0) text += "; Not In Code Page 437, Skipped: " + std::to_string(notCp437);
        if (lineBreaks > 0) text += "; CR/LF/Ctrl-Z, Skipped: " + std::to_string(lineBreaks);
        if (pages > 0) text += "; " + console::Counted(pages, "Road Map") + " Left Out";
        console::ReportFailure(text);
    } else {
        std::string result = console::Counted(appended, "Record") + " Appended To " + essayFileName;
        if (pages > 0) result += "; " + console::Counted(pages, "Road Map") + " Left Out";
        console::ReportResult(result);
    }
}

// The opening of a road map holds its marker within the first lines.
constexpr size_t PageHeadBytes = 2048;

}  // namespace

bool IsRoadMapPage(const std::string& fileName) {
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
    if (!fileutil::PromptFileSpec("Essay DataBase File", essayFileName)) return;
    // Held from before the existence test until the appended records are in.
    records::WriteLock lock;
    if (!records::LockForWriting(lock, essayFileName)) return records::ReportInUse(essayFileName);

    transfer::ResetCounters();
    records::ClearBuffer(FileKind::Essays);
    records::EssayRecord newRecord;
    std::memset(&newRecord, 0, sizeof newRecord);
    records::ReleaseTable(FileKind::Essays);
    records::AllocateTable(FileKind::Essays);

    bool tableFull = false;
    if (fileutil::FileExists(essayFileName)) {
        console::MessageWindow("Loading " + essayFileName);
        records::OpenRecordFileForReading(essayFileName, FileKind::Essays);
        while (!tableFull && !records::AtEndOfFile(FileKind::Essays)) {
            records::ReadNextRecord(FileKind::Essays);
            std::string name = records::GetText(records::EssayBuffer.FileName);
            console::PadToWidth(name, KnownNameWidth);
            tableFull = !AddKnownName(name);
        }
        records::CloseRecordFile(FileKind::Essays);
    }

    if (!records::OpenRecordFileToAppend(essayFileName, FileKind::Essays)) {
        fileutil::ReportRefusal("Read Only File, Nothing Added: " + essayFileName);
        records::ReleaseTable(FileKind::Essays);
        return;
    }
    if (!records::LockOpenedFile(lock, FileKind::Essays)) {
        records::CloseRecordFile(FileKind::Essays);
        records::ReleaseTable(FileKind::Essays);
        return records::ReportInUse(essayFileName);
    }
    records::SeekRecord(FileKind::Essays, records::RecordCount(FileKind::Essays));

    bool changedDirectory = false;
    std::string savedDirectory;
    int32_t appended = 0, skipped = 0, notCp437 = 0, lineBreaks = 0, pages = 0;
    bool stoppedFull = false;
    if (fileutil::PromptFileSpec("Location of HTM Files", pattern)) {
        savedDirectory = fileutil::CurrentDirectory();
        changedDirectory = true;
        if (fileutil::DirExists(fileutil::WorkDirectory)) {
            std::vector<platform::DosSearchEntry> found;
            platform::FindFiles(pattern, platform::AttrArchive, found);
            bool first = true;
            for (const platform::DosSearchEntry& entry : found) {
                if (entry.attr & (platform::AttrDirectory | platform::AttrHidden |
                                  platform::AttrSystem | platform::AttrVolume)) {
                    continue;
                }
                if (first) {
                    first = false;
                    console::MessageWindow("Checking Files");
                    fileutil::StripTrailingBackslash(fileutil::WorkDirectory);
                    console::ShowMessage(5, 1, "Directory On   " + fileutil::WorkDirectory);
                    console::ShowMessage(5, 5, "Files Found");
                }
                console::ShowBracketedName(20, 5, platform::ShownName(entry.name), 12);
                if (entry.dosName.empty()) {
                    // A record holds code page 437: a name with a character
                    // it lacks could not be stored, nor found again.
                    ShowNotice("Name Not In Code Page 437, Skipped: " + entry.name);
                    ++notCp437;
                    continue;
                }
                if (entry.dosName.find_first_of("\r\n\x1a") != std::string::npos) {
                    // No text line can carry such a name (the export's
                    // lines end there), nor a page's link.
                    ShowNotice("CR, LF Or Ctrl-Z In Name, Skipped: " +
                               platform::ShownName(entry.name));
                    ++lineBreaks;
                    continue;
                }
                if (entry.dosName.size() > static_cast<size_t>(KnownNameWidth)) {
                    // A cut name would never match the file again and would be
                    // appended anew on every run.
                    ShowNotice("Name Too Long, Skipped: " + entry.dosName);
                    ++skipped;
                    continue;
                }
                std::string name = entry.dosName;
                console::PadToWidth(name, KnownNameWidth);
                if (IsKnown(name)) continue;
                if (IsRoadMapPage(platform::EntryPath(fileutil::WorkDirectory, entry.name))) {
                    ShowNotice("Road Map, Skipped: " + entry.dosName);
                    ++pages;
                    continue;
                }
                if (tableFull || !AddKnownName(name)) {
                    ReportTableFull();
                    stoppedFull = true;
                    break;
                }
                records::SetText(newRecord.FileName, name);
                records::EssayBuffer = newRecord;
                records::WriteNextRecord(FileKind::Essays);
                ++appended;
            }
        }
    }

    records::CloseRecordFile(FileKind::Essays);
    records::ReleaseTable(FileKind::Essays);
    if (changedDirectory) fileutil::ChangeDirectoryOrStop(savedDirectory);
    ReportRetrieval(appended, skipped, notCp437, lineBreaks, pages, stoppedFull, essayFileName);
}

}  // namespace roadmap
