// The date and time stamp on a fixed clock, its way through the report
// device, and ZeroFilled.
#include <gtest/gtest.h>

#include "console/console.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "testsupport.h"

namespace {

using testsupport::At;
using testsupport::AttrAt;
using testsupport::Row;

// Pins the clock to a chosen moment and checks the stamp text built from it, first as a returned
// string, then as written through the report device to the console and to a file with its screen
// echo. Each test starts from a reset screen in mode 3 with the console device selected, so a test
// that needs another mode or device sets it itself. The zero-padding helper is checked separately,
// without the clock.
class DateStampTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        platform::SetVideoMode(3);
        platform::SetTextAttr(0x1F);
        console::ResetConsoleState();
        output::SelectDevice("", 'C');
    }
    void TearDown() override {
        // The fixed clock is set outside the fixture object, so without this it would outlast the
        // test that set it.
        platform::ClearFixedClock();
        output::CloseDevice();
    }
};

// Seconds and hundredths are fixed at non-zero values, which must not show up in a stamp that ends
// at the minutes. The weekday is passed in, with 0 as Sunday.
platform::DateTime When(int year, int month, int day, int dayOfWeek, int hour, int minute) {
    platform::DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.dayOfWeek = dayOfWeek;
    t.hour = hour;
    t.minute = minute;
    t.second = 42;
    t.hundredths = 17;
    return t;
}

TEST_F(DateStampTest, StampOnAFixedClock) {
    struct Case {
        platform::DateTime when;
        const char* stamp;
    };
    // Hours follow the 12-hour clock without an AM or PM mark: 15 gives 03, while both 0 and 12
    // give 12. Year 987 is padded to 0987.
    const Case cases[] = {
        {When(1997, 1, 5, 0, 15, 7), "Date: Sun Jan 05, 1997  Time: 03:07"},
        {When(1997, 1, 5, 0, 0, 5), "Date: Sun Jan 05, 1997  Time: 12:05"},
        {When(1997, 1, 5, 0, 12, 30), "Date: Sun Jan 05, 1997  Time: 12:30"},
        {When(1997, 1, 5, 0, 13, 7), "Date: Sun Jan 05, 1997  Time: 01:07"},
        {When(1997, 1, 5, 0, 23, 59), "Date: Sun Jan 05, 1997  Time: 11:59"},
        {When(2001, 12, 1, 6, 1, 0), "Date: Sat Dec 01, 2001  Time: 01:00"},
        {When(2024, 9, 18, 3, 9, 9), "Date: Wed Sep 18, 2024  Time: 09:09"},
        {When(987, 5, 31, 1, 11, 45), "Date: Mon May 31, 0987  Time: 11:45"},
    };
    for (const Case& c : cases) {
        platform::SetFixedClock(c.when);
        EXPECT_EQ(output::DateStamp(), c.stamp);
    }
}

TEST_F(DateStampTest, WrittenOnceOnTheConsole) {
    platform::SetFixedClock(When(1997, 1, 5, 0, 15, 7));
    platform::GotoXY(1, 3);
    output::WriteDateStamp();
    // The stamp is 35 characters long, so the 36th must still be blank.
    EXPECT_EQ(At(1, 3, 36), "Date: Sun Jan 05, 1997  Time: 03:07 ");
    EXPECT_EQ(Row(4), std::string(80, ' '));
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 4);
}

TEST_F(DateStampTest, WrittenToTheFileAndOnceToTheScreen) {
    testsupport::TempDir dir;
    platform::SetVideoMode(7);
    platform::SetTextAttr(7);
    platform::SetFixedClock(When(1997, 1, 5, 0, 15, 7));
    output::SelectDevice(dir.Dos("MAP.HTM"), 'F');
    output::WriteFragment("UPDATED: ");
    output::WriteDateStamp();
    output::WriteItem(2, "</FONT></CENTER>");
    // Leaving the file device completes the file, so this must come before the read below.
    output::SelectDevice("", 'C');
    EXPECT_EQ(testsupport::ReadFile(dir.Host("MAP.HTM")),
              "UPDATED: Date: Sun Jan 05, 1997  Time: 03:07\r\n</FONT></CENTER>\r\n");
    EXPECT_EQ(Row(1).substr(0, 45), "UPDATED: Date: Sun Jan 05, 1997  Time: 03:07 ");
    EXPECT_EQ(Row(2).substr(0, 17), "</FONT></CENTER> ");
    EXPECT_EQ(Row(3), std::string(80, ' '));
    EXPECT_EQ(AttrAt(1, 1), 7);
    // "UPDATED: " fills columns 1 to 9, so column 10 holds the stamp's first character.
    EXPECT_EQ(AttrAt(10, 1), 15);  // the stamp is bright on monochrome
    EXPECT_EQ(AttrAt(1, 2), 7);
    EXPECT_EQ(platform::TextAttr(), 7);
}

TEST_F(DateStampTest, ZeroFilled) {
    struct Case {
        int16_t number;
        int width;
        const char* text;
    };
    // The width is a minimum: 123 at width 2 keeps all its digits, and width 0 adds none.
    for (const Case& c : {Case{7, 2, "07"}, Case{1997, 4, "1997"}, Case{123, 2, "123"},
                          Case{0, 2, "00"}, Case{5, 0, "5"}, Case{42, 5, "00042"}}) {
        EXPECT_EQ(output::ZeroFilled(c.number, c.width), c.text) << c.number << " " << c.width;
    }
}

}  // namespace
