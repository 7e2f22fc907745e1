// The sort driver: sorts one record file in place by SortKey.
//
// SortDataFile asks for the file, SortFile sorts it: the message window, the
// counters, the in-memory tables released so their memory counts for the
// sort, the record file opened and its sorted copy created beside it under
// SortTempName, SortRecords, ShowSortResult, both files closed, and then:
//   result 0:   the finished copy is put in the file's place in one atomic
//               rename, so at every moment one complete version exists under
//               the file's name; a copy without records (an empty file) leaves
//               neither file behind;
//   otherwise:  the incomplete copy is erased and the file keeps every record.
#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "records/records.h"
#include "sort/sort.h"
#include "textconv/transfer/progress.h"

namespace sort {

namespace {

// Closes the files of a sort that an exception interrupts, ignoring further
// errors, and removes the unfinished copy. The record file is left alone.
void AbandonSort(records::FileKind kind, const std::string& tempName, bool copyCreated) {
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

// Puts the sorted copy in the record file's place.
void ReplaceRecordFile(const std::string& fileName, const std::string& tempName) {
    if (!fileutil::FileExists(tempName)) {
        // No record was sorted (FileExists has erased the empty copy): the
        // record file held no whole record and goes the same way.
        fileutil::EraseIfExists(fileName);
        return;
    }
    int rc = platform::ReplaceFile(tempName, fileName);
    if (rc != 0) {
        platform::EraseFile(tempName);
        platform::RaiseRunError(rc, fileName);
    }
}

}  // namespace

std::string SortTempName(const std::string& fileName) {
    return console::CutToCapacity(fileutil::StripExtension(console::CutToCapacity(fileName)) +
                                  ".$S$");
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
        default:
            return;
    }
    console::ShowMessage(5, 3, message);
    console::ReportFailure(message);
}

int16_t SortFile(const std::string& name) {
    const std::string fileName = console::CutToCapacity(name);
    console::MessageWindow("Reading Records");
    transfer::ResetCounters();
    records::ReleaseTable(records::FileKind::Essays);
    records::ReleaseTable(records::FileKind::Projects);
    const std::string tempName = SortTempName(fileName);

    records::FileKind kind;
    if (SortKey >= KeyFileName && SortKey <= KeyTopic) {
        kind = records::FileKind::Essays;
    } else if (SortKey == KeyProjectNumber) {
        kind = records::FileKind::Projects;
    } else {
        return SortBadItemSize;
    }
    // A file that carries the name of the sorted copy or of the work file
    // would be emptied when that file is created: refuse it as a file that
    // cannot be made.
    if (platform::SameFile(tempName, fileName) || platform::SameFile(SortWorkFile(), fileName)) {
        ShowSortResult(fileName, SortCreateFailed);
        return SortCreateFailed;
    }

    int16_t result;
    bool copyCreated = false;
    try {
        records::OpenRecordFile(fileName, kind);
        records::CreateCopyFile(tempName, kind);
        copyCreated = true;
        result = SortRecords(records::RecordSize(kind), SortMemory);
        ShowSortResult(fileName, result);
        records::CloseRecordFile(kind);
        records::CloseCopyFile(kind);
    } catch (...) {
        AbandonSort(kind, tempName, copyCreated);
        throw;
    }

    if (result == SortOk) {
        ReplaceRecordFile(fileName, tempName);
    } else {
        fileutil::EraseIfExists(tempName);
    }
    return result;
}

void SortDataFile(const std::string& fileName) {
    std::string chosen = fileName;
    if (fileutil::PromptExistingFile("Sort Data File", chosen)) SortFile(chosen);
}

}  // namespace sort
