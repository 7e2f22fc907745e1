// The real terminal: the presenter that paints the screen model with ncurses,
// the key source that reads standard input and decodes it (keydecoder.h), and
// everything that gives the tty back as it was.
//
// Order: StartTerminal saves the tty modes and signal dispositions, opens
// ncurses, sets raw mode, installs the hooks and signal handlers; the program
// then runs and paints through PaintNow (when it waits for a key with no
// input pending, and at most FrameMs apart while it works); StopTerminal
// paints the last frame, ends ncurses and restores the tty and the signals.
//
// The terminal is read with poll() on fd 0 and a self-pipe that SIGWINCH and
// SIGCONT write to, so a resize repaints even while the program waits for a
// key. ncurses only paints: its own key decoding, keypad mode and typeahead
// checks stay off.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <vector>

#include "platform/clock.h"
#include "platform/keydecoder.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"

namespace platform {

namespace {

constexpr int FrameMs = 33;     // at most about 30 paints a second while the program works
constexpr int BellGapMs = 100;  // the bell rings at most this often; every Beep still counts

// Signals that end the program: the tty is restored, then exit 128 + signal.
const int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
// Faults: the tty is restored, then the signal goes to whatever handled it before.
const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Signals that only wake the key reader.
const int WakeSignals[] = {SIGWINCH, SIGCONT};
// Left to ncurses while it runs (it steps out of full-screen mode around a
// stop), put back as they were afterwards.
const int CursesSignals[] = {SIGTSTP};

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

    bool colour = false;     // DOS colours through colour pairs (VideoMode 3)
    bool colours16 = false;  // bright foregrounds as colours 8..15, else bold
    short pairs[16][8] = {};
    short nextPair = 1;

    Cell painted[ScreenRows][ScreenCols];
    bool paintedValid = false;
    uint64_t paintedVersion = 0;
    int paintedCurRow = 0, paintedCurCol = 0;
    int64_t lastPaintMs = 0;
    int64_t lastBellMs = -BellGapMs;

