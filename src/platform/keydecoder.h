// Turns the bytes a terminal sends into PC keys (keys.h). A pure state machine:
// it is handed bytes with the time they arrived and never reads the terminal.
//
// Order: InitKeyDecoder once; then DecodeRead with the bytes of every read
// from the terminal; when no byte came within KeyDecoderWaitMs,
// DecodeTimeout. Each call appends the keys it completed to out.
//
// What comes out:
// - printable ASCII and control bytes as themselves (Ctrl+C is 3, Ctrl+J 10,
//   Ctrl+Z 26); CR gives Enter (13), DEL and BS give Backspace (8);
// - F1..F10, the cursor keys, Home, End, PgUp, PgDn, Ins and Del in their
//   xterm, VT220, linux-console, rxvt and tmux forms as {0, scan code}; keypad
//   keys in application mode as the digits and signs printed on them;
// - Esc followed by a letter or digit in the same read, or a meta byte
//   (0x80 | letter), as Alt+letter {0, AltScanCode(letter)};
// - a lone Esc as 27 once escDelayMs passed without a following byte, or
//   at once when the next read brings anything but '[' or 'O': a person's
//   Esc and the key typed after it stay two keys however quickly they came
//   (ESC P, ESC X and the other string introducers at the end of a read are
//   settled as their Alt keys the same way);
// - every other escape sequence (modified keys, F11, F12, mouse reports,
//   unknown CSI, SS3, OSC, DCS strings) consumed whole, giving {0, 0};
// - UTF-8 characters as their code-page-437 byte; a character CP437 lacks as
//   {0, scan::Untypable}; a malformed sequence is dropped.
// Reads split keys anywhere, as a slow link does: an Esc followed within
// escDelayMs by '[' or 'O' starts a sequence even across reads, and once a
// sequence has started (ESC [, ESC O, a string or a mouse report) its
// remaining bytes are waited for escDelayMs + SequenceExtraMs. A sequence
// cut short by the wait gives {0, 0} (or the Alt key it spells), so the
// decoder can never swallow the keys typed after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/keys.h"

namespace platform {

constexpr int DefaultEscDelayMs = 50;
// How much longer than a lone Esc the rest of a started sequence may take.
constexpr int SequenceExtraMs = 500;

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
    int64_t lastByteMs = 0;   // arrival of the last read that fed the pending sequence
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

// One read from the terminal: the bytes it returned, which arrived together
// at nowMs. Where one read ends and the next begins is part of the input.
void DecodeRead(KeyDecoder& d, std::string_view bytes, int64_t nowMs, std::vector<PcKey>& out);
void DecodeTimeout(KeyDecoder& d, int64_t nowMs, std::vector<PcKey>& out);

// Milliseconds the reader may wait for the next byte before it must call
// DecodeTimeout: -1 when nothing is pending (wait as long as it takes).
int KeyDecoderWaitMs(const KeyDecoder& d, int64_t nowMs);

}  // namespace platform
