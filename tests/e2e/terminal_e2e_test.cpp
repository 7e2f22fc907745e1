// The program in a real terminal: what the terminal shows, the keys as
// terminals send them, and the tty given back as it was on every way out.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

const char* const MainMenuItem1 = "F1: RETURN TO DOS SYSTEM";

// The main menu's box is (27, 9)-(53, 18); the bar covers columns 31..52.
int BarRow(const e2e::Session& s) {
    return e2e::RowWithBackground(s, 40, 10, 17, e2e::Grey);
}

void StartAtMainMenu(e2e::Session& s) {
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor(MainMenuItem1)) << s.Dump();
    ASSERT_TRUE(s.WaitUntil([&] { return BarRow(s) == 10; })) << s.Dump();
}

// As StartAtMainMenu, for any display: waits for the whole menu to be drawn
// (its last row), whatever the bar looks like.
void StartAtMainMenuLooseBar(e2e::Session& s) {
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitForRow(18, "╛")) << s.Dump();
}

bool BarMovesTo(const e2e::Session& s, int row) {
    return s.WaitUntil([&] { return BarRow(s) == row; });
}

TEST(TerminalE2e, TitlePanelThenMainMenuWithFrameAndBar) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitForRow(20, "╛")) << s.Dump();
    EXPECT_EQ(s.At(18, 9).ch, "╒");
    EXPECT_EQ(s.At(62, 9).ch, "╕");
    EXPECT_EQ(s.At(18, 20).ch, "╘");
    EXPECT_EQ(s.At(62, 20).ch, "╛");

    s.Keys("Enter");
    ASSERT_TRUE(s.WaitForRow(18, "╛")) << s.Dump();
    auto cells = s.Cells();
    ASSERT_GE(cells.size(), 25u);
    auto at = [&](int col, int row) { return cells[row - 1][col - 1]; };
    EXPECT_EQ(at(27, 9).ch, "╒");
    EXPECT_EQ(at(53, 9).ch, "╕");
    EXPECT_EQ(at(27, 18).ch, "╘");
    EXPECT_EQ(at(53, 18).ch, "╛");
    for (int c = 28; c <= 52; ++c) {
        EXPECT_EQ(at(c, 9).ch, "═") << c;
        EXPECT_EQ(at(c, 18).ch, "═") << c;
    }
    for (int r = 10; r <= 17; ++r) {
        EXPECT_EQ(at(27, r).ch, "│") << r;
        EXPECT_EQ(at(53, r).ch, "│") << r;
    }
    EXPECT_NE(s.Row(10).find(MainMenuItem1), std::string::npos);
    EXPECT_NE(s.Row(17).find("F8: Create HTM Road Maps"), std::string::npos);

    // Item 1's bar is black on grey from column 31 to 52; its "F1:" label,
    // the frame and the next item stay white on blue.
    for (int c = 31; c <= 52; ++c) {
        EXPECT_EQ(at(c, 10).style.fg, e2e::Black) << c;
        EXPECT_EQ(at(c, 10).style.bg, e2e::Grey) << c;
    }
    for (auto [col, row] : {std::pair{28, 10}, {30, 10}, {53, 10}, {31, 11}, {27, 9}}) {
        EXPECT_EQ(at(col, row).style.fg, e2e::BrightWhite) << col << "," << row;
        EXPECT_EQ(at(col, row).style.bg, e2e::Blue) << col << "," << row;
    }

    // The terminal's cursor stands where the program's is: on the first
    // character of the highlighted item.
    EXPECT_EQ(s.Cursor(), (std::pair{28, 10}));
    s.Keys("Down");
    ASSERT_TRUE(s.WaitUntil([&] { return s.Cursor() == std::pair{28, 11}; })) << s.Dump();
}

