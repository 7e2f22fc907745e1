// The result line: what the last operation did, kept until the user has
// seen it.
//
// Order: an operation ends with ReportResult or ReportFailure; the next
// pick-list menu draws the result on row 24 of its screen (ShowResultLine)
// and takes it away at its next key (DismissResultLine), which puts back the
// cells the line covered. Nothing waits, so batch mode runs at full speed.
//
// A failure that has not been shown yet is not replaced by a later success:
// a road map whose sort failed still reports the sort's failure.
#include <algorithm>
#include <vector>

#include "console/console.h"
#include "platform/screen.h"

namespace console {

namespace {

constexpr int ResultColumn = 5;
constexpr uint8_t FailureColour = 0x4F;  // bright white on red
constexpr uint8_t FailureMono = 0x70;    // reverse video
constexpr uint8_t SuccessMono = 0x0F;    // bright

struct ResultSlot {
    std::string text;
    bool failure = false;
    bool pending = false;
    bool shown = false;
    int firstRow = ResultRow;             // rows firstRow..ResultRow are covered
    std::vector<platform::Cell> covered;  // their cells, row by row
};

// The rows a result takes: one from ResultColumn when it fits there, else
// whole rows from column 1 ending on ResultRow, broken after a "; " or a
// blank where one falls near the row's end, so the line is always whole.
std::vector<std::string> ResultRows(const std::string& text) {
    const size_t first = static_cast<size_t>(platform::ScreenCols - ResultColumn + 1);
    if (text.size() <= first) return {text};
    const size_t width = static_cast<size_t>(platform::ScreenCols);
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < text.size() && static_cast<int>(rows.size()) < ResultRow) {
        size_t take = std::min(width, text.size() - at);
        if (at + take < text.size()) {
            const size_t blank = text.rfind(' ', at + take);
            if (blank != std::string::npos && blank > at && blank + 1 - at >= width / 2)
                take = blank + 1 - at;
        }
        rows.push_back(text.substr(at, take));
        at += take;
    }
    return rows;
}

ResultSlot g_result;

struct OnceNotes {
    bool said = false;
    std::string forResult;  // still to be added to a result
    OnceNote forCommand;    // still to be written by a subcommand
};
OnceNotes g_once;

void Report(const std::string& text, bool failure) {
    if (g_result.pending && g_result.failure && !failure) return;
    g_result.text = text;
    if (!g_once.forResult.empty()) {
        g_result.text += "; " + g_once.forResult;
        g_once.forResult.clear();
    }
    g_result.failure = failure;
    g_result.pending = true;
}

}  // namespace

void ReportResult(const std::string& text) {
    Report(text, false);
}

void ReportFailure(const std::string& text) {
    Report(text, true);
}

std::string Counted(int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool PendingResultFailed() {
    return g_result.pending && g_result.failure;
}

bool ResultPending() {
    return g_result.pending;
}

const std::string& PendingResult() {
    return g_result.text;
}

void ShowResultLine() {
    if (!g_result.pending || g_result.shown) return;
    const bool mono = platform::VideoMode() == 7;
    uint8_t attr;
    if (g_result.failure) {
        attr = mono ? FailureMono : FailureColour;
    } else {
        attr = mono ? SuccessMono : platform::TextAttr();
    }
    const std::vector<std::string> rows = ResultRows(g_result.text);
    g_result.firstRow = ResultRow - static_cast<int>(rows.size()) + 1;
    g_result.covered.clear();
    for (int row = g_result.firstRow; row <= ResultRow; ++row)
        for (int col = 1; col <= platform::ScreenCols; ++col)
            g_result.covered.push_back(platform::GetCell(col, row));
    if (rows.size() == 1) {
        PutScreenText(ResultColumn, ResultRow, rows[0], attr);
    } else {
        // Whole rows in the result's colours, blanks after a broken row.
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string cells = rows[i];
            cells.resize(static_cast<size_t>(platform::ScreenCols), ' ');
            PutScreenText(1, g_result.firstRow + static_cast<int>(i), cells, attr);
        }
    }
    g_result.shown = true;
}

void DismissResultLine() {
    if (!g_result.shown) return;
    size_t i = 0;
    for (int row = g_result.firstRow; row <= ResultRow; ++row)
        for (int col = 1; col <= platform::ScreenCols; ++col)
            platform::PutCell(col, row, g_result.covered[i++]);
    ClearResult();
}

void SayOnce(const std::string& text, const platform::FileName& file) {
    if (g_once.said) return;
    g_once.said = true;
    g_once.forResult = text + platform::ShownFileName(file);
    g_once.forCommand = {text, file};
}

OnceNote TakeOnceNote() {
    OnceNote note;
    std::swap(note, g_once.forCommand);
    return note;
}

void ResetOnceNotes() {
    g_once = OnceNotes{};
}

void ClearResult() {
    g_result.text.clear();
    g_result.failure = false;
    g_result.pending = false;
    g_result.shown = false;
}

}  // namespace console
