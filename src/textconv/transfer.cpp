// Buffered block transfer: the four file channels, the chunked reading of
// record files through TransferBuffer, the byte copy, the field writers of
// text lines and the progress counters.
//
// A chunked read plans once (PlanChunks, through OpenTransferSource), then
// each ReadChunk reads the planned bytes and shrinks the next request to what
// is left of the file; a read that delivers nothing also ends the transfer,
// so a file that shrinks under us cannot keep the loop going. CopyBlocks
// draws the byte count once per chunk and writes BlockOut in page-aligned
// pieces of about 64 KiB; every byte is written before it returns.
//
// TextOut is the sink of output::EndItem(…, 1); OpenTextFile installs it
// whenever TextOut is opened.
#include "textconv/transfer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "console/console.h"
#include "output/output.h"
#include "platform/runerror.h"

namespace transfer {

int32_t RecordNumber = 0;
int32_t RecordPosition = 0;
int32_t BytesDone = 0;

BlockChannel BlockIn;
BlockChannel BlockOut;
TextChannel TextIn;
TextChannel TextOut;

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

std::string CutName(const std::string& name) {
    return name.size() > MaxNameLength ? name.substr(0, MaxNameLength) : name;
}

void Check(int code, const std::string& name) {
    if (code != 0) platform::RaiseRunError(code, name);
}

template <typename Buffer>
void TakeBuffer(Buffer& buffer, size_t bytes, const std::string& name) {
    try {
        buffer.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        platform::RaiseRunError(platform::ErrOutOfMemory, name);
    }
}

template <typename Buffer>
void FreeBuffer(Buffer& buffer) {
    Buffer().swap(buffer);
}

BlockChannel* BlockSide(char side) {
    if (side == 'R') return &BlockIn;
    if (side == 'W') return &BlockOut;
    return nullptr;
}

TextChannel* TextSide(char side) {
    if (side == 'R') return &TextIn;
    if (side == 'W') return &TextOut;
    return nullptr;
}

void RequireOpen(const platform::DosFile& file, const std::string& name) {
    if (!file.IsOpen()) platform::RaiseRunError(platform::ErrFileNotOpen, name);
}

// ---- Text channels -------------------------------------------------------------

void FlushTextOut() {
    if (TextOut.fill == 0) return;
    int rc = platform::WriteFile(TextOut.file, TextOut.buffer.data(), TextOut.fill);
    TextOut.fill = 0;
    Check(rc, TextOut.name);
}

// Where the first Ctrl-Z of TextIn's buffer lies (its fill when there is none),
// found once per buffer load.
size_t textInMark = 0;

// Makes sure TextIn holds an unread byte; false at the end of the file.
bool FillTextIn() {
    if (TextIn.pos < TextIn.fill) return true;
    if (TextIn.atEnd) return false;
    size_t got = 0;
    Check(platform::ReadFile(TextIn.file, TextIn.buffer.data(), TextIn.buffer.size(), got),
          TextIn.name);
    TextIn.pos = 0;
    TextIn.fill = got;
    const void* mark = std::memchr(TextIn.buffer.data(), 26, got);
    textInMark =
        mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - TextIn.buffer.data()) : got;
    if (got == 0) {
        TextIn.atEnd = true;
        return false;
    }
    return true;
}

// The next byte of TextIn without taking it; -1 at the end (Ctrl-Z included).
int PeekTextIn() {
    if (!FillTextIn()) return -1;
    uint8_t b = TextIn.buffer[TextIn.pos];
    if (b == 26) {
        TextIn.atEnd = true;
        TextIn.pos = TextIn.fill;
        return -1;
    }
    return b;
}

void RequireReadable() {
    RequireOpen(TextIn.file, TextIn.name);
    if (TextIn.writing) platform::RaiseRunError(104, TextIn.name);  // not open for input
}

void RequireWritable() {
    RequireOpen(TextOut.file, TextOut.name);
    if (!TextOut.writing) platform::RaiseRunError(105, TextOut.name);  // not open for output
}

void SinkToTextOut(const std::string& bytes) {
    WriteText(bytes);
}

// Positions an appended text file at its end, or at the first Ctrl-Z of its
// last 128 bytes (cutting the file there), so the new lines are not hidden
// behind an old end-of-file mark.
void PositionForAppend(TextChannel& ch) {
    int64_t size = 0;
    Check(platform::FileSize(ch.file, size), ch.name);
    int64_t from = std::max<int64_t>(0, size - 128);
    uint8_t tail[128];
    size_t got = 0;
    Check(platform::ReadAt(ch.file, from, tail, static_cast<size_t>(size - from), got), ch.name);
    const void* mark = std::memchr(tail, 26, got);
    if (mark == nullptr) {
        Check(platform::SeekFile(ch.file, size), ch.name);
        return;
    }
    int64_t at = from + (static_cast<const uint8_t*>(mark) - tail);
    Check(platform::SeekFile(ch.file, at), ch.name);
    Check(platform::TruncateFile(ch.file), ch.name);
}

}  // namespace

void ResetCounters() {
    RecordNumber = 0;
    RecordPosition = 0;
    BytesDone = 0;
}

// ---- Block channels ----------------------------------------------------------------

