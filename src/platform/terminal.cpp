// The real terminal: the presenter that paints the screen model with ncurses,
// the key source that reads standard input and decodes it (keydecoder.h), and
// everything that gives the tty back as it was.
//
// Order: StartTerminal checks that the terminal can show the screen, saves
// the tty modes and signal dispositions, opens ncurses, sets raw mode,
// installs the hooks and signal handlers and starts the paint thread; the
// program then runs; StopTerminal stops the paint thread, paints the last
// frame, ends ncurses and restores the tty and the signals.
//
// Painting runs on two threads under one lock (g_paint), which every ncurses
// call holds. The program's thread paints when it waits for a key with no
// input pending, so a key's effect shows at once. The paint thread paints
// whatever changed while the program works, at most FrameMs after the
// change and never more often than once a FrameMs: the screen model's
// changed hook only wakes it, through a pipe, once per frame. It takes a
// copy of the model (CopyScreen) and paints from that, so the program never
// waits for the terminal while it draws. It wakes on resizes too, so the
// size notice shows while an operation runs. It blocks every signal but the
// faults, so the other handlers run on the program's thread and a crash in
// the paint thread still gives the tty back; an ending signal, and a stop
// from outside (SIGTSTP), wait (at most HoldPaintMs) for a paint in progress
// before they write the reset sequence. After a stop, SIGCONT brings the
// program's modes and a full repaint back.
//
// The stop, resize and continue handlers are in place before newterm():
// ncurses takes over SIGTSTP when it finds the default action there, and
// then sets it to "ignore" around every screen update, for the whole
// process, so a stop sent during a paint would be lost.
//
// The terminal is read with poll() on fd 0 and a self-pipe that SIGWINCH and
// SIGCONT write to. ncurses only paints: its own key decoding, keypad mode
// and typeahead checks stay off. While the terminal is smaller than the
// screen, the keys typed are dropped: they would act on a screen nobody sees.
// Keys typed while the program was busy and the notice showed are still in
// the terminal's input when the notice goes away: they are flushed then.
//
// The terminal speaks the character set of the user's locale. UTF-8, and the
// C and POSIX locales (which name no set of their own), mean UTF-8. Any
// other set is honoured both ways: a cell is written as its own character in
// that set where the set has it, else through the terminal's line-drawing
// set where that has the shape (frames, shades, arrows), else as '?'; typed
// bytes are read as characters of the set and become code page 437 as typed
// UTF-8 does.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/keydecoder.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "platform/signals.h"

namespace platform {

namespace {

constexpr int FrameMs = 33;     // at most about 30 paints a second while the program works
constexpr int BellGapMs = 100;  // the bell rings at most this often; every Beep still counts
// A signal handler waits this long at most for a paint in progress: a
// terminal that takes no more output must not keep the program from ending.
constexpr int HoldPaintMs = 1000;

// The signals that end the program and the faults are signals.cpp's: they
// restore the tty through RestoreTtyAsync (SetTerminalRestore).
// Signals that only wake the key reader.
const int WakeSignals[] = {SIGWINCH, SIGCONT};
// A stop from outside (Ctrl+Z is a key here): the tty as it was, then the
// stop; on the way back the program's modes and a full repaint.
const int StopSignals[] = {SIGTSTP};

struct Terminal {
    bool active = false;
    SCREEN* screen = nullptr;
    int in = 0, out = 1;
    termios original{};  // the modes StartTerminal found
    termios runModes{};  // the modes the program runs in
    KeyDecoder decoder;
    // The decoder's clock: milliseconds spent waiting in poll(). Time the
    // program spends on keys already read does not count, so an escape
    // sequence split between two reads of one burst stays whole however
    // long the keys before it took.
    int64_t waitClock = 0;
    std::deque<PcKey> keys;  // decoded, not yet handed out
    std::vector<PcKey> decoded;

    // Everything below is the presenter's: used under g_paint only.
    bool colour = false;     // DOS colours through colour pairs (VideoMode 3)
    bool colours16 = false;  // bright foregrounds as colours 8..15, else bold
    short pairs[16][8] = {};
    short nextPair = 1;

