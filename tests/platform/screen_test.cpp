// The screen model's console rules and the key-script parser.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/runerror.h"
#include "testsupport.h"

using namespace platform;
using testsupport::At;

TEST(ScreenModel, WritesWrapAndScrollInsideTheWindow) {
    ResetScreen();
    Window(10, 5, 14, 6);  // 5 columns, 2 rows
    WriteText("abcdefg");
    EXPECT_EQ(At(10, 5, 5), "abcde");
    EXPECT_EQ(At(10, 6, 2), "fg");
    EXPECT_EQ(WhereX(), 3);
    EXPECT_EQ(WhereY(), 2);
    WriteLine();
    WriteText("xyz");  // scrolls: "fg" moves up
    EXPECT_EQ(At(10, 5, 5), "fg   ");
    EXPECT_EQ(At(10, 6, 5), "xyz  ");
    EXPECT_EQ(At(9, 5, 1), " ");  // outside untouched
}

// A text that runs past the window's foot, even by more rows than the window
// has, and line ends at the foot, whose scroll the next text takes into its
// own, end as the same bytes written one at a time with each line end and
// each wrap scrolled at once. So do runs of many lines (a report echoed to
// the screen), which the model lays out only from the lines that stay
// visible, read back halfway or not (while shared, by the paint thread's
// copy too), in batch mode and while shared alike.
TEST(ScreenModel, LongTextsAndLineEndsEndAsByteByByteWrites) {
    struct Case {
        int left, top, right, bottom, x, y;
        size_t length;
        int lines = 0;
        bool readHalfway = false;
        bool asLines = false;  // the lines handed over by WriteLines, some at a time
    };
    const Case cases[] = {
        {1, 1, 80, 25, 1, 25, 80},
        {1, 1, 80, 25, 7, 24, 300},
        {1, 1, 80, 25, 1, 1, 2000},
        {1, 1, 80, 25, 3, 20, 4321},
        {10, 5, 14, 6, 2, 2, 4},
        {10, 5, 14, 6, 1, 1, 10},
        {10, 5, 14, 6, 4, 1, 23},
        {3, 4, 70, 20, 5, 17, 1000},
        {3, 4, 70, 20, 68, 17, 1},
        {3, 4, 70, 20, 1, 1, 0},
        {40, 3, 40, 9, 1, 7, 12},
        {1, 1, 80, 25, 5, 1, 300, 49},
        {1, 1, 80, 25, 5, 3, 300, 50},
        {1, 1, 80, 25, 1, 25, 300, 51},
        {1, 1, 80, 25, 9, 12, 300, 199},
        {1, 1, 80, 25, 1, 1, 0, 200},
        {1, 1, 80, 25, 1, 1, 0, 164},  // ends just as the oldest lines are dropped
        {1, 1, 80, 25, 3, 4, 10, 164},
        {1, 1, 80, 25, 2, 2, 300, 201},
        {1, 1, 80, 25, 1, 1, 300, 1000},
        {1, 1, 80, 25, 1, 1, 300, 1000, true},
        {1, 2, 80, 24, 4, 1, 161, 777},
        {10, 5, 14, 6, 1, 1, 23, 333},
        {3, 4, 70, 20, 5, 17, 1000, 401, true},
        {40, 3, 40, 9, 1, 7, 12, 250},
        {1, 1, 80, 25, 1, 1, 300, 40, false, true},
        {1, 1, 80, 25, 1, 1, 0, 164, false, true},
        {1, 1, 80, 25, 3, 4, 10, 164, false, true},
        {1, 1, 80, 25, 9, 12, 300, 1000, false, true},
        {10, 5, 14, 6, 1, 1, 23, 333, false, true},
        {3, 4, 70, 20, 5, 17, 1000, 401, false, true},
    };
    for (const Case& c : cases) {
        std::string text;
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('!' + (i * 7) % 90);
        // shared: as while a paint thread reads the model; oneByOne: every
        // byte and every line on its own (the reference).
        auto run = [&](bool shared, bool oneByOne) {
            ResetScreen();
            for (int row = 1; row <= ScreenRows; ++row) {
                for (int col = 1; col <= ScreenCols; ++col) {
                    PutCell(col, row, Cell{static_cast<uint8_t>('a' + (row + col) % 26), 0x1E});
                }
            }
            ShareScreen(shared);
            SetTextAttr(0x4F);
            Window(c.left, c.top, c.right, c.bottom);
            GotoXY(c.x, c.y);
            auto write = [&](std::string_view bytes) {
                if (!oneByOne) return WriteText(bytes);
                for (char ch : bytes) WriteChar(static_cast<uint8_t>(ch));
            };
            write(text);
            WriteLine();
            WriteLine();
            write(text.substr(0, 5));
            WriteLine();
            SetTextAttr(0x2A);
            WriteLine();
            WriteLine();
            write(text);
            WriteLine();
            // Lines of every length up to the text's, some empty.
            std::vector<std::string_view> lines;
            for (int i = 0; i < c.lines; ++i) {
                lines.push_back(std::string_view(text).substr(
                    0, (static_cast<size_t>(i) * 37) % (text.size() + 1)));
                if (i % 5 == 3) lines.push_back({});
            }
            if (c.asLines && !oneByOne) {
                // The last 77 in one run, more than a window shows twice over,
                // and the rest in runs of fewer.
                const auto from = [&lines](size_t at) {
                    return lines.begin() + static_cast<std::ptrdiff_t>(std::min(at, lines.size()));
                };
                const size_t last = lines.size() > 77 ? lines.size() - 77 : 0;
                for (size_t at = 0; at < last; at += 30)
                    WriteLines(
                        std::vector<std::string_view>(from(at), from(std::min(at + 30, last))));
                WriteLines(std::vector<std::string_view>(from(last), lines.end()));
            } else {
                for (size_t i = 0; i < lines.size(); ++i) {
                    write(lines[i]);
                    WriteLine();
                    if (c.readHalfway && i == lines.size() / 2) {
                        EXPECT_GE(WhereY(), 1);
                        write(text.substr(0, 3));
                        ScreenModel copy;
                        CopyScreen(copy);
                    }
                }
            }
            write(text.substr(0, 7));
            ScreenModel seen;
            CopyScreen(seen);
            ShareScreen(false);
            return seen;
        };
        const ScreenModel want = run(true, true);
        SCOPED_TRACE(testing::Message() << "window " << c.left << "," << c.top << "-" << c.right
                                        << "," << c.bottom << " at " << c.x << "," << c.y << ", "
                                        << c.length << " bytes, " << c.lines << " lines");
        for (bool shared : {false, true}) {
            SCOPED_TRACE(shared ? "shared" : "batch mode");
            const ScreenModel got = run(shared, false);
            EXPECT_EQ(got.curX, want.curX);
            EXPECT_EQ(got.curY, want.curY);
            for (int row = 0; row < ScreenRows; ++row) {
                for (int col = 0; col < ScreenCols; ++col) {
                    const Cell g = got.cells[row][col];
                    const Cell w = want.cells[row][col];
                    ASSERT_TRUE(g.ch == w.ch && g.attr == w.attr)
                        << "cell " << col + 1 << "," << row + 1;
                }
            }
        }
    }
}

