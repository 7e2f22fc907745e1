// The field editor: one bracketed value edited in place, and the move from
// field to field on a form.
//
// A form runs, for its current field f of n:
//   do { FieldEditor(col[f], row[f], text, width, type, value); NextField(f, n); }
//   while (!EditEscaped && !EditCompleted);
// ParseNumber reads a signed 16-bit number out of free text.
//
// Integers beyond the signed 16-bit range are clamped to -32768..32767, both
// when an "I" field is left and in ParseNumber.
//
// The path fields ('P') keep their own rules: they take blanks and every
// printable character, hold up to PathFieldCapacity characters and scroll
// within their width so the cursor stays in view; nothing is cut when the
// edit ends. Their keys do what they do in the other fields.
#include <algorithm>

#include "console/console.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace console {

KeySet FieldExitKeys = StartupFieldExitKeys();
KeySet FieldChars;
bool EditEscaped = false;
bool EditCompleted = false;
uint8_t CurrentField = 0;

namespace {

// Texts and paths take printable ASCII (texts up to '}') and the
// code-page-437 characters above 127 (what a UTF-8 character typed at the
// terminal arrives as).
KeySet CharsFor(char type) {
    KeySet chars;
    switch (type) {
        case 'V':
            AddKeyRange(chars, '!', '}');
            AddKeyRange(chars, 128, 255);
            break;
        case 'I':
            chars.set('-');
            AddKeyRange(chars, '0', '9');
            break;
        case 'P':
            AddKeyRange(chars, ' ', '~');
            AddKeyRange(chars, 128, 255);
            break;
        default:  // 'S'
            AddKeyRange(chars, ' ', '}');
            AddKeyRange(chars, 128, 255);
            break;
    }
    return chars;
}

// Integer right-aligned in width characters, not cut.
std::string RightAligned(int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

// Value of an optional minus followed by digits, clamped to 16 bits;
// false when the text is not of that form.
bool IntegerValue(const std::string& text, int16_t& value) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    if (i >= text.size()) return false;
    long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        if (magnitude <= 32768) magnitude = magnitude * 10 + (c - '0');
    }
    const long signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int16_t>(std::clamp(signedValue, -32768L, 32767L));
    return true;
}

struct Edit {
    int col, row, width;
    std::string& text;
    size_t p;  // cursor: 0 before the first character

    // Writes text from index `from` at the screen cursor, then `blank`
    // blanks, never past the field's last column.
    void Echo(size_t from, int blanks) const {
        const int room = col + width - platform::WhereX();
        if (room <= 0) return;
        std::string out = from < text.size() ? text.substr(from, static_cast<size_t>(width)) : "";
        out.append(static_cast<size_t>(blanks), ' ');
        if (static_cast<int>(out.size()) > room) out.resize(static_cast<size_t>(room));
        Write(out);
    }

    void Type(uint8_t c) {
        ++p;
        if (CapsMode && c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 'a' + 'A');
            KeyCode = c;
        }
        if (!InsertMode && p <= text.size()) text.erase(p - 1, 1);
        if (static_cast<int>(text.size()) == width) text.pop_back();
        text.insert(std::min(p - 1, text.size()), 1, static_cast<char>(c));
        Echo(p - 1, 0);
    }
};

void ToggleMode(bool& flag) {
    flag = !flag;
    ShowStatusLine();
}

// The mode keys every field shares; false for any other key.
bool ToggleModeKey(uint8_t key) {
    switch (key) {
        case 22:  // Ins
            ToggleMode(InsertMode);
            return true;
        case 2:
            ToggleMode(CapsMode);
            return true;
        case 15:
            ToggleMode(DateOrderMDY);
            return true;
        case 16:
            ToggleMode(ImpliedDecimal);
            return true;
        default:
            return false;
    }
}

// A character typed that code page 437 lacks arrives as its own key: a text
// field refuses it with a beep.
void RefuseUntypable() {
    if (KeyCode == 0 && ScanCode == platform::scan::Untypable) Beep();
}

// The path field: the text from `first` fills the field's width, blanks after
// its end; the cursor stands at p.
void ShowScrolled(int col, int row, const std::string& text, size_t first, size_t p, int width) {
    std::string shown = first < text.size() ? text.substr(first, static_cast<size_t>(width)) : "";
    shown.resize(static_cast<size_t>(width), ' ');
    platform::GotoXY(col, row);
    Write(shown);
    platform::GotoXY(col + static_cast<int>(p - first), row);
}