// Keys as different terminals send them: tmux's own encodings, and raw
// VT220, SS3 and linux-console forms, reach the menu as the same PC keys.
TEST(TerminalE2e, MenuNavigationWithFunctionCursorAndDigitKeys) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    struct Step {
        const char* keys;  // key names, or raw hex bytes after "hex:"
        int bar;
    };
    const Step steps[] = {
        {"Down", 11},
        {"Down Down", 13},
        {"Up", 12},
        {"End", 10},
        {"Up", 17},
        {"Home", 10},
        {"PgDn", 17},
        {"PgUp", 10},
        {"2", 11},
        {"8", 10},
        {"7", 17},
        {"9", 10},
        {"3", 17},
        {"1", 10},
        {"Right", 11},
        {"Left", 10},
        {"hex:1b 4f 42", 11},
        {"hex:1b 5b 41", 10},
        {"hex:1b 5b 34 7e", 17},
        {"hex:1b 5b 31 7e", 10},
    };
    for (const Step& step : steps) {
        std::string keys = step.keys;
        if (keys.rfind("hex:", 0) == 0) {
            s.Hex(keys.substr(4));
        } else {
            s.Keys(keys);
        }
        ASSERT_TRUE(BarMovesTo(s, step.bar)) << step.keys << "\n" << s.Dump();
    }

    // F6 opens the sort menu, F1 comes back; F8 (linux console F-keys are
    // ESC [ 1 9 ~ too) opens the road-map menu, Esc comes back.
    s.Keys("F6");
    ASSERT_TRUE(s.WaitFor("F6: SORT Projects   File")) << s.Dump();
    s.Keys("F1");
    ASSERT_TRUE(s.WaitFor(MainMenuItem1)) << s.Dump();
    s.Hex("1b 5b 31 39 7e");
    ASSERT_TRUE(s.WaitFor("F5: Map   Topic    Order")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitFor(MainMenuItem1)) << s.Dump();
    s.Keys("F10 F9 x");  // beyond the last item, and a letter: nothing happens
    s.Keys("Down");
    ASSERT_TRUE(BarMovesTo(s, 11)) << s.Dump();
}

// A paste of 10,000 keys arrives in many reads, with escape sequences cut
// at their edges: every key counts once, none types stray characters.
TEST(TerminalE2e, BurstOfPastedKeysIsDecodedWhole) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    std::string burst;
    for (int i = 0; i < 5000; ++i) burst += "\x1b[B";  // Down
    for (int i = 0; i < 4997; ++i) burst += "\x1bOA";  // Up: 3 more Downs than Ups in all
    s.Paste(burst);
    ASSERT_TRUE(BarMovesTo(s, 13)) << s.Dump();
    EXPECT_NE(s.Row(13).find("F4: Convert Database>Txt"), std::string::npos) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
}

// Raw mode: Ctrl+C, Ctrl+\ (quit), Ctrl+S, Ctrl+O and Ctrl+V neither end, stop nor
// freeze the program; the menu still answers afterwards. Ctrl+Z is the
// program's Esc (code 26): it leaves the menu, it does not suspend.
TEST(TerminalE2e, ControlKeysDoNotInterruptSuspendOrFreeze) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    s.Keys("Ctrl+C Ctrl+S Ctrl+O Ctrl+V");
    s.Hex("1c");
    s.Keys("Down");
    ASSERT_TRUE(BarMovesTo(s, 11)) << s.Dump();
    s.Keys("Ctrl+Q Down");
    ASSERT_TRUE(BarMovesTo(s, 12)) << s.Dump();
    s.Keys("Ctrl+Z");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(s.TtyRestored());
}

// Without the alternate screen the terminal keeps the program's last
// picture: cleared, bright white on black.
TEST(TerminalE2e, EscAtMainMenuExitsWithScreenClearedAndTtyRestored) {
    E2E_REQUIRE_TMUX();
    e2e::Options o;
    o.alternateScreen = false;
    e2e::Session s(o);
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    s.Keys("Down");
    ASSERT_TRUE(BarMovesTo(s, 11)) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(s.TtyRestored());
    EXPECT_EQ(s.Stderr(), "");
    auto cells = s.Cells();
    ASSERT_GE(cells.size(), 25u);
    for (int r = 1; r <= 25; ++r) {
        for (const e2e::Cell& c : cells[r - 1]) {
            ASSERT_EQ(c.ch, " ") << "row " << r << "\n" << s.Dump();
            ASSERT_EQ(c.style.fg, e2e::BrightWhite) << "row " << r;
            ASSERT_EQ(c.style.bg, e2e::Black) << "row " << r;
        }
    }
}

TEST(TerminalE2e, MissingDirectoryGivesRunTimeErrorAndRestoredTty) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_TRUE(s.Start({s.dir + "/no-such-directory"}));
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.Stderr().find("Runtime error 3: path not found"), std::string::npos) << s.Stderr();
    EXPECT_TRUE(s.TtyRestored());
}

// The ending signals exit with 128 + the signal; a fault still dies of its
// signal (the shell reports 128 + it too), with the tty restored first.
TEST(TerminalE2e, SignalsRestoreTheTty) {
    E2E_REQUIRE_TMUX();
    const std::pair<const char*, int> signals[] = {
        {"TERM", 143}, {"HUP", 129}, {"QUIT", 131}, {"SEGV", 139}};
    for (auto [name, status] : signals) {
        e2e::Session s;
        ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
        s.Signal(name);
        ASSERT_TRUE(s.WaitExit()) << name << "\n" << s.Dump();
        EXPECT_EQ(s.status, status) << name;
        EXPECT_TRUE(s.TtyRestored()) << name;
    }
}

