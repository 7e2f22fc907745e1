// Buffered block transfer: the program-wide file channels (BlockIn and
// BlockOut for raw blocks, TextIn and TextOut for text with 4096-byte
// buffers), the transfer buffer that reads record files in chunks of whole
// records, the fixed-width field writers of text lines, the labels of a
// transfer's message window, and the progress counters every long operation
// shows.
//
// Order of use for a chunked read:
//   ResetCounters(); OpenTransferSource(name, size);
//   while (ChunkBytes > 0) { n = ReadChunk(size); ...records in TransferBuffer... }
//   CloseTransferSource();
// and for a byte copy:
//   OpenBlockFile(src, 'R', 'R', 1); OpenBlockFile(dst, 'W', 'W', 1); CopyBlocks();
//   CloseBlockFile('R'); CloseBlockFile('W');
//
// Every failing file operation raises the run-time error with its DOS code
// and the channel's file name: a channel that is not open gives 103, a failing
// or short write 101. A short read is no error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/dosfs.h"

namespace transfer {

// Progress counters. RecordNumber is also the 1-based number of the current
// record on the data entry screen, RecordPosition its 0-based position.
extern int32_t RecordNumber;
extern int32_t RecordPosition;
extern int32_t BytesDone;
void ResetCounters();

// Raw block channels. Every transfer in the program uses a record size of 1,
// so all counts below are bytes.
struct BlockChannel {
    platform::DosFile file;
    std::string name;
    int recordSize = 1;
};
extern BlockChannel BlockIn;
extern BlockChannel BlockOut;

// Memory that starts on a 4096-byte page: the host copies file data to and
// from it much faster than from an arbitrary address.
template <typename T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(4096)));
    }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(4096)); }
    template <typename U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};
using PageBuffer = std::vector<uint8_t, PageAllocator<uint8_t>>;

// Text channels.
struct TextChannel {
    platform::DosFile file;
    std::string name;
    bool writing = false;
    PageBuffer buffer;         // 4096 bytes while open
    size_t pos = 0, fill = 0;  // read side: next byte and bytes held; write side: fill
    bool atEnd = false;        // read side: end of file or Ctrl-Z seen
};
extern TextChannel TextIn;
extern TextChannel TextOut;
constexpr size_t TextBufferSize = 4096;

extern std::vector<uint8_t> TransferBuffer;
extern int32_t SourceSize;
extern int32_t ChunkRecords;
extern int32_t ChunkBytes;
extern int32_t BufferBytes;
extern uint16_t LastRead;
constexpr int32_t MaxChunk = 32767;

// File names longer than this are cut.
constexpr size_t MaxNameLength = 67;

// side: 'R' (BlockIn/TextIn) or 'W' (BlockOut/TextOut); any other side does
// nothing. mode: 'R' existing from its start (read only on the read side,
// read and write on the write side), 'W' create or empty, 'A' (text only) an
// existing file for writing at its end; any other mode leaves the channel
// named but not open. A channel that is still open is closed first.
void OpenBlockFile(const std::string& name, char side, char mode, int recordSize);
void OpenTextFile(const std::string& name, char side, char mode);
void CloseBlockFile(char side);
void CloseTextFile(char side);  // flushes TextOut
void SeekBlockEnd(char side);   // moves BlockOut (or BlockIn) to its end

// Reads one line from TextIn (CR ends a line and a following LF is skipped;
// a lone LF is an ordinary character; Ctrl-Z ends the file). Lines are cut to
// maxLength; the rest of the line is skipped. At the end it gives "".
bool TextInAtEnd();
std::string ReadTextLine(size_t maxLength = 255);
void WriteText(const std::string& bytes);      // to TextOut
void WriteTextLine(const std::string& bytes);  // text then CR LF

void PlanChunks(int recordSize);
void OpenTransferSource(const std::string& name, int recordSize);
int16_t ReadChunk(int recordSize);
void CloseTransferSource();
void CopyBlocks();

void WriteNumberField(int ending, int16_t value, int width);
void WriteTextField(int ending, const std::string& text, int width);
void ShowTransferLabels(const std::string& fromName, const std::string& toName);

}  // namespace transfer
