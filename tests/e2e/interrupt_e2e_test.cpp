// Interruptions in the middle of a long operation in a real terminal, on a
// catalogue of 32,767 essays: each ending signal while a road map scrolls by
// (the program ends with 128 + the signal, the tty comes back, the essay file
// is whole, no work file is left), each signal at a menu, and a
// resize to 60x20 and back while a road map runs, and as a sort starts (the notice
// shows, the operation completes, the program exits normally).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "testsupport.h"

namespace {

constexpr int EssayCount = 32767;

std::string Catalogue() {
    return e2e::EssayCatalogue(EssayCount);
}

// From a sub-menu: F1 to the main menu, Esc to leave, a clean exit and the tty
// as it was.
void BackToShell(e2e::Session& s) {
    s.Keys("F1");
    ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
    s.Keys("Esc");
    ASSERT_TRUE(s.WaitExit(60000)) << s.Dump();
    EXPECT_EQ(s.status, 0) << s.Stderr();
    EXPECT_TRUE(s.TtyRestored());
}

// Starts the program on the catalogue and opens the author road map with
// both prompts accepted; returns once record lines scroll over the screen.
// Starts the program on the catalogue and leaves the title panel.
void StartAtMainMenu(e2e::Session& s, const std::string& essays) {
    testsupport::WriteFile(s.dir + "/HTMLS.ZKB", essays);
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("F8: Create HTM Road Maps")) << s.Dump();
}

void StartRoadMap(e2e::Session& s, const std::string& essays) {
    ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s, essays));
    s.Keys("F8");
    ASSERT_TRUE(s.WaitFor("F3: Map   Author   Order")) << s.Dump();
    s.Keys("F3");
    ASSERT_TRUE(s.WaitFor("HTML Data File")) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("Write To", 60000)) << s.Dump();
    s.Keys("Enter");
    ASSERT_TRUE(s.WaitFor("&nbsp;<A HREF=", 60000)) << s.Dump();
}

// The names of the program's unfinished files left in a directory (their
// unique suffix has a '~').
std::vector<std::string> WorkFilesLeft(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find('~') != std::string::npos) left.push_back(name);
    }
    return left;
}

// Every ending signal, and the faults, and the file-size limit's (ignored).
struct SignalCase {
    const char* name;
    int status;  // as the shell reports it; 0: the program goes on
};
const SignalCase EndingSignals[] = {{"TERM", 143}, {"HUP", 129},  {"INT", 130},  {"QUIT", 131},
                                    {"PIPE", 141}, {"ALRM", 142}, {"USR1", 138}, {"USR2", 140}};

TEST(InterruptE2e, EndingSignalsMidRoadMapRestoreTheTtyAndKeepTheEssays) {
    E2E_REQUIRE_TMUX();
    const std::string essays = Catalogue();
    for (auto [name, status] : EndingSignals) {
        SCOPED_TRACE(name);
        e2e::Session s;
        ASSERT_NO_FATAL_FAILURE(StartRoadMap(s, essays));
        s.Signal(name);
        ASSERT_TRUE(s.WaitExit(60000)) << s.Dump();
        EXPECT_EQ(s.status, status);
        EXPECT_TRUE(s.TtyRestored());
        EXPECT_TRUE(testsupport::ReadFile(s.dir + "/HTMLS.ZKB") == essays);
        // The road map's work copy and its unfinished page are gone.
        EXPECT_EQ(WorkFilesLeft(s.dir), std::vector<std::string>{});
    }
}

