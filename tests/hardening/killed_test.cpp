// Killed in the middle: a child process runs a compaction (a mark toggled on
// the data entry screen, then leaving it), a sort of a file of some thousand
// records, or an import of some thousand lines over it, and kills itself with
// SIGKILL at a random one of the host calls that change files (open, write,
// pwrite, ftruncate, fsync, rename, unlink). Afterwards the data file must
// exist with all its records, as they were before the operation or as it
// leaves them.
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
#include "sort/sort.h"
#include "textconv/textconv.h"

namespace {

using hardening::RecordSet;
using records::FileKind;

// Counts the calls that change files and kills the process at call `killAt`.
struct Killer {
    static inline long calls = 0;
    static inline long killAt = 0;
    static void Tick() {
        if (++calls == killAt) kill(getpid(), SIGKILL);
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
    static int Unlink(const char* p) {
        Tick();
        return platform::RealHostOps().unlink(p);
    }
    static void Install(long at) {
        calls = 0;
        killAt = at;
        platform::HostOps& h = platform::Host();
        h.open = Open;
        h.write = Write;
        h.pwrite = Pwrite;
        h.ftruncate = Ftruncate;
        h.fsync = Fsync;
        h.rename = Rename;
        h.renameNoReplace = RenameNoReplace;
        h.unlink = Unlink;
    }
};

class KilledTest : public ::testing::Test {
   protected:
    void TearDown() override { hardening::CloseEverything(); }

    // Runs op in a child killed at call killAt (0: never). Returns the number
    // of counted calls a child that was not killed made, or -1 when killed.
    long RunChild(const std::function<void()>& op, long killAt) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return -2;
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            hardening::FreshState(dir);
            Killer::Install(killAt);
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
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the operation failed";
        return got ? calls : -2;
    }

    // Kills `runs` children at random counted calls of op; each outcome must
    // be one of `allowed` (record multisets of the data file).
    void KillLoop(const std::string& original, size_t size, const std::function<void()>& op,
                  const std::vector<std::vector<std::string>>& allowed, int runs) {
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
            long at = point(random);
            if (RunChild(op, at) == -1) ++killed;
            ASSERT_TRUE(testsupport::Exists(data)) << "killed at call " << at << " of " << total;
            std::vector<std::string> now = RecordSet(testsupport::ReadFile(data), size);
            size_t which = allowed.size();
            for (size_t i = 0; i < allowed.size(); ++i) {
                if (now == allowed[i]) which = i;
            }
            ASSERT_LT(which, allowed.size())
                << "killed at call " << at << " of " << total << ": " << now.size() << " records";
            outcomes.insert(which);
        }
        EXPECT_GE(killed, runs * 9 / 10);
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
    KillLoop(
        original, 152,
        [&] {
            testsupport::Keys("D X");
            entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
        },
        {RecordSet(original, 152), RecordSet(marked, 152), RecordSet(original.substr(152), 152)},
        100);
}

TEST_F(KilledTest, SortNeverLosesTheDataFile) {
    // More records than the sort's memory, so pages also go through the work file.
    const std::string original = hardening::Catalogue(5000);
    KillLoop(
        original, 152,
        [&] {
            sort::SortKey = sort::KeyTopic;
            sort::SortFile(dir.Dos("HTMLS.ZKB"));
        },
        {RecordSet(original, 152)}, 100);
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
}

}  // namespace
