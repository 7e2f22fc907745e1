// Messages, bracketed values, numbers, the running counter and the status
// line: the small output operations every screen talks to the user with, and
// the text helpers they share (cut or pad, collapse of trailing blanks,
// capitals).
//
// On a monochrome display (video mode 7) SetEmphasis switches between the
// bright attribute 15 and the normal 7; on a colour display it leaves the
// attribute alone, so everything is written in the current colours.
#include <charconv>
#include <cmath>

#include "console/console.h"
#include "platform/screen.h"

namespace console {

void Write(const std::string& text) {
    platform::WriteText(text);
}

void WriteName(const std::string& name) {
    platform::WriteText(name);
}

void WriteLn(const std::string& text) {
    platform::WriteText(text);
    platform::WriteLine();
}

void PutScreenText(int col, int row, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= platform::ScreenCols; ++i) {
        platform::PutCell(col + static_cast<int>(i), row,
                          platform::Cell{static_cast<uint8_t>(text[i]), attr});
    }
}

void SetEmphasis(bool on) {
    if (platform::VideoMode() == 7) platform::SetTextAttr(on ? 15 : 7);
}

void ShowMessage(int col, int row, const std::string& text) {
    platform::GotoXY(col, row);
    platform::ClrEol();
    SetEmphasis(true);
    // A text longer than the row (a long path) is shown cut at the window's
    // edge; it never wraps onto the rows below.
    const platform::ScreenModel& screen = platform::Screen();
    const int room = screen.winRight - screen.winLeft + 1 - platform::WhereX() + 1;
    Write(room > 0 && text.size() > static_cast<size_t>(room) ? text.substr(0, room) : text);
    SetEmphasis(false);
}

void MessageWindow(const std::string& title) {
    DrawFrame(10, 10, 70, 16);
    ShowStatusLine();
    ShowMessage(5, 2, title);
}

void ShowStatusLine() {
    platform::GotoXY(45, 1);
    std::string line;
    line += InsertMode ? "Ins" : "   ";
    line += CapsMode ? "Cap" : "   ";
    line += ImpliedDecimal ? "   " : " . ";
    line += DateOrderMDY ? "M/D/Y" : "D/M/Y";
    Write(line);
}

void ShowBracketed(int col, int row, const std::string& text, int width) {
    std::string value = text;
    PadToWidth(value, width);
    platform::GotoXY(col - 1, row);
    SetEmphasis(true);
    Write("[");
    SetEmphasis(false);
    Write(value);
    SetEmphasis(true);
    Write("]");
    SetEmphasis(false);
}

void ShowNamed(int col, int row, const std::string& label, const std::string& name) {
    ShowMessage(col, row, label);
    SetEmphasis(true);
    WriteName(name);
    SetEmphasis(false);
}

void ShowBracketedName(int col, int row, const std::string& name, int width) {
    std::string value = name;
    PadToWidth(value, width);
    platform::GotoXY(col - 1, row);
    SetEmphasis(true);
    Write("[");
    SetEmphasis(false);
    WriteName(value);
    SetEmphasis(true);
    Write("]");
    SetEmphasis(false);
}

void ShowBracketedBright(int col, int row, const std::string& text, int width) {
    std::string value = text;
    PadToWidth(value, width);
    platform::GotoXY(col - 1, row);
    SetEmphasis(true);
    Write("[" + value + "]");
    SetEmphasis(false);
}

