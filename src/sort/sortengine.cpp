// The external sort engine: SortRecords.
//
// One call runs, in this order: ComputeGeometry, SetUp, ReadPhase (ReleaseRecord
// for every record of the record file), the sort phase (QuickSortRecords over
// record indices, with EnsurePage bringing pages in from the work file),
// WritePhase (ReturnRecord for every index, into the copy file) and CleanUp.
//
// Records live in PageCount page slots. Record n lies in page n / RecordsPerPage
// at byte (n % RecordsPerPage) * ItemSize. While the records fit in the slots no
// work file exists; the first record that does not fit creates "$.WRK", and
// from then on pages move between the slots and the work file whole, by
// positioned reads and writes. A page is written back only when it is evicted
// and dirty; the victim is always the lowest slot not holding a protected page.
//
// Work-file transfers run with error stops off: a failure becomes the sort's
// result (10 write, 11 read, 12 create) and stops all further paging. Reading
// the record file, writing the copy file and closing or erasing the work file
// raise the run-time error as usual.
#include <cstring>
#include <memory>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "records/records.h"
#include "sort/sort.h"
#include "textconv/transfer.h"

namespace sort {

SortStats LastSortStats;

namespace {

constexpr int BlockBytes = 128;
constexpr int RangeStackSize = 20;

struct PageSlot {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t pageNo = 0;
    bool dirty = false;
};

struct SortState {
    records::FileKind kind = records::FileKind::Essays;
    int32_t itemSize = 0;
    int32_t pageCount = 0;
    int32_t blocksPerPage = 0;
    int32_t pageBytes = 0;
    int32_t recordsPerPage = 0;
    int32_t recordCount = 0;
    int32_t fillPage = 0;
    int32_t fillIndex = 0;
    int32_t outCount = 0;
    int16_t result = 0;
    bool workFileOpen = false;
    platform::DosFile workFile;
    PageSlot slots[MaxPageSlots];
    std::unique_ptr<uint8_t[]> pivotBuffer;
    std::unique_ptr<uint8_t[]> swapBuffer;
};

SortState St;

int32_t PageOf(int32_t n) {
    return n / St.recordsPerPage;
}

// The slot that holds page p, or -1.
int SlotOfPage(int32_t p) {
    for (int s = 0; s < St.pageCount; ++s)
        if (St.slots[s].pageNo == p) return s;
    return -1;
}

int PageInMemory(int32_t n) {
    return SlotOfPage(PageOf(n));
}

uint8_t* LocateRecord(int32_t n) {
    int s = PageInMemory(n);
    return St.slots[s].buffer.get() + (n % St.recordsPerPage) * St.itemSize;
}

void WritePage(const uint8_t* buffer, int32_t page) {
    if (St.result != 0) return;
    int64_t offset = static_cast<int64_t>(page) * St.blocksPerPage * BlockBytes;
    fileutil::SetIoStatus(platform::WriteAt(St.workFile, offset, buffer, St.pageBytes));
    if (fileutil::IoStatus() != 0) {
        St.result = SortPageWriteFailed;
        return;
    }
    ++LastSortStats.pagesWritten;
}

void ReadPage(uint8_t* buffer, int32_t page) {
    if (St.result != 0) return;
    int64_t offset = static_cast<int64_t>(page) * St.blocksPerPage * BlockBytes;
    size_t got = 0;
    int rc = platform::ReadAt(St.workFile, offset, buffer, St.pageBytes, got);
    if (rc == 0 && got != static_cast<size_t>(St.pageBytes)) rc = platform::ErrReadError;
    fileutil::SetIoStatus(rc);
    if (fileutil::IoStatus() != 0) {
        St.result = SortPageReadFailed;
        return;
    }
    ++LastSortStats.pagesRead;
}

// Brings the page of record n into a slot, keeping the pages of keep1 and keep2.
void EnsurePage(int32_t n, int32_t keep1, int32_t keep2) {
    if (PageInMemory(n) >= 0) return;
    int32_t page1 = PageOf(keep1), page2 = PageOf(keep2);
    int victim = 0;
    while (St.slots[victim].pageNo == page1 || St.slots[victim].pageNo == page2) ++victim;
    PageSlot& slot = St.slots[victim];
    if (slot.dirty) WritePage(slot.buffer.get(), slot.pageNo);
    ReadPage(slot.buffer.get(), PageOf(n));
    slot.pageNo = PageOf(n);
    slot.dirty = false;
}

void CreateWorkFile() {
    fileutil::SetIoStatus(
        platform::OpenFile(St.workFile, SortWorkFile(), platform::OpenMode::Create));
    if (fileutil::IoStatus() != 0) {
        St.result = SortCreateFailed;
        return;
    }
    St.workFileOpen = true;
    LastSortStats.workFileCreated = true;
    // Filler for the pages that stay in slots 0 .. PageCount-2; what it holds
    // is never read back, those pages reach the file when first evicted.
    std::unique_ptr<uint8_t[]> filler(new uint8_t[St.pageBytes]());
    for (int32_t p = 0; p < St.pageCount - 1; ++p) WritePage(filler.get(), p);
}

void ReleaseRecord(const uint8_t* record) {
    if (St.result != 0) return;
    if (St.recordCount >= MaxSortRecords) {
        St.result = SortTooManyRecords;
        return;
    }
    PageSlot& last = St.slots[St.pageCount - 1];
    if (St.fillIndex == 0 && St.fillPage >= St.pageCount) {
        if (St.fillPage == St.pageCount) CreateWorkFile();
        WritePage(last.buffer.get(), last.pageNo);
        if (St.result != 0) return;
        last.pageNo += 1;
    }
    PageSlot& target = St.fillPage < St.pageCount ? St.slots[St.fillPage] : last;
    std::memcpy(target.buffer.get() + St.fillIndex * St.itemSize, record, St.itemSize);
    ++St.recordCount;
    if (++St.fillIndex == St.recordsPerPage) {
        St.fillIndex = 0;
        ++St.fillPage;
    }
}

void ReadPhase() {
    uint8_t* buffer = records::BufferOf(St.kind);
    while (!records::AtEndOfFile(St.kind)) {
        records::ReadNextRecord(St.kind);
        ReleaseRecord(buffer);
        console::ShowCounter(transfer::RecordNumber);
    }
    console::ShowMessage(5, 2, "Wait! Sorting Records");
}

void SwapRecords(int32_t i, int32_t j) {
    PageSlot& si = St.slots[PageInMemory(i)];
    PageSlot& sj = St.slots[PageInMemory(j)];
    uint8_t* a = si.buffer.get() + (i % St.recordsPerPage) * St.itemSize;
    uint8_t* b = sj.buffer.get() + (j % St.recordsPerPage) * St.itemSize;
    std::memcpy(St.swapBuffer.get(), a, St.itemSize);
    std::memcpy(a, b, St.itemSize);
    std::memcpy(b, St.swapBuffer.get(), St.itemSize);
    si.dirty = true;
    sj.dirty = true;
}

// Non-recursive quicksort with the middle record as pivot. The smaller part of
// each split is sorted next and the larger one stacked, so the stack never
// holds more than log2(32767) < 15 ranges.
void QuickSortRecords() {
    if (St.recordCount == 0) return;
    struct Range {
        int32_t low, high;
    } stack[RangeStackSize];
    int depth = 0;
    stack[depth++] = {0, St.recordCount - 1};
    const uint8_t* pivot = St.pivotBuffer.get();
    while (depth > 0) {
        Range r = stack[--depth];
        int32_t L = r.low, R = r.high;
        while (L < R) {
            int32_t i = L, j = R, m = (L + R) / 2;
            EnsurePage(m, i, j);
            if (St.result != 0) return;
            std::memcpy(St.pivotBuffer.get(), LocateRecord(m), St.itemSize);
            do {
                EnsurePage(i, j, m);
                if (St.result != 0) return;
                // With a consistent order the scans stop inside [L, R]; the
                // bounds only keep a broken order from leaving the range.
                while (i < R && RecordLess(LocateRecord(i), pivot)) {
                    ++i;
                    EnsurePage(i, j, m);
                    if (St.result != 0) return;
                }
                EnsurePage(j, i, m);
                if (St.result != 0) return;
                while (j > L && RecordLess(pivot, LocateRecord(j))) {
                    --j;
                    EnsurePage(j, i, m);
                    if (St.result != 0) return;
                }
                if (i <= j) {
                    if (i != j) SwapRecords(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - L < R - i) {
                if (i < R) stack[depth++] = {i, R};
                R = j;
            } else {
                if (L < j) stack[depth++] = {L, j};
                L = i;
            }
        }
    }
}

bool EndOfOutput() {
    return St.outCount >= St.recordCount || St.result != 0;
}

void ReturnRecord(uint8_t* record) {
    EnsurePage(St.outCount, St.recordCount - 1, -St.recordsPerPage);
    if (St.result != 0) return;
    std::memcpy(record, LocateRecord(St.outCount), St.itemSize);
    ++St.outCount;
}

void WritePhase() {
    transfer::ResetCounters();
    console::Beep();
    console::ShowMessage(5, 2, "Writing Records");
    uint8_t* buffer = records::BufferOf(St.kind);
    while (!EndOfOutput()) {
        ReturnRecord(buffer);
        if (St.result != 0) break;
        records::WriteCopyRecord(St.kind, buffer);
        console::ShowCounter(transfer::RecordNumber);
    }
}

void SetUp(const SortGeometry& g) {
    St.pageCount = g.pageCount;
    St.blocksPerPage = g.blocksPerPage;
    St.pageBytes = g.pageBytes;
    St.recordsPerPage = g.recordsPerPage;
    St.swapBuffer.reset(new uint8_t[St.itemSize]);
    St.pivotBuffer.reset(new uint8_t[St.itemSize]);
    for (int s = 0; s < St.pageCount; ++s) {
        St.slots[s].buffer.reset(new uint8_t[St.pageBytes]);
        St.slots[s].pageNo = s;
        St.slots[s].dirty = false;
    }
    St.result = 0;
    St.recordCount = St.fillPage = St.fillIndex = St.outCount = 0;
    St.workFileOpen = false;
}

void FreeBuffers() {
    for (int s = MaxPageSlots - 1; s >= 0; --s) St.slots[s].buffer.reset();
    St.pivotBuffer.reset();
    St.swapBuffer.reset();
}

// Closes and erases the work file and frees every buffer. When quiet (an
// exception is already on its way) failures are ignored; otherwise a failing
// close or erase is the run-time error, raised after the buffers are freed.
void CleanUp(bool quiet) {
    int rc = 0;
    std::string name;
    if (St.workFileOpen) {
        name = St.workFile.name;
        St.workFileOpen = false;
        rc = platform::CloseFile(St.workFile);
        int erc = platform::EraseFile(name);
        if (rc == 0) rc = erc;
    }
    FreeBuffers();
    if (rc != 0 && !quiet) platform::RaiseRunError(rc, name);
}

}  // namespace

SortGeometry ComputeGeometry(int itemSize, uint32_t sortMemory) {
    SortGeometry g;
    if (itemSize < 2) {
        g.result = SortBadItemSize;
        return g;
    }
    sortMemory &= ~uint32_t{15};
    double x = static_cast<double>(sortMemory) - 2.0 * itemSize - 2000.0;
    // The slot table holds 11 pages: memory beyond what 11 pages can use is
    // left untaken.
    constexpr double MaxX = MaxPageSlots * 65534.0 - 1.0;
    if (x > MaxX) x = MaxX;
    int32_t pageCount = static_cast<int32_t>(x / 65534.0 + 1.0);
    if (pageCount < 3) pageCount = 3;
    int32_t blocks = static_cast<int32_t>(x / 128.0) / pageCount;
    if (blocks > 20) blocks = blocks / 4 * 4;
    int32_t pageBytes = blocks * BlockBytes;
    int32_t perPage = blocks > 0 ? pageBytes / itemSize : 0;
    if (blocks <= 0 || perPage <= 0) {
        g.result = SortNoMemory;
        return g;
    }
    g.pageCount = static_cast<uint8_t>(pageCount);
    g.blocksPerPage = static_cast<int16_t>(blocks);
    g.pageBytes = static_cast<uint16_t>(pageBytes);
    g.recordsPerPage = static_cast<int16_t>(perPage);
    return g;
}

std::string SortWorkFile() {
    std::string dir = fileutil::WorkDirectory;
    // Keep the work file inside the work directory even when the directory
    // was left without its final backslash.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
    return dir + "$.WRK";
}

int16_t SortRecords(int itemSize, uint32_t sortMemory) {
    LastSortStats = SortStats{};
    St.kind = SortKey == KeyProjectNumber ? records::FileKind::Projects : records::FileKind::Essays;
    // The comparison reads fields of the kind's layout: a size other than the
    // kind's record size is refused like a size below 2.
    if (itemSize >= 2 && itemSize != records::RecordSize(St.kind)) return SortBadItemSize;
    SortGeometry g = ComputeGeometry(itemSize, sortMemory);
    if (g.result != 0) return g.result;
    St.itemSize = itemSize;
    try {
        SetUp(g);
        ReadPhase();
        if (St.result == 0) {
            for (int s = 0; s < St.pageCount; ++s) St.slots[s].dirty = true;
            QuickSortRecords();
        }
        if (St.result == 0) WritePhase();
    } catch (...) {
        CleanUp(true);
        throw;
    }
    int16_t result = St.result;
    CleanUp(false);
    return result;
}

}  // namespace sort
