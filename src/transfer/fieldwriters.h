// The fixed-width fields of text lines, written to TextOut, each followed by
// what output::EndItem writes for its ending code.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

// The number right-aligned in width (a wider number is written whole).
void WriteNumberField(int ending, int16_t value, int width);
// The text padded with blanks to width.
void WriteTextField(int ending, const std::string& text, int width);

}  // namespace transfer
