// The text channels TextIn and TextOut, each with a buffer of TextBufferSize
// (64 KiB) bytes while open, or of the size its opening asks for. TextOut is
// the sink of output::EndItem(…, 1); OpenTextFile installs it whenever
// TextOut is opened.
//
// Reading TextIn on a channel opened for writing raises 104, writing TextOut
// on one opened for reading 105, a failing or short write 101 (see channel.h
// for the other errors). A short read is no error.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/dosfs.h"
#include "transfer/pagebuffer.h"

namespace transfer {

struct TextChannel {
    platform::DosFile file;
    platform::FileName name;
    bool writing = false;
    PageBuffer buffer;         // TextBufferSize bytes while open
    size_t pos = 0, fill = 0;  // read side: next byte and bytes held; write side: fill
    bool atEnd = false;        // read side: end of file or Ctrl-Z seen
    // Read side: the Ctrl-Z that ended the text (atMark; markPos its place in
    // the buffer), the line ends taken so far, and whether CopyTextLines has
    // written part of a line whose end is still to come.
    bool atMark = false;
    size_t markPos = 0;
    int64_t lineEnds = 0;
    bool inLine = false;
    platform::FileName target;  // write side: the name file replaces when closed ("" none)
    // Write side: where the bytes go instead of a file (OpenTextSink); false
    // from it is a write error.
    std::function<bool(const char*, size_t)> sink;
    // Read side: where the bytes come from instead of a file
    // (OpenTextSource on a source); false from it is a read error.
    std::function<bool(uint8_t*, size_t, size_t&)> source;
    // An append ('A'): the length the file had, and the end-of-file mark and
    // what followed it (the new lines are written over them).
    int64_t appendFrom = -1;
    int64_t markAt = -1;
    std::string afterMark;
};
extern TextChannel TextIn;
extern TextChannel TextOut;
constexpr size_t TextBufferSize = 65536;

// side: 'R' (TextIn) or 'W' (TextOut); any other side does nothing. mode:
// 'R' existing from its start (read only on the read side, read and write on
// the write side), 'W' create or empty, 'A' an existing file for writing at
// its end (at the first Ctrl-Z of its last 128 bytes, which is cut off); any
// other mode leaves the channel named but not open. A channel that is still
// open is closed first. TextOut opened 'W' writes a new version of the file
// (see blockchannels.h), put in place whole when it is closed; an append is
// cut back by AbandonChannels (channel.h) to exactly what the file held.
// bufferBytes is what the channel reads or writes at a time (a test takes a
// few bytes, so that line ends fall on the buffer's edges).
void OpenTextFile(const platform::FileName& name, char side, char mode,
                  size_t bufferBytes = TextBufferSize);
// Opens TextOut onto a sink instead of a file (a subcommand's standard
// output): what is written reaches it a buffer at a time, and closing gives
// it the rest; `name` names it in errors.
void OpenTextSink(const std::string& name, std::function<bool(const char*, size_t)> sink);
// TextIn opened for reading on a file found before (platform::OpenLocated: a
// file put under its name since is the run-time error); shown is the name
// its messages give.
void OpenTextSource(const platform::LocatedFile& found, const std::string& shown,
                    size_t bufferBytes = TextBufferSize);
// TextIn opened onto a source instead of a file (a subcommand's standard
// input): it fills the n bytes it is given and says how many it put there,
// 0 at its end; `shown` names it in errors.
void OpenTextSource(const std::string& shown, std::function<bool(uint8_t*, size_t, size_t&)> source,
                    size_t bufferBytes = TextBufferSize);
void CloseTextFile(char side);  // flushes TextOut
// Part of AbandonChannels: an append on TextOut gets its old bytes back.
void RestoreAppendedText();

// Reads one line from TextIn: CR LF, LF alone and CR alone each end a line;
// Ctrl-Z ends the file. Lines are cut to maxLength; the rest of the line is
// skipped. At the end it gives "".
bool TextInAtEnd();
std::string ReadTextLine(size_t maxLength = 255);
// Once TextIn is at its end: whether it stopped at a Ctrl-Z with more than
// line ends and further Ctrl-Zs behind it (a DOS text ends in a Ctrl-Z, a
// line end and a Ctrl-Z are what may follow without losing anything). It
// reads on only until it finds such a byte.
bool TextInMoreAfterMark();
// The line TextIn's reading is in, from 1: the line ends taken so far plus 1.
int64_t TextInLineNumber();
void WriteText(const std::string& bytes);      // to TextOut
void WriteText(const char* bytes, size_t n);   // to TextOut
void WriteTextLine(const std::string& bytes);  // text then CR LF

// Copies lines from TextIn to TextOut whole, however long, each with the
// text WriteTextLine(ReadTextLine(SIZE_MAX)) would write: the lines that end
// in TextIn's buffer in one go, and of a line that runs on past the buffer
// what the buffer holds of it. The number of lines ended, 0 when the buffer
// held only part of one.
size_t CopyTextLines();

}  // namespace transfer
