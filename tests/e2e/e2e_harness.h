// End-to-end harness: runs the built program in a real terminal emulator
// (tmux, detached, one private server per session) and reads the screen back.
//
// Use from a tests/e2e/<name>_e2e_test.cpp:
//
//   E2E_REQUIRE_TMUX();                    // skips the test where tmux is missing
//   e2e::Session s;                        // a fresh temp dir and tmux server
//   s.Start({"--some", "args"});           // program runs in s.dir (host path)
//   ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
//   s.Keys("F2 Down \"abc\" Enter");       // key names as in key scripts
//   EXPECT_EQ(s.At(31, 10).bg, e2e::Grey);
//   s.Keys("Esc");                          // Esc must end a Keys() call
//   ASSERT_TRUE(s.WaitExit()) << s.Dump();
//   EXPECT_EQ(s.status, 0);
//   EXPECT_TRUE(s.TtyRestored());
//
// Timing: every wait polls the screen until the text shows or a generous
// deadline passes (then the test fails with the screen in the message);
// nothing depends on how fast the program is. Esc is the one key that must
// come last in a Keys() call: the program waits up to 50 ms after an Esc for
// the rest of an escape sequence, so a key sent right after it would turn it
// into an Alt key. Wait for the Esc's effect before sending more keys.
//
// The program runs under a small shell script in the pane that records
// "stty -g" before and after it, its process id, its exit status and its
// standard error, all as files in the session's directory.
//
// Where a test must know that the program has taken the bytes sent so far
// (an Esc that must arrive in a read of its own), it waits with
// WaitBytesRead until the program's read count (/proc/PID/io) has grown.
// Where it must catch the program in the middle of an operation, it holds
// the program's I/O on a file with HoldFileIo (the preloaded slowio library)
// and lets it go with ReleaseFileIo.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport.h"

#ifndef YASTOR_BIN
#error "YASTOR_BIN must name the program under test"
#endif
#ifndef YASTOR_SLOWIO
#error "YASTOR_SLOWIO must name the preloaded library that holds file I/O"
#endif
#ifndef YASTOR_FOREGROUND
#error "YASTOR_FOREGROUND must name the helper that runs a foreground job"
#endif

namespace e2e {

// Terminal colour numbers as tmux reports them (ANSI order: 1 is red).
constexpr int Black = 0, Red = 1, Green = 2, Yellow = 3, Blue = 4, Magenta = 5, Cyan = 6, Grey = 7,
              BrightWhite = 15, Default = -1;

// The look of one cell.
struct Style {
    int fg = Default, bg = Default;
    bool bold = false, underline = false, blink = false, reverse = false;
};

struct Cell {
    std::string ch = " ";  // the character, UTF-8
    Style style;
};

using testsupport::ShellQuote;

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a shell command, its output thrown away; returns what system() does.
inline int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Runs a shell command with its standard output in out, passed through the
// given scratch file.
inline int RunCapture(const std::string& command, const std::string& scratch, std::string& out) {
    int rc = std::system((command + " >" + ShellQuote(scratch) + " 2>/dev/null").c_str());
    out = ReadText(scratch);
    return rc;
}

inline bool TmuxAvailable() {
    return Run("command -v tmux") == 0;
}

#define E2E_REQUIRE_TMUX()                                                    \
    do {                                                                      \
        if (!::e2e::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed"; \
    } while (0)

// Splits one line of "capture-pane -e" output into cells. The colour state
// carries over from line to line, as tmux writes it.
inline std::vector<Cell> ParseStyledLine(std::string_view line, Style& state) {
    std::vector<Cell> cells;
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
            size_t j = i + 2;
            while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7e)) ++j;
            if (j < line.size() && line[j] == 'm') {
                std::vector<int> p;
                std::string num;
                for (size_t k = i + 2; k <= j; ++k) {
                    if (k == j || line[k] == ';') {
                        p.push_back(num.empty() ? 0 : std::atoi(num.c_str()));
                        num.clear();
                    } else {
                        num += line[k];
                    }
                }
                for (size_t k = 0; k < p.size(); ++k) {
                    int v = p[k];
                    if (v == 0)
                        state = Style{};
                    else if (v == 1)
                        state.bold = true;
                    else if (v == 4)
                        state.underline = true;
                    else if (v == 5)
                        state.blink = true;
                    else if (v == 7)
                        state.reverse = true;
                    else if (v == 22)
                        state.bold = false;
                    else if (v == 24)
                        state.underline = false;
                    else if (v == 25)
                        state.blink = false;
                    else if (v == 27)
                        state.reverse = false;
                    else if (v >= 30 && v <= 37)
                        state.fg = v - 30;
                    else if (v == 39)
                        state.fg = Default;
                    else if (v >= 40 && v <= 47)
                        state.bg = v - 40;
                    else if (v == 49)
                        state.bg = Default;
                    else if (v >= 90 && v <= 97)
                        state.fg = v - 90 + 8;
                    else if (v >= 100 && v <= 107)
                        state.bg = v - 100 + 8;
                    else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        (v == 38 ? state.fg : state.bg) = p[k + 2];
                        k += 2;
                    } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                        k += 4;  // direct colours do not occur here
                    }
                }
            }
            i = j + 1;
            continue;
        }
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        cells.push_back(Cell{std::string(line.substr(i, len)), state});
        i += len;
    }
    return cells;
}

