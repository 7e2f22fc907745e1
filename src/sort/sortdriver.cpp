// The sort driver: sorts one record file in place by SortKey.
//
// SortDataFile asks for the file, SortFile sorts it: the message window, the
// counters, the in-memory tables released so their memory counts for the
// sort, the record file opened and its sorted copy created beside it (a new
// file of this run's own named after SortTempName), SortRecords,
// ShowSortResult, both files closed, and then:
//   result 0:   the finished copy is put in the file's place in one atomic
//               rename, so at every moment one complete version exists under
//               the file's name; a copy without records (an empty file) leaves
//               neither file behind;
//   otherwise:  the incomplete copy is erased and the file keeps every record.
// What the copy holds is judged from its own handle before it is closed,
// never from which names exist afterwards. The file's write lock is held from
// before it is opened until the copy has taken its place (the copy is held
// too); a file another instance holds is not touched (SortInUse).
#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "records/records.h"
#include "sort/sort.h"
#include "transfer/progress.h"

namespace sort {

uint32_t SortCacheBytes = DefaultSortCacheBytes;

namespace {

// Closes the files of a sort that an exception interrupts, ignoring further
// errors, and removes the unfinished copy. The record file is left alone.
void AbandonSort(records::FileKind kind, bool copyCreated) {
    const platform::FileName tempName = records::CopyFileOf(kind).name;
    try {
        records::CloseRecordFile(kind);
    } catch (...) {
    }
    try {
        records::CloseCopyFile(kind);
    } catch (...) {
    }
    if (copyCreated) platform::EraseFile(tempName);
}

// Puts the sorted copy of sorted records in the record file's place; with
// keepBackup the order before stays as the backup, which the result names.
void ReplaceRecordFile(const platform::FileName& fileName, const platform::FileName& tempName,
                       int32_t sorted, const platform::FileId& read, bool keepBackup) {
    std::string backup;
    if (sorted == 0) {
        // No record was sorted: the record file held no whole record and goes
        // the same way as the empty copy.
        int rc = platform::EraseFile(tempName);
        if (rc != 0) platform::RaiseRunError(rc, tempName);
        if (!keepBackup) {
            fileutil::EraseIfExists(fileName);
            return;
        }
        backup = fileutil::RetireToBackup(fileName, &read);
    } else if (keepBackup) {
        backup = fileutil::ReplaceKeepingBackup(tempName, fileName, &read);
    } else {
        int rc = platform::ReplaceFile(tempName, fileName);
        if (rc != 0) platform::RaiseRunError(rc, fileName);
    }
    if (!backup.empty() && console::ResultPending())
        console::ReportResult(console::PendingResult() + backup);
}

}  // namespace

std::string SortTempName(const std::string& fileName) {
    return fileutil::StripExtension(fileName) + ".$S$";
}

void ShowSortResult(const std::string& fileName, int16_t result) {
    const char* message = nullptr;
    switch (result) {
        case SortOk:
            console::ShowMessage(5, 3, fileName + " Sorted!");
            console::ReportResult(console::Counted(transfer::RecordNumber, "Record") + ", " +
                                  fileName + " Sorted!");
            return;
        case SortNoMemory:
            message = "Error:Out Of Memory";
            break;
        case SortBadItemSize:
            message = "Error:Record Size";
            break;
        case SortTooManyRecords:
            message = "Error:Too Many Records";
            break;
        case SortPageWriteFailed:
        case SortPageReadFailed:
        case SortCreateFailed:
            message = "Error:Check Drives";
            break;
        case SortReadOnlyFile:
            message = "Error:Read Only File";
            break;
        case SortInUse:
            console::ShowMessage(5, 3, "Error:File In Use");
            records::ReportInUse(fileName);
            return;
        default:
            return;
    }
    console::ShowMessage(5, 3, message);
    console::ReportFailure(message);
}

int16_t SortFile(const std::string& name, bool keepBackup) {
    platform::LocatedFile found;
    const int code = platform::Locate(name, found);
    if (code != 0) platform::RaiseRunError(code, name);
    return SortFile(found, name, keepBackup);
}

int16_t SortFile(const platform::LocatedFile& found, const std::string& shown, bool keepBackup) {
    const std::string& fileName = shown;
    // Every step below takes the file found, exactly as the host spells it.
    const platform::FileName target(found);
    console::MessageWindow("Reading Records");
    transfer::ResetCounters();
    records::ReleaseTable(records::FileKind::Essays);
    records::ReleaseTable(records::FileKind::Projects);

    records::FileKind kind;
    if (SortKey >= KeyFileName && SortKey <= KeyTopic) {
        kind = records::FileKind::Essays;
    } else if (SortKey == KeyProjectNumber) {
        kind = records::FileKind::Projects;
    } else {
        return SortBadItemSize;
    }

    records::WriteLock lock;
    bool held = records::LockForWriting(lock, target);
    int16_t result;
    int32_t sorted = 0;
    bool copyCreated = false;
    platform::FileName tempName;
    platform::FileId read;  // the file sorted, which the name must still lead to
    try {
        if (!held) {
            ShowSortResult(fileName, SortInUse);
            return SortInUse;
        }
        if (!records::OpenRecordFileIfWritable(found, fileName, kind)) {
            // A file that may only be read is not rebuilt.
            ShowSortResult(fileName, SortReadOnlyFile);
            return SortReadOnlyFile;
        }
        if (!records::LockOpenedFile(lock, kind)) {
            records::CloseRecordFile(kind);
            ShowSortResult(fileName, SortInUse);
            return SortInUse;
        }
        platform::GetOpenFileId(records::FileOf(kind).file, read);
        // Beside the file the name leads to, which it replaces.
        records::CreateCopyFile(platform::DirectoryOfFile(target) +
                                    fileutil::NamePart(SortTempName(platform::LastName(target))),
                                kind);
        copyCreated = true;
        tempName = records::CopyFileOf(kind).name;
        records::LockNewVersion(lock, records::CopyFileOf(kind));
        result = SortRecords(records::RecordSize(kind), SortMemory, SortCacheBytes);
        ShowSortResult(fileName, result);
        sorted = records::CopyRecordCount(kind);
        records::CloseRecordFile(kind);
        records::CloseCopyFile(kind);
    } catch (...) {
        AbandonSort(kind, copyCreated);
        throw;
    }

    if (result == SortOk) {
        ReplaceRecordFile(target, tempName, sorted, read, keepBackup);
    } else {
        int rc = platform::EraseFile(tempName);
        if (rc != 0) platform::RaiseRunError(rc, tempName);
    }
    return result;
}

void SortDataFile(const std::string& fileName) {
    std::string chosen = fileName;
    platform::LocatedFile found;
    if (fileutil::PromptExistingFile("Sort Data File", chosen, found))
        SortFile(found, chosen, true);
}

}  // namespace sort
