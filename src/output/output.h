// The report device: all report text (road-map pages, the date stamp, the
// directory window's list) goes through OutputDevice, which is the console or
// a named file. While it is a file, every piece of text is echoed to the
// screen first. Text goes out in items: a text followed by its ending, a
// blank (ItemEnding 1) or a line end (any other value; CR LF in a file).
//
// Order of use: SelectDevice(name, 'F') ... writes ... FinishReport().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dosfs.h"

namespace output {

// A file device writes in loads of this many bytes.
constexpr size_t DeviceBufferSize = 128 * 1024;

extern bool ScreenEcho;
extern char DeviceMode;  // 'C' or 'F'

void SelectDevice(const std::string& fileName, char mode);
// The file device on a file found before (the page prompt's answer): its new
// version goes beside the host path found, and a device or pipe found there
// is written to only if it is still the one found; shown is the name its
// messages give.
void SelectDevice(const platform::LocatedFile& found, const std::string& shown);
void WriteItem(int ending, const std::string& text);
// Whole lines as a file holds them, each line's text (no CR or LF in it)
// followed by CR LF: the same as WriteItem(2, line) for each in turn, the
// file's part copied at once and the screen's laid out once.
void WriteLines(std::string_view linesWithCrLf);
void WritePaddedItem(int ending, const std::string& text, int width);
void WriteFragment(const std::string& text);
void WriteBlanks(int count);
// target 1: TextOut of the block transfer; 2: the OutputDevice.
void EndItem(int ending, int target);
void FinishReport();

// Writes to the screen's standard output only (the console), whatever the device.
void ScreenWrite(const std::string& text);
void ScreenLineEnd();
// Writes to the device alone, without the screen echo; a line end there is
// CR LF in a file, the next row on the console.
void DeviceWrite(const std::string& text);
void DeviceLineEnd();

// Flushes and closes a file device, putting its new version in place.
void CloseDevice();
// Closes a file device whose report was cut short: the file keeps what it
// held before (used when the program stops on an error).
void AbandonDevice();
// Puts what the file device holds in its buffer into the file (also run
// before each key wait, see platform::AddWriteFlush).
void FlushDevice();

// The TextOut sink that EndItem(…, 1) writes to; the block transfer installs it.
using TextSink = void (*)(const std::string& bytes);
void SetTextOutSink(TextSink sink);

// ---- Date and time stamps --------------------------------------------------

std::string ZeroFilled(int16_t number, int width);
std::string DateStamp();  // "Date: Sun Jan 05, 1997  Time: 03:07"
void WriteDateStamp();

}  // namespace output
