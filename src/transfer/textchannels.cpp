// Reading goes through FillTextIn, which loads the next buffer and finds its
// first Ctrl-Z once; ReadTextLine then takes whole runs of ordinary bytes.
// Writing collects bytes in TextOut's buffer (PutText) and writes it when it
// is full and when the channel is closed. CopyTextLines moves the lines that
// end within TextIn's buffer without making a line of each: a line that ends
// in CR LF goes out as it came, so runs of such lines are copied whole, the
// other lines are written as the line rules make them, and a line longer
// than the buffer goes out piece by piece, never held whole.
#include "transfer/textchannels.h"

#include <algorithm>
#include <cstring>

#include "output/output.h"
#include "platform/runerror.h"
#include "transfer/channel.h"

namespace transfer {

TextChannel TextIn;
TextChannel TextOut;

namespace {

// Writes TextOut's bytes to its file, or to its sink when it has one.
int WriteOut(const uint8_t* bytes, size_t n) {
    if (TextOut.sink) return TextOut.sink(reinterpret_cast<const char*>(bytes), n) ? 0 : 101;
    return platform::WriteFile(TextOut.file, bytes, n);
}

void FlushTextOut() {
    if (TextOut.fill == 0) return;
    int rc = WriteOut(TextOut.buffer.data(), TextOut.fill);
    TextOut.fill = 0;
    Check(rc, TextOut.name);
}

// Reads into TextIn's buffer from its file, or from its source when it has
// one (a failing source is the read error).
int ReadIn(uint8_t* into, size_t n, size_t& got) {
    if (TextIn.source) return TextIn.source(into, n, got) ? 0 : platform::ErrReadError;
    return platform::ReadFile(TextIn.file, into, n, got);
}

// Where the first Ctrl-Z of TextIn's buffer lies (its fill when there is none),
// found once per buffer load.
size_t textInMark = 0;
// Where the next LF at or after TextIn.pos lies (textInMark when there is
// none before it), found again only once the reading has passed it, so a
// file without LFs is not searched to its buffer's end for every line.
size_t textInLf = 0;

size_t FindLf(size_t from) {
    if (from >= textInMark) return textInMark;
    const void* lf = std::memchr(TextIn.buffer.data() + from, 10, textInMark - from);
    return lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - TextIn.buffer.data())
              : textInMark;
}

// Makes sure TextIn holds an unread byte; false at the end of the file.
bool FillTextIn() {
    if (TextIn.pos < TextIn.fill) return true;
    if (TextIn.atEnd) return false;
    size_t got = 0;
    Check(ReadIn(TextIn.buffer.data(), TextIn.buffer.size(), got), TextIn.name);
    TextIn.pos = 0;
    TextIn.fill = got;
    const void* mark = std::memchr(TextIn.buffer.data(), 26, got);
    textInMark =
        mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - TextIn.buffer.data()) : got;
    textInLf = FindLf(0);
    if (got == 0) {
        TextIn.atEnd = true;
        return false;
    }
    return true;
}

// The next byte of TextIn without taking it; -1 at the end (Ctrl-Z included).
int PeekTextIn() {
    if (!FillTextIn()) return -1;
    uint8_t b = TextIn.buffer.data()[TextIn.pos];
    if (b == 26) {
        TextIn.atEnd = true;
        TextIn.atMark = true;
        TextIn.markPos = TextIn.pos;
        TextIn.pos = TextIn.fill;
        return -1;
    }
    return b;
}

// Whether bytes[0..n) hold anything but CR, LF and Ctrl-Z.
bool HoldsText(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 13 && bytes[i] != 10 && bytes[i] != 26) return true;
    }
    return false;
}

void RequireReadable() {
    if (TextIn.source) return;
    RequireOpen(TextIn.file, TextIn.name);
    if (TextIn.writing) platform::RaiseRunError(104, TextIn.name);  // not open for input
}

void RequireWritable() {
    if (TextOut.sink) return;
    RequireOpen(TextOut.file, TextOut.name);
    if (!TextOut.writing) platform::RaiseRunError(105, TextOut.name);  // not open for output
}

// Puts n bytes into TextOut's buffer, writing the buffer each time it fills.
void PutText(const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const size_t k = std::min(TextOut.buffer.size() - TextOut.fill, n);
        std::memcpy(TextOut.buffer.data() + TextOut.fill, bytes, k);
        TextOut.fill += k;
        bytes += k;
        n -= k;
        if (TextOut.fill == TextOut.buffer.size()) FlushTextOut();
    }
}

constexpr uint8_t LineEnd[] = {13, 10};

void SinkToTextOut(const std::string& bytes) {
    WriteText(bytes);
}

