// The console toolkit: key reading and key codes, one-key prompts, messages,
// bracketed fields, the status line, framed windows, the pick-list menu and
// the field editor. Everything draws on the screen model of the platform.
//
// Positions are 1-based (column, row) relative to the current window unless
// a function says whole-screen. Texts are byte strings (code page 437).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/filename.h"

namespace console {

using KeySet = std::bitset<256>;

// Texts held as short strings (the menu items, the date stamp) keep at most
// 67 characters. File names and paths are never held to it: they are kept
// whole.
constexpr size_t ShortStringCapacity = 67;
// The first capacity characters of text (all of it when shorter).
std::string CutToCapacity(const std::string& text, size_t capacity = ShortStringCapacity);

// ---- Keyboard, messages, status line ---------------------------------------

extern uint8_t KeyCode;     // last key, translated (Esc gives 26)
extern uint8_t ScanCode;    // scan code of the last extended key, else 0
extern KeySet AllowedKeys;  // keys PromptKey accepts (compared in capitals)

extern bool InsertMode;      // "Ins"
extern bool CapsMode;        // "Cap"
extern bool ImpliedDecimal;  // " . " shown while off
extern bool DateOrderMDY;    // "M/D/Y" / "D/M/Y"

KeySet StartupAllowedKeys();  // {13, 26, 32..125}
KeySet MakeKeySet(std::initializer_list<int> codes);
void AddKeyRange(KeySet& set, int first, int last);

void ReadKeyCode();
void PromptKey(int col, int row, const std::string& text);
void PressAnyKey();

// Nobody at the keyboard (the subcommands run the screens' operations): a
// path prompt takes the name it offers, a two-choice prompt its first item,
// a pause goes on at once; everything is still drawn into the screen model.
// Exactly what Enter at each of them would do.
extern bool Unattended;
void Beep();

void SetEmphasis(bool on);
// Clears the row from (col, row) and writes text there, cut at the window's
// right edge (it never wraps).
void ShowMessage(int col, int row, const std::string& text);
void MessageWindow(const std::string& title);
void ShowStatusLine();
void ShowBracketed(int col, int row, const std::string& text, int width);
void ShowBracketedBright(int col, int row, const std::string& text, int width);
// As ShowMessage and ShowBracketed, for a file name as the host gives it: its
// bytes are shown as they are, a control byte as its glyph.
void ShowNamed(int col, int row, const std::string& label, const std::string& name);
void ShowBracketedName(int col, int row, const std::string& name, int width);
void ShowNumber(int col, int row, double value, int width, int decimals);
void ShowNumberBright(int col, int row, double value, int width, int decimals);
void ShowCounter(int32_t& counter);
// Adds `by` (1 or more) to counter and shows the new value once: the window
// as `by` calls of ShowCounter leave it, for work counted in batches.
void AdvanceCounter(int32_t& counter, int32_t by);
// Called with every value ShowCounter shows (the subcommands' progress bar);
// nullptr for none.
void SetCounterHook(void (*hook)(int32_t count));

// Fixed-point text of value, right-aligned in width (not cut). Halves round
// away from zero; a value shown as zero carries no minus sign.
std::string FormatNumber(double value, int width, int decimals);
void PadToWidth(std::string& text, int width);
std::string CollapseTrailingBlanks(const std::string& text);
void UpperCaseText(std::string& text);

// Puts text into the screen's cells from whole-screen (col, row) in attr, cut
// at the right edge; the window and the cursor stay (nothing scrolls).
void PutScreenText(int col, int row, const std::string& text, uint8_t attr);

// Writes text at the cursor (a console write: wraps and scrolls), every byte
// as its glyph (platform::WriteText).
void Write(const std::string& text);
void WriteLn(const std::string& text = "");
// Writes a host name at the cursor, every byte as its glyph.
void WriteName(const std::string& name);

// ---- Result line -------------------------------------------------------------

// What the last operation did, for the user to read at the next menu: the
// next pick-list menu shows it on screen row 24 from column 5 until its next
// key. A failure is bright white on red (reverse video in monochrome) and is
// not replaced by a later success before it has been shown.
constexpr int ResultRow = 24;
void ReportResult(const std::string& text);
void ReportFailure(const std::string& text);
// "1 Record", "2 Records": a count and its noun for a result.
std::string Counted(int64_t count, const std::string& noun);
bool ResultPending();
bool PendingResultFailed();  // the pending result is a failure
const std::string& PendingResult();
void ShowResultLine();     // draws a pending result once, keeping the cells it covers
void DismissResultLine();  // a shown result: its cells back, the slot empty
void ClearResult();
// A warning about a file said once in a run ("Not Locked: " and the file's
// DOS name): the next result carries it after a "; ", and TakeOnceNote gives
// both to a subcommand for its line on standard error. Later calls say
// nothing until ResetConsoleState.
struct OnceNote {
    std::string text;  // "Not Locked: "
    platform::FileName file;
};
void SayOnce(const std::string& text, const platform::FileName& file);
OnceNote TakeOnceNote();
void ResetOnceNotes();  // for ResetConsoleState

// ---- Framed windows and pick-list menu -------------------------------------

extern std::string MenuItems[11];  // items 1..10 (index 0 unused)

void ClearScreen();
void DrawFrame(int left, int top, int right, int bottom);
int PickMenu(int left, int top, int right, int bottom);
bool TwoChoicePrompt(int choice, const std::string& first, const std::string& second);

// The file-manager pop-ups live above this layer; they install themselves
// here at start-up. The handler gets the Alt key's scan code. Without one,
// the hot keys only redraw the menu.
using HotKeyHandler = void (*)(uint8_t scanCode);
void SetHotKeyHandler(HotKeyHandler handler);

// ---- Field editor -----------------------------------------------------------

extern KeySet FieldExitKeys;  // {3, 5, 13, 18, 24, 26}
KeySet StartupFieldExitKeys();
extern KeySet FieldChars;
extern bool EditEscaped;
extern bool EditCompleted;
extern uint8_t CurrentField;  // the field being edited on a form or in the path prompt

// The most a path field holds: a whole host path (4,095 bytes).
constexpr size_t PathFieldCapacity = 4095;

// type: 'S' text, 'V' text without blanks, 'I' signed 16-bit integer, 'P' a
// path or file name (any other letter edits as 'S'). An integer typed beyond
// 16 bits is clamped to -32768..32767. A text longer than the field is shown
// and echoed inside the brackets only, and cut to the width (with a beep)
// when the edit ends. A 'P' field takes blanks and every printable character
// up to PathFieldCapacity, scrolls to keep the cursor in view and keeps its
// text whole. 'S', 'V' and 'P' also take the code-page-437 characters above
// 127; a typed character code page 437 lacks beeps there and is refused.
void FieldEditor(int col, int row, std::string& text, int width, char type, int16_t& value);
void NextField(uint8_t& field, uint8_t lastField);
// The first 20 characters, keeping "-", "." and digits; 0 unless what is
// left is an optional minus and digits; clamped to 16 bits.
int16_t ParseNumber(const std::string& text);

// Start-up values of the key sets and mode flags.
void ResetConsoleState();

}  // namespace console
