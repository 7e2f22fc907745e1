// Work files in a directory shared with other runs and other users: links
// planted at the names the work files are made after, two runs started
// together in one directory (child processes meeting at a barrier just as
// each creates its work file), and two compactions overlapping in one run.
// Every catalogue keeps exactly its own records, nothing a link points at is
// written, and no work file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hardening.h"
#include "platform/keys.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"

namespace {

using hardening::RecordSet;
using records::FileKind;

// More essays than the sort keeps in memory: pages go through its work file.
constexpr int Paged = 4400;

// Names of the work files a run leaves in dir: every name with the unique
// suffix's "~".
std::vector<std::string> WorkFilesLeft(const testsupport::TempDir& dir) {
    std::vector<std::string> left;
    for (const std::string& name : testsupport::Names(dir.path))
        if (name.find('~') != std::string::npos) left.push_back(name);
    return left;
}

// The topics of a catalogue's records, in file order.
std::string Topic(const std::string& record) {
    return records::GetText(reinterpret_cast<const records::EssayRecord*>(record.data())->Topic);
}

// What sorting by topic leaves: the same records, their topics in order.
bool SortedByTopic(const std::string& bytes, const std::string& original) {
    if (RecordSet(bytes, 152) != RecordSet(original, 152)) return false;
    for (size_t at = 152; at + 152 <= bytes.size(); at += 152)
        if (Topic(bytes.substr(at, 152)) < Topic(bytes.substr(at - 152, 152))) return false;
    return true;
}

struct WorkFilesTest : ::testing::Test {
    void SetUp() override { hardening::FreshState(dir); }
    void TearDown() override { hardening::CloseEverything(); }

    void SortByTopic(const std::string& name) {
        sort::SortKey = sort::KeyTopic;
        sort::SortFile(dir.Dos(name));
    }

    testsupport::TempDir dir;
};

// ---- links planted at the names ---------------------------------------------

TEST_F(WorkFilesTest, LinksPlantedAtWorkFileNamesAreNeverFollowed) {
    const std::string catalogue = hardening::Catalogue(Paged);
    struct Case {
        const char* plant;  // the link planted in the directory
        std::function<void(WorkFilesTest&)> run;
        std::string after;  // the catalogue afterwards: these bytes, or sorted by topic
        bool sorted;
    } cases[] = {
        {"$.WRK", [](WorkFilesTest& t) { t.SortByTopic("HTMLS.ZKB"); }, catalogue, true},
        {"HTMLS.$S$", [](WorkFilesTest& t) { t.SortByTopic("HTMLS.ZKB"); }, catalogue, true},
        {"$.UDF",
         [](WorkFilesTest& t) {
             // Leaving the screen after a delete mark compacts the file.
             testsupport::Keys("D X");
             entry::DataEntryScreen(t.dir.Dos("HTMLS.ZKB"), FileKind::Essays);
         },
         catalogue.substr(152), false},
        {"HTMLS.PRN",
         [](WorkFilesTest& t) {
             testsupport::Keys("Enter Enter Enter");
             roadmap::WriteRoadMap(t.dir.Dos("HTMLS.ZKB"), t.dir.Dos("MAP.HTM"), sort::KeyTopic);
         },
         catalogue, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.plant);
        hardening::FreshState(dir);
        testsupport::WriteFile(dir.Host("victim.dat"), "precious");
        testsupport::WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
        ASSERT_EQ(symlink("victim.dat", dir.Host(c.plant).c_str()), 0);
        c.run(*this);
        struct stat info {};
        ASSERT_EQ(lstat(dir.Host("HTMLS.ZKB").c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the catalogue became a link";
        const std::string now = testsupport::ReadFile(dir.Host("HTMLS.ZKB"));
        if (c.sorted) {
            EXPECT_TRUE(SortedByTopic(now, c.after));
        } else {
            EXPECT_EQ(now, c.after);
        }
        EXPECT_EQ(testsupport::ReadFile(dir.Host("victim.dat")), "precious");
        EXPECT_TRUE(testsupport::Exists(dir.Host(c.plant)));
        EXPECT_EQ(WorkFilesLeft(dir), std::vector<std::string>{});
        std::remove(dir.Host(c.plant).c_str());
        std::remove(dir.Host("MAP.HTM").c_str());
    }
}

// ---- two runs in one directory ----------------------------------------------

// Two child processes, each running its operation; both stop at the first
// host open of a name containing `meet` until the other has reached its own,
// so their work files exist at the same time.
class TwoRuns {
   public:
    explicit TwoRuns(const char* meet) { gMeet = meet; }

    // Runs both to their end; true when both ended normally.
    bool Run(const testsupport::TempDir& dir, const std::function<void()>& first,
             const std::function<void()>& second) {
        if (pipe(gArrived) != 0 || pipe(gGo) != 0) return false;
        fflush(nullptr);
        pid_t pids[2];
        const std::function<void()>* ops[2] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            pids[i] = fork();
            if (pids[i] == 0) {
                close(gArrived[0]);
                close(gGo[1]);
                hardening::FreshState(dir);
                gWaited = false;
                platform::Host().open = MeetingOpen;
                int status = 0;
                try {
                    (*ops[i])();
                } catch (...) {
                    status = 1;
                }
                if (!gWaited) Arrive();  // never met: let the other go on
                _exit(status);
            }
        }
        close(gArrived[1]);
        close(gGo[0]);
        char byte;
        int arrived = 0;
        while (arrived < 2 && read(gArrived[0], &byte, 1) == 1) ++arrived;
        const char go[2] = {'g', 'g'};
        bool released = write(gGo[1], go, 2) == 2;
        close(gArrived[0]);
        close(gGo[1]);
        bool ok = released && arrived == 2;
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        return ok;
    }

   private:
    static inline const char* gMeet = "";
    static inline int gArrived[2] = {-1, -1};
    static inline int gGo[2] = {-1, -1};
    static inline bool gWaited = false;

    // Says this run has arrived, then waits for the word to go on.
    static void Arrive() {
        gWaited = true;
        char byte = 'a';
        if (write(gArrived[1], &byte, 1) != 1) _exit(3);
        close(gArrived[1]);
        if (read(gGo[0], &byte, 1) != 1) _exit(4);
    }

    static int MeetingOpen(const char* path, int flags, mode_t mode) {
        int fd = platform::RealHostOps().open(path, flags, mode);
        if (!gWaited && (flags & O_CREAT) != 0 && std::strstr(path, gMeet) != nullptr) Arrive();
        return fd;
    }
};

TEST_F(WorkFilesTest, TwoSortsOfOneCatalogueStartedTogether) {
    const std::string catalogue = hardening::Catalogue(Paged);
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
    auto sortIt = [this] { SortByTopic("HTMLS.ZKB"); };
    ASSERT_TRUE(TwoRuns("$S$").Run(dir, sortIt, sortIt));
    EXPECT_TRUE(SortedByTopic(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), catalogue));
    EXPECT_EQ(WorkFilesLeft(dir), std::vector<std::string>{});
}

TEST_F(WorkFilesTest, TwoSortsOfTwoCataloguesShareNoWorkFile) {
    const std::string a = hardening::Catalogue(Paged);
    std::string b;
    for (int i = 0; i < Paged; ++i)
        b += hardening::EssayBytes("B" + std::to_string(i) + ".HTM", "OTHER",
                                   "T" + std::to_string(i % 7));
    testsupport::WriteFile(dir.Host("A.ZKB"), a);
    testsupport::WriteFile(dir.Host("B.ZKB"), b);
    ASSERT_TRUE(TwoRuns("$.WRK").Run(
        dir, [this] { SortByTopic("A.ZKB"); }, [this] { SortByTopic("B.ZKB"); }));
    EXPECT_TRUE(SortedByTopic(testsupport::ReadFile(dir.Host("A.ZKB")), a));
    EXPECT_TRUE(SortedByTopic(testsupport::ReadFile(dir.Host("B.ZKB")), b));
    EXPECT_EQ(WorkFilesLeft(dir), std::vector<std::string>{});
}

TEST_F(WorkFilesTest, RoadMapAndSortOfOneCatalogueTogether) {
    const std::string catalogue = hardening::Catalogue(Paged);
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
    ASSERT_TRUE(TwoRuns("$S$").Run(
        dir,
        [this] {
            testsupport::Keys("Enter Enter Enter");
            roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos("MAP.HTM"), sort::KeyAuthor);
        },
        [this] { SortByTopic("HTMLS.ZKB"); }));
    EXPECT_TRUE(SortedByTopic(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), catalogue));
    EXPECT_NE(testsupport::ReadFile(dir.Host("MAP.HTM")).find("E0.HTM"), std::string::npos);
    EXPECT_EQ(WorkFilesLeft(dir), std::vector<std::string>{});
}

