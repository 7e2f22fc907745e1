/*
 * Shared progress counters; a chunked read needs BytesDone zeroed before it starts.
 */
#include "transfer/progress.h"

namespace transfer {

int32_t RecordNumber = 0;
int32_t RecordPosition = 0;
int32_t BytesDone = 0;

void ResetCounters() {
    RecordNumber = 0;
    RecordPosition = 0;
    BytesDone = 0;
}

}  // namespace transfer
