// The external sort engine: SortRecords.
//
// One call runs, in this order: ComputeGeometry, SetUp, ReadPhase (ReleaseRecord
// for every record of the record file), the sort phase (QuickSortRecords over
// record indices, with EnsurePage bringing pages in from the work file),
// WritePhase (ReturnRecord for every index, into the copy file) and CleanUp.
//
// Records live in page slots. Record n lies in page n / RecordsPerPage at byte
// (n % RecordsPerPage) * ItemSize. The memory budget fixes the page size and
// the first PageCount slots; a cache budget lets the read phase add slots, one
// page at a time, while the records keep coming and the cache has room. While
// the records fit in the slots no work file exists; the first record that does
// not fit creates the work file (a new file of the sort's own named after
// "$.WRK"), and from then on pages move between the slots and the work file
// whole, by positioned reads and writes. A page is written back only when it
// is evicted and dirty; the victim is the slot, not holding a protected page,
// whose page was asked for longest ago. The slots are a cache: the quicksort makes the same
// comparisons and swaps whatever their number, so the order never depends on
// either budget.
//
// Work-file transfers run with error stops off: a failure becomes the sort's
// result (10 write, 11 read, 12 create) and stops all further paging. Reading
// the record file, writing the copy file and closing or erasing the work file
// raise the run-time error as usual.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "platform/worker.h"
#include "records/records.h"
#include "sort/sort.h"
#include "sort/sortkeys.h"
#include "transfer/progress.h"