// ---- two compactions at once ------------------------------------------------

// Leaving essay and project data entry at the same moment: the project file
// is compacted while the essay file's copy is being written. Each file keeps
// its own records.
int gCopiesMade = 0;
int CompactProjectsMidway(const char* path, int flags, mode_t mode) {
    int fd = platform::RealHostOps().open(path, flags, mode);
    if ((flags & O_CREAT) != 0 && std::strstr(path, "$.UDF") != nullptr && ++gCopiesMade == 1) {
        records::WriteLock lock;
        records::LockForWriting(lock, records::ProjectFileName);
        records::OpenRecordFile(records::ProjectFileName, FileKind::Projects);
        entry::CompactDataFile(records::ProjectFileName, FileKind::Projects, lock);
    }
    return fd;
}

TEST_F(WorkFilesTest, EssayAndProjectEntryLeftAtOnce) {
    const std::string essays = hardening::Catalogue(300);
    std::string projects = hardening::ProjectBytes(1, "ONE");
    for (int i = 2; i <= 50; ++i) projects += hardening::ProjectBytes(static_cast<int16_t>(i), "P");
    std::string markedProjects = projects;
    markedProjects.replace(0, 35, std::string("\x01*", 2) + projects.substr(2, 33));
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), essays);
    testsupport::WriteFile(dir.Host("PROJECTS.ZKB"), markedProjects);
    gCopiesMade = 0;
    platform::Host().open = CompactProjectsMidway;
    testsupport::Keys("D X");
    entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
    platform::ResetHostOps();
    EXPECT_EQ(gCopiesMade, 2);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), essays.substr(152));
    EXPECT_EQ(testsupport::ReadFile(dir.Host("PROJECTS.ZKB")), projects.substr(35));
    EXPECT_EQ(WorkFilesLeft(dir), std::vector<std::string>{});
}

}  // namespace