// At a menu: every ending signal ends the program with 128 + the signal, a
// fault with the signal itself, both with the tty as it was; SIGXFSZ is
// ignored and the program goes on to a normal exit.
TEST(InterruptE2e, EverySignalAtAMenuRestoresTheTty) {
    E2E_REQUIRE_TMUX();
    std::vector<SignalCase> cases(std::begin(EndingSignals), std::end(EndingSignals));
    cases.push_back({"SEGV", 128 + 11});
    cases.push_back({"ABRT", 128 + 6});
    cases.push_back({"XFSZ", 0});
    const std::string essays = e2e::EssayCatalogue(50);
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Session s;
        ASSERT_NO_FATAL_FAILURE(StartAtMainMenu(s, essays));
        s.Signal(c.name);
        if (c.status == 0) {
            // Still there: the menu answers its keys.
            s.Keys("F6");
            ASSERT_TRUE(s.WaitFor("F3: SORT Author    Order")) << s.Dump();
            s.Keys("F1");
            ASSERT_TRUE(s.WaitFor("F1: RETURN TO DOS SYSTEM")) << s.Dump();
            s.Keys("Esc");
        }
        ASSERT_TRUE(s.WaitExit()) << s.Dump();
        EXPECT_EQ(s.status, c.status) << s.Stderr();
        EXPECT_TRUE(s.TtyRestored());
        EXPECT_TRUE(testsupport::ReadFile(s.dir + "/HTMLS.ZKB") == essays);
    }
}

// Small, then back to 80x25, while the operation runs: it completes, its
// closing prompt shows, and the menus work on to a normal exit.
TEST(InterruptE2e, ResizeMidOperationAndBackCompletesIt) {
    E2E_REQUIRE_TMUX();
    const std::string essays = Catalogue();

    {
        SCOPED_TRACE("road map");
        e2e::Session s;
        ASSERT_NO_FATAL_FAILURE(StartRoadMap(s, essays));
        s.Resize(60, 20);
        ASSERT_TRUE(s.WaitFor("80x25")) << s.Dump();
        s.Resize(80, 25);
        ASSERT_TRUE(s.WaitFor("Press Any Key To Continue", 60000)) << s.Dump();
        s.Keys("Space");
        ASSERT_TRUE(s.WaitFor("F1: GO BACK TO MAIN MENU")) << s.Dump();
        ASSERT_NO_FATAL_FAILURE(BackToShell(s));
        const std::string page = testsupport::ReadFile(s.dir + "/2Yastor.HTM");
        size_t lines = 0;
        for (size_t at = page.find("</A>\r\n"); at != std::string::npos;
             at = page.find("</A>\r\n", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, static_cast<size_t>(EssayCount));
        EXPECT_TRUE(testsupport::ReadFile(s.dir + "/HTMLS.ZKB") == essays);
    }

    {
        SCOPED_TRACE("sort");
        e2e::Session s;
        testsupport::WriteFile(s.dir + "/HTMLS.ZKB", essays);
        ASSERT_TRUE(s.Start());
        ASSERT_TRUE(s.WaitFor("Date:")) << s.Dump();
        s.Keys("Enter");
        ASSERT_TRUE(s.WaitFor("F6: Sort DataBase  Files")) << s.Dump();
        s.Keys("F6");
        ASSERT_TRUE(s.WaitFor("F3: SORT Author    Order")) << s.Dump();
        s.Keys("F3");
        ASSERT_TRUE(s.WaitFor("Sort Data File")) << s.Dump();
        // A sort of this size may be over before the resize lands; the
        // program must come through either way.
        s.Keys("Enter");
        s.Resize(60, 20);
        ASSERT_TRUE(s.WaitFor("80x25")) << s.Dump();
        s.Resize(80, 25);
        // The sort menu comes back once the sorted file has taken its place.
        ASSERT_TRUE(s.WaitFor("F6: SORT Projects   File", 60000)) << s.Dump();
        ASSERT_NO_FATAL_FAILURE(BackToShell(s));
        const std::string sorted = testsupport::ReadFile(s.dir + "/HTMLS.ZKB");
        ASSERT_EQ(sorted.size(), essays.size());
        // Author (length byte at 74) then topic (at 95), compared as texts.
        auto key = [&](size_t at) {
            return sorted.substr(at + 75, static_cast<unsigned char>(sorted[at + 74])) +
                   sorted.substr(at + 96, static_cast<unsigned char>(sorted[at + 95]));
        };
        size_t disorder = 0;
        for (size_t at = 152; at < sorted.size(); at += 152) {
            if (key(at) < key(at - 152)) ++disorder;
        }
        EXPECT_EQ(disorder, 0u);
    }
}

}  // namespace
