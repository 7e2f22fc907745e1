// Fuzzes the terminal key decoder with arbitrary byte streams and arbitrary
// gaps between the bytes. Input: pairs of (byte, gap); a gap of at least the
// remaining wait is delivered as a timeout before the next byte, as the
// terminal reader does. Checks that a printable byte in the ground state comes
// out as itself at once, that the wait is never negative nor longer than the
// Esc delay, and that after a timeout nothing stays pending.
#include "platform/keydecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    platform::KeyDecoder d;
    int escDelay = data[0] % 4 == 0 ? 0 : platform::DefaultEscDelayMs;
    platform::InitKeyDecoder(d, escDelay);
    std::vector<platform::PcKey> out;
    int64_t now = 1000;
    for (size_t i = 1; i < size; i += 2) {
        uint8_t byte = data[i];
        bool ground = d.state == platform::DecodeState::Ground;
        size_t before = out.size();
        platform::DecodeByte(d, byte, now, out);
        if (ground && byte >= 0x20 && byte < 0x7F && out.size() != before + 1) abort();
        if (ground && byte >= 0x20 && byte < 0x7F && out.back().code != byte) abort();
        int gap = i + 1 < size ? data[i + 1] : 255;
        int wait = platform::KeyDecoderWaitMs(d, now);
        if (wait < -1 || wait > escDelay) abort();
        now += gap;
        if (wait >= 0 && platform::KeyDecoderWaitMs(d, now) == 0) {
            platform::DecodeTimeout(d, now, out);
            if (d.state != platform::DecodeState::Ground) abort();
        }
        if (out.size() > 4096) out.clear();
    }
    return 0;
}
