// The progress counters every long operation shows. RecordNumber is also the
// 1-based number of the current record on the data entry screen,
// RecordPosition its 0-based position; BytesDone counts the bytes a chunked
// read or a byte copy has taken so far.
#pragma once

#include <cstdint>

namespace transfer {

extern int32_t RecordNumber;
extern int32_t RecordPosition;
extern int32_t BytesDone;

// Sets all three counters to 0.
void ResetCounters();

}  // namespace transfer
