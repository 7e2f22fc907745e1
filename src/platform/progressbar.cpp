// The progress bar: one line on standard error, rewritten in place.
#include "platform/progressbar.h"

#include <unistd.h>

#include "platform/clock.h"

namespace platform {

namespace {

constexpr int64_t ShowAfterMs = 500;
constexpr int64_t RedrawEveryMs = 100;
constexpr int BarWidth = 30;

// The state of the one bar there can be. While active is false, before BeginProgress and after
// EndProgress, UpdateProgress returns at once.
struct Progress {
    bool active = false;
    bool shown = false;
    std::string label;
    int64_t total = 0;
    int64_t startMs = 0;
    int64_t lastDrawMs = 0;
} g;

void WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        // An error drops the rest of the text; a short write goes round again for what is left.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string ProgressLine(const std::string& label, int64_t done, int64_t total) {
    std::string line = label + " ";
    if (total > 0) {
        // Keeps the padding width below from going negative when done passes total: 70 of 60 draws
        // a full bar and 100%, yet still prints "70 of 60".
        const int64_t clamped = done < total ? done : total;
        // Rounds down: 50 of 200 gives 50 * 30 / 200 = 7 marks and 23 blanks.
        const int filled = static_cast<int>(clamped * BarWidth / total);
        line += "[" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(BarWidth - filled), ' ') + "] ";
        line += std::to_string(clamped * 100 / total) + "% ";
        line += std::to_string(done) + " of " + std::to_string(total);
    } else {
        line += std::to_string(done);
    }
    return line;
}

void BeginProgress(const std::string& label, int64_t total) {
    g = Progress{};
    g.active = isatty(STDERR_FILENO) == 1;
    g.label = label;
    g.total = total;
    g.startMs = MonotonicMs();
}

void UpdateProgress(int64_t done) {
    if (!g.active) return;
    const int64_t now = MonotonicMs();
    // With a start at 1000, a call at 1499 is dropped, 1500 draws, 1599 is dropped and 1600 draws.
    if (now - g.startMs < ShowAfterMs || (g.shown && now - g.lastDrawMs < RedrawEveryMs)) return;
    g.shown = true;
    g.lastDrawMs = now;
    // Clear to the end of the line: a shorter line leaves nothing behind.
    WriteAll("\r" + ProgressLine(g.label, done, g.total) + "\x1b[K");
}

void EndProgress() {
    if (g.shown) WriteAll("\r\x1b[K");
    g = Progress{};
}

}  // namespace platform
