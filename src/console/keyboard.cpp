// The one key reader of the program and the one-key prompts built on it.
//
// ReadKeyCode folds the PC keyboard's ordinary and extended keys into one
// byte, KeyCode (Esc and the cursor and function keys become the control
// codes 1..26), and keeps the scan code of an extended key in ScanCode.
// PromptKey waits for a key of AllowedKeys; PressAnyKey pauses on the
// cursor's row. ResetConsoleState gives every piece of console state its
// start-up value; StartUp calls it once, tests before each case.
#include <cctype>

#include "console/console.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace console {

uint8_t KeyCode = 0;
uint8_t ScanCode = 0;
KeySet AllowedKeys = StartupAllowedKeys();

bool InsertMode = false;
bool CapsMode = true;
bool ImpliedDecimal = false;
bool DateOrderMDY = false;

namespace {

namespace scan = platform::scan;

// ReadKeyCode gives each extended key it knows the code of the control
// character the key stands beside. F1 .. F10, by their order: Ctrl+A, F, I, Y,
// P, U, E, R, X and C.
constexpr uint8_t FunctionKeyCodes[10] = {1, 6, 9, 25, 16, 21, 5, 18, 24, 3};

// The cursor keys: Home Ctrl+A, End Ctrl+F, Up Ctrl+E, PgUp Ctrl+R, Down
// Ctrl+X, PgDn Ctrl+C, Left Ctrl+S, Right Ctrl+D, Ins Ctrl+V, Del Ctrl+G.
struct CursorKey {
    uint8_t scanCode;
    uint8_t keyCode;
};
constexpr CursorKey CursorKeys[] = {
    {scan::Home, 1}, {scan::End, 6},   {scan::Up, 5},    {scan::PgUp, 18}, {scan::Down, 24},
    {scan::PgDn, 3}, {scan::Left, 19}, {scan::Right, 4}, {scan::Ins, 22},  {scan::Del, 7}};

// KeyCode of an extended key by its scan code; 0 for keys not listed.
uint8_t ExtendedKeyCode(uint8_t scanCode) {
    if (scanCode >= scan::F1 && scanCode <= scan::F10) return FunctionKeyCodes[scanCode - scan::F1];
    for (const CursorKey& key : CursorKeys)
        if (key.scanCode == scanCode) return key.keyCode;
    return 0;
}

}  // namespace

KeySet MakeKeySet(std::initializer_list<int> codes) {
    KeySet set;
    for (int code : codes) {
        if (code >= 0 && code < 256) set.set(static_cast<size_t>(code));
    }
    return set;
}

void AddKeyRange(KeySet& set, int first, int last) {
    if (first < 0) first = 0;
    if (last > 255) last = 255;
    for (int code = first; code <= last; ++code) set.set(static_cast<size_t>(code));
}

KeySet StartupAllowedKeys() {
    KeySet set = MakeKeySet({13, 26});
    AddKeyRange(set, 32, 125);
    return set;
}

KeySet StartupFieldExitKeys() {
    return MakeKeySet({3, 5, 13, 18, 24, 26});
}

void ReadKeyCode() {
    // The keyboard hands over a whole key at a time: an ordinary code, or a
    // zero with the scan code of an extended key.
    const platform::PcKey key = platform::ReadPcKey();
    KeyCode = key.code;
    if (KeyCode == 27) KeyCode = 26;
    if (KeyCode != 0) {
        ScanCode = 0;
        return;
    }
    ScanCode = key.scan;
    KeyCode = ExtendedKeyCode(ScanCode);
}

void PromptKey(int col, int row, const std::string& text) {
    ShowMessage(col, row, text + " > ");
    do {
        ReadKeyCode();
        if (KeyCode >= 'a' && KeyCode <= 'z') KeyCode = static_cast<uint8_t>(KeyCode - 'a' + 'A');
        if (!AllowedKeys.test(KeyCode)) Beep();
    } while (!AllowedKeys.test(KeyCode));
    platform::GotoXY(col, row);
    platform::ClrEol();
}

bool Unattended = false;

void PressAnyKey() {
    if (Unattended) return;
    const int y = platform::WhereY();
    platform::GotoXY(1, y);
    platform::ClrEol();
    PromptKey(5, y, "Press Any Key To Continue");
    platform::GotoXY(1, y);
    platform::ClrEol();
    platform::WriteLine();
}

void Beep() {
    platform::Beep();
}

void ResetConsoleState() {
    KeyCode = 0;
    ScanCode = 0;
    AllowedKeys = StartupAllowedKeys();
    FieldExitKeys = StartupFieldExitKeys();
    FieldChars.reset();
    InsertMode = false;
    CapsMode = true;
    ImpliedDecimal = false;
    DateOrderMDY = false;
    EditEscaped = false;
    EditCompleted = false;
    CurrentField = 0;
    ClearResult();
    ResetOnceNotes();
}

}  // namespace console
