// The 80x25 screen model: cells, window, cursor, text attribute, writing with
// wrap and scroll, and the beep counter. See screen.h for the rules.
//
// While the model is shared with the terminal's paint thread, every change
// is made under g_lock, which CopyScreen takes too, so that thread always
// copies a whole state; in batch mode nothing is shared and nothing locks.
// The changed hook runs after the lock is let go: the presenter takes its
// own lock in it, and it holds that one while it copies the model.
#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

ScreenModel g_screen;
std::mutex g_lock;
bool g_shared = false;  // changed only while no other thread runs
uint8_t g_videoMode = 3;
int g_beeps = 0;
void (*g_changedHook)() = nullptr;
void (*g_beepHook)() = nullptr;
// Line ends at the window's foot whose scroll is still to be made (batch
// mode only): the cursor already stands at the start of the last row, and the
// next text folds them into its own scroll. Settle makes them before anything
// else reads or changes the cells, the window or the text attribute.
int g_feedsDue = 0;

// Text and line ends written but not yet put on the cells: a long run of
// lines (a report echoed to the screen) is laid out once, from the lines
// that can still be seen, when something next reads or changes the model
// (Settle), the paint thread's copy included. Nothing else changes
// meanwhile: every other operation settles first, so the window, the text
// attribute and the cells stay what the writes met. While the model is
// shared the settling is done under the lock, so the copy is always of the
// state the writes so far make, and a reader of the program's own thread
// settles under it too (then only that thread changes anything).
struct PendingText {
    std::string bytes;
    std::vector<uint32_t> lineEnds;  // offsets into bytes where a line end falls, in order
};
PendingText g_pending;
// Past this many line ends the oldest are dropped, down to KeptLineEnds; past
// PendingBytesCap bytes the text is laid out at once.
constexpr size_t KeptLineEnds = 2 * ScreenRows;
constexpr size_t PendingLineEndsCap = 8 * ScreenRows;
constexpr size_t PendingBytesCap = 256 * 1024;