// The notice's text with its lines joined again.
bool NoticeSays(const e2e::Session& s, const std::string& phrase) {
    std::string flat;
    for (char c : s.Text()) flat += c == '\n' ? ' ' : c;
    std::string joined;
    for (char c : flat) {
        if (!(c == ' ' && !joined.empty() && joined.back() == ' ')) joined += c;
    }
    return joined.find(phrase) != std::string::npos;
}

// While the notice shows, keys are dropped and counted on the notice: an
// Enter does not leave the title panel nobody can see, a Down does not move
// the menu's bar. Enlarging brings back the screen as it was.
TEST(TerminalE2e, TooSmallTerminalShowsNoticeAndIgnoresKeysUntilEnlarged) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Resize(60, 20);
    ASSERT_TRUE(s.WaitFor("80x25")) << s.Dump();
    EXPECT_TRUE(NoticeSays(s, "please make this one larger")) << s.Dump();
    EXPECT_TRUE(NoticeSays(s, "nothing is lost; keys typed until then are ignored")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Keys ignored: 1.")) << s.Dump();
    s.Resize(80, 25);
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    ASSERT_TRUE(s.WaitForRow(20, "╛")) << s.Dump();  // the title panel, whole

    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor(MainMenuItem1)) << s.Dump();
    ASSERT_TRUE(BarMovesTo(s, 10)) << s.Dump();
    s.Resize(60, 20);
    ASSERT_TRUE(s.WaitFor("80x25")) << s.Dump();
    s.Keys("Down Down");
    ASSERT_TRUE(s.WaitFor("Keys ignored: 2.")) << s.Dump();
    s.Resize(100, 30);
    ASSERT_TRUE(s.WaitFor(MainMenuItem1)) << s.Dump();
    EXPECT_TRUE(BarMovesTo(s, 10)) << s.Dump();
    EXPECT_EQ(s.At(27, 9).ch, "╒");  // top left, not centred
    s.Keys("Down");
    ASSERT_TRUE(BarMovesTo(s, 11)) << s.Dump();
}

// A stop from outside (Ctrl+Z is a key here) gives the terminal back as it
// was; SIGCONT brings the screen back whole, with the menu as it was left.
TEST(TerminalE2e, StopFromOutsideRestoresTheTtyAndContinueRepaints) {
    E2E_REQUIRE_TMUX();
    e2e::Options o;
    o.ownJob = true;
    e2e::Session s(o);
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    s.Keys("Down");
    ASSERT_TRUE(BarMovesTo(s, 11)) << s.Dump();
    s.Signal("TSTP");
    ASSERT_TRUE(s.WaitUntil([&] { return s.Text().find(MainMenuItem1) == std::string::npos; }))
        << s.Dump();
    std::string tty, modes;
    s.Tmux("display-message -p -t e2e '#{pane_tty}'", &tty);
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    ASSERT_TRUE(s.WaitUntil([&] {
        e2e::RunCapture("stty -g < " + e2e::ShellQuote(tty), s.File("modes"), modes);
        return modes == e2e::ReadText(s.File("stty-before"));
    })) << modes;
    s.Signal("CONT");
    ASSERT_TRUE(s.WaitFor(MainMenuItem1)) << s.Dump();
    ASSERT_TRUE(BarMovesTo(s, 11)) << s.Dump();
    EXPECT_EQ(s.At(27, 9).ch, "╒");
    s.Keys("Down");
    ASSERT_TRUE(BarMovesTo(s, 12)) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(s.TtyRestored());
}

// A terminal that cannot address the cursor gets one line on standard error
// and status 2, with nothing drawn; batch mode does not need a terminal.
TEST(TerminalE2e, DumbTerminalIsRefusedBatchModeStillRuns) {
    E2E_REQUIRE_TMUX();
    {
        e2e::Options o;
        o.env = {{"TERM", "dumb"}};
        e2e::Session s(o);
        ASSERT_TRUE(s.Start());
        ASSERT_TRUE(s.WaitExit()) << s.Dump();
        EXPECT_EQ(s.status, 2);
        EXPECT_EQ(s.Stderr(),
                  "yastor: needs a full-screen terminal; the terminal type 'dumb' cannot move the "
                  "cursor\n");
        EXPECT_TRUE(s.TtyRestored());
        EXPECT_EQ(s.Text().find("Date:"), std::string::npos) << s.Dump();
    }
    {
        e2e::Options o;
        o.env = {{"TERM", "dumb"}};
        e2e::Session s(o);
        testsupport::WriteFile(s.dir + "/keys", "Enter Esc\n");
        ASSERT_TRUE(s.Start({"--keys", "keys", "--screen", "screen.txt"}));
        ASSERT_TRUE(s.WaitExit()) << s.Dump();
        EXPECT_EQ(s.status, 0) << s.Stderr();
        EXPECT_TRUE(testsupport::Exists(s.dir + "/screen.txt"));
    }
}

