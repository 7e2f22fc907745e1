// The run-time entry points of the sort keys (sortkeys.h holds the keys
// themselves): SortKey chooses the key for each call.
#include "sort/sortkeys.h"

#include <cstdint>

#include "sort/sort.h"

namespace sort {

uint8_t SortKey = 0;

void PrepareKey(const uint8_t* record, PreparedKey& out) {
    keys::WithSortKey([&](auto k) { keys::PrepareKeyOf<decltype(k)::value>(record, out); });
}

int CompareToKey(const uint8_t* record, const PreparedKey& prepared) {
    return keys::WithSortKey(
        [&](auto k) { return keys::CompareToKeyOf<decltype(k)::value>(record, prepared); });
}

// Not on the quicksort's path: b's key is prepared as a pivot's would be.
bool RecordLess(const uint8_t* a, const uint8_t* b) {
    PreparedKey key;
    PrepareKey(b, key);
    return CompareToKey(a, key) < 0;
}

}  // namespace sort
