// The 80x25 text screen as the program sees it: 2,000 cells of a code-page-437
// character byte and an attribute byte, a current window, a cursor and a text
// attribute. Every piece of drawing in the program goes through here; the
// terminal presenter (terminal.h) paints this model on the real terminal, and
// tests read it back.
//
// The program draws from its own thread only; the terminal's paint thread
// reads the model through CopyScreen.
//
// Coordinates: columns and rows are 1-based. Window operations take
// whole-screen coordinates; cursor positions are relative to the window.
// Writing follows the text-console rules: a character written in the last
// column of the window moves the cursor to the start of the next row, and a
// move below the last row scrolls the window up by one row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace platform {

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 25;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

struct ScreenModel {
    Cell cells[ScreenRows][ScreenCols];
    int winLeft = 1, winTop = 1, winRight = ScreenCols, winBottom = ScreenRows;
    int curX = 1, curY = 1;  // window-relative
    uint8_t textAttr = 0x07;
    uint64_t version = 0;  // bumped on every change; the presenter repaints when it moves
};

// The model as the program's own thread reads it.
const ScreenModel& Screen();
// A consistent copy of the whole model, safe from any thread while the
// model is shared.
void CopyScreen(ScreenModel& into);
// Whether another thread reads the model (every change then takes a lock).
// Called only while no other thread runs: before it starts, after it ended.
void ShareScreen(bool shared);
void ResetScreen();  // blank screen, attribute 7, whole-screen window, cursor home

// Text console operations.
void Window(int left, int top, int right, int bottom);  // ignored when out of range
void ClrScr();                                          // clear the window, cursor to (1,1)
void ClrEol();                                          // cursor to the window's right edge
void GotoXY(int x, int y);                              // ignored when outside the window
int WhereX();
int WhereY();
void TextColor(int colour);       // foreground 0..15 (bit 7 = blink is kept as given)
void TextBackground(int colour);  // background 0..7
void SetTextAttr(uint8_t attr);
uint8_t TextAttr();

// Writes bytes at the cursor in the text attribute, each as its glyph:
// control bytes (CR, LF, BS, BEL, ...) are shown as the PC shows them and
// never move the cursor or ring, so no text can act on the screen.
void WriteText(std::string_view bytes);
// GotoXY(x, y) then WriteText(bytes) in one step, as a counter drawn once per
// record wants it.
void WriteTextAt(int x, int y, std::string_view bytes);
void WriteChar(uint8_t ch);
// The line end: the cursor to column 1 of the next row, scrolling at the
// bottom of the window.
void WriteLine();
// Each line's text and a line end, in turn: WriteText(line) and WriteLine()
// for each, in one call.
void WriteLines(const std::vector<std::string_view>& texts);

// Direct cell access (whole-screen coordinates); does not move the cursor.
Cell GetCell(int col, int row);
void PutCell(int col, int row, Cell cell);
void SetCellAttr(int col, int row, uint8_t attr);

// Called after every change made through WriteText, ClrScr, ClrEol and the
// cell writes, so the presenter can repaint at a frame rate during long
// operations. The hook does its own throttling and must not draw.
void SetScreenChangedHook(void (*hook)());

// Display mode: 7 monochrome (screen base 0xB000), 3 colour (0xB800).
uint8_t VideoMode();
void SetVideoMode(uint8_t mode);

// The speaker. Counts beeps so tests can assert them; the presenter rings
// the terminal bell.
void Beep();
void SetBeepHook(void (*hook)());  // the terminal rings its bell here
int BeepCount();
void ResetBeepCount();

// For tests and --screen: one row as 80 characters (bytes as stored), and the
// whole screen as 25 lines joined with '\n'. RowUtf8 renders CP437 as UTF-8.
std::string RowText(int row);
std::string ScreenText();
std::string RowUtf8(int row);
std::string ScreenUtf8();

}  // namespace platform