void PathFieldEditor(int col, int row, std::string& text, int width) {
    if (text.size() > PathFieldCapacity) text.resize(PathFieldCapacity);
    ShowBracketedBright(col, row, text, width);
    SetEmphasis(true);
    size_t p = 0;
    size_t first = 0;  // the first character in view
    do {
        if (width > 0) {
            if (p < first) first = p;
            if (p >= first + static_cast<size_t>(width)) first = p - static_cast<size_t>(width) + 1;
            ShowScrolled(col, row, text, first, p, width);
        }
        ReadKeyCode();
        switch (KeyCode) {
            case 1:  // Home
                p = 0;
                break;
            case 19:  // Left
                if (p == 0) {
                    Beep();
                } else {
                    --p;
                }
                break;
            case 4:  // Right
                if (p < text.size()) {
                    ++p;
                } else {
                    Beep();
                }
                break;
            case 6:  // End
                p = text.size();
                break;
            case 7:  // Del
                if (p < text.size()) text.erase(p, 1);
                break;
            case 8:
            case 127:  // Backspace
                if (p > 0) {
                    text.erase(p - 1, 1);
                    --p;
                } else {
                    Beep();
                }
                break;
            case 9:  // Tab: cut after the cursor
                text.resize(p);
                break;
            case 25:  // F4: clear the field
                p = 0;
                text.clear();
                break;
            case 0:
                RefuseUntypable();
                break;
            default:
                ToggleModeKey(KeyCode);
                break;
        }
        if (FieldChars.test(KeyCode)) {
            uint8_t c = KeyCode;
            if (CapsMode && c >= 'a' && c <= 'z') {
                c = static_cast<uint8_t>(c - 'a' + 'A');
                KeyCode = c;
            }
            if (!InsertMode && p < text.size()) {
                text[p++] = static_cast<char>(c);
            } else if (text.size() < PathFieldCapacity) {
                text.insert(p++, 1, static_cast<char>(c));
            } else {
                Beep();
            }
        }
    } while (!FieldExitKeys.test(KeyCode));
    ShowBracketedBright(col, row, text, width);
}

}  // namespace

void FieldEditor(int col, int row, std::string& text, int width, char type, int16_t& value) {
    if (width < 0) width = 0;
    FieldChars = CharsFor(type);
    if (type == 'P') {
        PathFieldEditor(col, row, text, width);
        return;
    }

    if (type == 'I') {
        text.clear();
        const std::string formatted = value == 0 ? "0" : RightAligned(value, width);
        for (char c : formatted.substr(0, static_cast<size_t>(width))) {
            if (FieldChars.test(static_cast<uint8_t>(c))) text.push_back(c);
        }
    }

    Edit e{col, row, width, text, 0};
    ShowBracketedBright(col, row, text, width);
    SetEmphasis(true);

    do {
        platform::GotoXY(col + static_cast<int>(e.p), row);
        ReadKeyCode();
        switch (KeyCode) {
            case 1:  // Home
                e.p = 0;
                break;
            case 19:  // Left
                if (e.p == 0) {
                    Beep();
                } else {
                    --e.p;
                }
                break;
            case 4:  // Right
                if (e.p < text.size()) {
                    ++e.p;
                } else {
                    Beep();
                }
                break;
            case 6:  // End
                e.p = text.size();
                break;
            case 7:  // Del
                if (static_cast<int>(e.p) < width) {
                    if (e.p < text.size()) text.erase(e.p, 1);
                    e.Echo(e.p, 1);
                }
                break;
            case 8:
            case 127:  // Backspace
                if (e.p > 0) {
                    if (e.p <= text.size()) text.erase(e.p - 1, 1);
                    platform::GotoXY(platform::WhereX() - 1, platform::WhereY());
                    e.Echo(e.p - 1, 1);
                    --e.p;
                } else {
                    Beep();
                }
                break;
            case 9:  // Tab: cut after the cursor
                if (e.p < text.size()) text.resize(e.p);
                platform::GotoXY(col, row);
                Write((text + std::string(static_cast<size_t>(width), ' '))
                          .substr(0, static_cast<size_t>(width)));
                break;
            case 25:  // F4: clear the field
                e.p = 0;
                text.clear();
                value = 0;
                platform::GotoXY(col, row);
                Write(std::string(static_cast<size_t>(width), ' '));
                break;
            case 0:
                if (type != 'I') RefuseUntypable();
                break;
            default:
                ToggleModeKey(KeyCode);
                break;
        }
        if (FieldChars.test(KeyCode) && static_cast<int>(e.p) < width) e.Type(KeyCode);
    } while (!FieldExitKeys.test(KeyCode));

    if (type == 'I') {
        if (!IntegerValue(text, value)) value = 0;
        text = RightAligned(value, width);
    }
    if (static_cast<int>(text.size()) > width) {
        text.resize(static_cast<size_t>(width));
        Beep();
    }
    if (type == 'I') {
        ShowNumberBright(col, row, value, width, 0);
    } else {
        ShowBracketedBright(col, row, text, width);
    }
}

void NextField(uint8_t& field, uint8_t lastField) {
    EditEscaped = false;
    EditCompleted = false;
    const int n = lastField;
    int f = field;
    switch (KeyCode) {
        case 3:  // PgDn
            f = f == n ? 1 : n;
            break;
        case 5:  // Up
            f = f == 1 ? n : f - 1;
            break;
        case 13:  // Enter; in the last field it completes the form
            f = f == n ? 1 : f + 1;
            EditCompleted = f == 1;
            break;
        case 18:  // PgUp
            f = f == 1 ? n : 1;
            break;
        case 24:  // Down
            f = f == n ? 1 : f + 1;
            break;
        case 26:  // Esc
            EditEscaped = true;
            break;
        default:
            break;
    }
    if (f < 1) f = n;
    if (f > n) f = 1;
    field = static_cast<uint8_t>(f);
}

int16_t ParseNumber(const std::string& text) {
    std::string kept;
    for (char c : text.substr(0, 20)) {
        if (c == '-' || c == '.' || (c >= '0' && c <= '9')) kept.push_back(c);
    }
    if (kept.empty()) return 0;
    int16_t value = 0;
    if (!IntegerValue(kept, value)) return 0;
    return value;
}

}  // namespace console
