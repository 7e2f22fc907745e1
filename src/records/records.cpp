// The record buffers, the record files of both kinds with their copy files,
// and the two heap tables.
//
// A kind's file is opened (OpenRecordFile) or created (CreateRecordFile)
// before anything else is done with it and closed by whoever opened it. The
// data entry screen then moves one record per host call (ReadRecordAt,
// RewriteCurrent, SeekEnd + AppendRecord); the sequential passes use
// ReadNextRecord/AtEndOfFile and WriteNextRecord/WriteCopyRecord, which go
// through the read-ahead and write-behind blocks of RecordFile. The rule that
// keeps those honest: a write drops the file's read-ahead, and anything but
// the next sequential write puts the collected records into the file first.
#include "records/records.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <numeric>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "transfer/progress.h"

namespace records {

EssayRecord EssayBuffer{};
ProjectRecord ProjectBuffer{};

const char* const ChoiceNames[8] = {"UnRated", "Easy",    "Medium", "Hard",
                                    "Other",   "SoftIce", "WDasm",  "IDA"};

std::string EssayFileName = "HTMLS.ZKB";
std::string ProjectFileName = "Projects.ZKB";

HeapTable ProjectTable;
HeapTable KnownNames;
int32_t TableBlocksHeld = 0;

namespace {

RecordFile essayFile;
RecordFile projectFile;
RecordFile essayCopyFile;
RecordFile projectCopyFile;

// Read-ahead and write-behind blocks hold at least this many bytes of whole
// records, and a whole number of 4096-byte pages, so that a sequential pass
// from the start of a file reads and writes whole pages.
constexpr size_t BlockBytes = 64 * 1024;
using transfer::PageBytes;

int32_t BlockRecords(const RecordFile& rf) {
    size_t size = static_cast<size_t>(rf.recordSize);
    size_t unit = PageBytes / std::gcd(size, PageBytes);  // records per page-aligned run
    size_t units = std::max<size_t>(1, BlockBytes / (unit * size));
    return static_cast<int32_t>(unit * units);
}

void Raise(int code, const RecordFile& rf) {
    platform::RaiseRunError(code, rf.name);
}

void Check(int code, const RecordFile& rf) {
    if (code != 0) Raise(code, rf);
}

void RequireOpen(const RecordFile& rf) {
    if (!rf.file.IsOpen()) Raise(platform::ErrFileNotOpen, rf);
}

// A block that is big enough is kept for the next pass.
void TakeBlock(transfer::PageBuffer& block, size_t bytes, const platform::FileName& name) {
    if (block.size() < bytes) transfer::TakeBuffer(block, bytes, name);
}

void DropAhead(RecordFile& rf) {
    rf.aheadCount = 0;
}

// A write that failed part way (a full disk, a file-size limit) may have
// left part of a record at the end: the file is cut back to its last whole
// record, never below what it held when opened, and the code comes back
// with what was appended since then ("916 Records Appended"; "" when it
// grew by nothing).
int CutBackAfterFailedWrite(RecordFile& rf, int code, std::string& detail) {
    int64_t size = 0;
    if (platform::FileSize(rf.file, size) != 0 || size <= rf.openedBytes) return code;
    const int64_t whole = std::max(size - size % rf.recordSize, rf.openedBytes);
    if (whole < size && platform::SeekFile(rf.file, whole) == 0) platform::TruncateFile(rf.file);
    const int64_t appended = whole / rf.recordSize - rf.openedBytes / rf.recordSize;
    if (appended > 0) detail = console::Counted(appended, "Record") + " Appended";
    return code;
}

// Writes the collected records; the block is empty afterwards even when the
// write failed, so nothing is written twice.
int WritePending(RecordFile& rf, std::string& detail) {
    if (rf.behindCount == 0) return 0;
    size_t bytes = static_cast<size_t>(rf.behindCount) * rf.recordSize;
    rf.behindCount = 0;
    int code = platform::WriteAt(rf.file, rf.behindStart * rf.recordSize, rf.behind.data(), bytes);
    return code == 0 ? 0 : CutBackAfterFailedWrite(rf, code, detail);
}

void FlushPending(RecordFile& rf) {
    std::string detail;
    if (int code = WritePending(rf, detail)) platform::RaiseRunError(code, rf.name, detail);
}

// Readies rf for a file of the kind under name, closing what it had open.
void StartOver(RecordFile& rf, const platform::FileName& name, FileKind kind) {
    if (rf.file.IsOpen()) {
        // Opening again starts the file over from its beginning.
        std::string detail;
        int pending = WritePending(rf, detail);
        int closed = platform::CloseFile(rf.file);
        if (pending != 0) platform::RaiseRunError(pending, rf.name, detail);
        Check(closed, rf);
    }
    rf.name = name;
    rf.recordSize = RecordSize(kind);
    rf.position = 0;
    rf.aheadCount = 0;
    rf.behindCount = 0;
    rf.openedBytes = 0;
    platform::AddWriteFlush(FlushRecordWrites);
}

// What the file holds now: a failed append cuts it back no further.
void NoteOpenedSize(RecordFile& rf) {
    if (platform::FileSize(rf.file, rf.openedBytes) != 0) rf.openedBytes = 0;
}

void OpenAs(RecordFile& rf, const platform::FileName& name, FileKind kind,
            platform::OpenMode mode) {
    StartOver(rf, name, kind);
    Check(platform::OpenFile(rf.file, rf.name, mode), rf);
    NoteOpenedSize(rf);
}

// The end of an open: access denied (rc) opened nothing and gives false;
// any other failure is the run-time error.
bool OpenedUnlessDenied(RecordFile& rf, int rc) {
    if (rc == platform::ErrAccessDenied) return false;
    Check(rc, rf);
    NoteOpenedSize(rf);
    return true;
}

// OpenAs, except that access denied opens nothing and gives false.
bool OpenUnlessDenied(RecordFile& rf, const platform::FileName& name, FileKind kind,
                      platform::OpenMode mode) {
    StartOver(rf, name, kind);
    return OpenedUnlessDenied(rf, platform::OpenFile(rf.file, rf.name, mode));
}

// A new file of this run's own named after baseName; rf.name is its name.
void CreateUniqueAs(RecordFile& rf, const platform::FileName& baseName, FileKind kind) {
    StartOver(rf, baseName, kind);
    int rc = platform::CreateUniqueFile(rf.file, rf.name);
    if (rc == 0) rf.name = rf.file.name;
    Check(rc, rf);
}

// Closes rf; a new version that is to replace a file (newVersion) goes to
// the disk first, through the descriptor that wrote it.
void CloseAs(RecordFile& rf, bool newVersion = false) {
    RequireOpen(rf);
    std::string detail;
    int pending = WritePending(rf, detail);
    int closed = newVersion && pending == 0 ? platform::CloseNewVersion(rf.file)
                                            : platform::CloseFile(rf.file);
    rf.aheadCount = 0;
    transfer::FreeBuffer(rf.ahead);
    transfer::FreeBuffer(rf.behind);
    if (pending != 0) platform::RaiseRunError(pending, rf.name, detail);
    Check(closed, rf);
}

int64_t CountOf(RecordFile& rf) {
    RequireOpen(rf);
    FlushPending(rf);
    int64_t size = 0;
    Check(platform::FileSize(rf.file, size), rf);
    return size / rf.recordSize;
}

// Reads one record at `position` straight from the file. A failed read
// leaves the buffer as it was.
void ReadOne(RecordFile& rf, int64_t position, uint8_t* into) {
    RequireOpen(rf);
    FlushPending(rf);
    if (position < 0) Raise(platform::ErrReadError, rf);
    uint8_t record[EssaySize];
    size_t got = 0;
    Check(platform::ReadAt(rf.file, position * rf.recordSize, record, rf.recordSize, got), rf);
    if (got < static_cast<size_t>(rf.recordSize)) Raise(platform::ErrReadError, rf);
    std::memcpy(into, record, rf.recordSize);
}

// Writes one record at `position` straight to the file.
void WriteOne(RecordFile& rf, int64_t position, const uint8_t* from) {
    RequireOpen(rf);
    FlushPending(rf);
    DropAhead(rf);
    if (position < 0) Raise(platform::ErrWriteError, rf);
    if (int code = platform::WriteAt(rf.file, position * rf.recordSize, from, rf.recordSize)) {
        std::string detail;
        platform::RaiseRunError(CutBackAfterFailedWrite(rf, code, detail), rf.name, detail);
    }
}

// True when the read-ahead holds the record at the file position, filling it
// from there when it does not; false when the file has no whole record there.
bool AheadHolds(RecordFile& rf) {
    RequireOpen(rf);
    FlushPending(rf);
    if (rf.aheadCount > 0 && rf.position >= rf.aheadStart &&
        rf.position < rf.aheadStart + rf.aheadCount) {
        return true;
    }
    rf.aheadCount = 0;
    if (rf.position < 0) return false;
    size_t bytes = static_cast<size_t>(BlockRecords(rf)) * rf.recordSize;
    TakeBlock(rf.ahead, bytes, rf.name);
    size_t got = 0;
    Check(platform::ReadAt(rf.file, rf.position * rf.recordSize, rf.ahead.data(), bytes, got), rf);
    rf.aheadStart = rf.position;
    rf.aheadCount = static_cast<int32_t>(got / rf.recordSize);
    return rf.aheadCount > 0;
}

void ReadNext(RecordFile& rf, uint8_t* into) {
    if (!AheadHolds(rf)) Raise(platform::ErrReadError, rf);
    size_t offset = static_cast<size_t>(rf.position - rf.aheadStart) * rf.recordSize;
    std::memcpy(into, rf.ahead.data() + offset, rf.recordSize);
    ++rf.position;
}

void WriteNext(RecordFile& rf, const uint8_t* from) {
    RequireOpen(rf);
    DropAhead(rf);
    if (rf.position < 0) Raise(platform::ErrWriteError, rf);
    if (rf.behindCount > 0 && rf.behindStart + rf.behindCount != rf.position) FlushPending(rf);
    int32_t capacity = BlockRecords(rf);
    TakeBlock(rf.behind, static_cast<size_t>(capacity) * rf.recordSize, rf.name);
    if (rf.behindCount == 0) rf.behindStart = rf.position;
    std::memcpy(rf.behind.data() + static_cast<size_t>(rf.behindCount) * rf.recordSize, from,
                rf.recordSize);
    ++rf.behindCount;
    ++rf.position;
    if (rf.behindCount == capacity) FlushPending(rf);
}

}  // namespace

int RecordSize(FileKind kind) {
    return kind == FileKind::Essays ? EssaySize : ProjectSize;
}

bool IsMarked(const uint8_t (&deleteMark)[2]) {
    return deleteMark[0] >= 1 && deleteMark[1] == '*';
}

RecordFile& FileOf(FileKind kind) {
    return kind == FileKind::Essays ? essayFile : projectFile;
}

RecordFile& CopyFileOf(FileKind kind) {
    return kind == FileKind::Essays ? essayCopyFile : projectCopyFile;
}

uint8_t* BufferOf(FileKind kind) {
    return kind == FileKind::Essays ? reinterpret_cast<uint8_t*>(&EssayBuffer)
                                    : reinterpret_cast<uint8_t*>(&ProjectBuffer);
}

// ---- Record file access ------------------------------------------------------------

void OpenRecordFile(const platform::FileName& name, FileKind kind) {
    OpenAs(FileOf(kind), name, kind, platform::OpenMode::ReadWrite);
}

void CreateRecordFile(const platform::FileName& name, FileKind kind) {
    OpenAs(FileOf(kind), name, kind, platform::OpenMode::Create);
}

void OpenRecordFileForReading(const platform::FileName& name, FileKind kind) {
    OpenAs(FileOf(kind), name, kind, platform::OpenMode::Read);
}

void OpenRecordFileForReading(const platform::LocatedFile& found, const std::string& shown,
                              FileKind kind) {
    RecordFile& rf = FileOf(kind);
    StartOver(rf, shown, kind);
    Check(platform::OpenLocated(rf.file, found, platform::OpenMode::Read), rf);
    NoteOpenedSize(rf);
}

bool OpenRecordFileIfWritable(const platform::FileName& name, FileKind kind) {
    return OpenUnlessDenied(FileOf(kind), name, kind, platform::OpenMode::ReadWrite);
}

bool OpenRecordFileIfWritable(const platform::LocatedFile& found, const std::string& shown,
                              FileKind kind) {
    RecordFile& rf = FileOf(kind);
    StartOver(rf, shown, kind);
    return OpenedUnlessDenied(rf,
                              platform::OpenLocated(rf.file, found, platform::OpenMode::ReadWrite));
}

bool OpenRecordFileToAppend(const platform::FileName& name, FileKind kind) {
    if (fileutil::FileExists(name)) return OpenRecordFileIfWritable(name, kind);
    return OpenUnlessDenied(FileOf(kind), name, kind, platform::OpenMode::Create);
}

void CreateWorkRecordFile(const platform::FileName& baseName, FileKind kind) {
    CreateUniqueAs(FileOf(kind), baseName, kind);
}

void CloseRecordFile(FileKind kind) {
    CloseAs(FileOf(kind));
}

bool HasRecords(FileKind kind) {
    return CountOf(FileOf(kind)) > 0;
}

int32_t RecordCount(FileKind kind) {
    return static_cast<int32_t>(std::min<int64_t>(CountOf(FileOf(kind)), INT32_MAX));
}

void ReadRecordAt(FileKind kind, int16_t position) {
    RecordFile& rf = FileOf(kind);
    ReadOne(rf, position, BufferOf(kind));
    rf.position = static_cast<int64_t>(position) + 1;
}

void RewriteCurrent(FileKind kind) {
    RecordFile& rf = FileOf(kind);
    WriteOne(rf, transfer::RecordPosition, BufferOf(kind));
    rf.position = static_cast<int64_t>(transfer::RecordPosition) + 1;
}

void SeekEnd(FileKind kind) {
    RecordFile& rf = FileOf(kind);
    int64_t count = CountOf(rf);
    rf.position = count;
    transfer::RecordNumber = static_cast<int32_t>(std::min<int64_t>(count + 1, INT32_MAX));
}

void AppendRecord(FileKind kind) {
    RecordFile& rf = FileOf(kind);
    WriteOne(rf, rf.position, BufferOf(kind));
    ++rf.position;
    transfer::RecordNumber = static_cast<int32_t>(std::min<int64_t>(CountOf(rf), INT32_MAX));
}

void FlushRecordWrites() {
    for (FileKind kind : {FileKind::Essays, FileKind::Projects}) {
        for (RecordFile* rf : {&FileOf(kind), &CopyFileOf(kind)})
            if (rf->file.IsOpen()) FlushPending(*rf);
    }
}

void ClearBuffer(FileKind kind) {
    std::memset(BufferOf(kind), 0, RecordSize(kind));
}

bool AtEndOfFile(FileKind kind) {
    return !AheadHolds(FileOf(kind));
}

void ReadNextRecord(FileKind kind) {
    ReadNext(FileOf(kind), BufferOf(kind));
}

void WriteNextRecord(FileKind kind) {
    WriteNext(FileOf(kind), BufferOf(kind));
}

void SeekRecord(FileKind kind, int32_t position) {
    RecordFile& rf = FileOf(kind);
    RequireOpen(rf);
    FlushPending(rf);
    if (position < 0) Raise(platform::ErrReadError, rf);
    rf.position = position;
}

void CreateCopyFile(const platform::FileName& baseName, FileKind kind) {
    CreateUniqueAs(CopyFileOf(kind), baseName, kind);
}

int32_t CopyRecordCount(FileKind kind) {
    return static_cast<int32_t>(std::min<int64_t>(CountOf(CopyFileOf(kind)), INT32_MAX));
}

void WriteCopyRecord(FileKind kind, const uint8_t* record) {
    WriteNext(CopyFileOf(kind), record);
}

void CloseCopyFile(FileKind kind) {
    CloseAs(CopyFileOf(kind), true);
}

void CloseWorkCopyFile(FileKind kind) {
    CloseAs(CopyFileOf(kind));
}

void CloseNewRecordFile(FileKind kind) {
    CloseAs(FileOf(kind), true);
}

// ---- Write locks -------------------------------------------------------------------

namespace {

// A file that could not be locked is written unlocked; the user is told
// once a run, since another instance may then write it too.
bool SayIfUnlocked(const WriteLock& lock, bool held) {
    if (lock.lock.unlocked) console::SayOnce("Not Locked: ", lock.name);
    return held;
}

}  // namespace

bool LockForWriting(WriteLock& lock, const platform::FileName& name) {
    lock.name = name;
    return SayIfUnlocked(lock, platform::LockFile(lock.lock, lock.name) == 0);
}

bool LockOpenedFile(WriteLock& lock, FileKind kind) {
    return SayIfUnlocked(lock,
                         platform::LockOpenFile(lock.lock, FileOf(kind).file, lock.name) == 0);
}

void LockNewVersion(WriteLock& lock, const RecordFile& file) {
    // A file of this run's own, just made: nobody else can hold it.
    platform::LockOpenFile(lock.lock, file.file);
    SayIfUnlocked(lock, true);
}

void ReportInUse(const std::string& name) {
    console::Beep();
    console::ReportFailure("In Use By Another yastor: " + name);
}

// ---- Heap tables -------------------------------------------------------------------

HeapTable& TableOf(FileKind kind) {
    return kind == FileKind::Essays ? KnownNames : ProjectTable;
}

void AllocateTable(FileKind kind) {
    ReleaseTable(kind);
    HeapTable& table = TableOf(kind);
    const int32_t size = kind == FileKind::Essays ? KnownNamesBlockSize : HeapBlockSize;
    try {
        // The name table's block is only reserved: the retrieval fills it a
        // slot at a time, so a run touches no more memory than its names take.
        if (kind == FileKind::Essays) {
            table.storage.clear();
            table.storage.reserve(static_cast<size_t>(size));
        } else {
            table.storage.assign(static_cast<size_t>(size), 0);
        }
    } catch (const std::bad_alloc&) {
        platform::RaiseRunError(platform::ErrOutOfMemory, "");
    }
    table.allocatedSize = size;
    ++TableBlocksHeld;
}

void ReleaseTable(FileKind kind) {
    HeapTable& table = TableOf(kind);
    table.count = 0;
    if (table.allocatedSize > 0) {
        std::vector<uint8_t>().swap(table.storage);
        --TableBlocksHeld;
    }
    table.allocatedSize = 0;
}

}  // namespace records
