// Fuzzes console::ParseNumber with arbitrary texts, and checks the round trip
// of every 16-bit value written in decimal (taken from the first two bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)console::ParseNumber(text);
    if (size >= 2) {
        int16_t v = static_cast<int16_t>(data[0] | (data[1] << 8));
        if (console::ParseNumber(std::to_string(v)) != v) abort();
    }
    return 0;
}