    ScreenModel model;  // the copy being painted
    Cell painted[ScreenRows][ScreenCols];
    bool paintedValid = false;
    uint64_t paintedVersion = 0;
    int paintedCurRow = 0, paintedCurCol = 0;
    int64_t lastPaintMs = 0;
    int64_t lastBellMs = -BellGapMs;

    int noticeRows = -1, noticeCols = -1;  // size the notice was drawn for
    int noticeIgnored = -1;                // ignored keys the notice was drawn with
    int ignoredKeys = 0;                   // keys dropped since the notice came up
};

Terminal g;

// The locale names a character set other than UTF-8 (see the top).
bool g_legacyCharset = false;
std::mbstate_t g_inState{};  // a character of that set cut between two reads

// What a code-page-437 byte is written as: a character, and A_ALTCHARSET
// when that is a line-drawing character of the terminal's own.
struct Glyph {
    wchar_t ch = L' ';
    attr_t attrs = A_NORMAL;
};
Glyph g_glyphs[256];

std::mutex g_paint;                      // ncurses and the presenter's part of g
std::atomic<bool> g_tooSmall{false};     // the size notice shows instead of the screen
std::atomic<bool> g_paintDue{false};     // the model changed since the paint thread last looked
std::atomic<bool> g_stopPainter{false};  // StopTerminal wants the paint thread to end
std::thread g_painter;
int g_paintPipe[2] = {-1, -1};  // wakes the paint thread

// Shared with the signal handlers (lock-free atomics are safe there).
std::atomic<int> g_resized{0};
std::atomic<int> g_continued{0};
std::atomic<int> g_handlersActive{0};
std::atomic<bool> g_painting{false};   // the paint thread is writing to the terminal
std::atomic<bool> g_paintHeld{false};  // a signal handler has the terminal: paint nothing
std::atomic<long> g_painterTid{0};     // the paint thread's id, 0 while there is none
// Counts the times the size notice went away (under g_paint): a key read
// that spans one was typed while the notice showed.
std::atomic<int> g_noticeEnds{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<long>::is_always_lock_free);
int g_wakePipe[2] = {-1, -1};
int g_ttyIn = 0, g_ttyOut = 1;
termios g_ttyOriginal{}, g_ttyRun{};
struct Sequence {
    char bytes[512];
    size_t length = 0;
};
Sequence g_reset;   // leaves the full-screen mode
Sequence g_resume;  // enters it again after a stop
struct sigaction g_oldActions[NSIG];

// --- Restoring the tty from a signal handler: write(2) and tcsetattr(3) only.

void PokePipe(int fd) {
    if (fd < 0) return;
    char c = 0;
    ssize_t ignored = write(fd, &c, 1);
    (void)ignored;
}

void WriteAsync(const Sequence& sequence) {
    size_t done = 0;
    while (done < sequence.length) {
        ssize_t n = write(g_ttyOut, sequence.bytes + done, sequence.length - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

long ThreadIdAsync() {
    return static_cast<long>(syscall(SYS_gettid));
}

// Stops the paint thread's output: no paint starts until g_paintHeld is
// cleared, and one in progress is waited for, up to HoldPaintMs. A handler
// running on the paint thread itself (a fault there) has nothing to wait for.
void HoldPainterAsync() {
    g_paintHeld = true;
    if (ThreadIdAsync() == g_painterTid) return;
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (g_painting) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (ElapsedMs(start, now) >= HoldPaintMs) break;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// The reset on the way out: as much as the terminal takes within
// HoldPaintMs, so that a terminal that takes no more output (a stalled link,
// XOFF) does not keep the program from ending. The descriptor is shared with
// the shell: its flags are put back at once.
void WriteBoundedAsync(const Sequence& sequence) {
    const int flags = fcntl(g_ttyOut, F_GETFL);
    if (flags < 0 || fcntl(g_ttyOut, F_SETFL, flags | O_NONBLOCK) != 0) return WriteAsync(sequence);
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    size_t done = 0;
    while (done < sequence.length) {
        ssize_t n = write(g_ttyOut, sequence.bytes + done, sequence.length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = HoldPaintMs - ElapsedMs(start, now);
        if (left <= 0) break;
        pollfd out = {g_ttyOut, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left));
    }
    fcntl(g_ttyOut, F_SETFL, flags);
}

// For the ending signals and the faults (SetTerminalRestore).
void RestoreTtyAsync() {
    if (!g_handlersActive) return;
    g_handlersActive = 0;
    HoldPainterAsync();
    WriteBoundedAsync(g_reset);
    tcsetattr(g_ttyIn, TCSANOW, &g_ttyOriginal);
}

void OnStopSignal(int sig) {
    int saved = errno;
    const bool active = g_handlersActive;
    if (active) {
        HoldPainterAsync();
        WriteAsync(g_reset);
        tcsetattr(g_ttyIn, TCSANOW, &g_ttyOriginal);
    }
    struct sigaction stop, mine;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(sig, &stop, &mine);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(sig);  // the whole process stops here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &just, nullptr);
    sigaction(sig, &mine, nullptr);
    if (active) {
        tcsetattr(g_ttyIn, TCSANOW, &g_ttyRun);
        WriteAsync(g_resume);
        g_continued = 1;  // the next paint repaints everything
        g_paintHeld = false;
        PokePipe(g_wakePipe[1]);
        PokePipe(g_paintPipe[1]);
    }
    errno = saved;
}

void OnWakeSignal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH) g_resized = 1;
    if (sig == SIGCONT) g_continued = 1;
    PokePipe(g_wakePipe[1]);
    PokePipe(g_paintPipe[1]);
    errno = saved;
}

template <size_t N>
void Install(const int (&signals)[N], void (*handler)(int)) {
    for (int sig : signals) SetSignalHandler(sig, handler);
}

template <size_t N>
void SaveDispositions(const int (&signals)[N]) {
    for (int sig : signals) sigaction(sig, nullptr, &g_oldActions[sig]);
}

template <size_t N>
void RestoreDispositions(const int (&signals)[N]) {
    for (int sig : signals) sigaction(sig, &g_oldActions[sig], nullptr);
}

// Appends a terminfo string, without its $<..> padding, to a sequence.
void AppendCap(Sequence& sequence, const char* name) {
    char* cap = tigetstr(const_cast<char*>(name));
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
    for (const char* p = cap; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close) {
                p = close;
                continue;
            }
        }
        if (sequence.length + 1 < sizeof sequence.bytes) sequence.bytes[sequence.length++] = *p;
    }
}

// CAN first: it cancels an escape sequence that a signal may have cut in half.
void BuildSignalSequences() {
    g_reset.length = 0;
    g_reset.bytes[g_reset.length++] = 0x18;
    AppendCap(g_reset, "sgr0");
    AppendCap(g_reset, "cnorm");
    AppendCap(g_reset, "rmkx");
    AppendCap(g_reset, "rmcup");
    g_resume.length = 0;
    AppendCap(g_resume, "smcup");
}

// --- Painting.

// DOS colour numbers to curses ones: DOS 1 is blue, curses 1 is red.
const short DosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short PairFor(int fg, int bg) {
    short& p = g.pairs[fg][bg];
    if (p == 0 && g.nextPair < COLOR_PAIRS) {
        short cfg = DosToCurses[fg & 7];
        if (fg >= 8 && g.colours16) cfg = static_cast<short>(cfg + 8);
        init_pair(g.nextPair, cfg, DosToCurses[bg]);
        p = g.nextPair++;
    }
    return p;
}

// The curses look of one cell. On a monochrome display the attribute byte
// reads as the PC's monochrome adapter reads it: background 7 with
// foreground 0 is reverse video, 0 on 0 is invisible, the intensity bit is
// bold, foreground 1 underlines.
void CellLook(const Cell& cell, cchar_t& out) {
    const uint8_t a = cell.attr;
    const int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    attr_t attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    const Glyph& glyph = g_glyphs[cell.ch];
    wchar_t ch = glyph.ch;
    attrs |= glyph.attrs;
    if (g.colour) {
        pair = PairFor(fg, bg);
        if (fg >= 8 && !g.colours16) attrs |= A_BOLD;
    } else {
        const int fg3 = fg & 7;
        if (bg == 7 && fg3 == 0) {
            attrs |= A_REVERSE;
        } else if (bg == 0 && fg3 == 0) {
            ch = L' ';
            attrs &= ~A_ALTCHARSET;
        } else if (fg3 == 1) {
            attrs |= A_UNDERLINE;
        }
        if (fg >= 8) attrs |= A_BOLD;
    }
    wchar_t text[2] = {ch, 0};
    setcchar(&out, text, attrs, pair, nullptr);
}

// The line-drawing character of the same shape as a code-page-437 byte, or
// nullptr. Frames go by their arms alone: single and double lines alike.
const cchar_t* LineDrawing(uint8_t b) {
    enum : uint8_t { U = 1, D = 2, L = 4, R = 8 };
    // Arms of 0xB3 (│) .. 0xDA (┌).
    static const uint8_t Arms[] = {
        U | D,     U | D | L, U | D | L, U | D | L, D | L,     D | L,     U | D | L, U | D,
        D | L,     U | L,     U | L,     U | L,     D | L,     U | R,     U | L | R, D | L | R,
        U | D | R, L | R,     15,        U | D | R, U | D | R, U | R,     D | R,     U | L | R,
        D | L | R, U | D | R, L | R,     15,        U | L | R, U | L | R, D | L | R, D | L | R,
        U | R,     U | R,     D | R,     D | R,     15,        15,        U | L,     D | R};
    static_assert(sizeof Arms == 0xDA - 0xB3 + 1);
    if (b >= 0xB3 && b <= 0xDA) {
        switch (Arms[b - 0xB3]) {
            case U | D:
                return WACS_VLINE;
            case L | R:
                return WACS_HLINE;
            case D | R:
                return WACS_ULCORNER;
            case D | L:
                return WACS_URCORNER;
            case U | R:
                return WACS_LLCORNER;
            case U | L:
                return WACS_LRCORNER;
            case U | D | R:
                return WACS_LTEE;
            case U | D | L:
                return WACS_RTEE;
            case D | L | R:
                return WACS_TTEE;
            case U | L | R:
                return WACS_BTEE;
            default:
                return WACS_PLUS;
        }
    }
    switch (b) {
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return WACS_CKBOARD;
        case 0xDB:
            return WACS_BLOCK;
        case 0x04:
            return WACS_DIAMOND;
        case 0x18:
            return WACS_UARROW;
        case 0x19:
            return WACS_DARROW;
        case 0x1A:
            return WACS_RARROW;
        case 0x1B:
            return WACS_LARROW;
        case 0xE3:
            return WACS_PI;
        case 0xF2:
            return WACS_GEQUAL;
        case 0xF3:
            return WACS_LEQUAL;
        case 0xF9:
        case 0xFA:
        case 0xFE:
            return WACS_BULLET;
        default:
            return nullptr;
    }
}

// Whether the locale's character set has the character.
bool InCharset(wchar_t ch) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, ch, &state) != static_cast<size_t>(-1);
}

