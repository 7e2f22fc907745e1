// The date and time stamp: "Date: Sun Jan 05, 1997  Time: 03:07", built from
// the system clock with a 12-hour hour and no morning/afternoon marker, and
// written as one line through the report device (and its screen echo).
#include "console/console.h"
#include "output/output.h"
#include "platform/clock.h"

namespace output {

namespace {

// Indexed with 0 as Sunday, the numbering Now takes from tm_wday.
const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The blank entry 0 lets months 1 to 12 index the table directly.
const char* const MonthNames[13] = {"",        "January",  "February", "March",  "April",
                                    "May",     "June",     "July",     "August", "September",
                                    "October", "November", "December"};

}  // namespace

// Pads on the left with blanks, then turns blanks within the width into zeros: 5 at width 2 gives
// "05". A longer number is kept whole, so 1997 at width 2 stays "1997".
std::string ZeroFilled(int16_t number, int width) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    for (int i = 0; i < width && i < static_cast<int>(text.size()); ++i) {
        if (text[i] == ' ') text[i] = '0';
    }
    return text;
}

std::string DateStamp() {
    const platform::DateTime now = platform::Now();
    // The second modulo brings a negative day into 0 to 6: -1 becomes 6, "Sat".
    const int dayOfWeek = ((now.dayOfWeek % 7) + 7) % 7;
    // A month outside 1 to 12 falls back to January, keeping the index inside MonthNames.
    const int month = now.month >= 1 && now.month <= 12 ? now.month : 1;
    int hour = now.hour;
    // Hour 0 shows as 12 and 15 as 03; noon stays 12.
    if (hour == 0) {
        hour = 12;
    } else if (hour >= 13 && hour <= 23) {
        hour -= 12;
    }
    std::string stamp = "Date: ";
    stamp += DayNames[dayOfWeek];
    stamp += " ";
    stamp += std::string(MonthNames[month]).substr(0, 3);
    stamp += " ";
    stamp += ZeroFilled(static_cast<int16_t>(now.day), 2);
    stamp += ", ";
    stamp += ZeroFilled(static_cast<int16_t>(now.year), 4);
    stamp += "  Time: ";
    stamp += ZeroFilled(static_cast<int16_t>(hour), 2);
    stamp += ":";
    stamp += ZeroFilled(static_cast<int16_t>(now.minute), 2);
    return console::CutToCapacity(stamp);
}

void WriteDateStamp() {
    const std::string stamp = DateStamp();
    console::SetEmphasis(true);
    // DeviceWrite does not echo, so the screen copy is written here, before the device's.
    if (ScreenEcho) {
        ScreenWrite(stamp);
        ScreenLineEnd();
    }
    DeviceWrite(stamp);
    DeviceLineEnd();
    console::SetEmphasis(false);
}

}  // namespace output
