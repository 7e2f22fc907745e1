// The data entry screen for either record file: the path prompt, the one-key
// command loop over the record form, the help and find-field menus, and the
// compaction that drops marked records when the screen is left.
//
// Order: EditDataFile -> DataEntryScreen (open or create, draw the form, run
// the commands until X or Esc, then compact or close, and remove an empty
// file). Every command leaves RecordPosition on a record of the file and
// RecordNumber = RecordPosition + 1, or both 0 while the file is empty; after
// adding records RecordNumber names the last record added and the file
// position is at the end.
#include <algorithm>
#include <string>

#include "console/console.h"
#include "entry/entry.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "records/records.h"
#include "transfer/progress.h"

namespace entry {

using records::FileKind;
using transfer::RecordNumber;
using transfer::RecordPosition;

std::string EntryFileName;
bool CompactPending = false;
bool EntryDone = false;
bool EntryReadOnly = false;
std::string SearchText;
uint8_t FindField = 0;
uint8_t FindWidth = 0;
bool Found = false;

namespace {

constexpr int MessageRow = 22;
constexpr int ReadOnlyCol = 35;
const char* const ReadOnlyNotice = "Read Only: A D E Refused";
constexpr int PromptRow = 23;
constexpr int32_t MaxReachable = 32767;
constexpr uint8_t ProjectFindWidth = 31;  // the project Name, 30 characters

int16_t NoNumber = 0;
std::string NumberScratch;

void ClearMessageLine() {
    console::ShowMessage(5, MessageRow, "");
}

// Puts the record at RecordPosition back into the buffer (an empty file: a
// blank buffer and record number 0), so that what the form shows, the
// counters and the file agree again after an abandoned edit. The file
// position stays where the last command left it.
void RereadCurrent(FileKind kind) {
    int32_t count = ReachableRecords(kind);
    if (count > 0 && RecordPosition >= 0 && RecordPosition < count) {
        const int64_t position = records::FileOf(kind).position;
        records::ReadRecordAt(kind, static_cast<int16_t>(RecordPosition));
        records::SeekRecord(kind, static_cast<int32_t>(position));
        RecordNumber = RecordPosition + 1;
    } else {
        records::ClearBuffer(kind);
        RecordPosition = 0;
        RecordNumber = 0;
    }
}

bool Matches(FileKind kind) {
    if (kind == FileKind::Projects) {
        return records::GetText(records::ProjectBuffer.Name).find(SearchText) != std::string::npos;
    }
    const records::EssayRecord& e = records::EssayBuffer;
    std::string text;
    switch (FindField) {
        case 1:
            text = records::GetText(e.FileName);
            break;
        case 2:
            text = records::GetText(e.Author);
            break;
        case 3:
            text = records::GetText(e.Topic);
            break;
        case 4:
            text = records::GetText(e.TargetUrl);
            break;
        default:
            return false;
    }
    return text.find(SearchText) != std::string::npos;
}

// Reads the records after the file position until one matches; positions a
// command cannot reach are not searched.
void SearchOn(FileKind kind) {
    records::RecordFile& file = records::FileOf(kind);
    int32_t limit = ReachableRecords(kind);
    while (file.position < limit) {
        records::ReadNextRecord(kind);
        if (Matches(kind)) {
            Found = true;
            RecordPosition = static_cast<int32_t>(file.position) - 1;
            return;
        }
    }
}

void CloseQuietly(platform::DosFile& file) {
    if (file.IsOpen()) platform::CloseFile(file);
}

// The commands that change the file.
bool Writes(uint8_t key) {
    return key == 'A' || key == '.' || key == 'D' || key == 'E' || key == '/';
}

// Creates the data file; where it may not be made, says so and gives false.
bool CreateOrTell(const platform::FileName& fullName, const std::string& shown, FileKind kind) {
    try {
        records::CreateRecordFile(fullName, kind);
    } catch (const platform::RunError& error) {
        if (error.code != platform::ErrAccessDenied) throw;
        fileutil::ReportRefusal("File Cannot Be Made: " + shown);
        return false;
    }
    return true;
}

void RunCommand(FileKind kind, uint8_t key) {
    if (EntryReadOnly && Writes(key)) {
        console::Beep();
        console::ShowMessage(5, MessageRow, "Read Only File: Not Changed");
        return;
    }
    switch (key) {
        case 'A':
        case '.':
            AddRecords(kind);
            break;
        case 'D':
            ToggleDeleteMark(kind);
            break;
        case 'E':
        case '/':
            EditCurrent(kind);
            NextRecord(kind);
            break;
        case 'F':
            FindRecord(kind);
            break;
        case 'G':
            GoToRecord(kind);
            break;
        case 'H':
        case '?':
        case ' ':
            HelpMenu(kind);
            break;
        case 'N':
        case '+':
        case 13:
            NextRecord(kind);
            break;
        case 'P':
        case '-':
            PrevRecord(kind);
            break;
        case 'X':
        case 26:
            EntryDone = true;
            break;
    }
}

}  // namespace

int32_t ReachableRecords(FileKind kind) {
    return std::min(records::RecordCount(kind), MaxReachable);
}

void EditDataFile(const std::string& defaultName, FileKind kind) {
    std::string name = defaultName;
    platform::LocatedFile found;
    if (fileutil::PromptOutputFile("Edit Data File", name, found)) {
        EntryFileName = name;
        DataEntryScreen(found, name, kind);
    }
}

void DataEntryScreen(const std::string& fullName, FileKind kind) {
    platform::LocatedFile found;
    const int code = platform::Locate(fullName, found);
    if (code != 0) platform::RaiseRunError(code, fullName);
    DataEntryScreen(found, fullName, kind);
}

void DataEntryScreen(const platform::LocatedFile& found, const std::string& shown, FileKind kind) {
    const std::string& fullName = shown;
    // Every step takes the file found, exactly as the host spells it.
    const platform::FileName target(found);
    EntryFileName = fullName;
    transfer::ResetCounters();
    records::ClearBuffer(kind);
    CompactPending = false;
    EntryDone = false;
    EntryReadOnly = false;
    // Held until the screen is left and an empty file removed: another
    // instance is refused before anything here looks at the file.
    records::WriteLock lock;
    if (!records::LockForWriting(lock, target)) return records::ReportInUse(fullName);
    try {
        if (fileutil::FileExists(target)) {
            // A file that may only be read is shown; the commands that write
            // are refused, and another instance is not kept from it.
            if (!records::OpenRecordFileIfWritable(found, fullName, kind)) {
                EntryReadOnly = true;
                records::OpenRecordFileForReading(target, kind);
                platform::UnlockFile(lock.lock);
            }
        } else if (!CreateOrTell(target, fullName, kind)) {
            return;
        }
        if (!EntryReadOnly && !records::LockOpenedFile(lock, kind)) {
            records::CloseRecordFile(kind);
            return records::ReportInUse(fullName);
        }
        if (records::HasRecords(kind)) {
            RecordNumber = 1;
            records::ReadRecordAt(kind, static_cast<int16_t>(RecordPosition));
            records::SeekRecord(kind, RecordPosition);
        }
        console::DrawFrame(1, 1, 80, 25);
        DrawFormLabels(kind);
        if (EntryReadOnly) console::ShowMessage(ReadOnlyCol, 2, ReadOnlyNotice);
        ShowRecord(kind);
        if (kind == FileKind::Essays && records::ProjectTableCut) {
            console::ShowMessage(5, MessageRow, "Project Table Full: First 1872 Loaded");
        }
        while (!EntryDone) {
            console::AllowedKeys = console::MakeKeySet(
                {13, 26, 32, '+', '-', '.', '/', '?', 'A', 'D', 'E', 'F', 'G', 'H', 'N', 'P', 'X'});
            console::PromptKey(5, PromptRow, "Press  A / D / E / F / G / H / N / P / X");
            ClearMessageLine();
            RunCommand(kind, console::KeyCode);
            if (!EntryDone) ShowRecord(kind);
        }
        console::AllowedKeys = console::StartupAllowedKeys();
        console::ShowMessage(5, PromptRow, "UpDating " + fullName);
        if (CompactPending) {
            CompactDataFile(target, fullName, kind, lock);
        } else {
            records::CloseRecordFile(kind);
        }
    } catch (...) {
        // The run ends here; leave no file handle behind.
        CloseQuietly(records::FileOf(kind).file);
        throw;
    }
    fileutil::RemoveIfEmpty(target);
}

void CompactDataFile(const std::string& fullName, FileKind kind, records::WriteLock& lock) {
    CompactDataFile(platform::FileName(fullName), fullName, kind, lock);
}

void CompactDataFile(const platform::FileName& fullName, const std::string& shown, FileKind kind,
                     records::WriteLock& lock) {
    // The copy is a new file of this visit's own named after "$.UDF" (see
    // platform::CreateUniqueFile): no other file, another visit's copy
    // included, is emptied by it.
    records::RecordFile& data = records::FileOf(kind);
    records::RecordFile& copy = records::CopyFileOf(kind);
    const uint8_t(&mark)[2] = *reinterpret_cast<const uint8_t(*)[2]>(records::BufferOf(kind));
    int64_t kept = 0, removed = 0;
    // The file compacted, which the name must still lead to when the
    // compacted version takes its place.
    platform::FileId read;
    platform::GetOpenFileId(data.file, read);
    records::CreateCopyFile(platform::DirectoryOfFile(fullName) + "$.UDF", kind);
    const platform::FileName copyName = copy.name;
    records::LockNewVersion(lock, copy);
    try {
        // Both passes go through the record files' read-ahead and write-behind
        // blocks. A partial record at the end of a damaged file is no record.
        records::SeekRecord(kind, 0);
        while (!records::AtEndOfFile(kind)) {
            records::ReadNextRecord(kind);
            if (records::IsMarked(mark)) {
                ++removed;
                continue;
            }
            records::WriteCopyRecord(kind, records::BufferOf(kind));
        }
        kept = records::CopyRecordCount(kind);
        records::CloseRecordFile(kind);
        records::CloseCopyFile(kind);
    } catch (...) {
        // The data file is untouched; take the unfinished copy away.
        CloseQuietly(copy.file);
        CloseQuietly(data.file);
        platform::EraseFile(copyName);
        throw;
    }
    // One complete version stays under the data file's name throughout, and
    // the one before it as the backup.
    std::string backup;
    if (kept > 0) {
        backup = fileutil::ReplaceKeepingBackup(copyName, fullName, &read);
    } else {
        // Every record was marked: the data file becomes the backup and the
        // empty copy goes.
        int rc = platform::EraseFile(copyName);
        if (rc != 0) platform::RaiseRunError(rc, copyName);
        backup = fileutil::RetireToBackup(fullName, &read);
    }
    console::ReportResult(console::Counted(removed, "Record") + " Removed From " + shown + backup);
}

void AddRecords(FileKind kind) {
    bool lastCompleted = false;
    records::ClearBuffer(kind);
    do {
        records::SeekEnd(kind);
        records::ClearBuffer(kind);
        ShowRecord(kind);
        EditRecord(kind);
        lastCompleted = console::EditCompleted;
        if (lastCompleted) {
            records::AppendRecord(kind);
            RecordPosition = RecordNumber - 1;
        }
        console::AllowedKeys = console::StartupAllowedKeys();
        console::PromptKey(5, MessageRow, "Press <Return> To Add More Records");
    } while (console::KeyCode == 13);
    if (!lastCompleted) {
        // The abandoned record is not in the file: show the current record
        // again; the file position stays at the end as after any add.
        RereadCurrent(kind);
    }
}

void ToggleDeleteMark(FileKind kind) {
    if (records::HasRecords(kind)) {
        uint8_t(&mark)[2] = kind == FileKind::Essays ? records::EssayBuffer.DeleteMark
                                                     : records::ProjectBuffer.DeleteMark;
        records::SetText(mark, records::IsMarked(mark) ? "" : "*");
        records::RewriteCurrent(kind);
    }
    CompactPending = true;
}

void EditCurrent(FileKind kind) {
    if (!records::HasRecords(kind)) return;
    EditRecord(kind);
    if (console::EditCompleted) records::RewriteCurrent(kind);
}

void NextRecord(FileKind kind) {
    int32_t count = ReachableRecords(kind);
    if (count <= 0) return;
    RecordPosition += 1;
    if (RecordPosition > count - 1) RecordPosition = 0;
    RecordNumber = RecordPosition + 1;
    records::ReadRecordAt(kind, static_cast<int16_t>(RecordPosition));
}

void PrevRecord(FileKind kind) {
    int32_t count = ReachableRecords(kind);
    if (count <= 0) return;
    RecordPosition -= 1;
    if (RecordPosition < 0 || RecordPosition > count - 1) RecordPosition = count - 1;
    RecordNumber = RecordPosition + 1;
    records::ReadRecordAt(kind, static_cast<int16_t>(RecordPosition));
}

void ReadRecordNumber(FileKind kind, int16_t n) {
    records::ReadRecordAt(kind, static_cast<int16_t>(n - 1));
    RecordPosition = static_cast<int32_t>(records::FileOf(kind).position) - 1;
    RecordNumber = RecordPosition + 1;
}

void GoToRecord(FileKind kind) {
    if (!records::HasRecords(kind)) return;
    const int32_t max = ReachableRecords(kind);
    console::ShowMessage(5, MessageRow, "Maximum Go To Record Number>");
    console::ShowNumberBright(40, MessageRow, max, 5, 0);
    NumberScratch.clear();
    int16_t n = 1;
    console::FieldEditor(6, PromptRow, NumberScratch, 5, 'I', n);
    ClearMessageLine();
    if (n <= 0 || n > max) {
        console::Beep();
        console::ShowMessage(5, MessageRow, "Record Out Of Range!");
    } else {
        ReadRecordNumber(kind, n);
    }
}

void FindRecord(FileKind kind) {
    if (!records::HasRecords(kind)) return;
    const int32_t back = RecordNumber;
    if (kind == FileKind::Essays) {
        console::MenuItems[1] = "F1: File Name";
        console::MenuItems[2] = "F2: Author   ";
        console::MenuItems[3] = "F3: Target   ";
        console::MenuItems[4] = "F4: URL Link ";
        FindField = static_cast<uint8_t>(console::PickMenu(31, 9, 49, 14));
        static const uint8_t widths[4] = {36, 21, 51, 36};
        FindWidth = widths[std::clamp<int>(FindField, 1, 4) - 1];
    } else {
        FindWidth = ProjectFindWidth;
    }
    SearchText.clear();
    Found = false;
    console::MessageWindow("Enter Text To Find");
    console::FieldEditor(6, 3, SearchText, FindWidth - 1, 'S', NoNumber);
    if (!SearchText.empty()) SearchOn(kind);
    console::DrawFrame(1, 1, 80, 25);
    DrawFormLabels(kind);
    int32_t n;
    if (Found) {
        n = RecordPosition + 1;
    } else {
        console::ShowMessage(5, MessageRow, "Record Not Found");
        console::Beep();
        n = back;
    }
    ReadRecordNumber(kind, static_cast<int16_t>(n));
}

void HelpMenu(FileKind kind) {
    static const char* const items[9] = {
        "F1: EXIT FROM HELP MENU", "F2: ADD  Another Record", "F3: DELETE  This Record",
        "F4: EDIT Current Record", "F5: FIND/Search  Record", "F6: GOTO  Record Number",
        "F7: Advance NEXT Record", "F8: Go Back PREV Record", "F9: EXIT From DataEntry",
    };
    for (int i = 0; i < 9; ++i) console::MenuItems[i + 1] = items[i];
    int choice = console::PickMenu(28, 9, 53, 19);
    console::DrawFrame(1, 1, 80, 25);
    DrawFormLabels(kind);
    switch (choice) {
        case 2:
            AddRecords(kind);
            break;
        case 3:
            ToggleDeleteMark(kind);
            break;
        case 4:
            EditCurrent(kind);
            if (records::HasRecords(kind) && !console::EditCompleted) RereadCurrent(kind);
            break;
        case 5:
            FindRecord(kind);
            break;
        case 6:
            GoToRecord(kind);
            break;
        case 7:
            NextRecord(kind);
            break;
        case 8:
            PrevRecord(kind);
            break;
        case 9:
            EntryDone = true;
            break;
    }
}

}  // namespace entry