// After newterm (the line-drawing characters are known then).
void ChooseGlyphs() {
    for (int b = 0; b < 256; ++b) {
        Glyph& glyph = g_glyphs[b];
        const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
        glyph = Glyph{};
        if (cp < 0x20) continue;  // NUL: blank
        glyph.ch = static_cast<wchar_t>(cp);
        if (!g_legacyCharset || cp < 0x80 || InCharset(glyph.ch)) continue;
        glyph.ch = L'?';
        if (const cchar_t* line = LineDrawing(static_cast<uint8_t>(b))) {
            wchar_t text[CCHARW_MAX + 1] = {};
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (getcchar(line, text, &attrs, &pair, nullptr) != ERR && text[0] != 0) {
                glyph.ch = text[0];
                glyph.attrs = attrs & A_ALTCHARSET;
            }
        }
    }
}

// A read's bytes in the locale's character set, as the UTF-8 the key
// decoder reads. A byte the set does not take becomes a character code
// page 437 lacks (a key the fields refuse).
std::string FromCharset(std::string_view bytes) {
    std::string utf8;
    for (char byte : bytes) {
        const unsigned char b = static_cast<unsigned char>(byte);
        if (b < 0x80 && std::mbsinit(&g_inState)) {
            utf8 += byte;
            continue;
        }
        wchar_t ch = 0;
        const size_t n = std::mbrtowc(&ch, &byte, 1, &g_inState);
        if (n == static_cast<size_t>(-2)) continue;  // more bytes to come
        if (n == static_cast<size_t>(-1)) {
            g_inState = std::mbstate_t{};
            ch = 0xFFFD;
        }
        AppendUtf8(utf8, ch >= 0 && ch < 0x10000 ? static_cast<char32_t>(ch) : U'\uFFFD');
    }
    return utf8;
}

