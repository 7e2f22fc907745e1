// Signals that arrive while the paint thread is busy, on a pseudo-terminal
// of the tests' own (pty_harness.h): a stop sent while a repaint waits for a
// terminal that takes no more output stops the program once the output
// flows, with the tty as it was, and SIGCONT repaints whole; an ending
// signal then ends it even if the output never flows; a crash inside the
// paint thread still gives the tty back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e_harness.h"
#include "pty_harness.h"
#include "testsupport.h"

#ifndef YASTOR_CRASHPAINT
#error "YASTOR_CRASHPAINT must name the preloaded library that crashes the paint thread"
#endif

namespace {

constexpr const char* MainMenu = "RETURN TO DOS SYSTEM";
constexpr const char* LeaveFullScreen = "\x1b[?1049l";  // xterm's rmcup

TEST(JobControlE2e, StopDuringABlockedPaintStopsOnceTheOutputFlows) {
    ptyrun::Program p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitOutput("Date:")) << p.output;
    p.Type("\r");
    ASSERT_TRUE(p.WaitOutput(MainMenu)) << p.output;

    // Nobody reads the terminal: whole repaints (one per resize) fill it
    // until a paint waits in write().
    p.reading = false;
    ASSERT_TRUE(p.WaitUntil([&] {
        p.Signal(SIGWINCH);
        return p.WriteBlocked();
    })) << "no paint ever waited for the terminal";
    p.Signal(SIGTSTP);

    const size_t stopAt = p.output.size();
    p.reading = true;
    ASSERT_TRUE(p.WaitUntil([&] { return p.State() == 'T'; })) << "the stop was lost";
    EXPECT_TRUE(p.ModesAsBefore());
    EXPECT_TRUE(p.WaitOutput(LeaveFullScreen, stopAt)) << p.output.substr(stopAt);

    const size_t continueAt = p.output.size();
    p.Signal(SIGCONT);
    ASSERT_TRUE(p.WaitOutput(MainMenu, continueAt)) << p.output.substr(continueAt);
    EXPECT_NE(p.State(), 'T');
    p.Type("\x1b");
    ASSERT_TRUE(p.WaitExit()) << p.output.substr(continueAt);
    EXPECT_EQ(p.status, 0) << p.Stderr();
    EXPECT_TRUE(p.ModesAsBefore());
}

// An ending signal while a paint waits for a terminal that never takes
// output again still ends the program, with the tty modes as they were.
TEST(JobControlE2e, EndingSignalDuringABlockedPaintEndsTheProgram) {
    ptyrun::Program p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitOutput("Date:")) << p.output;
    p.Type("\r");
    ASSERT_TRUE(p.WaitOutput(MainMenu)) << p.output;
    p.reading = false;
    ASSERT_TRUE(p.WaitUntil([&] {
        p.Signal(SIGWINCH);
        return p.WriteBlocked();
    })) << "no paint ever waited for the terminal";
    p.Signal(SIGTERM);
    ASSERT_TRUE(p.WaitExit()) << "the program did not end";
    EXPECT_EQ(p.status, 128 + SIGTERM) << p.Stderr();
    EXPECT_TRUE(p.ModesAsBefore());
}

// The first write the paint thread makes crashes it. The paint thread
// paints while the program works: a sort is held as it writes its sorted
// copy (the slowio library) and a resize asks for a paint. The program dies of the
// fault, the tty is as it was and the catalogue is whole.
TEST(JobControlE2e, CrashInThePaintThreadRestoresTheTty) {
    ptyrun::Program p;
    const std::string essays = e2e::EssayCatalogue(6000);
    testsupport::WriteFile(p.dir + "/HTMLS.ZKB", essays);
    const std::string gate = p.dir + "/.gate";
    testsupport::WriteFile(gate, "");
    p.env = {{"LD_PRELOAD", std::string(YASTOR_CRASHPAINT) + ":" + YASTOR_SLOWIO},
             {"SLOWIO_FILES", "HTMLS.$S$*"},
             {"SLOWIO_OPS", "write"},
             {"SLOWIO_GATE", gate}};
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitOutput("Date:")) << p.output;
    p.Type("\r");
    ASSERT_TRUE(p.WaitOutput(MainMenu)) << p.output;
    p.Type("\x1b[17~");  // F6: the sort menu
    ASSERT_TRUE(p.WaitOutput("SORT Author")) << p.output;
    p.Type("\x1bOR");  // F3: by author
    ASSERT_TRUE(p.WaitOutput("Sort Data File")) << p.output;
    p.Type("\r");
    ASSERT_TRUE(p.WaitExit(0) || p.WaitUntil([&] {
        p.Signal(SIGWINCH);
        return p.WaitExit(50);
    })) << "the paint thread never painted";
    EXPECT_EQ(p.status, 128 + SIGSEGV) << p.Stderr();
    EXPECT_TRUE(p.ModesAsBefore());
    EXPECT_TRUE(p.WaitOutput(LeaveFullScreen));
    EXPECT_TRUE(testsupport::ReadFile(p.dir + "/HTMLS.ZKB") == essays);
}

// Without TERM the refusal says so, and the terminal is left alone.
TEST(JobControlE2e, UnsetTermIsNamed) {
    ptyrun::Program p;
    p.term = "";
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitExit()) << p.output;
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.Stderr(), "yastor: needs a full-screen terminal; TERM is not set\n");
    EXPECT_EQ(p.output, "");
    EXPECT_TRUE(p.ModesAsBefore());
}

}  // namespace
