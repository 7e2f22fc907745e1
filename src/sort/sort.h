// Sorting: the external sort engine and the sort driver.
//
// The engine (SortRecords) reads every record of the open record file of one
// kind, keeps them in a few fixed-size pages in memory, pages the rest through
// a work file of its own named after "$.WRK" in the work directory, quicksorts them over record
// indices and writes them in key order to the kind's copy file.
//
// The driver (SortFile) sorts one record file in place by SortKey: it opens the
// file, creates the sorted copy beside it, named after SortTempName with a
// unique suffix, runs the engine,
// shows the outcome, and on success puts the sorted copy in the file's place.
// SortDataFile asks for the file first.
//
// Order of a sort: SortDataFile -> SortFile -> SortRecords -> ShowSortResult.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dosfs.h"

namespace sort {

// The key of the next sort or road map: 2 to 5 sort the essay file, 6 the
// project file. Set by the shell's sort and road-map menus.
extern uint8_t SortKey;
constexpr uint8_t KeyFileName = 2;
constexpr uint8_t KeyAuthor = 3;
constexpr uint8_t KeyProject = 4;
constexpr uint8_t KeyTopic = 5;
constexpr uint8_t KeyProjectNumber = 6;

// The memory the program gives the engine: 10 pages of 65,024 bytes for
// essay records.
constexpr uint32_t SortMemory = 655360;

// The memory the sort driver lets the pages take in all: 77 pages of 65,024
// bytes, every page of a full catalogue of 32,767 essays, so a sort of the
// program's largest file moves no page through a work file. A variable so a
// test can give the driver no more than SortMemory and reach the work file.
constexpr uint32_t DefaultSortCacheBytes = 77u * 65024u;
extern uint32_t SortCacheBytes;

// Results of SortRecords.
constexpr int16_t SortOk = 0;
constexpr int16_t SortNoMemory = 3;          // memory too small for one record per page
constexpr int16_t SortBadItemSize = 8;       // item size below 2 (or not the kind's record size)
constexpr int16_t SortTooManyRecords = 9;    // more than 32767 records
constexpr int16_t SortPageWriteFailed = 10;  // writing a page to the work file failed
constexpr int16_t SortPageReadFailed = 11;   // reading a page from the work file failed
constexpr int16_t SortCreateFailed = 12;     // creating the work file failed
constexpr int16_t SortReadOnlyFile = 13;     // the record file may only be read (SortFile)
constexpr int16_t SortInUse = 33;            // another instance holds the file (SortFile)

constexpr int32_t MaxSortRecords = 32767;
constexpr int MaxPageSlots = 11;

// ---- Engine -----------------------------------------------------------------

// How a memory budget divides into pages for records of itemSize bytes.
// result is 0, 8 or 3; the other fields are valid only for 0.
struct SortGeometry {
    int16_t result = 0;
    uint8_t pageCount = 0;
    int16_t blocksPerPage = 0;
    uint16_t pageBytes = 0;
    int16_t recordsPerPage = 0;
};
SortGeometry ComputeGeometry(int itemSize, uint32_t sortMemory);

// Sorts every record of the open record file of the kind that SortKey selects
// (essays for 2 to 5, projects for 6) into that kind's created, empty copy
// file. Returns one of the results above. On return every buffer is freed and
// the work file is closed and erased, also when an exception passes through.
// sortMemory sets the page size and the pages always held; cacheBytes lets
// more pages be held while the records need them (0: only those). Neither
// changes the order of the records, only how many pages go through the work
// file.
int16_t SortRecords(int itemSize, uint32_t sortMemory, uint32_t cacheBytes = 0);

// The name the work file is made after: "$.WRK" in WorkFolder when it is set
// (a folder ending in its separator, as platform::FolderPart gives it: the
// road map's, which may be a host path), else in WorkDirectory.
// The work file itself is a new file of the sort's own with a unique suffix
// (platform::CreateUniqueFile), so no other file of that name is touched.
extern platform::FileName WorkFolder;
platform::FileName SortWorkFile();

// What the last SortRecords did with the work file (for tests and benchmarks).
struct SortStats {
    bool workFileCreated = false;
    int32_t pagesWritten = 0;  // filler pages included
    int32_t pagesRead = 0;
};
extern SortStats LastSortStats;

// True when the key of record a is strictly lower than the key of record b
// under SortKey. a and b are whole records of the kind SortKey selects.
bool RecordLess(const uint8_t* a, const uint8_t* b);

// The quicksort compares many records with one pivot: the pivot's key is
// prepared once (joined into a small fixed buffer) and each record is compared
// with it piece by piece. CompareToKey(r, k) < 0 exactly when
// RecordLess(r, pivot), and > 0 exactly when RecordLess(pivot, r).
struct PreparedKey {
    uint8_t text[72];
    uint16_t length = 0;
    int16_t number = 0;
};
void PrepareKey(const uint8_t* record, PreparedKey& key);
int CompareToKey(const uint8_t* record, const PreparedKey& key);

// ---- Driver -----------------------------------------------------------------

// Asks for the file with the path prompt "Sort Data File" and sorts it when it
// exists, keeping the order before as its backup. The caller's name is not
// changed.
void SortDataFile(const std::string& fileName);

// Sorts the record file fileName in place by SortKey (2 to 6); returns the
// result that ShowSortResult showed (SortOk when the file is sorted). A file
// that may only be read is left as it is (SortReadOnlyFile). With keepBackup
// the file before the sort stays beside it as its backup
// (fileutil::ReplaceKeepingBackup), which the result line names; the road
// map's sort of its own work copy keeps none.
int16_t SortFile(const std::string& fileName, bool keepBackup = false);
// The same for a file found before (a path prompt's answer, a name on the
// command line): the lock, the open, the copy beside it and the rename over
// it all take its host path, exactly, and the open checks it is still that
// file; shown is the name the window and the result line give.
int16_t SortFile(const platform::LocatedFile& found, const std::string& shown,
                 bool keepBackup = false);

// Line 3 of the message window: the file name and " Sorted!", or the error;
// the same, with the number of records sorted, is the menu's result line.
void ShowSortResult(const std::string& fileName, int16_t result);

// The name the sorted copy is made after: fileName without its extension,
// followed by ".$S$", cut to 67 characters.
std::string SortTempName(const std::string& fileName);

}  // namespace sort
