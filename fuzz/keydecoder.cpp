// Fuzzes the terminal key decoder with arbitrary byte streams cut into
// arbitrary reads with arbitrary gaps between them. Input: pairs of (byte,
// gap); a gap of 0 keeps the next byte in the same read, any other gap ends
// the read and lets gap * 4 ms pass; a gap of at least the remaining wait is
// delivered as a timeout before the next read, as the terminal reader does.
// Checks that a printable byte read alone in the ground state comes out as
// itself at once, that the wait is never negative nor longer than the
// sequence wait, and that after a timeout nothing stays pending.
#include "platform/keydecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    platform::KeyDecoder d;
    int escDelay = data[0] % 4 == 0 ? 0 : platform::DefaultEscDelayMs;
    platform::InitKeyDecoder(d, escDelay);
    std::vector<platform::PcKey> out;
    std::string read;
    int64_t now = 1000;
    for (size_t i = 1; i < size; i += 2) {
        read.push_back(static_cast<char>(data[i]));
        int gap = i + 1 < size ? data[i + 1] : 255;
        if (gap == 0) continue;
        bool ground = d.state == platform::DecodeState::Ground;
        uint8_t byte = data[i];
        size_t before = out.size();
        platform::DecodeRead(d, read, now, out);
        bool single = read.size() == 1;
        read.clear();
        if (ground && single && byte >= 0x20 && byte < 0x7F && out.size() != before + 1) abort();
        if (ground && single && byte >= 0x20 && byte < 0x7F && out.back().code != byte) abort();
        int wait = platform::KeyDecoderWaitMs(d, now);
        if (wait < -1 || wait > escDelay + platform::SequenceExtraMs) abort();
        now += gap * 4;
        if (wait >= 0 && platform::KeyDecoderWaitMs(d, now) == 0) {
            platform::DecodeTimeout(d, now, out);
            if (d.state != platform::DecodeState::Ground) abort();
        }
        if (out.size() > 4096) out.clear();
    }
    return 0;
}
