/*
 * Each field is built as a string, passed through WriteText, which needs TextOut writable, and
 * then ended by output::EndItem.
 */
#include "transfer/fieldwriters.h"

#include "console/console.h"
#include "output/output.h"
#include "transfer/textchannels.h"

namespace transfer {

void WriteNumberField(int ending, int16_t value, int width) {
    std::string text = std::to_string(value);
    // With width 5, -42 gets two blanks in front; with width 2 it stays whole.
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    }
    WriteText(text);
    output::EndItem(ending, 1);
}

void WriteTextField(int ending, const std::string& text, int width) {
    std::string field = text;
    console::PadToWidth(field, width);
    WriteText(field);
    output::EndItem(ending, 1);
}

}  // namespace transfer