TEST(ScreenModel, ControlBytesAreGlyphsAndNeverAct) {
    ResetScreen();
    ResetBeepCount();
    GotoXY(1, 3);
    WriteText(std::string("AB\rC\nD\bE\aF\x1b\0G", 13));
    EXPECT_EQ(RowText(3).substr(0, 14), std::string("AB\rC\nD\bE\aF\x1b\0G ", 14));
    EXPECT_EQ(RowUtf8(3).substr(0, 6), "AB\u266AC");
    EXPECT_EQ(WhereX(), 14);
    EXPECT_EQ(WhereY(), 3);
    EXPECT_EQ(BeepCount(), 0);
    EXPECT_EQ(RowText(4), std::string(80, ' '));
}

TEST(ScreenModel, LastCellOfTheWindowScrollsButDirectWritesDoNot) {
    ResetScreen();
    GotoXY(1, 1);
    WriteText("top");
    GotoXY(80, 25);
    WriteChar('x');
    EXPECT_EQ(GetCell(80, 24).ch, 'x');  // the whole screen scrolled up one row
    EXPECT_NE(At(1, 1, 3), "top");
    ResetScreen();
    GotoXY(1, 1);
    WriteText("top");
    PutCell(80, 25, Cell{0xBE, 0x1F});
    EXPECT_EQ(At(1, 1, 3), "top");
    EXPECT_EQ(GetCell(80, 25).ch, 0xBE);
}

