// The 80x25 screen model: cells, window, cursor, text attribute, writing with
// wrap and scroll, and the beep counter. See screen.h for the rules.
//
// Every change is made under g_lock, which CopyScreen takes too, so the
// terminal's paint thread always copies a whole state. The changed hook and
// the beep hook run after the lock is let go: the presenter takes its own
// lock in them, and it holds that one while it copies the model.
#include "platform/screen.h"

#include <cstring>
#include <mutex>

namespace platform {

namespace {

ScreenModel g_screen;
std::mutex g_lock;
uint8_t g_videoMode = 3;
int g_beeps = 0;
int g_beepsDue = 0;  // BEL bytes written under the lock, rung once it is let go
void (*g_changedHook)() = nullptr;
void (*g_beepHook)() = nullptr;

using Guard = std::lock_guard<std::mutex>;

int WinWidth() {
    return g_screen.winRight - g_screen.winLeft + 1;
}
int WinHeight() {
    return g_screen.winBottom - g_screen.winTop + 1;
}

// After a change, once the lock is let go: the beeps it wrote, then the hook.
void Changed() {
    while (g_beepsDue > 0) {
        --g_beepsDue;
        Beep();
    }
    if (g_changedHook) g_changedHook();
}

// Scrolls the window up one row and blanks its last row.
void ScrollUp() {
    ScreenModel& s = g_screen;
    const int width = WinWidth();
    if (width == ScreenCols) {
        // Full-width windows: the rows are contiguous, one move does it.
        std::memmove(&s.cells[s.winTop - 1][0], &s.cells[s.winTop][0],
                     sizeof(Cell) * ScreenCols * (s.winBottom - s.winTop));
    } else {
        for (int r = s.winTop; r < s.winBottom; ++r) {
            std::memcpy(&s.cells[r - 1][s.winLeft - 1], &s.cells[r][s.winLeft - 1],
                        sizeof(Cell) * width);
        }
    }
    for (int c = s.winLeft; c <= s.winRight; ++c) {
        s.cells[s.winBottom - 1][c - 1] = Cell{' ', s.textAttr};
    }
}

void LineFeed() {
    ScreenModel& s = g_screen;
    if (s.curY >= WinHeight()) {
        ScrollUp();
        s.curY = WinHeight();
    } else {
        ++s.curY;
    }
}

// Puts one byte at the cursor without notifying the presenter.
void PutByte(uint8_t ch) {
    ScreenModel& s = g_screen;
    switch (ch) {
        case '\r':
            s.curX = 1;
            return;
        case '\n':
            LineFeed();
            return;
        case '\b':
            if (s.curX > 1) --s.curX;
            return;
        case 7:
            ++g_beepsDue;
            return;
        default:
            break;
    }
    s.cells[s.winTop + s.curY - 2][s.winLeft + s.curX - 2] = Cell{ch, s.textAttr};
    if (s.curX >= WinWidth()) {
        s.curX = 1;
        LineFeed();
    } else {
        ++s.curX;
    }
}

bool OnScreen(int col, int row) {
    return col >= 1 && col <= ScreenCols && row >= 1 && row <= ScreenRows;
}

}  // namespace

const ScreenModel& Screen() {
    return g_screen;
}

void CopyScreen(ScreenModel& into) {
    Guard guard(g_lock);
    into = g_screen;
}

void ResetScreen() {
    {
        Guard guard(g_lock);
        uint64_t version = g_screen.version;
        g_screen = ScreenModel{};
        g_screen.version = version + 1;
    }
    Changed();
}

void Window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > ScreenCols || bottom > ScreenRows || left > right ||
        top > bottom) {
        return;
    }
    Guard guard(g_lock);
    g_screen.winLeft = left;
    g_screen.winTop = top;
    g_screen.winRight = right;
    g_screen.winBottom = bottom;
    g_screen.curX = 1;
    g_screen.curY = 1;
}

void ClrScr() {
    {
        Guard guard(g_lock);
        ScreenModel& s = g_screen;
        for (int r = s.winTop; r <= s.winBottom; ++r) {
            for (int c = s.winLeft; c <= s.winRight; ++c) {
                s.cells[r - 1][c - 1] = Cell{' ', s.textAttr};
            }
        }
        s.curX = 1;
        s.curY = 1;
        ++s.version;
    }
    Changed();
}

void ClrEol() {
    {
        Guard guard(g_lock);
        ScreenModel& s = g_screen;
        const int row = s.winTop + s.curY - 1;
        for (int c = s.winLeft + s.curX - 1; c <= s.winRight; ++c) {
            s.cells[row - 1][c - 1] = Cell{' ', s.textAttr};
        }
        ++s.version;
    }
    Changed();
}

void GotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > WinWidth() || y > WinHeight()) return;
    Guard guard(g_lock);
    g_screen.curX = x;
    g_screen.curY = y;
    ++g_screen.version;
}

int WhereX() {
    return g_screen.curX;
}
int WhereY() {
    return g_screen.curY;
}