// Ctrl+J (code 10) is not Enter, in the terminal as in batch mode: at the
// main menu it does not choose the first item (which would end the program).
TEST(TerminalE2e, CtrlJIsNotEnter) {
    E2E_REQUIRE_TMUX();
    {
        e2e::Session s;
        ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
        s.Keys("Ctrl+J Down");
        ASSERT_TRUE(BarMovesTo(s, 11)) << s.Dump();
        s.Keys("Esc");
        ASSERT_TRUE(s.WaitExit()) << s.Dump();
        EXPECT_EQ(s.status, 0);
    }
    {
        e2e::Session s;
        testsupport::WriteFile(s.dir + "/keys", "Enter Ctrl+J\n");
        ASSERT_TRUE(s.Start({"--keys", "keys"}));
        ASSERT_TRUE(s.WaitExit()) << s.Dump();
        EXPECT_EQ(s.status, 3) << s.Stderr();  // the script ran out at the menu
    }
}

// F2 whose bytes come in two reads (ESC, then O Q) is F2 all the same: the
// main menu opens the data base menu instead of taking an Esc and ending.
// The Esc wait is long here, so the rest surely comes within it.
TEST(TerminalE2e, FunctionKeySplitAcrossReads) {
    E2E_REQUIRE_TMUX();
    e2e::Options o;
    o.env = {{"ESCDELAY", "10000"}};
    e2e::Session s(o);
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s));
    uint64_t before = s.BytesRead();
    s.Hex("1b");
    ASSERT_TRUE(s.WaitBytesRead(before)) << s.Dump();
    s.Hex("4f 51");
    ASSERT_TRUE(s.WaitFor("Edit Data File")) << s.Dump();
}

// A relative --screen file is named from the directory the program started
// in, not from the directory it works in.
TEST(TerminalE2e, ScreenFileIsRelativeToTheStartDirectory) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    testsupport::MakeDir(s.dir + "/work");
    ASSERT_TRUE(s.Start({"--screen", "screen.txt", "work"}));
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor(MainMenuItem1)) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_TRUE(testsupport::Exists(s.dir + "/screen.txt"));
    EXPECT_FALSE(testsupport::Exists(s.dir + "/work/screen.txt"));
}

// How the frame (white on blue, emphasised) and the bar (0x70) look on a
// terminal with 16 colours, with 8, with NO_COLOR set and with no colours.
TEST(TerminalE2e, ColoursFollowTheTerminal) {
    E2E_REQUIRE_TMUX();
    struct Case {
        const char* term;
        const char* noColor;
        e2e::Style frame, bar;
    };
    e2e::Style brightOnBlue{e2e::BrightWhite, e2e::Blue};
    e2e::Style boldGreyOnBlue{e2e::Grey, e2e::Blue, true};
    e2e::Style blackOnGrey{e2e::Black, e2e::Grey};
    e2e::Style bold{e2e::Default, e2e::Default, true};
    e2e::Style reverse{e2e::Default, e2e::Default};
    reverse.reverse = true;
    const Case cases[] = {
        {"tmux-256color", "", brightOnBlue, blackOnGrey},
        {"xterm", "", boldGreyOnBlue, blackOnGrey},
        {"tmux-256color", "1", bold, reverse},
        {"vt100", "", bold, reverse},
    };
    for (const Case& c : cases) {
        e2e::Options o;
        o.term = c.term;
        if (*c.noColor) o.env = {{"NO_COLOR", c.noColor}};
        e2e::Session s(o);
        ASSERT_NO_FATAL_FAILURE(StartAtMainMenuLooseBar(s));
        auto cells = s.Cells();
        ASSERT_GE(cells.size(), 25u);
        for (auto [want, cell] : {std::pair{c.frame, cells[8][26]}, {c.bar, cells[9][39]}}) {
            const e2e::Style& got = cell.style;
            EXPECT_EQ(got.fg, want.fg) << c.term << " " << c.noColor;
            EXPECT_EQ(got.bg, want.bg) << c.term << " " << c.noColor;
            EXPECT_EQ(got.bold, want.bold) << c.term << " " << c.noColor;
            EXPECT_EQ(got.reverse, want.reverse) << c.term << " " << c.noColor;
        }
    }
}

}  // namespace