// Holds g_lock while the model is shared.
class Guard {
   public:
    Guard() : held_(g_shared) {
        if (held_) g_lock.lock();
    }
    ~Guard() { Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    void Unlock() {
        if (held_) g_lock.unlock();
        held_ = false;
    }

   private:
    bool held_;
};

int WinWidth() {
    return g_screen.winRight - g_screen.winLeft + 1;
}
int WinHeight() {
    return g_screen.winBottom - g_screen.winTop + 1;
}

// After a change, once the lock is let go.
void Changed() {
    if (g_changedHook) g_changedHook();
}

// Scrolls the window up by rows rows (at least one) and blanks the rows that
// come in at its foot; as many rows as the window has, or more, blank it.
void ScrollUp(int rows) {
    ScreenModel& s = g_screen;
    const int width = WinWidth();
    const int kept = std::max(0, WinHeight() - rows);
    if (kept > 0 && width == ScreenCols) {
        // Full-width windows: the rows are contiguous, one move does it.
        std::memmove(&s.cells[s.winTop - 1][0], &s.cells[s.winTop - 1 + rows][0],
                     sizeof(Cell) * ScreenCols * kept);
    } else {
        for (int r = 0; r < kept; ++r) {
            std::memcpy(&s.cells[s.winTop - 1 + r][s.winLeft - 1],
                        &s.cells[s.winTop - 1 + r + rows][s.winLeft - 1], sizeof(Cell) * width);
        }
    }
    for (int r = s.winTop + kept; r <= s.winBottom; ++r) {
        std::fill_n(&s.cells[r - 1][s.winLeft - 1], width, Cell{' ', s.textAttr});
    }
}

void PutText(std::string_view bytes);
void LineEnd();

// Lays out the pending text, then makes the line ends still due.
void Settle() {
    if (!g_pending.bytes.empty() || !g_pending.lineEnds.empty()) {
        PendingText pending;
        std::swap(pending, g_pending);
        size_t at = 0;
        for (const uint32_t end : pending.lineEnds) {
            if (end > at) PutText(std::string_view(pending.bytes).substr(at, end - at));
            at = end;
            LineEnd();
        }
        if (at < pending.bytes.size()) PutText(std::string_view(pending.bytes).substr(at));
        // The buffers are kept for the next run of text.
        pending.bytes.clear();
        pending.lineEnds.clear();
        std::swap(pending, g_pending);
    }
    if (g_feedsDue == 0) return;
    ScrollUp(std::min(g_feedsDue, WinHeight()));
    g_feedsDue = 0;
}

// Drops the oldest pending lines, which no window can show: after
// KeptLineEnds line ends (twice the rows of the tallest window) every row
// there was, and every row the first text kept reaches from wherever the
// cursor stands, has scrolled out of the window.
void DropUnseenLines() {
    PendingText& p = g_pending;
    if (p.lineEnds.size() < PendingLineEndsCap) return;
    const size_t cutAt = p.lineEnds.size() - KeptLineEnds - 1;
    const uint32_t offset = p.lineEnds[cutAt];
    p.bytes.erase(0, offset);
    p.lineEnds.erase(p.lineEnds.begin(),
                     p.lineEnds.begin() + static_cast<std::ptrdiff_t>(cutAt) + 1);
    for (uint32_t& end : p.lineEnds) end -= offset;
}

void LineFeed() {
    Settle();
    ScreenModel& s = g_screen;
    if (s.curY >= WinHeight()) {
        ScrollUp(1);
        s.curY = WinHeight();
    } else {
        ++s.curY;
    }
}

// Puts one byte at the cursor as its glyph, without notifying the presenter.
void PutByte(uint8_t ch) {
    ScreenModel& s = g_screen;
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

namespace {

// Settles for a reader on the program's thread.
void SettleToRead() {
    Guard guard;
    Settle();
}

}  // namespace

const ScreenModel& Screen() {
    SettleToRead();
    return g_screen;
}

void CopyScreen(ScreenModel& into) {
    Guard guard;
    Settle();
    into = g_screen;
}

void ShareScreen(bool shared) {
    Settle();
    g_shared = shared;
}

void ResetScreen() {
    {
        Guard guard;
        g_feedsDue = 0;
        g_pending = PendingText{};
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
    Guard guard;
    Settle();
    g_screen.winLeft = left;
    g_screen.winTop = top;
    g_screen.winRight = right;
    g_screen.winBottom = bottom;
    g_screen.curX = 1;
    g_screen.curY = 1;
}

void ClrScr() {
    {
        Guard guard;
        Settle();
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
        Guard guard;
        Settle();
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
    Guard guard;
    Settle();
    g_screen.curX = x;
    g_screen.curY = y;
    ++g_screen.version;
}

int WhereX() {
    SettleToRead();
    return g_screen.curX;
}
int WhereY() {
    SettleToRead();
    return g_screen.curY;
}

void TextColor(int colour) {
    Guard guard;
    Settle();
    g_screen.textAttr = static_cast<uint8_t>((g_screen.textAttr & 0x70) | (colour & 0x8F));
}

void TextBackground(int colour) {
    Guard guard;
    Settle();
    g_screen.textAttr = static_cast<uint8_t>((g_screen.textAttr & 0x8F) | ((colour & 0x07) << 4));
}

void SetTextAttr(uint8_t attr) {
    Guard guard;
    Settle();
    g_screen.textAttr = attr;
}
uint8_t TextAttr() {
    return g_screen.textAttr;
}

namespace {

// WriteText's work, under the lock. The text is laid out as if the window
// had no foot: the rows it runs past the foot are scrolled away in one move
// before it is written, and the bytes that would have scrolled out of the top
// again are never put down, so the cells and the cursor end as they would
// after a scroll at each wrap.
void PutText(std::string_view bytes) {
    ScreenModel& s = g_screen;
    const size_t width = static_cast<size_t>(WinWidth());
    const size_t height = static_cast<size_t>(WinHeight());
    const size_t before = static_cast<size_t>(s.curX - 1);  // cells of the row already passed
    const size_t end = before + bytes.size();  // where the cursor ends, from the row's start
    // The cursor's row, 1 = the window's top, counting line ends still due
    // below the foot.
    const size_t firstRow = static_cast<size_t>(s.curY + g_feedsDue);
    g_feedsDue = 0;
    const size_t lastRow = firstRow + end / width;
    const size_t scrolled = lastRow > height ? lastRow - height : 0;
    if (scrolled > 0) ScrollUp(static_cast<int>(std::min(scrolled, height)));
    // The first byte that stays in the window; those before it scroll out.
    size_t at = before;  // cell index counted from the start of the cursor's row
    if (scrolled >= firstRow) at = std::max(at, (scrolled - firstRow + 1) * width);
    const uint8_t attr = s.textAttr;  // read once: the cells could alias it
    while (at < end) {
        // A run of bytes goes straight into its row, up to the window's edge.
        const size_t row = firstRow + at / width - scrolled;
        const size_t col = at % width;
        const size_t run = std::min(width - col, end - at);
        Cell* dst = &s.cells[s.winTop + row - 2][s.winLeft - 1 + col];
        const char* src = bytes.data() + (at - before);
        for (size_t k = 0; k < run; ++k) dst[k] = Cell{static_cast<uint8_t>(src[k]), attr};
        at += run;
    }
    s.curX = static_cast<int>(end % width) + 1;
    s.curY = static_cast<int>(lastRow - scrolled);
    ++s.version;
}

// The line end's work: in batch mode a line end at the foot waits for the
// text that follows to tell how far to scroll.
void LineEnd() {
    g_screen.curX = 1;
    if (!g_shared && g_screen.curY >= WinHeight()) {
        g_screen.curY = WinHeight();
        ++g_feedsDue;
    } else {
        LineFeed();
    }
}

}  // namespace

void WriteText(std::string_view bytes) {
    {
        Guard guard;
        if (g_pending.bytes.size() + bytes.size() > PendingBytesCap) {
            Settle();
            PutText(bytes);
        } else {
            g_pending.bytes.append(bytes);
            ++g_screen.version;
        }
    }
    Changed();
}

void WriteTextAt(int x, int y, std::string_view bytes) {
    {
        Guard guard;
        Settle();
        if (x >= 1 && y >= 1 && x <= WinWidth() && y <= WinHeight()) {
            g_screen.curX = x;
            g_screen.curY = y;
        }
        PutText(bytes);
    }
    Changed();
}

void WriteChar(uint8_t ch) {
    {
        Guard guard;
        Settle();
        PutByte(ch);
        ++g_screen.version;
    }
    Changed();
}

void WriteLine() {
    {
        Guard guard;
        g_pending.lineEnds.push_back(static_cast<uint32_t>(g_pending.bytes.size()));
        DropUnseenLines();
        ++g_screen.version;
    }
    Changed();
}

void WriteLines(const std::vector<std::string_view>& lines) {
    {
        Guard guard;
        // After KeptLineEnds line ends nothing before them can be seen
        // (DropUnseenLines): neither what is pending nor the lines before
        // the last KeptLineEnds are laid out.
        size_t first = 0;
        if (lines.size() > KeptLineEnds) {
            first = lines.size() - KeptLineEnds;
            g_pending.bytes.clear();
            g_pending.lineEnds.clear();
        }
        for (size_t i = first; i < lines.size(); ++i) {
            if (g_pending.bytes.size() + lines[i].size() > PendingBytesCap) Settle();
            g_pending.bytes.append(lines[i]);
            g_pending.lineEnds.push_back(static_cast<uint32_t>(g_pending.bytes.size()));
            DropUnseenLines();
        }
        ++g_screen.version;
    }
    Changed();
}

Cell GetCell(int col, int row) {
    if (!OnScreen(col, row)) return Cell{};
    SettleToRead();
    return g_screen.cells[row - 1][col - 1];
}

void PutCell(int col, int row, Cell cell) {
    if (!OnScreen(col, row)) return;
    {
        Guard guard;
        Settle();
        g_screen.cells[row - 1][col - 1] = cell;
        ++g_screen.version;
    }
    Changed();
}

void SetCellAttr(int col, int row, uint8_t attr) {
    if (!OnScreen(col, row)) return;
    {
        Guard guard;
        Settle();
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
    SettleToRead();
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

std::string RowUtf8(int row) {
    std::string out;
    if (row < 1 || row > ScreenRows) return out;
    SettleToRead();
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

}  // namespace platform