struct Options {
    std::vector<std::pair<std::string, std::string>> env;  // set for the program
    int cols = 80, rows = 25;
    std::string term = "tmux-256color";
    bool alternateScreen = true;  // off: what the program leaves on screen stays after it
    bool ownJob = false;          // a foreground process group of its own, so that SIGTSTP stops it
};

struct Session {
    testsupport::TempDir temp;
    std::string dir = temp.path;  // the program's working directory (host path)
    Options options;
    int status = -1;  // exit status, once WaitExit returned true

    Session() = default;
    explicit Session(Options o) : options(std::move(o)) {}
    ~Session() { Tmux("kill-server"); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string File(const char* name) const { return temp.path + "/.e2e-" + name; }

    // tmux with this session's private server.
    int Tmux(const std::string& args, std::string* out = nullptr) const {
        std::string command = "env -u TMUX tmux -S " + ShellQuote(File("sock")) + " " + args;
        return out ? RunCapture(command, File("out"), *out) : Run(command);
    }

    // Starts the program with the given arguments in dir.
    bool Start(const std::vector<std::string>& args = {}) {
        std::string script = "cd " + ShellQuote(dir) + " || exit 97\n";
        script += "export TERM=" + ShellQuote(options.term) + "\n";
        for (const auto& [name, value] : options.env) {
            script += "export " + name + "=" + ShellQuote(value) + "\n";
        }
        script += "stty -g > " + ShellQuote(File("stty-before")) + "\n";
        script += "sh -c 'echo $$ > " + File("pid") + "; exec \"$0\" \"$@\"' ";
        if (options.ownJob) script += ShellQuote(YASTOR_FOREGROUND) + " ";
        script += ShellQuote(YASTOR_BIN);
        for (const std::string& a : args) script += " " + ShellQuote(a);
        script += " 2> " + ShellQuote(File("stderr")) + "\n";
        script += "s=$?\n";
        script += "stty -g > " + ShellQuote(File("stty-after")) + "\n";
        script += "echo $s > " + ShellQuote(File("status")) + "\n";
        script += "exec cat > /dev/null\n";  // keep the pane (and its screen) until the end
        testsupport::WriteFile(File("run.sh"), script);

        std::string conf = "set -g status off\nset -g remain-on-exit on\n";
        conf += "set -g default-terminal " + options.term + "\n";
        if (!options.alternateScreen) conf += "set -g alternate-screen off\n";
        testsupport::WriteFile(File("tmux.conf"), conf);

        int rc = Tmux("-f " + ShellQuote(File("tmux.conf")) + " new-session -d -s e2e -x " +
                      std::to_string(options.cols) + " -y " + std::to_string(options.rows) + " " +
                      ShellQuote("sh " + ShellQuote(File("run.sh"))));
        if (rc != 0) {
            ADD_FAILURE() << "tmux new-session failed";
            return false;
        }
        return true;
    }

    // Sends keys by the names of key scripts: F1..F12, Up, Down, Left, Right,
    // Home, End, PgUp, PgDn, Ins, Del, Esc, Enter, Tab, Backspace, Space,
    // Alt+x, Ctrl+x, a double-quoted word (typed as it stands) or a single
    // character.
    void Keys(std::string_view script) {
        std::vector<std::string> words;
        size_t i = 0;
        while (i < script.size()) {
            if (script[i] == ' ' || script[i] == '\n' || script[i] == '\t') {
                ++i;
            } else if (script[i] == '"') {
                size_t end = script.find('"', i + 1);
                if (end == std::string_view::npos) end = script.size();
                words.push_back(std::string(script.substr(i, end - i + 1)));
                i = end + 1;
            } else {
                size_t end = script.find_first_of(" \n\t", i);
                if (end == std::string_view::npos) end = script.size();
                words.push_back(std::string(script.substr(i, end - i)));
                i = end;
            }
        }
        std::string command;
        for (size_t w = 0; w < words.size(); ++w) {
            const std::string& word = words[w];
            std::string key = TmuxKey(word);
            if (key == "Escape" && w + 1 < words.size()) {
                ADD_FAILURE() << "Esc must be the last key of a Keys() call: " << script;
            }
            if (!command.empty()) command += " \\; ";
            if (word.size() >= 2 && word.front() == '"') {
                command += "send-keys -t e2e -l " + ShellQuote(word.substr(1, word.size() - 2));
            } else if (key.empty()) {
                command += "send-keys -t e2e -l " + ShellQuote(word);
            } else {
                command += "send-keys -t e2e " + key;
            }
        }
        if (!command.empty() && Tmux(command) != 0) ADD_FAILURE() << "send-keys failed: " << script;
    }

    // Sends raw bytes given in hex, e.g. "1b 4f 42" (SS3 Down).
    void Hex(std::string_view bytes) {
        std::string args;
        std::istringstream in{std::string(bytes)};
        std::string b;
        while (in >> b) args += " " + b;
        if (Tmux("send-keys -t e2e -H" + args) != 0) ADD_FAILURE() << "send-keys -H failed";
    }

    // Pastes bytes into the terminal in one go, as a terminal passes on a
    // clipboard paste (no bracketed-paste marks, line ends as given).
    void Paste(std::string_view bytes) {
        testsupport::WriteFile(File("paste"), bytes);
        if (Tmux("load-buffer -b e2e " + ShellQuote(File("paste")) +
                 " \\; paste-buffer -d -r -b e2e -t e2e") != 0) {
            ADD_FAILURE() << "paste-buffer failed";
        }
    }

    void Resize(int cols, int rows) {
        Tmux("resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }

    // Sends a signal to the program (not to the shell around it).
    void Signal(const char* name) {
        std::string pid = Pid();
        if (pid.empty() || Run("kill -" + std::string(name) + " " + pid) != 0) {
            ADD_FAILURE() << "could not send SIG" << name;
        }
    }

    std::string Pid() const {
        std::string pid = ReadText(File("pid"));
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        return pid;
    }

    // Bytes the program has read so far, from every file (0 before it runs).
    uint64_t BytesRead() const {
        std::string io = ReadText("/proc/" + Pid() + "/io");
        size_t at = io.find("rchar:");
        return at == std::string::npos ? 0 : std::strtoull(io.c_str() + at + 6, nullptr, 10);
    }

    // Waits until the program has read more than before bytes: it has taken
    // the keys sent since before was measured at a quiet moment.
    bool WaitBytesRead(uint64_t before) const {
        return WaitUntil([&] { return BytesRead() > before; });
    }

    // Before Start: the program's reads (ops "read"), writes ("write") or
    // both ("rw") on files whose base name matches one of the patterns wait
    // from their first call until ReleaseFileIo. IoHeld tells that a call
    // is waiting.
    void HoldFileIo(const std::string& patterns, const std::string& ops) {
        testsupport::WriteFile(File("gate"), "");
        options.env.push_back({"LD_PRELOAD", YASTOR_SLOWIO});
        options.env.push_back({"SLOWIO_FILES", patterns});
        options.env.push_back({"SLOWIO_OPS", ops});
        options.env.push_back({"SLOWIO_GATE", File("gate")});
    }
    bool IoHeld() const {
        return WaitUntil([&] { return testsupport::Exists(File("gate") + ".held"); });
    }
    void ReleaseFileIo() { std::remove(File("gate").c_str()); }

    // The screen as rows of cells (1-based access through At and Row).
    std::vector<std::vector<Cell>> Cells() const {
        std::string text;
        Tmux("capture-pane -p -e -N -t e2e", &text);
        std::vector<std::vector<Cell>> rows;
        Style state;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) rows.push_back(ParseStyledLine(line, state));
        return rows;
    }

    Cell At(int col, int row) const {
        auto rows = Cells();
        if (row < 1 || row > static_cast<int>(rows.size())) return Cell{};
        const auto& r = rows[row - 1];
        if (col < 1 || col > static_cast<int>(r.size())) return Cell{};
        return r[col - 1];
    }

    // One row's text (UTF-8, trailing blanks kept as the terminal has them).
    std::string Row(int row) const {
        auto rows = Cells();
        std::string out;
        if (row >= 1 && row <= static_cast<int>(rows.size())) {
            for (const Cell& c : rows[row - 1]) out += c.ch;
        }
        return out;
    }

    // The terminal's cursor, 1-based {column, row}.
    std::pair<int, int> Cursor() const {
        std::string out;
        Tmux("display-message -p -t e2e '#{cursor_x} #{cursor_y}'", &out);
        std::istringstream in(out);
        int x = -1, y = -1;
        in >> x >> y;
        return {x + 1, y + 1};
    }

    std::string Text() const {
        std::string text;
        Tmux("capture-pane -p -t e2e", &text);
        return text;
    }

    std::string Dump() const { return "screen:\n" + Text() + "\nstderr:\n" + Stderr(); }

    // Polls until pred() holds; false after the deadline.
    template <typename Pred>
    bool WaitUntil(Pred pred, int deadlineMs = 15000) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        for (;;) {
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool WaitFor(std::string_view text, int deadlineMs = 15000) const {
        return WaitUntil([&] { return Text().find(text) != std::string::npos; }, deadlineMs);
    }

    bool WaitForRow(int row, std::string_view text, int deadlineMs = 15000) const {
        return WaitUntil([&] { return Row(row).find(text) != std::string::npos; }, deadlineMs);
    }

    // Waits until the program has ended; its exit status is then in status.
    bool WaitExit(int deadlineMs = 15000) {
        bool ended = WaitUntil([&] { return !ReadText(File("status")).empty(); }, deadlineMs);
        if (ended) status = std::atoi(ReadText(File("status")).c_str());
        return ended;
    }

    std::string Stderr() const { return ReadText(File("stderr")); }

    // After WaitExit: the tty modes are exactly those from before the start.
    bool TtyRestored() const {
        std::string before = ReadText(File("stty-before")), after = ReadText(File("stty-after"));
        return !before.empty() && before == after;
    }

   private:
    static std::string TmuxKey(const std::string& word) {
        std::string lower;
        for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const std::pair<const char*, const char*> names[] = {
            {"up", "Up"},     {"down", "Down"},        {"left", "Left"},   {"right", "Right"},
            {"home", "Home"}, {"end", "End"},          {"pgup", "PPage"},  {"pgdn", "NPage"},
            {"ins", "IC"},    {"del", "DC"},           {"esc", "Escape"},  {"enter", "Enter"},
            {"tab", "Tab"},   {"backspace", "BSpace"}, {"space", "Space"},
        };
        for (const auto& [from, to] : names) {
            if (lower == from) return to;
        }
        if (lower.size() >= 2 && lower[0] == 'f' &&
            std::isdigit(static_cast<unsigned char>(lower[1]))) {
            return "F" + word.substr(1);
        }
        if (lower.size() == 5 && lower.compare(0, 4, "alt+") == 0) return "M-" + word.substr(4);
        if (lower.size() == 6 && lower.compare(0, 5, "ctrl+") == 0) {
            return "C-" + lower.substr(5);
        }
        return "";
    }
};

// count essay records (152 bytes: mark, file name, URL, author, topic, three
// 16-bit numbers) with unique names in shuffled order and repeating authors
// and topics.
inline std::string EssayCatalogue(int count) {
    auto put = [](std::string& record, size_t at, const std::string& text) {
        record[at] = static_cast<char>(text.size());
        std::memcpy(&record[at + 1], text.data(), text.size());
    };
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count) * 152);
    for (int i = 0; i < count; ++i) {
        int k = static_cast<int>((static_cast<int64_t>(i) * 7919) % count);
        std::string r(152, '\0');
        char name[16];
        std::snprintf(name, sizeof name, "E%05d.HTM", k);
        put(r, 2, name);
        put(r, 38, "http://example.org/" + std::to_string(k));
        put(r, 74, "Author " + std::to_string((k * 31) % 997));
        put(r, 95, "Topic " + std::to_string(k % 611));
        r[146] = static_cast<char>(k % 50);
        bytes += r;
    }
    return bytes;
}

// The essay record the form tests type with accents ("Café.htm", "Müller",
// "Ökologie ½"), as code page 437 stores it.
inline void ExpectAccentedRecord(const std::string& record) {
    EXPECT_EQ(record.substr(2, 9),
              "\x08"
              "CAF\x82.HTM");
    EXPECT_EQ(record.substr(74, 7),
              "\x06"
              "M\x81LLER");
    EXPECT_EQ(record.substr(95, 11), "\x0A\x99KOLOGIE \xAB");
}

// The row (from first to last) whose cell at col has the given background.
inline int RowWithBackground(const Session& s, int col, int first, int last, int bg) {
    auto rows = s.Cells();
    for (int r = first; r <= last && r <= static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[r - 1];
        if (col <= static_cast<int>(row.size()) && row[col - 1].style.bg == bg) return r;
    }
    return 0;
}

}  // namespace e2e