// The notice, word-wrapped to the terminal's width: what is wrong, how to go
// on, and that the keys typed meanwhile do not count.
void ShowSizeNotice() {
    if (g.noticeRows == LINES && g.noticeCols == COLS && g.noticeIgnored == g.ignoredKeys) return;
    erase();
    char notice[400];
    int used = std::snprintf(
        notice, sizeof notice,
        "yastor needs a terminal of 80x25: please make this one larger (now %dx%d). "
        "The screen comes back as it was, nothing is lost; keys typed until then are ignored.",
        COLS, LINES);
    if (g.ignoredKeys > 0 && used > 0 && static_cast<size_t>(used) < sizeof notice) {
        std::snprintf(notice + used, sizeof notice - used, " Keys ignored: %d.", g.ignoredKeys);
    }
    int row = 0;
    const char* p = notice;
    while (*p && row < LINES && COLS > 0) {
        size_t left = std::strlen(p), take = left;
        if (take > static_cast<size_t>(COLS)) {
            take = static_cast<size_t>(COLS);
            while (take > 0 && p[take] != ' ') --take;
            if (take == 0) take = static_cast<size_t>(COLS);
        }
        mvaddnstr(row++, 0, p, static_cast<int>(take));
        p += take;
        while (*p == ' ') ++p;
    }
    move(0, 0);
    wnoutrefresh(stdscr);
    doupdate();
    g.noticeRows = LINES;
    g.noticeCols = COLS;
    g.noticeIgnored = g.ignoredKeys;
    g.paintedValid = false;
}