// Positions an appended text file at its end, or at the first Ctrl-Z of its
// last 128 bytes, so the new lines are not hidden behind an old end-of-file
// mark: they are written over it, and closing cuts the file where they end.
// What the file held is remembered, so a failed append can give it back.
void PositionForAppend(TextChannel& ch) {
    int64_t size = 0;
    Check(platform::FileSize(ch.file, size), ch.name);
    ch.appendFrom = size;
    int64_t from = std::max<int64_t>(0, size - 128);
    uint8_t tail[128];
    size_t got = 0;
    Check(platform::ReadAt(ch.file, from, tail, static_cast<size_t>(size - from), got), ch.name);
    const void* mark = std::memchr(tail, 26, got);
    if (mark == nullptr) {
        Check(platform::SeekFile(ch.file, size), ch.name);
        return;
    }
    size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(mark) - tail);
    ch.markAt = from + static_cast<int64_t>(offset);
    ch.afterMark.assign(reinterpret_cast<const char*>(tail) + offset, got - offset);
    Check(platform::SeekFile(ch.file, ch.markAt), ch.name);
}

void EndAppend(TextChannel& ch) {
    ch.appendFrom = ch.markAt = -1;
    ch.afterMark.clear();
}

}  // namespace

namespace {

// A channel named and emptied, ready for an open.
void StartOver(TextChannel& ch, const platform::FileName& name) {
    ch.name = name;
    ch.pos = ch.fill = 0;
    ch.atEnd = ch.atMark = ch.inLine = false;
    ch.markPos = 0;
    ch.lineEnds = 0;
    ch.target.clear();
    ch.source = nullptr;
    EndAppend(ch);
}

}  // namespace

void OpenTextFile(const platform::FileName& name, char side, char mode, size_t bufferBytes) {
    TextChannel* ch = SideOf(side, TextIn, TextOut);
    if (ch == nullptr) return;
    if (ch->file.IsOpen() || ch->source) CloseTextFile(side);
    StartOver(*ch, name);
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
    TakeBuffer(ch->buffer, std::max<size_t>(bufferBytes, 1), ch->name);
    if (side == 'W' && mode == 'W' && StartNewVersion(ch->file, ch->name, ch->target)) {
        output::SetTextOutSink(&SinkToTextOut);
        return;
    }
    Check(platform::OpenFile(ch->file, ch->name, how), ch->name);
    if (mode == 'A') PositionForAppend(*ch);
    if (side == 'W') output::SetTextOutSink(&SinkToTextOut);
}

void OpenTextSink(const std::string& name, std::function<bool(const char*, size_t)> sink) {
    if (TextOut.file.IsOpen() || TextOut.sink) CloseTextFile('W');
    TextOut.name = name;
    TextOut.pos = TextOut.fill = 0;
    TextOut.atEnd = false;
    TextOut.target.clear();
    EndAppend(TextOut);
    TextOut.writing = true;
    TakeBuffer(TextOut.buffer, TextBufferSize, name);
    TextOut.sink = std::move(sink);
    output::SetTextOutSink(&SinkToTextOut);
}

void OpenTextSource(const platform::LocatedFile& found, const std::string& shown,
                    size_t bufferBytes) {
    if (TextIn.file.IsOpen() || TextIn.source) CloseTextFile('R');
    StartOver(TextIn, shown);
    TextIn.writing = false;
    TakeBuffer(TextIn.buffer, std::max<size_t>(bufferBytes, 1), TextIn.name);
    Check(platform::OpenLocated(TextIn.file, found, platform::OpenMode::Read), TextIn.name);
}

void OpenTextSource(const std::string& shown, std::function<bool(uint8_t*, size_t, size_t&)> source,
                    size_t bufferBytes) {
    if (TextIn.file.IsOpen() || TextIn.source) CloseTextFile('R');
    StartOver(TextIn, shown);
    TextIn.writing = false;
    TakeBuffer(TextIn.buffer, std::max<size_t>(bufferBytes, 1), TextIn.name);
    TextIn.source = std::move(source);
}

void CloseTextFile(char side) {
    TextChannel* ch = SideOf(side, TextIn, TextOut);
    if (ch == nullptr) return;
    if (ch == &TextIn && ch->source) {
        ch->fill = ch->pos = 0;
        ch->source = nullptr;
        FreeBuffer(ch->buffer);
        return;
    }
    if (ch == &TextOut && ch->sink) {
        const int flushCode = ch->fill > 0 ? WriteOut(ch->buffer.data(), ch->fill) : 0;
        ch->fill = 0;
        ch->sink = nullptr;
        FreeBuffer(ch->buffer);
        Check(flushCode, ch->name);
        return;
    }
    RequireOpen(ch->file, ch->name);
    int flushCode = 0;
    if (ch == &TextOut && ch->writing && ch->fill > 0) {
        flushCode = platform::WriteFile(ch->file, ch->buffer.data(), ch->fill);
    }
    ch->fill = ch->pos = 0;
    if (flushCode != 0) {
        // The lines that did not fit: the file gets back what it held.
        RestoreAppendedText();
    } else if (ch->markAt >= 0) {
        // The appended lines end the file, the old mark and what followed it gone.
        flushCode = platform::TruncateFile(ch->file);
    }
    EndAppend(*ch);
    // A new version goes to the disk through the descriptor that wrote it.
    int closeCode = ch->target.empty() || flushCode != 0 ? platform::CloseFile(ch->file)
                                                         : platform::CloseNewVersion(ch->file);
    FreeBuffer(ch->buffer);
    Check(flushCode, ch->name);
    Check(closeCode, ch->name);
    FinishNewVersion(ch->file, ch->target, ch->name);
}