void TextColor(int colour) {
    Guard guard(g_lock);
    g_screen.textAttr = static_cast<uint8_t>((g_screen.textAttr & 0x70) | (colour & 0x8F));
}

void TextBackground(int colour) {
    Guard guard(g_lock);
    g_screen.textAttr = static_cast<uint8_t>((g_screen.textAttr & 0x8F) | ((colour & 0x07) << 4));
}

void SetTextAttr(uint8_t attr) {
    Guard guard(g_lock);
    g_screen.textAttr = attr;
}
uint8_t TextAttr() {
    return g_screen.textAttr;
}

namespace {

bool IsControl(uint8_t ch) {
    return ch == '\r' || ch == '\n' || ch == '\b' || ch == 7;
}

// WriteText, with the control bytes acted on or shown as glyphs.
void WriteBytes(std::string_view bytes, bool controls) {
    std::unique_lock<std::mutex> guard(g_lock);
    ScreenModel& s = g_screen;
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t first = static_cast<uint8_t>(bytes[i]);
        if (controls && IsControl(first)) {
            PutByte(first);
            ++i;
            continue;
        }
        // A run of plain bytes goes straight into the row, up to the window's edge.
        const size_t room = static_cast<size_t>(WinWidth() - s.curX + 1);
        Cell* dst = &s.cells[s.winTop + s.curY - 2][s.winLeft + s.curX - 2];
        size_t run = 0;
        while (i + run < n && run < room) {
            const uint8_t ch = static_cast<uint8_t>(bytes[i + run]);
            if (controls && IsControl(ch)) break;
            dst[run] = Cell{ch, s.textAttr};
            ++run;
        }
        i += run;
        s.curX += static_cast<int>(run);
        if (s.curX > WinWidth()) {
            s.curX = 1;
            LineFeed();
        }
    }
    ++s.version;
    guard.unlock();
    Changed();
}

}  // namespace

void WriteText(std::string_view bytes) {
    WriteBytes(bytes, true);
}

void WriteGlyphs(std::string_view bytes) {
    WriteBytes(bytes, false);
}

void WriteChar(uint8_t ch) {
    {
        Guard guard(g_lock);
        PutByte(ch);
        ++g_screen.version;
    }
    Changed();
}

void WriteLine() {
    WriteText("\r\n");
}

Cell GetCell(int col, int row) {
    if (!OnScreen(col, row)) return Cell{};
    return g_screen.cells[row - 1][col - 1];
}

void PutCell(int col, int row, Cell cell) {
    if (!OnScreen(col, row)) return;
    {
        Guard guard(g_lock);
        g_screen.cells[row - 1][col - 1] = cell;
        ++g_screen.version;
    }
    Changed();
}

void SetCellAttr(int col, int row, uint8_t attr) {
    if (!OnScreen(col, row)) return;
    {
        Guard guard(g_lock);
        g_screen.cells[row - 1][col - 1].attr = attr;
        ++g_screen.version;
    }
    Changed();
}

void SetScreenChangedHook(void (*hook)()) {
    g_changedHook = hook;
}
void SetBeepHook(void (*hook)()) {
    g_beepHook = hook;
}

uint8_t VideoMode() {
    return g_videoMode;
}
void SetVideoMode(uint8_t mode) {
    g_videoMode = mode;
}

void Beep() {
    ++g_beeps;
    if (g_beepHook) g_beepHook();
}
int BeepCount() {
    return g_beeps;
}
void ResetBeepCount() {
    g_beeps = 0;
}

std::string RowText(int row) {
    std::string out;
    if (row < 1 || row > ScreenRows) return out;
    out.reserve(ScreenCols);
    for (int c = 0; c < ScreenCols; ++c)
        out.push_back(static_cast<char>(g_screen.cells[row - 1][c].ch));
    return out;
}

std::string ScreenText() {
    std::string out;
    for (int r = 1; r <= ScreenRows; ++r) {
        out += RowText(r);
        if (r < ScreenRows) out += '\n';
    }
    return out;
}

namespace {
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
}  // namespace

std::string RowUtf8(int row) {
    std::string out;
    if (row < 1 || row > ScreenRows) return out;
    for (int c = 0; c < ScreenCols; ++c)
        AppendUtf8(out, Cp437ToUnicode(g_screen.cells[row - 1][c].ch));
    return out;
}

std::string ScreenUtf8() {
    std::string out;
    for (int r = 1; r <= ScreenRows; ++r) {
        out += RowUtf8(r);
        if (r < ScreenRows) out += '\n';
    }
    return out;
}

char32_t Cp437ToUnicode(uint8_t ch) {
    // 0x00-0x1F: the glyphs the PC shows for control codes; 0x7F: house.
    static const char16_t low[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    static const char16_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    if (ch < 0x20) return low[ch];
    if (ch == 0x7F) return 0x2302;
    if (ch < 0x80) return ch;
    return high[ch - 0x80];
}

}  // namespace platform