namespace {

// Digits of |value| rounded to `decimals` places, halves away from zero, with
// the point when decimals > 0. The rounding works on the exact decimal
// expansion of the double, so 2.5 gives 3 and 0.125 at two places gives 0.13,
// while 1.005 (stored as 1.00499...) gives 1.00.
std::string FixedPoint(double magnitude, int decimals) {
    if (decimals == 0 && magnitude < 9007199254740992.0 && magnitude == std::floor(magnitude)) {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(magnitude));
        return std::string(buf, res.ptr);
    }
    // A double's expansion has at most 1074 digits after the point and 309
    // before it; print one digit more than asked for, exactly, then round.
    static char buf[2048];
    const int extra = 1080;
    auto res =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, decimals + extra);
    if (res.ec != std::errc()) return "0";
    std::string digits(buf, res.ptr);
    const size_t point = digits.find('.');
    const size_t keep = point + (decimals > 0 ? decimals + 1 : 0);  // end of the kept part
    const bool roundUp = digits[point + decimals + 1] >= '5';
    digits.resize(keep);
    if (roundUp) {
        size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '.') continue;
            if (digits[i] == '9') {
                digits[i] = '0';
                continue;
            }
            ++digits[i];
            break;
        }
        if (i == 0 && digits[0] == '0') digits.insert(digits.begin(), '1');
    }
    return digits;
}

}  // namespace

std::string FormatNumber(double value, int width, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 255) decimals = 255;
    std::string text;
    if (std::isnan(value)) {
        text = "NAN";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-INF" : "INF";
    } else {
        text = FixedPoint(std::fabs(value), decimals);
        // A value that rounds to zero is shown without a sign.
        if (value < 0 && text.find_first_not_of("0.") != std::string::npos) text.insert(0, "-");
    }
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text;
}

void ShowNumber(int col, int row, double value, int width, int decimals) {
    ShowBracketed(col, row, FormatNumber(value, width, decimals), width);
}

void ShowNumberBright(int col, int row, double value, int width, int decimals) {
    ShowBracketedBright(col, row, FormatNumber(value, width, decimals), width);
}

namespace {
void (*g_counterHook)(int32_t) = nullptr;
}  // namespace

void SetCounterHook(void (*hook)(int32_t count)) {
    g_counterHook = hook;
}

namespace {

// The counter's field, "[" and 9 places and "]": the same picture as
// ShowNumberBright(6, 5, value, 9, 0).
using CounterField = char[11];

void FormatCounter(int32_t value, CounterField& field) {
    char digits[16];
    int n = 0;
    int64_t v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (negative) digits[n++] = '-';
    field[0] = '[';
    const int pad = n < 9 ? 9 - n : 0;
    for (int i = 0; i < pad; ++i) field[1 + i] = ' ';
    for (int i = 0; i < 9 - pad; ++i) field[1 + pad + i] = digits[n - 1 - i];
    field[10] = ']';
}

// Adds 1 to the number of 0 or more in field, digit by digit; the sum must
// fit in the 9 places.
void StepCounter(CounterField& field) {
    for (int i = 9; i >= 1; --i) {
        char& c = field[i];
        if (c == ' ') {
            c = '1';
            return;
        }
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
}

// The field ShowCounter drew last and its value: long operations count one
// record after the other, so the next field is one step from it.
CounterField g_counterField;
int64_t g_counterShown = -1;

}  // namespace

void ShowCounter(int32_t& counter) {
    ++counter;
    if (counter == g_counterShown + 1 && g_counterShown >= 0 && counter <= 999999999) {
        StepCounter(g_counterField);
    } else {
        FormatCounter(counter, g_counterField);
    }
    g_counterShown = counter;
    SetEmphasis(true);
    platform::WriteTextAt(5, 5, std::string_view(g_counterField, sizeof g_counterField));
    SetEmphasis(false);
    if (g_counterHook) g_counterHook(counter);
}

void AdvanceCounter(int32_t& counter, int32_t by) {
    counter += by - 1;
    ShowCounter(counter);
}

std::string CutToCapacity(const std::string& text, size_t capacity) {
    return text.size() > capacity ? text.substr(0, capacity) : text;
}

void PadToWidth(std::string& text, int width) {
    if (width < 0) width = 0;
    text.resize(static_cast<size_t>(width), ' ');
}

std::string CollapseTrailingBlanks(const std::string& text) {
    size_t n = text.size();
    while (n >= 2 && text[n - 1] == ' ' && text[n - 2] == ' ') --n;
    return text.substr(0, n);
}

void UpperCaseText(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

}  // namespace console
