// A chunked read plans once (PlanChunks, through OpenTransferSource), then
// each ReadChunk reads the planned bytes and shrinks the next request to what
// is left of the file; a read that delivers nothing also ends the transfer,
// so a file that shrinks under us cannot keep the loop going. CopyBlocks
// draws the byte count once per chunk and writes BlockOut in page-aligned
// pieces of about 64 KiB; every byte is written before it returns.
#include "transfer/chunks.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "console/console.h"
#include "transfer/blockchannels.h"
#include "transfer/channel.h"
#include "transfer/pagebuffer.h"
#include "transfer/progress.h"

namespace transfer {

std::vector<uint8_t> TransferBuffer;
int32_t SourceSize = 0;
int32_t ChunkRecords = 0;
int32_t ChunkBytes = 0;
int32_t BufferBytes = 0;
uint16_t LastRead = 0;

namespace {

// The real size of BlockIn when it was planned; SourceSize is clamped to the
// 32-bit range, this is not (a byte copy of a larger file goes on past it).
int64_t plannedSourceBytes = 0;

// Reads the planned chunk into `into` and advances the plan; the bytes read.
size_t ReadPlanned(uint8_t* into) {
    size_t got = 0;
    Check(platform::ReadFile(BlockIn.file, into, static_cast<size_t>(ChunkBytes), got),
          BlockIn.name);
    LastRead = static_cast<uint16_t>(got);
    BytesDone += static_cast<int32_t>(got);
    if (got == 0) {
        ChunkBytes = 0;  // the file ended early
    } else if (static_cast<int64_t>(BytesDone) + ChunkBytes > SourceSize) {
        ChunkBytes = std::max<int32_t>(0, SourceSize - BytesDone);
    }
    return got;
}

// BlockOut is written in pieces of 64 KiB that end on the file's page
// boundaries: chunks of 32,767 bytes written as they come would each leave a
// partial page, which doubles the time of a copy.
constexpr size_t CopyPiece = 64 * 1024;

}  // namespace

void PlanChunks(int recordSize) {
    RequireOpen(BlockIn.file, BlockIn.name);
    if (recordSize < 1) recordSize = 1;
    int64_t size = 0;
    Check(platform::FileSize(BlockIn.file, size), BlockIn.name);
    plannedSourceBytes = size;
    SourceSize = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    ChunkRecords = SourceSize <= MaxChunk ? SourceSize / recordSize : MaxChunk / recordSize;
    ChunkBytes = BufferBytes = recordSize * ChunkRecords;
}

void OpenTransferSource(const std::string& name, int recordSize) {
    OpenBlockFile(name, 'R', 'R', 1);
    PlanChunks(recordSize);
    TakeBuffer(TransferBuffer, static_cast<size_t>(BufferBytes), BlockIn.name);
}

void OpenTransferSource(const platform::LocatedFile& found, const std::string& shown,
                        int recordSize) {
    OpenBlockSource(found, shown, 1);
    PlanChunks(recordSize);
    TakeBuffer(TransferBuffer, static_cast<size_t>(BufferBytes), BlockIn.name);
}

int16_t ReadChunk(int recordSize) {
    RequireOpen(BlockIn.file, BlockIn.name);
    if (recordSize < 1) recordSize = 1;
    if (ChunkBytes <= 0) {
        LastRead = 0;
        ChunkBytes = 0;
        return 0;
    }
    if (TransferBuffer.size() < static_cast<size_t>(ChunkBytes)) {
        TakeBuffer(TransferBuffer, static_cast<size_t>(ChunkBytes), BlockIn.name);
    }
    size_t got = ReadPlanned(TransferBuffer.data());
    return static_cast<int16_t>(static_cast<int32_t>(got) / recordSize);
}

void CloseTransferSource() {
    FreeBuffer(TransferBuffer);
    CloseBlockFile('R');
}

void CopyBlocks() {
    RequireOpen(BlockOut.file, BlockOut.name);
    PlanChunks(1);
    // The chunks are read into a staging block that also holds the bytes not
    // yet written; it takes the place of TransferBuffer for the copy.
    PageBuffer block;
    TakeBuffer(block, CopyPiece + MaxChunk, BlockIn.name);
    uint8_t* staging = block.data();
    int64_t outPos = 0;
    Check(platform::FilePosition(BlockOut.file, outPos), BlockOut.name);
    size_t lead = (PageBytes - static_cast<size_t>(outPos % PageBytes)) % PageBytes;
    size_t fill = 0;
    auto writeOut = [&](size_t n) {
        Check(platform::WriteFile(BlockOut.file, staging, n), BlockOut.name);
        std::memmove(staging, staging + n, fill - n);
        fill -= n;
    };
    auto took = [&](size_t got) {
        fill += got;
        if (fill >= CopyPiece) {
            writeOut(lead + (CopyPiece - lead) / PageBytes * PageBytes);
            lead = 0;
        }
    };

    BytesDone = 0;
    while (ChunkBytes > 0) {
        took(ReadPlanned(staging + fill));
        console::ShowNumberBright(6, 5, BytesDone, 9, 0);
    }
    // A source beyond the 32-bit count: the rest goes on in full chunks.
    if (plannedSourceBytes > SourceSize) {
        for (;;) {
            size_t got = 0;
            Check(platform::ReadFile(BlockIn.file, staging + fill, MaxChunk, got), BlockIn.name);
            if (got == 0) break;
            took(got);
        }
    }
    if (fill > 0) writeOut(fill);
}

}  // namespace transfer
