// The terminal key decoder: bytes and their arrival times in, PC keys out.
// See keydecoder.h for what each input gives. Every state but Ground holds a
// sequence that is not complete yet; Expire settles it when the wait runs out.
#include "platform/keydecoder.h"

#include <cstdlib>

#include "platform/screen.h"

namespace platform {

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr size_t MaxParams = 32;  // longer parameter strings are consumed but not kept

void Emit(std::vector<PcKey>& out, uint8_t code, uint8_t scan) {
    out.push_back(PcKey{code, scan});
}
void EmitUnknown(std::vector<PcKey>& out) {
    Emit(out, 0, 0);
}

bool IsAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Esc + c, or a meta byte whose low seven bits are c: Alt+c for a letter or
// digit, an unknown extended key for anything else.
void EmitAlt(std::vector<PcKey>& out, uint8_t c) {
    Emit(out, 0, IsAlnum(c) ? AltScanCode(static_cast<char>(c)) : 0);
}

void ToGround(KeyDecoder& d) {
    d.state = DecodeState::Ground;
    d.metaPrefix = false;
    d.introducer = 0;
    d.params.clear();
    d.taken = 0;
    d.utf8Needed = d.utf8Seen = 0;
    d.utf8Value = 0;
    d.utf8Lead = 0;
}

void StartSequence(KeyDecoder& d, DecodeState state, uint8_t introducer) {
    d.state = state;
    d.introducer = introducer;
    d.params.clear();
    d.taken = 0;
}

uint8_t FunctionScan(int n) {  // F1..F10
    return static_cast<uint8_t>(scan::F1 + (n - 1));
}

// Splits "a;b;c" into numbers. False when the text holds anything but
// digits and semicolons (private markers, sub-parameters, intermediates).
bool ParseParams(const std::string& text, std::vector<int>& values) {
    values.clear();
    if (text.empty()) return true;
    int value = 0;
    bool any = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (value < 100000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            values.push_back(any ? value : -1);
            value = 0;
            any = false;
        } else {
            return false;
        }
    }
    values.push_back(any ? value : -1);
    return true;
}

// A modifier parameter of 1 (or none) means no modifier.
bool Unmodified(const std::vector<int>& v) {
    if (v.size() > 2) return false;
    return v.size() < 2 || v[1] == 1 || v[1] == -1;
}

uint8_t CursorScan(uint8_t final) {
    switch (final) {
        case 'A':
            return scan::Up;
        case 'B':
            return scan::Down;
        case 'C':
            return scan::Right;
        case 'D':
            return scan::Left;
        case 'H':
            return scan::Home;
        case 'F':
            return scan::End;
        case 'P':
            return scan::F1;
        case 'Q':
            return scan::F2;
        case 'R':
            return scan::F3;
        case 'S':
            return scan::F4;
        default:
            return 0;
    }
}