namespace sort {

SortStats LastSortStats;

namespace {

constexpr int BlockBytes = 128;
constexpr int RangeStackSize = 20;

struct PageSlot {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t pageNo = 0;
    uint32_t lastUse = 0;  // St.useClock when the slot's page was last asked for
    bool dirty = false;
};

struct SortState {
    records::FileKind kind = records::FileKind::Essays;
    int32_t itemSize = 0;
    int32_t pageCount = 0;
    int32_t blocksPerPage = 0;
    int32_t pageBytes = 0;
    int32_t recordsPerPage = 0;
    uint64_t pageDivisor = 0;  // 2^32 / recordsPerPage + 1: PageOf by multiplication
    int32_t recordCount = 0;
    int32_t fillPage = 0;
    int32_t fillIndex = 0;
    int32_t outCount = 0;
    int16_t result = 0;
    bool workFileOpen = false;
    platform::DosFile workFile;
    int32_t maxSlots = 0;             // the cache budget in slots (at least pageCount)
    std::vector<PageSlot> slots;      // pageCount of them in use
    std::vector<int16_t> slotOfPage;  // page -> slot, -1 when on the work file only
    uint32_t pageMoves = 0;           // bumped whenever a slot takes another page
    uint32_t useClock = 0;
    std::unique_ptr<uint8_t[]> swapBuffer;
};

SortState St;

// n / RecordsPerPage, truncated toward zero. Indices and RecordsPerPage stay
// below 2^16, where the multiplication by the rounded-up reciprocal is exact.
inline int32_t PageOf(int32_t n) {
    if (n < 0) return -static_cast<int32_t>((static_cast<uint64_t>(-n) * St.pageDivisor) >> 32);
    return static_cast<int32_t>((static_cast<uint64_t>(n) * St.pageDivisor) >> 32);
}

// The slot that holds page p, or -1.
inline int SlotOfPage(int32_t p) {
    return p >= 0 && p < static_cast<int32_t>(St.slotOfPage.size()) ? St.slotOfPage[p] : -1;
}

// Slot s takes page p (its old page is then on the work file only).
inline void MapSlot(int s, int32_t p) {
    int32_t old = St.slots[s].pageNo;
    if (old >= 0 && old < static_cast<int32_t>(St.slotOfPage.size()) && St.slotOfPage[old] == s)
        St.slotOfPage[old] = -1;
    if (p >= static_cast<int32_t>(St.slotOfPage.size())) St.slotOfPage.resize(p + 1, -1);
    St.slotOfPage[p] = static_cast<int16_t>(s);
    St.slots[s].pageNo = p;
}

inline int PageInMemory(int32_t n) {
    return SlotOfPage(PageOf(n));
}

// Copies one record. The two record sizes in use get copies of a known size,
// which the compiler does without a library call.
inline void CopyRecord(uint8_t* to, const uint8_t* from) {
    switch (St.itemSize) {
        case records::EssaySize:
            std::memcpy(to, from, records::EssaySize);
            break;
        case records::ProjectSize:
            std::memcpy(to, from, records::ProjectSize);
            break;
        default:
            std::memcpy(to, from, St.itemSize);
    }
}

// The address of record n in the slot that holds its page.
inline uint8_t* LocateRecord(const PageSlot& slot, int32_t n) {
    return slot.buffer.get() +
           static_cast<size_t>(n - slot.pageNo * St.recordsPerPage) * St.itemSize;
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

// Brings the page of record n into a slot, keeping the pages of keep1 and
// keep2, and returns the record's address (nullptr once the sort has failed).
uint8_t* EnsurePage(int32_t n, int32_t keep1, int32_t keep2) {
    int32_t page = PageOf(n);
    int s = SlotOfPage(page);
    if (s >= 0) {
        St.slots[s].lastUse = ++St.useClock;
        return LocateRecord(St.slots[s], n);
    }
    int32_t page1 = PageOf(keep1), page2 = PageOf(keep2);
    int victim = -1;
    for (int v = 0; v < St.pageCount; ++v) {
        const PageSlot& candidate = St.slots[v];
        if (candidate.pageNo == page1 || candidate.pageNo == page2) continue;
        if (victim < 0 || candidate.lastUse < St.slots[victim].lastUse) victim = v;
    }
    PageSlot& slot = St.slots[victim];
    slot.lastUse = ++St.useClock;
    if (slot.dirty) WritePage(slot.buffer.get(), slot.pageNo);
    ReadPage(slot.buffer.get(), page);
    MapSlot(victim, page);
    slot.dirty = false;
    ++St.pageMoves;
    return St.result == 0 ? LocateRecord(slot, n) : nullptr;
}

// The quicksort's scans move one record at a time and mostly stay on one page.
// A cursor remembers the page its last record lay on; while no slot has taken
// another page since, a record of that page is known to be in memory, where
// EnsurePage would do nothing, and is found without a search.
struct Cursor {
    uint32_t pageMoves = ~0u;
    int32_t first = 0;  // index of the page's first record
    uint8_t* base = nullptr;
};

inline const uint8_t* Fetch(Cursor& c, int32_t n, int32_t keep1, int32_t keep2) {
    uint32_t into = static_cast<uint32_t>(n - c.first);
    if (c.pageMoves == St.pageMoves && into < static_cast<uint32_t>(St.recordsPerPage))
        return c.base + static_cast<size_t>(into) * St.itemSize;
    const uint8_t* record = EnsurePage(n, keep1, keep2);
    if (!record) return nullptr;
    int32_t page = PageOf(n);
    c.pageMoves = St.pageMoves;
    c.first = page * St.recordsPerPage;
    c.base = St.slots[SlotOfPage(page)].buffer.get();
    return record;
}

void CreateWorkFile() {
    fileutil::SetIoStatus(platform::CreateUniqueFile(St.workFile, SortWorkFile()));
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

// One more slot, holding page p.
void AddSlot(int32_t p) {
    PageSlot slot;
    slot.buffer.reset(new uint8_t[St.pageBytes]);
    slot.pageNo = -1;
    St.slots.push_back(std::move(slot));
    ++St.pageCount;
    MapSlot(St.pageCount - 1, p);
}

void ReleaseRecord(const uint8_t* record) {
    if (St.result != 0) return;
    if (St.recordCount >= MaxSortRecords) {
        St.result = SortTooManyRecords;
        return;
    }
    if (St.fillIndex == 0 && St.fillPage == St.pageCount && St.pageCount < St.maxSlots &&
        !St.workFileOpen)
        AddSlot(St.fillPage);
    PageSlot& last = St.slots[St.pageCount - 1];
    if (St.fillIndex == 0 && St.fillPage >= St.pageCount) {
        if (St.fillPage == St.pageCount) CreateWorkFile();
        WritePage(last.buffer.get(), last.pageNo);
        if (St.result != 0) return;
        MapSlot(St.pageCount - 1, last.pageNo + 1);
    }
    PageSlot& target = St.fillPage < St.pageCount ? St.slots[St.fillPage] : last;
    CopyRecord(target.buffer.get() + St.fillIndex * St.itemSize, record);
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

// Both pages are in memory.
void SwapRecords(int32_t i, int32_t j) {
    PageSlot& si = St.slots[PageInMemory(i)];
    PageSlot& sj = St.slots[PageInMemory(j)];
    uint8_t* a = LocateRecord(si, i);
    uint8_t* b = LocateRecord(sj, j);
    CopyRecord(St.swapBuffer.get(), a);
    CopyRecord(a, b);
    CopyRecord(b, St.swapBuffer.get());
    si.dirty = true;
    sj.dirty = true;
}

// The largest record the quicksort handles (an essay record).
constexpr size_t MaxItemBytes =
    records::EssaySize > records::ProjectSize ? records::EssaySize : records::ProjectSize;

// Where the quicksort finds its records. While the work file is open, every
// record looked at is first brought in by EnsurePage (through a cursor),
// protecting the pages of the other two indices.
struct PagedRecords {
    static constexpr bool Resident = false;
    Cursor ci, cj;
    const uint8_t* Middle(int32_t m, int32_t i, int32_t j) { return EnsurePage(m, i, j); }
    const uint8_t* AtI(int32_t i, int32_t j, int32_t m) { return Fetch(ci, i, j, m); }
    const uint8_t* AtJ(int32_t j, int32_t i, int32_t m) { return Fetch(cj, j, i, m); }
    void Swap(int32_t i, int32_t j, uint8_t*) { SwapRecords(i, j); }
};

// With no work file every page stays in the slot of its own number, so a
// record is found from its index alone and no page ever moves. Nothing here
// changes while the quicksort runs, so sorts of disjoint ranges can run at
// once.
struct ResidentRecords {
    static constexpr bool Resident = true;
    std::vector<uint8_t*> base;  // page -> its slot's buffer
    ResidentRecords() {
        for (int32_t s = 0; s < St.pageCount; ++s) base.push_back(St.slots[s].buffer.get());
    }
    uint8_t* At(int32_t n) const {
        int32_t page = PageOf(n);
        return base[page] + static_cast<size_t>(n - page * St.recordsPerPage) * St.itemSize;
    }
    const uint8_t* Middle(int32_t m, int32_t, int32_t) const { return At(m); }
    const uint8_t* AtI(int32_t i, int32_t, int32_t) const { return At(i); }
    const uint8_t* AtJ(int32_t j, int32_t, int32_t) const { return At(j); }
    void Swap(int32_t i, int32_t j, uint8_t* spare) const {
        uint8_t* a = At(i);
        uint8_t* b = At(j);
        CopyRecord(spare, a);
        CopyRecord(a, b);
        CopyRecord(b, spare);
    }
};

// When the records are resident, a split whose two parts both hold at least
// this many records has them sorted on two threads at once: below it,
// starting a thread costs more than it saves.
constexpr int32_t ParallelMinimum = 2048;

// Non-recursive quicksort of the records low .. high with the middle record as
// pivot. The smaller part of each split is sorted next and the larger one
// stacked, so the stack never holds more than log2(32767) < 15 ranges.
// Compiled for each key and each way of finding records; all of them make the
// same comparisons and swaps, so the order is the same whichever runs.
//
// With splits left and resident records, the two parts of a split that are
// both large are sorted at once, on two threads, each with one split less:
// the parts are disjoint from each other and from every stacked range, and
// the sort of a range looks at nothing outside it, so each range ends exactly
// as it would have sequentially, whatever runs when.
template <uint8_t K, class Records>
void SortRange(Records& at, int32_t low, int32_t high, int splits) {
    struct Range {
        int32_t low, high;
    } stack[RangeStackSize];
    int depth = 0;
    stack[depth++] = {low, high};
    PreparedKey pivot;
    uint8_t pivotRecord[MaxItemBytes];
    uint8_t spare[MaxItemBytes];
    while (depth > 0) {
        Range r = stack[--depth];
        int32_t L = r.low, R = r.high;
        while (L < R) {
            int32_t i = L, j = R, m = (L + R) / 2;
            const uint8_t* middle = at.Middle(m, i, j);
            if (!middle) return;
            CopyRecord(pivotRecord, middle);
            keys::PrepareKeyOf<K>(pivotRecord, pivot);
            do {
                const uint8_t* rec = at.AtI(i, j, m);
                if (!rec) return;
                // With a consistent order the scans stop inside [L, R]; the
                // bounds only keep a broken order from leaving the range.
                while (i < R && keys::CompareToKeyOf<K>(rec, pivot) < 0) {
                    ++i;
                    if (!(rec = at.AtI(i, j, m))) return;
                }
                if (!(rec = at.AtJ(j, i, m))) return;
                while (j > L && keys::CompareToKeyOf<K>(rec, pivot) > 0) {
                    --j;
                    if (!(rec = at.AtJ(j, i, m))) return;
                }
                if (i <= j) {
                    if (i != j) at.Swap(i, j, spare);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if constexpr (Records::Resident) {
                if (splits > 0 && j - L + 1 >= ParallelMinimum && R - i + 1 >= ParallelMinimum) {
                    const int32_t l = L, jj = j, ii = i, rr = R;
                    platform::RunTogether([&] { SortRange<K>(at, l, jj, splits - 1); },
                                          [&] { SortRange<K>(at, ii, rr, splits - 1); });
                    break;  // both parts are sorted: on to the stacked ranges
                }
            }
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

void QuickSortRecords() {
    if (St.recordCount == 0) return;
    keys::WithSortKey([](auto k) {
        constexpr uint8_t K = decltype(k)::value;
        if (St.workFileOpen) {
            PagedRecords paged;
            SortRange<K>(paged, 0, St.recordCount - 1, 0);
        } else {
            // Up to as many threads as can run, and at most eight.
            const unsigned workers = platform::WorkersAvailable();
            const int splits = workers >= 8 ? 3 : (workers >= 4 ? 2 : (workers >= 2 ? 1 : 0));
            ResidentRecords resident;
            SortRange<K>(resident, 0, St.recordCount - 1, splits);
        }
    });
}

bool EndOfOutput() {
    return St.outCount >= St.recordCount || St.result != 0;
}

void ReturnRecord(uint8_t* record) {
    // The second kept index lies on no page: only the last record's page is
    // protected.
    const uint8_t* from = EnsurePage(St.outCount, St.recordCount - 1, -St.recordsPerPage);
    if (!from) return;
    CopyRecord(record, from);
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

void SetUp(const SortGeometry& g, uint32_t cacheBytes) {
    St.pageCount = 0;
    St.maxSlots = std::max<int32_t>(g.pageCount, static_cast<int32_t>(cacheBytes / g.pageBytes));
    St.blocksPerPage = g.blocksPerPage;
    St.pageBytes = g.pageBytes;
    St.recordsPerPage = g.recordsPerPage;
    St.pageDivisor = (uint64_t{1} << 32) / static_cast<uint64_t>(g.recordsPerPage) + 1;
    St.swapBuffer.reset(new uint8_t[St.itemSize]);
    St.slots.clear();
    St.slots.reserve(St.maxSlots);
    St.slotOfPage.assign(St.maxSlots, -1);
    for (int s = 0; s < g.pageCount; ++s) AddSlot(s);
    St.pageMoves = 0;
    St.useClock = 0;
    St.result = 0;
    St.recordCount = St.fillPage = St.fillIndex = St.outCount = 0;
    St.workFileOpen = false;
}

void FreeBuffers() {
    // Released in the reverse order of their allocation.
    while (!St.slots.empty()) St.slots.pop_back();
    std::vector<PageSlot>().swap(St.slots);
    std::vector<int16_t>().swap(St.slotOfPage);
    St.swapBuffer.reset();
}

// Closes and erases the work file and frees every buffer. When quiet (an
// exception is already on its way) failures are ignored; otherwise a failing
// close or erase is the run-time error, raised after the buffers are freed.
void CleanUp(bool quiet) {
    int rc = 0;
    platform::FileName name;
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

platform::FileName WorkFolder;

platform::FileName SortWorkFile() {
    if (!WorkFolder.empty()) return WorkFolder + "$.WRK";
    std::string dir = fileutil::WorkDirectory;
    // Keep the work file inside the work directory even when the directory
    // was left without its final backslash.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
    return dir + "$.WRK";
}

int16_t SortRecords(int itemSize, uint32_t sortMemory, uint32_t cacheBytes) {
    LastSortStats = SortStats{};
    St.kind = SortKey == KeyProjectNumber ? records::FileKind::Projects : records::FileKind::Essays;
    // The comparison reads fields of the kind's layout: a size other than the
    // kind's record size is refused like a size below 2.
    if (itemSize >= 2 && itemSize != records::RecordSize(St.kind)) return SortBadItemSize;
    SortGeometry g = ComputeGeometry(itemSize, sortMemory);
    if (g.result != 0) return g.result;
    St.itemSize = itemSize;
    try {
        SetUp(g, cacheBytes);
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