    bool tooSmall = false;
    int noticeRows = -1, noticeCols = -1;  // size the notice was drawn for
};

Terminal g;

// Shared with the signal handlers.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_handlersActive = 0;
int g_wakePipe[2] = {-1, -1};
int g_ttyIn = 0, g_ttyOut = 1;
termios g_ttyOriginal{};
char g_resetSeq[512];
size_t g_resetLen = 0;
struct sigaction g_oldActions[NSIG];

// --- Restoring the tty from a signal handler: write(2) and tcsetattr(3) only.

void RestoreTtyAsync() {
    if (!g_handlersActive) return;
    g_handlersActive = 0;
    size_t done = 0;
    while (done < g_resetLen) {
        ssize_t n = write(g_ttyOut, g_resetSeq + done, g_resetLen - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    tcsetattr(g_ttyIn, TCSANOW, &g_ttyOriginal);
}

void OnEndingSignal(int sig) {
    RestoreTtyAsync();
    _exit(128 + sig);
}

void OnFaultSignal(int sig) {
    RestoreTtyAsync();
    sigaction(sig, &g_oldActions[sig], nullptr);
    raise(sig);  // delivered once this handler returns
}

void OnWakeSignal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH) g_resized = 1;
    if (sig == SIGCONT) g_continued = 1;
    if (g_wakePipe[1] >= 0) {
        char c = 0;
        ssize_t ignored = write(g_wakePipe[1], &c, 1);
        (void)ignored;
    }
    errno = saved;
}

template <size_t N>
void Install(const int (&signals)[N], void (*handler)(int)) {
    for (int sig : signals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

template <size_t N>
void SaveDispositions(const int (&signals)[N]) {
    for (int sig : signals) sigaction(sig, nullptr, &g_oldActions[sig]);
}

template <size_t N>
void RestoreDispositions(const int (&signals)[N]) {
    for (int sig : signals) sigaction(sig, &g_oldActions[sig], nullptr);
}

// Appends a terminfo string, without its $<..> padding, to the reset sequence.
void AppendCap(const char* name) {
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
        if (g_resetLen + 1 < sizeof g_resetSeq) g_resetSeq[g_resetLen++] = *p;
    }
}

// CAN first: it cancels an escape sequence that a signal may have cut in half.
void BuildResetSequence() {
    g_resetLen = 0;
    g_resetSeq[g_resetLen++] = 0x18;
    AppendCap("sgr0");
    AppendCap("cnorm");
    AppendCap("rmkx");
    AppendCap("rmcup");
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
    char32_t cp = Cp437ToUnicode(cell.ch);
    if (g.colour) {
        pair = PairFor(fg, bg);
        if (fg >= 8 && !g.colours16) attrs |= A_BOLD;
    } else {
        const int fg3 = fg & 7;
        if (bg == 7 && fg3 == 0) {
            attrs |= A_REVERSE;
        } else if (bg == 0 && fg3 == 0) {
            cp = U' ';
        } else if (fg3 == 1) {
            attrs |= A_UNDERLINE;
        }
        if (fg >= 8) attrs |= A_BOLD;
    }
    if (cp < 0x20) cp = U' ';
    wchar_t text[2] = {static_cast<wchar_t>(cp), 0};
    setcchar(&out, text, attrs, pair, nullptr);
}

void ShowSizeNotice() {
    if (g.noticeRows == LINES && g.noticeCols == COLS) return;
    erase();
    char notice[160];
    std::snprintf(notice, sizeof notice,
                  "yastor needs a terminal of 80x25: please make this one larger (now %dx%d)", COLS,
                  LINES);
    mvaddnstr(0, 0, notice, COLS);
    move(0, 0);
    wnoutrefresh(stdscr);
    doupdate();
    g.noticeRows = LINES;
    g.noticeCols = COLS;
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
    g.tooSmall = LINES < ScreenRows || COLS < ScreenCols;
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

void Paint() {
    ServiceSignals();
    g.lastPaintMs = MonotonicMs();
    if (g.tooSmall) return ShowSizeNotice();
    const ScreenModel& s = Screen();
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

// --- Hooks installed into the screen model and the key plumbing.

void OnScreenChanged() {
    if (g.active && MonotonicMs() - g.lastPaintMs >= FrameMs) Paint();
}

void OnBeforeKeyWait() {
    // The key source paints as soon as no input is pending; during a burst of
    // typed-ahead keys this keeps the picture moving at the frame rate.
    if (g.active && MonotonicMs() - g.lastPaintMs >= FrameMs) Paint();
}

void OnBeep() {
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
        for (ssize_t i = 0; i < got; ++i) DecodeByte(g.decoder, buf[i], g.waitClock, g.decoded);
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
        ServiceSignals();
        int r = ReadInput(0);
        if (r == 0) {
            Paint();
            r = ReadInput(KeyDecoderWaitMs(g.decoder, g.waitClock));
        }
        if (r == 0) {
            g.decoded.clear();
            DecodeTimeout(g.decoder, g.waitClock, g.decoded);
            g.keys.insert(g.keys.end(), g.decoded.begin(), g.decoded.end());
        }
    }
    PcKey k = g.keys.front();
    g.keys.pop_front();
    return k;
}

bool Utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Only the character type follows the user's locale: numbers, dates and
// sorting stay in the "C" rules the program's files are written with.
void ChooseLocale() {
    std::setlocale(LC_CTYPE, "");
    if (Utf8Locale()) return;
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

bool StartTerminal(std::string& error) {
    if (g.active) return true;
    if (!isatty(g.in) || !isatty(g.out)) {
        error = "standard input and output must be a terminal (use --keys FILE without one)";
        return false;
    }
    if (tcgetattr(g.in, &g.original) != 0) {
        error = std::string("cannot read the terminal modes: ") + std::strerror(errno);
        return false;
    }
    ChooseLocale();
    SaveDispositions(EndingSignals);
    SaveDispositions(FaultSignals);
    SaveDispositions(WakeSignals);
    SaveDispositions(CursesSignals);

    g.screen = newterm(nullptr, stdout, stdin);
    if (g.screen == nullptr) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal type '") + (term ? term : "") + "'";
        RestoreDispositions(EndingSignals);
        RestoreDispositions(WakeSignals);
        RestoreDispositions(CursesSignals);
        tcsetattr(g.in, TCSANOW, &g.original);
        return false;
    }
    set_term(g.screen);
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
    BuildResetSequence();
    g_handlersActive = 1;
    Install(EndingSignals, OnEndingSignal);
    Install(FaultSignals, OnFaultSignal);
    Install(WakeSignals, OnWakeSignal);
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(StopTerminal);
        g_oldTerminate = std::set_terminate(OnTerminate);
    }

    curs_set(1);
    g.active = true;
    Resize();
    SetKeySource(TerminalKey);
    SetBeforeKeyWait(OnBeforeKeyWait);
    SetScreenChangedHook(OnScreenChanged);
    SetBeepHook(OnBeep);
    Paint();
    return true;
}

void StopTerminal() {
    if (!g.active) return;
    Paint();
    g.active = false;
    SetScreenChangedHook(nullptr);
    SetBeepHook(nullptr);
    SetBeforeKeyWait(nullptr);

    curs_set(1);
    endwin();
    g_handlersActive = 0;
    tcsetattr(g.in, TCSANOW, &g.original);
    tcflush(g.in, TCIFLUSH);  // keys typed ahead were meant for this program, not the shell
    RestoreDispositions(EndingSignals);
    RestoreDispositions(FaultSignals);
    RestoreDispositions(WakeSignals);
    RestoreDispositions(CursesSignals);
    delscreen(g.screen);
    g.screen = nullptr;
    for (int& fd : g_wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void PaintNow() {
    if (g.active) Paint();
}

}  // namespace platform