uint8_t TildeScan(int n) {
    switch (n) {
        case 1:
        case 7:
            return scan::Home;
        case 2:
            return scan::Ins;
        case 3:
            return scan::Del;
        case 4:
        case 8:
            return scan::End;
        case 5:
            return scan::PgUp;
        case 6:
            return scan::PgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return FunctionScan(n - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return FunctionScan(n - 11);
        default:
            return 0;
    }
}

void FinishCsi(KeyDecoder& d, uint8_t final, std::vector<PcKey>& out) {
    std::vector<int> v;
    uint8_t sc = 0;
    if (!d.metaPrefix && ParseParams(d.params, v) && Unmodified(v)) {
        int first = v.empty() ? -1 : v[0];
        if (final == '~') {
            sc = TildeScan(first);
        } else if (first == -1 || first == 1) {
            sc = CursorScan(final);
        }
    }
    Emit(out, 0, sc);
    ToGround(d);
}

// SS3 finals: the cursor keys, F1..F4, and the keypad in application mode,
// which stands for the characters printed on its keys.
void FinishSs3(KeyDecoder& d, uint8_t final, std::vector<PcKey>& out) {
    std::vector<int> v;
    bool plain = !d.metaPrefix && ParseParams(d.params, v) && v.size() <= 1 &&
                 (v.empty() || v[0] == 1 || v[0] == -1);
    ToGround(d);
    if (!plain) return EmitUnknown(out);
    if (uint8_t sc = CursorScan(final)) return Emit(out, 0, sc);
    if (final >= 'p' && final <= 'y')
        return Emit(out, static_cast<uint8_t>('0' + (final - 'p')), 0);
    switch (final) {
        case 'M':
            return Emit(out, 13, 0);
        case 'j':
            return Emit(out, '*', 0);
        case 'k':
            return Emit(out, '+', 0);
        case 'l':
            return Emit(out, ',', 0);
        case 'm':
            return Emit(out, '-', 0);
        case 'n':
            return Emit(out, '.', 0);
        case 'o':
            return Emit(out, '/', 0);
        case 'X':
            return Emit(out, '=', 0);
        default:
            return EmitUnknown(out);
    }
}

int Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// Whether b may follow what has been taken of the character so far; the
// second byte's range excludes overlong forms, surrogates and values above
// U+10FFFF.
bool Utf8Continues(const KeyDecoder& d, uint8_t b) {
    if (b < 0x80 || b > 0xBF) return false;
    if (d.utf8Seen > 0) return true;
    switch (d.utf8Lead) {
        case 0xE0:
            return b >= 0xA0;
        case 0xED:
            return b <= 0x9F;
        case 0xF0:
            return b >= 0x90;
        case 0xF4:
            return b <= 0x8F;
        default:
            return true;
    }
}

void StartUtf8(KeyDecoder& d, uint8_t lead, bool metaPrefix) {
    d.state = DecodeState::Utf8;
    d.metaPrefix = metaPrefix;
    d.utf8Lead = lead;
    d.utf8Needed = Utf8Length(lead);
    d.utf8Seen = 0;
    d.utf8Value = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
}

// A UTF-8 character that got no further than its first byte was a meta key.
void AbandonUtf8(KeyDecoder& d, std::vector<PcKey>& out) {
    if (d.utf8Seen == 0) {
        if (d.metaPrefix) {
            EmitUnknown(out);
        } else {
            EmitAlt(out, d.utf8Lead & 0x7F);
        }
    }
    ToGround(d);
}

void Dispatch(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out);

void GroundByte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    if (b == Esc) return StartSequence(d, DecodeState::Escape, 0);
    if (b == 0x0D) return Emit(out, 13, 0);
    if (b == 0x7F || b == 0x08) return Emit(out, 8, 0);
    if (b == 0x00) return Emit(out, 0, scan::CtrlAt);
    if (b < 0x80) return Emit(out, b, 0);
    if (Utf8Length(b)) return StartUtf8(d, b, false);
    EmitAlt(out, b & 0x7F);  // a meta byte that cannot start a character
}

void EscapeByte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    switch (b) {
        case Esc:
            return StartSequence(d, DecodeState::EscapeEsc, 0);
        case '[':
            return StartSequence(d, DecodeState::Csi, b);
        case 'O':
            return StartSequence(d, DecodeState::Ss3, b);
        case ']':
        case 'P':
        case '_':
        case '^':
        case 'X':
            return StartSequence(d, DecodeState::String, b);
        default:
            break;
    }
    ToGround(d);
    if (b >= 0x20 && b < 0x7F) return EmitAlt(out, b);
    if (Utf8Length(b)) return StartUtf8(d, b, true);
    EmitUnknown(out);  // Alt with a control key or a stray byte
}

void EscapeEscByte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    if (b == Esc) return Emit(out, 27, 0);  // the first of three: a lone Esc
    if (b == '[' || b == 'O') {             // Alt with a cursor or function key
        StartSequence(d, b == '[' ? DecodeState::Csi : DecodeState::Ss3, b);
        d.metaPrefix = true;
        return;
    }
    Emit(out, 27, 0);
    d.state = DecodeState::Escape;
    EscapeByte(d, b, out);
}

