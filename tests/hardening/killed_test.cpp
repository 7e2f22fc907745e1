// Killed in the middle: a child process runs a compaction (a mark toggled on
// the data entry screen, then leaving it), a sort of a file of some thousand
// records, an import of some thousand lines over it, or a retrieval, and
// kills itself at a random one of the host calls that change files (open,
// write, pwrite, ftruncate, fsync, rename, link, unlink): with SIGKILL, or,
// with the program's signal handlers installed, with an ending signal
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2 in
// turn). Afterwards the data file must exist with all its records, as they
// were before the operation or as it leaves them; after an ending signal the
// child has exited with 128 + the signal and none of its unfinished files
// (a name with a "~<process>-<n>" suffix) is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hardening.h"
#include "platform/keys.h"
#include "platform/signals.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"
#include "textconv/textconv.h"

namespace {

using hardening::RecordSet;
using records::FileKind;

// Counts the calls that change files and sends the process `signal` at call
// `killAt`.
struct Killer {
    static inline long calls = 0;
    static inline long killAt = 0;
    static inline int signal = SIGKILL;
    static void Tick() {
        if (++calls == killAt) kill(getpid(), signal);
    }
    static int Open(const char* p, int f, mode_t m) {
        Tick();
        return platform::RealHostOps().open(p, f, m);
    }
    static ssize_t Write(int fd, const void* d, size_t n) {
        Tick();
        return platform::RealHostOps().write(fd, d, n);
    }
    static ssize_t Pwrite(int fd, const void* d, size_t n, off_t o) {
        Tick();
        return platform::RealHostOps().pwrite(fd, d, n, o);
    }
    static int Ftruncate(int fd, off_t n) {
        Tick();
        return platform::RealHostOps().ftruncate(fd, n);
    }
    static int Fsync(int fd) {
        Tick();
        return platform::RealHostOps().fsync(fd);
    }
    static int Rename(const char* a, const char* b) {
        Tick();
        return platform::RealHostOps().rename(a, b);
    }
    static int RenameNoReplace(const char* a, const char* b) {
        Tick();
        return platform::RealHostOps().renameNoReplace(a, b);
    }
    static int Link(const char* a, const char* b) {
        Tick();
        return platform::RealHostOps().link(a, b);
    }
    static int Unlink(const char* p) {
        Tick();
        return platform::RealHostOps().unlink(p);
    }
    static void Install(long at, int sig) {
        calls = 0;
        killAt = at;
        signal = sig;
        platform::HostOps& h = platform::Host();
        h.open = Open;
        h.write = Write;
        h.pwrite = Pwrite;
        h.ftruncate = Ftruncate;
        h.fsync = Fsync;
        h.rename = Rename;
        h.renameNoReplace = RenameNoReplace;
        h.link = Link;
        h.unlink = Unlink;
    }
};

const int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

class KilledTest : public ::testing::Test {
   protected:
    void TearDown() override { hardening::CloseEverything(); }

    // Runs op in a child killed with sig at call killAt (0: never); for any
    // signal but SIGKILL the child has the program's handlers. Returns the
    // number of counted calls a child that was not killed made, or -1 when
    // killed (an ending signal: exited with 128 + the signal).
    long RunChild(const std::function<void()>& op, long killAt, int sig = SIGKILL) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return -2;
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            hardening::FreshState(dir);
            if (sig != SIGKILL) platform::InstallSignalHandlers();
            Killer::Install(killAt, sig);
            int status = 0;
            try {
                op();
            } catch (...) {
                status = 1;
            }
            long calls = Killer::calls;
            if (write(pipeFds[1], &calls, sizeof calls) != sizeof calls) status = 2;
            _exit(status);
        }
        close(pipeFds[1]);
        long calls = -1;
        bool got = read(pipeFds[0], &calls, sizeof calls) == sizeof calls;
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return -1;
        }
        if (sig != SIGKILL && WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) return -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the operation failed";
        return got ? calls : -2;
    }

    // The program's unfinished files left in the directory.
    std::vector<std::string> WorkFilesLeft() {
        std::vector<std::string> left;
        for (const std::string& name : testsupport::Names(dir.path))
            if (name.find('~') != std::string::npos) left.push_back(name);
        return left;
    }

    // Kills `runs` children at random counted calls of op (with SIGKILL, or
    // with the ending signals in turn); each outcome must be one of `allowed`
    // (record multisets of the data file).
    void KillLoop(const std::string& original, size_t size, const std::function<void()>& op,
                  const std::vector<std::vector<std::string>>& allowed, int runs,
                  bool endingSignals = false) {
        testsupport::WriteFile(data, original);
        long total = RunChild(op, 0);
        ASSERT_GT(total, 0);
        std::mt19937 random(20240117);
        std::uniform_int_distribution<long> point(1, total);
        int killed = 0;
        std::set<size_t> outcomes;
        for (int run = 0; run < runs; ++run) {
            testsupport::WriteFile(data, original);
            // What a killed run leaves: its own work files, never the data file's name.
            for (const std::string& name : testsupport::Names(dir.path))
                if (name.find('~') != std::string::npos) std::remove(dir.Host(name).c_str());
            std::remove(dir.Host("HTMLS.ZKB.BAK").c_str());
            long at = point(random);
            const int sig = endingSignals ? EndingSignals[run % std::size(EndingSignals)] : SIGKILL;
            if (RunChild(op, at, sig) == -1) ++killed;
            ASSERT_TRUE(testsupport::Exists(data)) << "killed at call " << at << " of " << total;
            if (sig != SIGKILL) {
                ASSERT_EQ(WorkFilesLeft(), std::vector<std::string>{})
                    << "signal " << sig << " at call " << at << " of " << total;
            }
            std::vector<std::string> now = RecordSet(testsupport::ReadFile(data), size);
            size_t which = allowed.size();
            for (size_t i = 0; i < allowed.size(); ++i) {
                if (now == allowed[i]) which = i;
            }
            ASSERT_LT(which, allowed.size())
                << "killed at call " << at << " of " << total << ": " << now.size() << " records";
            outcomes.insert(which);
        }
        EXPECT_GE(killed, endingSignals ? runs : runs * 9 / 10);
        std::cout << "[ killed   ] " << killed << " of " << runs << " runs killed at random among "
                  << total << " calls; " << outcomes.size() << " distinct outcomes\n";
    }

    testsupport::TempDir dir;
    std::string data = dir.Host("HTMLS.ZKB");
};

