// The essay and project records, their files, and the in-memory tables.
//
// Records are byte images of the file format: every field is a byte array at
// its offset, texts are length-prefixed with their full capacity stored, and
// numbers are signed 16-bit little-endian whatever the host. A blank record is
// all zero bytes. A length byte above a field's capacity (a damaged file) is
// read as the capacity; nothing reads or writes outside a field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "transfer/pagebuffer.h"

namespace records {

enum class FileKind { Essays, Projects };

#pragma pack(push, 1)
struct EssayRecord {
    uint8_t DeleteMark[2];
    uint8_t FileName[36];
    uint8_t TargetUrl[36];
    uint8_t Author[21];
    uint8_t Topic[51];
    uint8_t ProjectLink[2];
    uint8_t Difficulty[2];
    uint8_t Approach[2];
};
struct ProjectRecord {
    uint8_t DeleteMark[2];
    uint8_t Number[2];
    uint8_t Name[31];
};
#pragma pack(pop)
static_assert(sizeof(EssayRecord) == 152);
static_assert(sizeof(ProjectRecord) == 35);

constexpr int EssaySize = 152;
constexpr int ProjectSize = 35;
int RecordSize(FileKind kind);

// Field access. `field` is one of the arrays above; its size gives the capacity.
template <size_t N>
std::string GetText(const uint8_t (&field)[N]) {
    size_t len = field[0] > N - 1 ? N - 1 : field[0];
    return std::string(reinterpret_cast<const char*>(field + 1), len);
}
template <size_t N>
void SetText(uint8_t (&field)[N], const std::string& text) {
    size_t len = text.size() > N - 1 ? N - 1 : text.size();
    field[0] = static_cast<uint8_t>(len);
    for (size_t i = 0; i < len; ++i) field[1 + i] = static_cast<uint8_t>(text[i]);
}
inline int16_t GetInt(const uint8_t (&field)[2]) {
    return static_cast<int16_t>(static_cast<uint16_t>(field[0] | (field[1] << 8)));
}
inline void SetInt(uint8_t (&field)[2], int16_t value) {
    field[0] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
    field[1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}
bool IsMarked(const uint8_t (&deleteMark)[2]);  // exactly "*"

extern EssayRecord EssayBuffer;
extern ProjectRecord ProjectBuffer;

// The names of Difficulty d (entry d) and Approach a (entry 4 + a).
extern const char* const ChoiceNames[8];

// Default file names (set at start-up; the project table also writes new
// projects to ProjectFileName).
extern std::string EssayFileName;
extern std::string ProjectFileName;

// ---- Record file access ------------------------------------------------------

// One open file and one copy file per kind. Every failure raises the
// run-time error with its DOS code and the file name: a missing file 2 (or 3),
// a read behind the last whole record (or at a negative position) 100, a
// failing write 101, an operation on a file that is not open 103.
//
// The data entry operations (ReadRecordAt, RewriteCurrent, AppendRecord) move
// one record per host call and keep no copy. The sequential passes are
// buffered: ReadNextRecord and AtEndOfFile read ahead in blocks of whole
// records, WriteNextRecord and WriteCopyRecord collect consecutive records and
// write them in blocks. Every write to a file drops its read-ahead, and every
// operation other than the next sequential write first puts the collected
// records into the file (closing does too), so a read always sees every
// earlier write.
struct RecordFile {
    platform::DosFile file;
    platform::FileName name;
    int64_t position = 0;  // in records
    int recordSize = 0;
    transfer::PageBuffer ahead;  // read-ahead: records from aheadStart
    int64_t aheadStart = 0;
    int32_t aheadCount = 0;
    transfer::PageBuffer behind;  // write-behind: records from behindStart
    int64_t behindStart = 0;
    int32_t behindCount = 0;
    int64_t openedBytes = 0;  // the file's size when it was opened
};
RecordFile& FileOf(FileKind kind);
RecordFile& CopyFileOf(FileKind kind);
uint8_t* BufferOf(FileKind kind);

void OpenRecordFile(const platform::FileName& name, FileKind kind);  // for reading and writing
void OpenRecordFileForReading(const platform::FileName& name, FileKind kind);
// The same for a file found before (platform::OpenLocated: a file put under
// its name since is the run-time error "file replaced by another program");
// shown is the name its messages give.
void OpenRecordFileForReading(const platform::LocatedFile& found, const std::string& shown,
                              FileKind kind);
// Opens for reading and writing like OpenRecordFile, but where the file may
// only be read (a read-only file or file system, another user's file) opens
// nothing and returns false.
bool OpenRecordFileIfWritable(const platform::FileName& name, FileKind kind);
// The same for a file found before (platform::OpenLocated: a file put under
// its name since is the run-time error "file replaced by another program");
// shown is the name its messages give.
bool OpenRecordFileIfWritable(const platform::LocatedFile& found, const std::string& shown,
                              FileKind kind);
// Opens an existing record file (fileutil::FileExists) for reading and
// writing, or makes it; false, with nothing open, where it may only be read
// or may not be made.
bool OpenRecordFileToAppend(const platform::FileName& name, FileKind kind);
void CreateRecordFile(const platform::FileName& name, FileKind kind);
// A work file of this run's own holding records of the kind, named after
// baseName with a unique suffix (platform::CreateUniqueFile); FileOf(kind).name
// is its name. It is put in place of a record file with platform::ReplaceFile.
void CreateWorkRecordFile(const platform::FileName& baseName, FileKind kind);
void CloseRecordFile(FileKind kind);
bool HasRecords(FileKind kind);
int32_t RecordCount(FileKind kind);  // whole records in the open file
void ReadRecordAt(FileKind kind, int16_t position);
void RewriteCurrent(FileKind kind);
void SeekEnd(FileKind kind);
void AppendRecord(FileKind kind);
void ClearBuffer(FileKind kind);
// Writes the collected records of every open file (also run before each key
// wait, see platform::AddWriteFlush).
void FlushRecordWrites();
// Sequential passes: whether a whole record lies at the file position; the
// record there into the buffer (100 when there is none); the buffer written
// there (RecordNumber untouched). Each moves the position on by one.
bool AtEndOfFile(FileKind kind);
void ReadNextRecord(FileKind kind);
void WriteNextRecord(FileKind kind);
void SeekRecord(FileKind kind, int32_t position);  // a negative position is 100

// The copy file of a kind (compaction, sort): a work file of this run's own
// named after baseName, as CreateWorkRecordFile makes; CopyFileOf(kind).name
// is its name. CopyRecordCount is what the copy holds, from its own handle.
void CreateCopyFile(const platform::FileName& baseName, FileKind kind);
int32_t CopyRecordCount(FileKind kind);
void WriteCopyRecord(FileKind kind, const uint8_t* record);
// Closes the copy, a new version that is to replace a record file, after
// forcing it to the disk through its own descriptor (platform::CloseNewVersion).
void CloseCopyFile(FileKind kind);
// Closes the copy as a plain file, not forced to the disk: for a work copy
// that replaces nothing and is erased at the end of the run that made it.
void CloseWorkCopyFile(FileKind kind);
// The same for the record file of the kind when it is such a new version
// (an import's work file).
void CloseNewRecordFile(FileKind kind);

// ---- Write locks ----------------------------------------------------------------

// While a screen or an operation writes a record file it holds the file's
// write lock (platform::FileLock), so that a second instance of the program
// cannot write it at the same time. The lock is taken on the name before the
// existence test (which erases an empty file), kept while the file is closed
// and opened again and while a rebuilt version takes the name's place, and
// released when the WriteLock goes, on every way out. Reading takes no lock.
//
// Order: LockForWriting(name) -> the existence test -> OpenRecordFile or
// CreateRecordFile -> LockOpenedFile; a rebuild adds its new version with
// LockNewVersion before it is renamed over the name.
struct WriteLock {
    platform::FileLock lock;
    platform::FileName name;
    WriteLock() = default;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() { platform::UnlockFile(lock); }
};
// False when another instance holds the file name leads to; nothing is held
// then and nothing has been touched (what lock held already it keeps). A name
// that leads to no file yet holds nothing until the file is made; a file lock
// holds already is no refusal, so the lock may be taken on the name again
// just before a new version is renamed over it.
bool LockForWriting(WriteLock& lock, const platform::FileName& name);
// Holds the record file of the kind, just opened or created under lock.name,
// and checks that the name still leads to it. False when another instance
// got it first (the file stays open: the caller closes it).
bool LockOpenedFile(WriteLock& lock, FileKind kind);
// Holds a new version of the file (the copy of a rebuild, an import's work
// file) before it is renamed over lock.name, so that the name never leads to
// a file nobody holds.
void LockNewVersion(WriteLock& lock, const RecordFile& file);
// The refusal, on the result line: "In Use By Another yastor: NAME".
void ReportInUse(const std::string& name);

// ---- Heap tables ---------------------------------------------------------------

struct HeapTable {
    int32_t count = 0;
    int32_t allocatedSize = 0;
    // The project table's 65528 bytes while allocated; the name table's
    // KnownNamesBlockSize bytes reserved, its size the slots in use.
    std::vector<uint8_t> storage;
};
constexpr int32_t HeapBlockSize = 65528;
constexpr int32_t ProjectTableCapacity = 1872;
// As many names as a catalogue holds records (the most a command reaches and
// the sort takes), in slots of 36 bytes: 1,179,612 bytes.
constexpr int32_t KnownNamesCapacity = 32767;
constexpr int32_t KnownNamesBlockSize = KnownNamesCapacity * 36;
extern HeapTable ProjectTable;  // slots of 35 bytes
extern HeapTable KnownNames;    // slots of 36 bytes
// KnownNames for Essays, ProjectTable for Projects. AllocateTable takes a
// fresh empty block (releasing one still held); no memory is run-time error
// 203. ReleaseTable empties the table and gives its block back once.
HeapTable& TableOf(FileKind kind);
void AllocateTable(FileKind kind);
void ReleaseTable(FileKind kind);
extern int32_t TableBlocksHeld;  // storage blocks of both tables now taken

// ---- Project table ---------------------------------------------------------------

void LoadProjectTable(const std::string& fileName);
extern bool ProjectTableCut;  // the last load stopped at the table's capacity
void LookupProject(int16_t number, bool offer);
void OfferNewProject(int16_t number);

// The project form of the data entry screen lives above this layer; it
// installs these at start-up so the essay form can show and edit a project.
struct ProjectFormHooks {
    void (*showRecord)() = nullptr;  // ShowRecord(Projects)
    void (*editRecord)() = nullptr;  // EditRecord(Projects)
};
void SetProjectFormHooks(ProjectFormHooks hooks);

}  // namespace records