void CsiByte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    if (d.params.empty() && d.taken == 0 && !d.metaPrefix) {
        if (b == '[') return StartSequence(d, DecodeState::CsiBracket, b);
        if (b == 'M') return StartSequence(d, DecodeState::MouseX10, b);
    }
    ++d.taken;
    if (b >= 0x30 && b <= 0x3F) {
        if (d.params.size() < MaxParams) d.params.push_back(static_cast<char>(b));
        return;
    }
    if (b == '$') return FinishCsi(d, b, out);  // rxvt ends shifted keys with '$'
    if (b >= 0x20 && b <= 0x2F) {
        if (d.params.size() < MaxParams) d.params.push_back(static_cast<char>(b));
        return;
    }
    if (b >= 0x40 && b <= 0x7E) return FinishCsi(d, b, out);
    // Anything else breaks the sequence off; the byte counts on its own.
    EmitUnknown(out);
    ToGround(d);
    Dispatch(d, b, out);
}

void CsiBracketByte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    ToGround(d);
    if (b >= 'A' && b <= 'E') return Emit(out, 0, FunctionScan(b - 'A' + 1));
    EmitUnknown(out);
    if (b < 0x40 || b > 0x7E) Dispatch(d, b, out);
}

void Ss3Byte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    if (b >= 0x30 && b <= 0x3F) {
        ++d.taken;
        if (d.params.size() < MaxParams) d.params.push_back(static_cast<char>(b));
        return;
    }
    if (b >= 0x40 && b <= 0x7E) return FinishSs3(d, b, out);
    // Not a sequence after all: ESC O alone is Alt+O.
    if (d.taken == 0 && !d.metaPrefix) {
        EmitAlt(out, 'O');
    } else {
        EmitUnknown(out);
    }
    ToGround(d);
    Dispatch(d, b, out);
}

void MouseByte(KeyDecoder& d, uint8_t, std::vector<PcKey>& out) {
    if (++d.taken == 3) {
        EmitUnknown(out);
        ToGround(d);
    }
}

void StringByte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    ++d.taken;
    if (b == 0x07) {
        EmitUnknown(out);
        ToGround(d);
    } else if (b == Esc) {
        d.state = DecodeState::StringEscape;
    }
}

void StringEscapeByte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    EmitUnknown(out);
    ToGround(d);
    if (b == '\\') return;
    // The string was cut off by a new escape sequence.
    d.state = DecodeState::Escape;
    EscapeByte(d, b, out);
}

void Utf8Byte(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    if (!Utf8Continues(d, b)) {
        AbandonUtf8(d, out);
        return Dispatch(d, b, out);
    }
    d.utf8Value = (d.utf8Value << 6) | (b & 0x3F);
    if (++d.utf8Seen < d.utf8Needed) return;
    if (d.metaPrefix) {
        EmitUnknown(out);
    } else if (uint8_t c = UnicodeToCp437(d.utf8Value)) {
        Emit(out, c, 0);
    } else {
        Emit(out, 0, scan::Untypable);
    }
    ToGround(d);
}

void Dispatch(KeyDecoder& d, uint8_t b, std::vector<PcKey>& out) {
    switch (d.state) {
        case DecodeState::Ground:
            return GroundByte(d, b, out);
        case DecodeState::Escape:
            return EscapeByte(d, b, out);
        case DecodeState::EscapeEsc:
            return EscapeEscByte(d, b, out);
        case DecodeState::Csi:
            return CsiByte(d, b, out);
        case DecodeState::CsiBracket:
            return CsiBracketByte(d, b, out);
        case DecodeState::Ss3:
            return Ss3Byte(d, b, out);
        case DecodeState::MouseX10:
            return MouseByte(d, b, out);
        case DecodeState::String:
            return StringByte(d, b, out);
        case DecodeState::StringEscape:
            return StringEscapeByte(d, b, out);
        case DecodeState::Utf8:
            return Utf8Byte(d, b, out);
    }
}

