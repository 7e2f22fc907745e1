// Keys as a PC keyboard delivers them: an ordinary key is its character code
// with scan code 0 here; an extended key (function, cursor, Alt keys) has code
// 0 and its PC scan code. The program reads keys from one key source: the real
// terminal (terminal.h) or a script (tests and batch mode).
//
// ReadPcKey() first has the screen painted (the presenter's hook), then takes
// the next key from the source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PcKey {
    uint8_t code = 0;  // 0 for an extended key
    uint8_t scan = 0;  // PC scan code of an extended key
    bool operator==(const PcKey&) const = default;
};

// PC scan codes of the extended keys the program knows.
namespace scan {
// F1..F10 are consecutive: F1 + (n - 1) is Fn.
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41,
                  F8 = 0x42, F9 = 0x43, F10 = 0x44;
static_assert(F10 - F1 == 9);
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F,
                  Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
// Ctrl+@ (Ctrl+2), which the PC keyboard delivers as an extended key.
constexpr uint8_t CtrlAt = 0x03;
// A character typed that code page 437 has no form for (the field editor
// refuses it with a beep). No PC key has this scan code.
constexpr uint8_t Untypable = 0xFF;
// Alt+A .. Alt+Z by letter; Alt+1 .. Alt+9 are consecutive from Alt1.
constexpr uint8_t AltLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t Alt1 = 0x78, Alt0 = 0x81;
// The Alt keys of the file-manager pop-ups.
constexpr uint8_t AltE = AltLetters['e' - 'a'], AltD = AltLetters['d' - 'a'],
                  AltJ = AltLetters['j' - 'a'], AltL = AltLetters['l' - 'a'],
                  AltC = AltLetters['c' - 'a'];
}  // namespace scan

// Scan code of Alt+letter (a..z, either case) or Alt+digit; 0 for anything else.
uint8_t AltScanCode(char letter);

// A key source: returns the next key, blocking until there is one. A script
// source throws ScriptExhausted when it runs out.
using KeySourceFn = std::function<PcKey()>;
void SetKeySource(KeySourceFn source);

// Called before every blocking key read (the presenter paints the screen).
void SetBeforeKeyWait(std::function<void()> hook);

// Before every key wait, and before the presenter paints, each flush added
// here puts the data its layer still holds in buffers into its files, so that
// whatever the screen reports as written is in the file system while the
// program waits (and is there when a signal or a closed terminal ends it).
// Adding the same flush twice keeps one; a flush may raise a run-time error.
void AddWriteFlush(void (*flush)());
void RunWriteFlushes();

PcKey ReadPcKey();

// Scripted keys. Parses whitespace-separated key names: F1..F10, Up, Down,
// Left, Right, Home, End, PgUp, PgDn, Ins, Del, Esc, Enter, Tab, Backspace,
// Space, Alt+<letter>, Ctrl+<letter>, a double-quoted word (types its
// characters as they stand, backslashes included; "" inside types one quote),
// and a single printable character. The script is UTF-8: a character beyond
// ASCII is typed as its code-page-437 byte, or as {0, scan::Untypable} when
// code page 437 lacks it; a byte that starts no UTF-8 character is typed as
// itself (a code-page-437 byte); '#' starts a comment to the end of the
// line. Names are case-insensitive. Returns false with a message in *error on
// a bad name.
bool ParseKeyScript(std::string_view text, std::vector<PcKey>& keys, std::string* error);

// Makes the given keys the key source. Convenience for tests:
// UseScriptKeys(text) parses and aborts the test program on a bad script.
void UseScriptKeys(std::vector<PcKey> keys);
void UseScriptKeys(std::string_view script);
size_t ScriptKeysLeft();

}  // namespace platform
