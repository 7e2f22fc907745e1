// The real terminal: paints the screen model (screen.h) with ncurses and is the
// key source (keys.h) that reads and decodes the bytes the terminal sends.
//
// Calling order, from main: StartTerminal once before anything is drawn, then
// the program runs (it paints whenever it waits for a key, and a paint thread
// shows every change within a frame while it works), then StopTerminal.
// Batch mode never starts the terminal.
// StopTerminal is idempotent and also runs at exit(), on an exception that
// leaves main, and (in its async-signal-safe form) on SIGTERM, SIGHUP, SIGQUIT
// and SIGINT, which then end the program with status 128 + the signal. A
// SIGTSTP from outside suspends the program with the tty restored; SIGCONT
// repaints the whole screen.
#pragma once

#include <string>

namespace platform {

// Takes over the terminal on standard input and output: raw mode, the screen
// model's paint hooks, the terminal key source, VideoMode 7 when NO_COLOR is
// set or the terminal has no colours, else 3. Returns false with a message in
// error when standard input or output is not a terminal, or the terminal type
// is unknown or cannot address the cursor; nothing is changed then.
bool StartTerminal(std::string& error);

// Puts the terminal back exactly as StartTerminal found it: final paint, end
// of the full-screen mode, the original tty modes, the cursor visible.
void StopTerminal();

// Paints the changes of the screen model now (the hooks call this for you).
void PaintNow();

}  // namespace platform
