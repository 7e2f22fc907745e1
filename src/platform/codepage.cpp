// The code-page-437 table and the UTF-8 conversions built on it (see
// codepage.h). Cp437ToUnicode is the table; UnicodeToCp437 searches its high
// half; the text conversions go character by character through both.
#include "platform/codepage.h"

namespace platform {

namespace {

// The characters of 0x80..0xFF.
const char16_t HighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) {
    // 0x00-0x1F: the glyphs the PC shows for control codes; 0x7F: house.
    static const char16_t low[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    // Byte 0 comes out as a space (U+0020), so it paints as a blank cell.
    if (ch < 0x20) return low[ch];
    if (ch == 0x7F) return 0x2302;
    if (ch < 0x80) return ch;
    return HighHalf[ch - 0x80];
}

// Searches the high half in order. The glyphs of control bytes are not looked up, so U+263A gives
// 0 although Cp437ToUnicode(1) yields it.
uint8_t UnicodeToCp437(char32_t cp) {
    if (cp < 0x80) return 0;
    for (int i = 0; i < 128; ++i) {
        // The index 0..127 lands on 0x80..0xFF, so a hit is never 0 and callers can test the
        // result as a truth value.
        if (HighHalf[i] == cp) return static_cast<uint8_t>(0x80 + i);
    }
    return 0;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00C7 becomes C3 87: the top bits 3 go into the lead byte, the low six bits 07 into the
        // second.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // U+2591 becomes E2 96 91, split as 4, 6 and 6 bits.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// pos must lie inside text, since the byte there is read unchecked. On failure cp is left as it
// was, and length is 1 so a caller can step over the bad byte.
bool NextUtf8(std::string_view text, size_t pos, char32_t& cp, size_t& length) {
    length = 1;
    const auto lead = static_cast<uint8_t>(text[pos]);
    if (lead < 0x80) {
        cp = lead;
        return true;
    }
    size_t need;
    char32_t value, least;
    // C0 and C1 are left out because they could only spell characters below 0x80, which have a
    // one-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    // The last byte needed is at pos + need: a two-byte character at 3 fits a text of 5 bytes, one
    // at 4 is cut.
    if (pos + need >= text.size()) return false;
    for (size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<uint8_t>(text[pos + k]);
        if ((b & 0xC0) != 0x80) return false;
        value = (value << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
    // U+D800 (a surrogate), F4 90 80 80 to 0x110000 (past the last code point).
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    cp = value;
    length = need + 1;
    return true;
}

// The output is cleared before the input is read, so utf8 must not view the string passed as
// cp437.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437) {
    cp437.clear();
    cp437.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        size_t length = 1;
        if (!NextUtf8(utf8, pos, cp, length)) return false;
        // ASCII is taken first because UnicodeToCp437 answers 0 for it, which the next branch
        // would read as having no form.
        if (cp < 0x80) {
            cp437.push_back(static_cast<char>(cp));
        } else if (uint8_t c = UnicodeToCp437(cp)) {
            cp437.push_back(static_cast<char>(c));
        } else {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string Cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        const auto b = static_cast<uint8_t>(c);
        // Cp437ToUnicode would be wrong here: it would turn a line feed (0x0A) into the glyph
        // U+25D9, and the text would no longer convert back.
        if (b < 0x80)
            out.push_back(c);
        else
            AppendUtf8(out, HighHalf[b - 0x80]);
    }
    return out;
}

// After a broken sequence only its first byte is escaped and reading resumes at the next one, so
// E2 96 followed by A comes out as \xE2\x96A.
std::string TerminalSpelling(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        char32_t cp = 0;
        size_t length = 1;
        const bool wellFormed = NextUtf8(bytes, pos, cp, length);
        if (wellFormed && cp >= 0x20 && cp != 0x7F) {
            out.append(bytes.substr(pos, length));
        } else {
            const auto byte = static_cast<unsigned char>(bytes[pos]);
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
            length = 1;
        }
        pos += length;
    }
    return out;
}

}  // namespace platform
