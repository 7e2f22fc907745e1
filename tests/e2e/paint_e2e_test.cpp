// What the screen model shows reaches the terminal while the program works,
// not only when it waits for a key: the program is held in the middle of an
// operation (its I/O on the sorted copy waits, through the preloaded slowio
// library) and the terminal must show that operation's message meanwhile.
// Keys typed while the program works and the terminal is too small are
// dropped with the notice, not acted on once the work is done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

constexpr int EssayCount = 6000;

TEST(PaintE2e, SortWindowShowsItsMessageWhileTheSortWorks) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    const std::string essays = e2e::EssayCatalogue(EssayCount);
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB", essays);
    // The write phase's first write of the sorted copy waits.
    s.HoldFileIo("HTMLS.$S$*", "write");
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F6: Sort DataBase  Files")) << s.Dump();
    s.Keys("F6");
    ASSERT_TRUE(s.WaitFor("F3: SORT Author    Order")) << s.Dump();
    s.Keys("F3");
    ASSERT_TRUE(s.WaitFor("Sort Data File")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.IoHeld()) << s.Dump();
    EXPECT_TRUE(s.WaitFor("Writing Records")) << s.Dump();
    s.ReleaseFileIo();

    ASSERT_TRUE(s.WaitFor("F6: SORT Projects   File", 60000)) << s.Dump();
    s.Keys("F1");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_EQ(testsupport::ReadFile(s.dir + "/HTMLS.ZKB").size(), essays.size());
}

// Bytes waiting in the input of the pane's terminal.
int PendingInput(const e2e::Session& s) {
    std::string tty;
    s.Tmux("display-message -p -t e2e '#{pane_tty}'", &tty);
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int pending = -1;
    if (fd >= 0) {
        if (ioctl(fd, FIONREAD, &pending) != 0) pending = -1;
        close(fd);
    }
    return pending;
}

// F1 typed at the notice while the sort is held would, once the sort is
// done, take the sort menu back to the main menu; the F1 typed afterwards
// would then end the program. Dropped, the later F1 finds the sort menu.
TEST(PaintE2e, KeysTypedAtTheNoticeDuringWorkAreDropped) {
    E2E_REQUIRE_TMUX();
    e2e::Session s;
    const std::string essays = e2e::EssayCatalogue(EssayCount);
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB", essays);
    s.HoldFileIo("HTMLS.$S$*", "write");
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F6: Sort DataBase  Files")) << s.Dump();
    s.Keys("F6");
    ASSERT_TRUE(s.WaitFor("F3: SORT Author    Order")) << s.Dump();
    s.Keys("F3");
    ASSERT_TRUE(s.WaitFor("Sort Data File")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.IoHeld()) << s.Dump();
    ASSERT_TRUE(s.WaitFor("Writing Records")) << s.Dump();

    s.Resize(60, 20);
    ASSERT_TRUE(s.WaitFor("80x25")) << s.Dump();
    s.Keys("F1");
    ASSERT_TRUE(s.WaitUntil([&] { return PendingInput(s) > 0; })) << PendingInput(s);
    s.Resize(80, 25);
    ASSERT_TRUE(s.WaitFor("Writing Records")) << s.Dump();
    EXPECT_EQ(PendingInput(s), 0);
    s.ReleaseFileIo();

    ASSERT_TRUE(s.WaitFor("F6: SORT Projects   File", 60000)) << s.Dump();
    s.Keys("F1");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit()) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_TRUE(s.TtyRestored());
}

}  // namespace
