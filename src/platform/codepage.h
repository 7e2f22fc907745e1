// Code page 437 inside, UTF-8 outside. The program's texts (record fields,
// the names it shows and types, DOS paths) are code-page-437 bytes; the
// terminal, key scripts and host file names speak UTF-8. These are the one
// mapping between the two.
//
// The high half (0x80..0xFF) maps to the Unicode characters the PC shows for
// it; bytes below 0x80 are ASCII and stand for themselves in both directions,
// control bytes included (their screen glyphs are Cp437ToUnicode's business,
// for painting only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character the screen shows for a code-page-437 byte: the PC's
// glyphs for the control bytes 0x00..0x1F and 0x7F included.
char32_t Cp437ToUnicode(uint8_t ch);

// The code-page-437 byte (0x80..0xFF) that shows the Unicode character, or 0
// (ASCII and characters code page 437 lacks).
uint8_t UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of cp (below U+10000).
void AppendUtf8(std::string& out, char32_t cp);

// Reads one UTF-8 character of text at pos: its code point and length. False
// (length 1) when the byte at pos starts no well-formed character (a stray
// continuation byte, an overlong or cut sequence, a surrogate).
bool NextUtf8(std::string_view text, size_t pos, char32_t& cp, size_t& length);

// A UTF-8 text in code page 437: true when it is well-formed and every
// character has a code-page-437 form (ASCII as itself); cp437 is then that
// form. False leaves cp437 unspecified.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437);

// A code-page-437 text in UTF-8 (ASCII as itself).
std::string Cp437ToUtf8(std::string_view cp437);

// Bytes (a host name, a line naming files) as a line for a UTF-8 terminal:
// well-formed UTF-8 characters as they are; control bytes (below 0x20, 0x7F)
// and bytes that start no well-formed character as \xHH.
std::string TerminalSpelling(std::string_view bytes);

// The one ASCII case fold: A-Z to a-z, every other byte as it is. Names that
// "differ only in case" differ only in these letters.
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace platform