void OpenBlockFile(const std::string& name, char side, char mode, int recordSize) {
    BlockChannel* ch = BlockSide(side);
    if (ch == nullptr) return;
    if (ch->file.IsOpen()) CloseBlockFile(side);
    ch->name = CutName(name);
    ch->recordSize = recordSize;
    platform::OpenMode how;
    if (mode == 'R') {
        how = side == 'R' ? platform::OpenMode::Read : platform::OpenMode::ReadWrite;
    } else if (mode == 'W') {
        how = platform::OpenMode::Create;
    } else {
        return;
    }
    Check(platform::OpenFile(ch->file, ch->name, how), ch->name);
}

void CloseBlockFile(char side) {
    BlockChannel* ch = BlockSide(side);
    if (ch == nullptr) return;
    RequireOpen(ch->file, ch->name);
    Check(platform::CloseFile(ch->file), ch->name);
}

void SeekBlockEnd(char side) {
    BlockChannel* ch = BlockSide(side);
    if (ch == nullptr) return;
    RequireOpen(ch->file, ch->name);
    int64_t size = 0;
    Check(platform::FileSize(ch->file, size), ch->name);
    Check(platform::SeekFile(ch->file, size), ch->name);
}

// ---- Text channels ----------------------------------------------------------------

void OpenTextFile(const std::string& name, char side, char mode) {
    TextChannel* ch = TextSide(side);
    if (ch == nullptr) return;
    if (ch->file.IsOpen()) CloseTextFile(side);
    ch->name = CutName(name);
    ch->pos = ch->fill = 0;
    ch->atEnd = false;
    platform::OpenMode how;
    if (mode == 'R') {
        how = side == 'R' ? platform::OpenMode::Read : platform::OpenMode::ReadWrite;
        ch->writing = false;
    } else if (mode == 'W') {
        how = platform::OpenMode::Create;
        ch->writing = true;
    } else if (mode == 'A') {
        how = platform::OpenMode::ReadWrite;
        ch->writing = true;
    } else {
        return;
    }
    TakeBuffer(ch->buffer, TextBufferSize, ch->name);
    Check(platform::OpenFile(ch->file, ch->name, how), ch->name);
    if (mode == 'A') PositionForAppend(*ch);
    if (side == 'W') output::SetTextOutSink(&SinkToTextOut);
}

void CloseTextFile(char side) {
    TextChannel* ch = TextSide(side);
    if (ch == nullptr) return;
    RequireOpen(ch->file, ch->name);
    int flushCode = 0;
    if (ch == &TextOut && ch->writing && ch->fill > 0) {
        flushCode = platform::WriteFile(ch->file, ch->buffer.data(), ch->fill);
    }
    ch->fill = ch->pos = 0;
    int closeCode = platform::CloseFile(ch->file);
    FreeBuffer(ch->buffer);
    Check(flushCode, ch->name);
    Check(closeCode, ch->name);
}

bool TextInAtEnd() {
    RequireReadable();
    return PeekTextIn() < 0;
}

std::string ReadTextLine(size_t maxLength) {
    RequireReadable();
    std::string line;
    while (FillTextIn()) {
        // Take the run of ordinary bytes up to the next CR or Ctrl-Z in one piece.
        const uint8_t* start = TextIn.buffer.data() + TextIn.pos;
        size_t avail = TextIn.fill - TextIn.pos;
        size_t scan = textInMark > TextIn.pos ? textInMark - TextIn.pos : 0;
        const void* cr = std::memchr(start, 13, scan);
        size_t run = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - start) : scan;
        if (line.size() < maxLength) {
            size_t keep = std::min(run, maxLength - line.size());
            line.append(reinterpret_cast<const char*>(start), keep);
        }
        TextIn.pos += run;
        if (run == avail) continue;
        if (start[run] == 26) {
            PeekTextIn();  // marks the end
            break;
        }
        ++TextIn.pos;  // the CR
        if (PeekTextIn() == 10) ++TextIn.pos;
        break;
    }
    return line;
}

void WriteText(const std::string& bytes) {
    RequireWritable();
    size_t done = 0;
    while (done < bytes.size()) {
        size_t room = TextOut.buffer.size() - TextOut.fill;
        size_t n = std::min(room, bytes.size() - done);
        std::memcpy(TextOut.buffer.data() + TextOut.fill, bytes.data() + done, n);
        TextOut.fill += n;
        done += n;
        if (TextOut.fill == TextOut.buffer.size()) FlushTextOut();
    }
}

void WriteTextLine(const std::string& bytes) {
    WriteText(bytes);
    WriteText("\r\n");
}

// ---- Chunked reading and copying --------------------------------------------------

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

namespace {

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
constexpr size_t PageBytes = 4096;

}  // namespace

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

// ---- Field writers and labels ------------------------------------------------------

void WriteNumberField(int ending, int16_t value, int width) {
    std::string text = std::to_string(value);
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    }
    WriteText(text);
    output::EndItem(ending, 1);
}

void WriteTextField(int ending, const std::string& text, int width) {
    std::string field = text;
    console::PadToWidth(field, width);
    WriteText(field);
    output::EndItem(ending, 1);
}

void ShowTransferLabels(const std::string& fromName, const std::string& toName) {
    console::MessageWindow("Read From " + fromName);
    console::ShowMessage(5, 3, "OutPut To " + toName);
}

}  // namespace transfer