void RestoreAppendedText() {
    TextChannel& ch = TextOut;
    if (!ch.file.IsOpen() || ch.appendFrom < 0) return;
    if (ch.markAt >= 0) {
        // The old bytes go back over blocks the file already has, then the
        // file is cut to its old length.
        platform::WriteAt(ch.file, ch.markAt, ch.afterMark.data(), ch.afterMark.size());
    }
    platform::SeekFile(ch.file, ch.appendFrom);
    platform::TruncateFile(ch.file);
    EndAppend(ch);
}

bool TextInAtEnd() {
    RequireReadable();
    return PeekTextIn() < 0;
}

bool TextInMoreAfterMark() {
    RequireReadable();
    if (!TextIn.atMark) return false;
    // The rest of the buffer the mark was found in, then the file read on.
    const uint8_t* data = TextIn.buffer.data();
    bool more = TextIn.markPos + 1 < TextIn.fill &&
                HoldsText(data + TextIn.markPos + 1, TextIn.fill - TextIn.markPos - 1);
    while (!more) {
        size_t got = 0;
        Check(ReadIn(TextIn.buffer.data(), TextIn.buffer.size(), got), TextIn.name);
        if (got == 0) break;
        more = HoldsText(data, got);
    }
    TextIn.atMark = false;
    TextIn.pos = TextIn.fill = 0;
    return more;
}

int64_t TextInLineNumber() {
    return TextIn.lineEnds + 1;
}

std::string ReadTextLine(size_t maxLength) {
    RequireReadable();
    std::string line;
    while (FillTextIn()) {
        // Take the run of ordinary bytes up to the next CR, LF or Ctrl-Z in one piece.
        const uint8_t* start = TextIn.buffer.data() + TextIn.pos;
        size_t avail = TextIn.fill - TextIn.pos;
        if (textInLf < TextIn.pos) textInLf = FindLf(TextIn.pos);
        size_t scan = textInLf > TextIn.pos ? textInLf - TextIn.pos : 0;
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
        ++TextIn.pos;  // the CR or the LF
        ++TextIn.lineEnds;
        if (start[run] == 13 && PeekTextIn() == 10) ++TextIn.pos;
        break;
    }
    return line;
}

void WriteText(const std::string& bytes) {
    RequireWritable();
    PutText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void WriteText(const char* bytes, size_t n) {
    RequireWritable();
    PutText(reinterpret_cast<const uint8_t*>(bytes), n);
}

void WriteTextLine(const std::string& bytes) {
    WriteText(bytes);
    PutText(LineEnd, sizeof LineEnd);
}

size_t CopyTextLines() {
    RequireReadable();
    RequireWritable();
    if (PeekTextIn() < 0) return 0;
    const uint8_t* data = TextIn.buffer.data();
    const size_t fill = TextIn.fill;
    size_t lines = 0;
    size_t asIsFrom = TextIn.pos;  // the bytes from here to the line start go out as they are
    size_t start = TextIn.pos;
    size_t end = start;
    for (;;) {
        if (textInLf < start) textInLf = FindLf(start);
        const void* cr = std::memchr(data + start, 13, textInLf - start);
        end = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - data) : textInLf;
        // A line that runs on to the Ctrl-Z or past the buffer, and a CR on
        // the buffer's last byte (an LF may follow in the next read), end
        // below.
        if (end >= textInMark || (data[end] == 13 && end + 1 == fill)) break;
        const bool crLf = data[end] == 13 && data[end + 1] == 10;
        const size_t next = end + (crLf ? 2 : 1);
        if (!crLf) {
            PutText(data + asIsFrom, end - asIsFrom);
            PutText(LineEnd, sizeof LineEnd);
            asIsFrom = next;
        }
        ++lines;
        TextIn.inLine = false;
        start = next;
    }
    TextIn.lineEnds += static_cast<int64_t>(lines);
    if (end < textInMark) {
        // A CR on the buffer's last byte: ReadTextLine takes it and the LF
        // that may follow.
        PutText(data + asIsFrom, end - asIsFrom);
        TextIn.pos = end;
        ReadTextLine(0);
        PutText(LineEnd, sizeof LineEnd);
        TextIn.inLine = false;
        return lines + 1;
    }
    // What the buffer holds of the last line goes out as it is.
    PutText(data + asIsFrom, end - asIsFrom);
    if (end > start) TextIn.inLine = true;
    TextIn.pos = end;
    // Its end: the Ctrl-Z, the file's end, or a line end in a later buffer.
    if (PeekTextIn() < 0 && TextIn.inLine) {
        PutText(LineEnd, sizeof LineEnd);
        TextIn.inLine = false;
        ++lines;
    }
    return lines;
}

}  // namespace transfer