TEST(ScreenModel, ClearToEndOfLineUsesTextAttribute) {
    ResetScreen();
    TextBackground(1);
    TextColor(15);
    EXPECT_EQ(TextAttr(), 0x1F);
    GotoXY(5, 3);
    ClrEol();
    EXPECT_EQ(GetCell(4, 3).attr, 0x07);
    EXPECT_EQ(GetCell(5, 3).attr, 0x1F);
    EXPECT_EQ(GetCell(80, 3).attr, 0x1F);
}

TEST(ScreenModel, Cp437FrameCharacters) {
    EXPECT_EQ(Cp437ToUnicode(0xD5), U'╒');
    EXPECT_EQ(Cp437ToUnicode(0xB8), U'╕');
    EXPECT_EQ(Cp437ToUnicode(0xD4), U'╘');
    EXPECT_EQ(Cp437ToUnicode(0xBE), U'╛');
    EXPECT_EQ(Cp437ToUnicode(0xCD), U'═');
    EXPECT_EQ(Cp437ToUnicode(0xB3), U'│');
    EXPECT_EQ(Cp437ToUnicode('A'), U'A');
}

TEST(KeyScript, NamesQuotesAndComments) {
    std::vector<PcKey> keys;
    std::string err;
    ASSERT_TRUE(ParseKeyScript("F1 enter # comment\n\"a b\" Alt+D ctrl+c Esc x PgDn", keys, &err))
        << err;
    std::vector<PcKey> want = {{0, 0x3B}, {13, 0}, {'a', 0}, {' ', 0}, {'b', 0},
                               {0, 0x20}, {3, 0},  {27, 0},  {'x', 0}, {0, 0x51}};
    EXPECT_EQ(keys, want);
    keys.clear();
    EXPECT_FALSE(ParseKeyScript("F11", keys, &err));
    EXPECT_FALSE(ParseKeyScript("\"open", keys, &err));
}

TEST(KeyScript, QuotedWordsTypeBackslashesAsTheyStand) {
    struct Case {
        const char* what;
        const char* script;
        const char* typed;  // nullptr: the script is refused
    };
    const Case cases[] = {
        {"DOS path", R"("C:\TMP\HTMLS.ZKB")", R"(C:\TMP\HTMLS.ZKB)"},
        {"root", R"("C:\")", R"(C:\)"},
        {"doubled backslash stays doubled", R"("A\\B")", R"(A\\B)"},
        {"backslash before the closing quote", R"("A\" "B")", R"(A\B)"},
        {"doubled quote types one", R"("say ""hi""")", R"(say "hi")"},
        {"a lone quote", R"("""")", R"(")"},
        {"empty word", R"("" x)", "x"},
        {"backslash outside quotes", R"(\)", R"(\)"},
        {"a doubled quote does not close", R"("A"")", nullptr},
        {"UTF-8 types code page 437", "\"M\xC3\xBCller \xE2\x95\x90\"", "M\x81ller \xCD"},
        {"one UTF-8 character as a word", "\xC3\xA9 x", "\x82x"},
        {"a byte that starts no character types itself", "\"\x82\xC3\"", "\x82\xC3"},
        {"two characters are no key name", "\xC3\xA9\xC3\xA9", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<PcKey> keys;
        std::string err;
        const bool ok = ParseKeyScript(c.script, keys, &err);
        if (!c.typed) {
            EXPECT_FALSE(ok) << c.what;
            continue;
        }
        ASSERT_TRUE(ok) << c.what << ": " << err;
        std::string typed;
        for (const PcKey& k : keys) {
            EXPECT_EQ(k.scan, 0) << c.what;
            typed += static_cast<char>(k.code);
        }
        EXPECT_EQ(typed, c.typed) << c.what;
    }
    // A character code page 437 lacks is a key of its own, quoted or alone.
    std::vector<PcKey> keys;
    ASSERT_TRUE(ParseKeyScript("\"a\xE2\x82\xAC\" \xE2\x82\xAC", keys, nullptr));
    const std::vector<PcKey> want = {{'a', 0}, {0, scan::Untypable}, {0, scan::Untypable}};
    EXPECT_EQ(keys, want);
}

TEST(KeyScript, RunningOutThrows) {
    UseScriptKeys("a");
    EXPECT_EQ(ReadPcKey().code, 'a');
    EXPECT_THROW(ReadPcKey(), ScriptExhausted);
}