// The wait ran out in the middle of a sequence: settle it as what it spells
// so far.
void Expire(KeyDecoder& d, std::vector<PcKey>& out) {
    switch (d.state) {
        case DecodeState::Ground:
            return;
        case DecodeState::Escape:
            Emit(out, 27, 0);
            break;
        case DecodeState::EscapeEsc:
            Emit(out, 27, 0);
            Emit(out, 27, 0);
            break;
        case DecodeState::Ss3:
        case DecodeState::String:
            // ESC O, ESC P and ESC X with nothing after them are Alt keys.
            if (d.taken == 0 && !d.metaPrefix) {
                EmitAlt(out, d.introducer);
            } else {
                EmitUnknown(out);
            }
            break;
        case DecodeState::Utf8:
            return AbandonUtf8(d, out);
        default:
            EmitUnknown(out);
            break;
    }
    ToGround(d);
}

// How long the pending input may wait for its next byte: an Esc (or a meta
// byte that may start a character) the Esc wait; a started sequence longer,
// so one split by a slow link stays whole. ESC P, ESC X and the other string
// introducers with nothing after them are more likely Alt keys than strings.
int PendingWaitMs(const KeyDecoder& d) {
    switch (d.state) {
        case DecodeState::Ground:
            return -1;
        case DecodeState::Escape:
        case DecodeState::EscapeEsc:
        case DecodeState::Utf8:
            return d.escDelayMs;
        case DecodeState::String:
            if (d.taken == 0) return d.escDelayMs;
            break;
        default:
            break;
    }
    return d.escDelayMs + SequenceExtraMs;
}

}  // namespace

void InitKeyDecoder(KeyDecoder& d, int escDelayMs) {
    d = KeyDecoder{};
    d.escDelayMs = escDelayMs < 0 ? DefaultEscDelayMs : escDelayMs;
}

int EscDelayFromEnv(const char* value) {
    if (!value || !*value) return DefaultEscDelayMs;
    char* end = nullptr;
    long ms = std::strtol(value, &end, 10);
    if (*end != '\0' || ms < 0 || ms > 10000) return DefaultEscDelayMs;
    return static_cast<int>(ms);
}

void DecodeRead(KeyDecoder& d, std::string_view bytes, int64_t nowMs, std::vector<PcKey>& out) {
    if (bytes.empty()) return;
    if (d.state != DecodeState::Ground && nowMs - d.lastByteMs > PendingWaitMs(d)) Expire(d, out);
    const uint8_t first = static_cast<uint8_t>(bytes[0]);
    // An Esc that ended the last read is a key of its own unless this read
    // goes on with a sequence: only a terminal sends ESC [ and ESC O. So is
    // an Alt key that could have opened a string (ESC P, ESC X, ...): the
    // program asks the terminal for no reports, so no string is split here.
    const bool esc = d.state == DecodeState::Escape || d.state == DecodeState::EscapeEsc;
    const bool openString = d.state == DecodeState::String && d.taken == 0;
    if ((esc && first != '[' && first != 'O') || openString) Expire(d, out);
    for (char c : bytes) Dispatch(d, static_cast<uint8_t>(c), out);
    d.lastByteMs = nowMs;
}

void DecodeTimeout(KeyDecoder& d, int64_t nowMs, std::vector<PcKey>& out) {
    if (d.state != DecodeState::Ground && nowMs - d.lastByteMs >= PendingWaitMs(d)) Expire(d, out);
}

int KeyDecoderWaitMs(const KeyDecoder& d, int64_t nowMs) {
    if (d.state == DecodeState::Ground) return -1;
    int64_t left = d.lastByteMs + PendingWaitMs(d) - nowMs;
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace platform
