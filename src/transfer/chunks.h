// Record files read in chunks of whole records through TransferBuffer, and
// the byte copy from BlockIn to BlockOut.
//
// A chunked read runs:
//   ResetCounters(); OpenTransferSource(name, size);
//   while (ChunkBytes > 0) { n = ReadChunk(size); ...records in TransferBuffer... }
//   CloseTransferSource();
// Both advance BytesDone (progress.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfs.h"

namespace transfer {

extern std::vector<uint8_t> TransferBuffer;
extern int32_t SourceSize;    // BlockIn's size when planned, at most INT32_MAX
extern int32_t ChunkRecords;  // whole records per chunk
extern int32_t ChunkBytes;    // what the next read asks for; 0 when the transfer is done
extern int32_t BufferBytes;   // TransferBuffer's planned size
extern uint16_t LastRead;     // bytes the last read delivered
constexpr int32_t MaxChunk = 32767;

// Plans the chunks of the open BlockIn for records of recordSize bytes.
void PlanChunks(int recordSize);
// Opens BlockIn on the file, plans it and takes TransferBuffer.
void OpenTransferSource(const std::string& name, int recordSize);
// The same on a file found before (OpenBlockSource).
void OpenTransferSource(const platform::LocatedFile& found, const std::string& shown,
                        int recordSize);
// Reads the next planned chunk into TransferBuffer; the whole records read.
int16_t ReadChunk(int recordSize);
void CloseTransferSource();
// Copies what is left of BlockIn to BlockOut's position, showing BytesDone.
void CopyBlocks();

}  // namespace transfer