void Resize() {
    struct winsize ws;
    if (ioctl(g.out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        resizeterm(ws.ws_row, ws.ws_col);
    }
    clearok(curscr, TRUE);
    erase();
    g.paintedValid = false;
    g.noticeRows = g.noticeCols = -1;
    const bool small = LINES < ScreenRows || COLS < ScreenCols;
    if (small && !g_tooSmall) g.ignoredKeys = 0;
    if (!small && g_tooSmall) {
        // Keys typed while the notice showed and the program was busy wait
        // in the terminal's input: they go with the notice.
        tcflush(g.in, TCIFLUSH);
        ++g_noticeEnds;
    }
    g_tooSmall = small;
}

void ServiceSignals() {
    if (g_continued) {
        // Back from a stop: whoever ran meanwhile may have changed the modes.
        g_continued = 0;
        tcsetattr(g.in, TCSANOW, &g.runModes);
        Resize();
    }
    if (g_resized) {
        g_resized = 0;
        Resize();
    }
}

// Under g_paint.
void Paint() {
    ServiceSignals();
    g.lastPaintMs = MonotonicMs();
    if (g_tooSmall) return ShowSizeNotice();
    CopyScreen(g.model);
    const ScreenModel& s = g.model;
    int curCol = s.winLeft + s.curX - 1, curRow = s.winTop + s.curY - 1;
    curCol = curCol < 1 ? 1 : curCol > ScreenCols ? ScreenCols : curCol;
    curRow = curRow < 1 ? 1 : curRow > ScreenRows ? ScreenRows : curRow;
    if (g.paintedValid && s.version == g.paintedVersion && curCol == g.paintedCurCol &&
        curRow == g.paintedCurRow) {
        return;
    }
    for (int r = 0; r < ScreenRows; ++r) {
        for (int c = 0; c < ScreenCols; ++c) {
            const Cell& cell = s.cells[r][c];
            Cell& was = g.painted[r][c];
            if (g.paintedValid && was.ch == cell.ch && was.attr == cell.attr) continue;
            cchar_t cc;
            CellLook(cell, cc);
            mvwadd_wch(stdscr, r, c, &cc);  // ERR in the last cell only means "no room to move on"
            was = cell;
        }
    }
    move(curRow - 1, curCol - 1);
    wnoutrefresh(stdscr);
    doupdate();
    g.paintedValid = true;
    g.paintedVersion = s.version;
    g.paintedCurCol = curCol;
    g.paintedCurRow = curRow;
}

// --- The paint thread.

void PainterLoop() {
    g_painterTid = ThreadIdAsync();
    int timeout = -1;
    for (;;) {
        pollfd fd = {g_paintPipe[0], POLLIN, 0};
        int n = poll(&fd, 1, timeout);
        if (n > 0 && (fd.revents & POLLIN)) {
            char drain[64];
            while (read(g_paintPipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (g_stopPainter) break;
        std::lock_guard<std::mutex> lock(g_paint);
        const bool signalled = g_resized || g_continued;
        if (!g_paintDue && !signalled) {
            timeout = -1;
            continue;
        }
        const int64_t wait = g.lastPaintMs + FrameMs - MonotonicMs();
        if (wait > 0 && !signalled) {
            timeout = static_cast<int>(wait);
            continue;
        }
        timeout = -1;
        g_paintDue = false;  // before the copy: a later change asks again
        // Flag first, then look: a signal handler either sees the flag and
        // waits, or this sees g_paintHeld and leaves the terminal alone.
        g_painting = true;
        if (!g_paintHeld) Paint();
        g_painting = false;
    }
    g_painterTid = 0;
}

void StartPainter() {
    g_stopPainter = false;
    g_paintDue = false;
    if (pipe(g_paintPipe) != 0) {
        g_paintPipe[0] = g_paintPipe[1] = -1;
        return;  // no paint thread: the screen shows at every key wait
    }
    for (int fd : g_paintPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ShareScreen(true);
    // The faults stay open: one raised by the paint thread's own code must
    // reach the handler that gives the tty back (a blocked fault kills the
    // process outright).
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        sigdelset(&all, sig);
    }
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        g_painter = std::thread(PainterLoop);
    } catch (const std::system_error&) {
        ShareScreen(false);  // no paint thread: the screen shows at every key wait
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void StopPainter() {
    if (g_painter.joinable()) {
        g_stopPainter = true;
        PokePipe(g_paintPipe[1]);
        g_painter.join();
        ShareScreen(false);
    }
    for (int& fd : g_paintPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// --- Hooks installed into the screen model and the key plumbing.

// The model changed: the paint thread paints it within a frame. One wake-up
// per frame, however many changes come.
void OnScreenChanged() {
    if (!g_paintDue.exchange(true)) PokePipe(g_paintPipe[1]);
}

void OnBeforeKeyWait() {
    // The key source paints as soon as no input is pending; during a burst of
    // typed-ahead keys this keeps the picture moving at the frame rate.
    std::lock_guard<std::mutex> lock(g_paint);
    if (g.active && MonotonicMs() - g.lastPaintMs >= FrameMs) Paint();
}

void OnBeep() {
    std::lock_guard<std::mutex> lock(g_paint);
    if (!g.active) return;
    int64_t now = MonotonicMs();
    if (now - g.lastBellMs < BellGapMs) return;
    g.lastBellMs = now;
    beep();
}

// --- Reading keys.

[[noreturn]] void TerminalLost() {
    StopTerminal();
    std::exit(128 + SIGHUP);
}

// Waits up to timeoutMs (-1: no limit) for input or a wake-up. Returns 1
// when bytes were decoded, 0 on time-out, -1 when a signal woke the reader.
int ReadInput(int timeoutMs) {
    pollfd fds[2] = {{g.in, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    const int64_t start = MonotonicMs();
    int n = poll(fds, 2, timeoutMs);
    g.waitClock += MonotonicMs() - start;
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return -1;
        TerminalLost();
    }
    if (n == 0) return 0;
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (read(g_wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        unsigned char buf[4096];
        ssize_t got = read(g.in, buf, sizeof buf);
        if (got == 0) TerminalLost();
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) return -1;
            TerminalLost();
        }
        g.decoded.clear();
        std::string_view bytes(reinterpret_cast<const char*>(buf), static_cast<size_t>(got));
        std::string converted;
        if (g_legacyCharset) bytes = converted = FromCharset(bytes);
        DecodeRead(g.decoder, bytes, g.waitClock, g.decoded);
        g.keys.insert(g.keys.end(), g.decoded.begin(), g.decoded.end());
        return 1;
    }
    if (fds[0].revents & POLLNVAL) TerminalLost();
    return -1;
}

PcKey TerminalKey() {
    while (g.keys.empty()) {
        // After StopTerminal there are no more keys, as with a spent script.
        if (!g.active) throw ScriptExhausted();
        {
            std::lock_guard<std::mutex> lock(g_paint);
            ServiceSignals();
        }
        // A read that spans the notice, or that it covered, was typed for a
        // screen nobody saw.
        const bool smallBefore = g_tooSmall;
        const int noticeEnds = g_noticeEnds;
        int r = ReadInput(0);
        if (r == 0) {
            {
                std::lock_guard<std::mutex> lock(g_paint);
                Paint();
            }
            r = ReadInput(KeyDecoderWaitMs(g.decoder, g.waitClock));
        }
        if (r == 0) {
            g.decoded.clear();
            DecodeTimeout(g.decoder, g.waitClock, g.decoded);
            g.keys.insert(g.keys.end(), g.decoded.begin(), g.decoded.end());
        }
        // Keys typed while the size notice shows would act on a screen
        // nobody sees: they are dropped, and the notice counts them.
        if ((g_tooSmall || smallBefore || noticeEnds != g_noticeEnds) && !g.keys.empty()) {
            std::lock_guard<std::mutex> lock(g_paint);
            g.ignoredKeys += static_cast<int>(g.keys.size());
            g.keys.clear();
            Paint();
        }
    }
    PcKey k = g.keys.front();
    g.keys.pop_front();
    return k;
}

bool CodesetIs(std::initializer_list<const char*> names) {
    const char* codeset = nl_langinfo(CODESET);
    for (const char* name : names) {
        if (codeset && strcasecmp(codeset, name) == 0) return true;
    }
    return false;
}

bool Utf8Locale() {
    return CodesetIs({"UTF-8", "utf8"});
}

// Only the character type follows the user's locale: numbers, dates and
// sorting stay in the "C" rules the program's files are written with. A
// locale without a character set of its own (C, POSIX: plain ASCII), or one
// that cannot be had, means UTF-8.
void ChooseLocale() {
    g_legacyCharset = false;
    g_inState = std::mbstate_t{};
    std::setlocale(LC_CTYPE, "");
    if (Utf8Locale()) return;
    if (!CodesetIs({"ANSI_X3.4-1968", "ASCII", "US-ASCII"})) {
        g_legacyCharset = true;
        return;
    }
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name) && Utf8Locale()) return;
    }
}

std::terminate_handler g_oldTerminate = nullptr;

void OnTerminate() {
    StopTerminal();
    if (g_oldTerminate) g_oldTerminate();
    std::abort();
}

}  // namespace

// Whether the terminal type can show the screen: it must address the cursor.
// Looks the type up without writing anything to the terminal.
bool FullScreenType(std::string& error) {
    const char* term = std::getenv("TERM");
    const std::string name = term && *term ? term : "";
    int status = 0;
    if (name.empty()) {
        error = "needs a full-screen terminal; TERM is not set";
        return false;
    }
    if (setupterm(nullptr, g.out, &status) != OK) {
        error = "needs a full-screen terminal; the terminal type '" + name + "' is unknown";
        return false;
    }
    char* cup = tigetstr(const_cast<char*>("cup"));
    const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        error =
            "needs a full-screen terminal; the terminal type '" + name + "' cannot move the cursor";
        return false;
    }
    return true;
}

bool StartTerminal(std::string& error) {
    if (g.active) return true;
    if (!isatty(g.in) || !isatty(g.out)) {
        error =
            "needs a full-screen terminal on standard input and output (use --keys FILE "
            "without one)";
        return false;
    }
    if (!FullScreenType(error)) return false;
    if (tcgetattr(g.in, &g.original) != 0) {
        error = std::string("cannot read the terminal modes: ") + std::strerror(errno);
        return false;
    }
    ChooseLocale();
    InstallSignalHandlers();
    SaveDispositions(WakeSignals);
    SaveDispositions(StopSignals);
    // Before newterm, which would otherwise take SIGTSTP over (see the top).
    // Until g_handlersActive they only stop, or wake nobody.
    Install(WakeSignals, OnWakeSignal);
    Install(StopSignals, OnStopSignal);

    g.screen = newterm(nullptr, stdout, stdin);
    if (g.screen == nullptr) {
        const char* term = std::getenv("TERM");
        error = std::string("needs a full-screen terminal; cannot use the terminal type '") +
                (term ? term : "") + "'";
        RestoreDispositions(WakeSignals);
        RestoreDispositions(StopSignals);
        tcsetattr(g.in, TCSANOW, &g.original);
        return false;
    }
    set_term(g.screen);
    ChooseGlyphs();
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);

    // Raw bytes, nothing special: no signals, no flow control, no CR/NL
    // changes, no literal-next or discard characters, eight bits.
    tcgetattr(g.in, &g.runModes);
    g.runModes.c_iflag &=
        ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | INPCK);
    g.runModes.c_lflag &= ~(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
    g.runModes.c_cc[VMIN] = 1;
    g.runModes.c_cc[VTIME] = 0;
    tcsetattr(g.in, TCSANOW, &g.runModes);
    def_prog_mode();

    const char* noColor = std::getenv("NO_COLOR");
    g.colour = has_colors() && !(noColor && *noColor);
    if (g.colour) {
        start_color();
        use_default_colors();
        g.colours16 = COLORS >= 16;
    }
    std::memset(g.pairs, 0, sizeof g.pairs);
    g.nextPair = 1;
    SetVideoMode(g.colour ? 3 : 7);

    InitKeyDecoder(g.decoder, EscDelayFromEnv(std::getenv("ESCDELAY")));
    g.keys.clear();
    if (pipe(g_wakePipe) == 0) {
        for (int fd : g_wakePipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        g_wakePipe[0] = g_wakePipe[1] = -1;
    }

    g_ttyIn = g.in;
    g_ttyOut = g.out;
    g_ttyOriginal = g.original;
    g_ttyRun = g.runModes;
    BuildSignalSequences();
    g_handlersActive = 1;
    SetTerminalRestore(RestoreTtyAsync);
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(StopTerminal);
        g_oldTerminate = std::set_terminate(OnTerminate);
    }

    curs_set(1);
    g.active = true;
    g_paintHeld = false;
    {
        std::lock_guard<std::mutex> lock(g_paint);
        Resize();
        Paint();
    }
    SetKeySource(TerminalKey);
    SetBeforeKeyWait(OnBeforeKeyWait);
    StartPainter();
    SetScreenChangedHook(OnScreenChanged);
    SetBeepHook(OnBeep);
    return true;
}

void StopTerminal() {
    if (!g.active) return;
    SetScreenChangedHook(nullptr);
    StopPainter();
    Paint();
    g.active = false;
    SetBeepHook(nullptr);
    SetBeforeKeyWait(nullptr);

    curs_set(1);
    endwin();
    g_handlersActive = 0;
    SetTerminalRestore(nullptr);
    tcsetattr(g.in, TCSANOW, &g.original);
    tcflush(g.in, TCIFLUSH);  // keys typed ahead were meant for this program, not the shell
    RestoreDispositions(WakeSignals);
    RestoreDispositions(StopSignals);
    delscreen(g.screen);
    g.screen = nullptr;
    for (int& fd : g_wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void PaintNow() {
    std::lock_guard<std::mutex> lock(g_paint);
    if (g.active) Paint();
}

}  // namespace platform
