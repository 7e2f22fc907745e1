// Turns the bytes a terminal sends into PC keys (keys.h). A pure state machine:
// it is handed bytes with the time they arrived and never reads the terminal.
//
// Order: InitKeyDecoder once; then for every byte read DecodeByte; when no
// byte came within KeyDecoderWaitMs, DecodeTimeout. Each call appends the
// keys it completed to out.
//
// What comes out:
// - printable ASCII and control bytes as themselves (Ctrl+C is 3, Ctrl+Z 26);
//   CR and LF give Enter (13), DEL and BS give Backspace (8);
// - F1..F10, the cursor keys, Home, End, PgUp, PgDn, Ins and Del in their
//   xterm, VT220, linux-console, rxvt and tmux forms as {0, scan code}; keypad
//   keys in application mode as the digits and signs printed on them;
// - Esc followed by a letter or digit, or a meta byte (0x80 | letter), as
//   Alt+letter {0, AltScanCode(letter)};
// - a lone Esc as 27 once escDelayMs passed without a following byte;
// - every other escape sequence (modified keys, F11, F12, mouse reports,
//   unknown CSI, SS3, OSC, DCS strings) consumed whole, giving {0, 0};
// - UTF-8 characters as their code-page-437 byte; characters CP437 lacks are
//   dropped.
// A sequence cut short by the wait gives {0, 0} (or the Alt key it spells),
// so the decoder can never swallow the keys typed after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace platform {

constexpr int DefaultEscDelayMs = 50;

enum class DecodeState : uint8_t {
    Ground,
    Escape,        // ESC seen
    EscapeEsc,     // ESC ESC seen: a double Esc or a meta-prefixed sequence
    Csi,           // ESC [ ...
    CsiBracket,    // ESC [ [ (linux console F1..F5)
    Ss3,           // ESC O ...
    MouseX10,      // ESC [ M and its three raw bytes
    String,        // ESC ] / ESC P / ESC _ / ESC ^ / ESC X ... up to BEL or ESC backslash
    StringEscape,  // ESC inside a string
    Utf8,          // inside a multi-byte character
};

struct KeyDecoder {
    DecodeState state = DecodeState::Ground;
    int escDelayMs = DefaultEscDelayMs;
    int64_t lastByteMs = 0;   // arrival of the last byte of the pending sequence
    bool metaPrefix = false;  // the pending sequence came after an extra ESC
    uint8_t introducer = 0;   // the byte after ESC that started the sequence
    std::string params;       // CSI/SS3 parameter and intermediate bytes
    int taken = 0;            // bytes taken since the introducer (mouse reports, strings)
    uint8_t utf8Lead = 0;     // first byte of the pending UTF-8 character
    uint32_t utf8Value = 0;
    int utf8Needed = 0;  // continuation bytes still to come
    int utf8Seen = 0;    // continuation bytes taken
};

void InitKeyDecoder(KeyDecoder& d, int escDelayMs = DefaultEscDelayMs);

// The Esc wait: ESCDELAY from the environment (milliseconds, 0..10000) when
// it is a number, otherwise DefaultEscDelayMs.
int EscDelayFromEnv(const char* value);

void DecodeByte(KeyDecoder& d, uint8_t byte, int64_t nowMs, std::vector<PcKey>& out);
void DecodeTimeout(KeyDecoder& d, int64_t nowMs, std::vector<PcKey>& out);

// Milliseconds the reader may wait for the next byte before it must call
// DecodeTimeout: -1 when nothing is pending (wait as long as it takes).
int KeyDecoderWaitMs(const KeyDecoder& d, int64_t nowMs);

// The code-page-437 byte (0x80..0xFF) that shows the Unicode character, or 0.
uint8_t UnicodeToCp437(char32_t cp);

}  // namespace platform