TEST_F(KilledTest, CompactionNeverLosesTheDataFile) {
    const std::string original = hardening::Catalogue(3000);
    std::string marked = original;
    marked.replace(0, 152, hardening::EssayBytes("E0.HTM", "AUTHOR0", "TOPIC0", 0, true));
    auto compact = [&] {
        testsupport::Keys("D X");
        entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
    };
    const std::vector<std::vector<std::string>> allowed = {
        RecordSet(original, 152), RecordSet(marked, 152), RecordSet(original.substr(152), 152)};
    KillLoop(original, 152, compact, allowed, 100);
    KillLoop(original, 152, compact, allowed, 40, true);
}

TEST_F(KilledTest, SortNeverLosesTheDataFile) {
    // More records than the sort's memory, so pages also go through the work file.
    const std::string original = hardening::Catalogue(5000);
    auto sortByTopic = [&] {
        sort::SortKey = sort::KeyTopic;
        sort::SortFile(dir.Dos("HTMLS.ZKB"));
    };
    KillLoop(original, 152, sortByTopic, {RecordSet(original, 152)}, 100);
    KillLoop(original, 152, sortByTopic, {RecordSet(original, 152)}, 40, true);
}

TEST_F(KilledTest, ImportNeverLosesTheDataFile) {
    const std::string original = hardening::Catalogue(2000);
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        std::string line = "NEW" + std::to_string(i) + ".HTM";
        line.resize(115, ' ');
        text += line + "http://x/" + std::to_string(i) + "\n";
    }
    testsupport::WriteFile(dir.Host("HTMLS.TXT"), text);
    auto import = [&] {
        testsupport::Keys("Enter Enter");
        textconv::ImportFromText(dir.Dos("HTMLS.TXT"), dir.Dos("HTMLS.ZKB"), FileKind::Essays);
    };
    // What a whole import gives.
    hardening::FreshState(dir);
    import();
    hardening::CloseEverything();
    const std::string imported = testsupport::ReadFile(data);
    ASSERT_EQ(imported.size(), 3000u * 152);
    KillLoop(original, 152, import, {RecordSet(original, 152), RecordSet(imported, 152)}, 100);
    KillLoop(original, 152, import, {RecordSet(original, 152), RecordSet(imported, 152)}, 40, true);
}

// The retrieval appends in place: an ending signal leaves whole records, the
// old ones first.
TEST_F(KilledTest, RetrievalEndedBySignalsLeavesWholeRecords) {
    const std::string original = hardening::Catalogue(200);
    testsupport::MakeDir(dir.Host("ESSAYS"));
    for (int i = 0; i < 300; ++i)
        testsupport::WriteFile(dir.Host("ESSAYS/N" + std::to_string(i) + ".HTM"), "x");
    auto retrieve = [&] {
        testsupport::Keys("Enter Enter");
        roadmap::RetrieveEssays(dir.Dos("ESSAYS\\*.HTM"), dir.Dos("HTMLS.ZKB"));
    };
    testsupport::WriteFile(data, original);
    const long total = RunChild(retrieve, 0);
    ASSERT_GT(total, 0);
    const std::string full = testsupport::ReadFile(data);
    ASSERT_EQ(full.size(), 500u * 152);
    std::mt19937 random(7);
    for (int run = 0; run < 16; ++run) {
        testsupport::WriteFile(data, original);
        const int sig = EndingSignals[run % std::size(EndingSignals)];
        const long at = std::uniform_int_distribution<long>(1, total)(random);
        EXPECT_EQ(RunChild(retrieve, at, sig), -1) << "signal " << sig << " at call " << at;
        const std::string now = testsupport::ReadFile(data);
        EXPECT_EQ(now.size() % 152, 0u) << "signal " << sig << " at call " << at;
        EXPECT_EQ(now, full.substr(0, now.size())) << "signal " << sig << " at call " << at;
        EXPECT_EQ(WorkFilesLeft(), std::vector<std::string>{});
    }
}

}  // namespace
