// Writes that fail: every host write of compaction, sort, import, road map,
// mass copy and combine is made to fail in turn (EFBIG, as a file-size limit
// gives, or ENOSPC), one run per write. Each run must end in the run-time
// error with its code or in the operation's own result message (then with no
// file left open), and leave every record file whole: the same records as before,
// or the finished result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "fileutil/fileutil.h"
#include "hardening.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"
#include "textconv/textconv.h"

namespace {

using hardening::RecordSet;
using records::FileKind;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Fails the nth write or pwrite from now (counted together) with `error`.
struct WriteFault {
    static inline int countdown = 0;
    static inline int error = EFBIG;
    static inline bool hit = false;
    static ssize_t Write(int fd, const void* data, size_t count) {
        if (Due()) return -1;
        return platform::RealHostOps().write(fd, data, count);
    }
    static ssize_t Pwrite(int fd, const void* data, size_t count, off_t offset) {
        if (Due()) return -1;
        return platform::RealHostOps().pwrite(fd, data, count, offset);
    }
    static bool Due() {
        if (countdown <= 0 || --countdown > 0) return false;
        hit = true;
        errno = error;
        return true;
    }
    static void Arm(int nth, int err) {
        countdown = nth;
        error = err;
        hit = false;
        platform::Host().write = Write;
        platform::Host().pwrite = Pwrite;
    }
};

class FaultTest : public ::testing::Test {
   protected:
    void SetUp() override { hardening::FreshState(dir); }
    void TearDown() override {
        hardening::CloseEverything();
        platform::ClearFixedClock();
    }

    // Runs op once per write it makes, failing that write; `check` sees each
    // outcome (the error code, 0 when the op ended by itself). Returns the
    // number of runs in which the fault was hit.
    int Sweep(const std::function<void()>& prepare, const std::function<void()>& op,
              const std::function<void(int nth, int code)>& check, int error = EFBIG) {
        int hits = 0;
        for (int nth = 1; nth < 10000; ++nth) {
            hardening::CloseEverything();
            hardening::FreshState(dir);
            prepare();
            WriteFault::Arm(nth, error);
            int code = 0;
            try {
                op();
            } catch (const platform::RunError& e) {
                code = e.code;
            } catch (const platform::ScriptExhausted&) {
                ADD_FAILURE() << "write " << nth << ": the operation asked for more keys\n"
                              << testsupport::ScreenDump();
            }
            bool hit = WriteFault::hit;
            platform::ResetHostOps();
            // A run-time error ends the program, which closes what is open;
            // an operation that ends by itself must have closed its files.
            if (code == 0) {
                EXPECT_FALSE(hardening::AnyChannelOpen()) << "write " << nth;
            }
            if (!hit) {
                EXPECT_EQ(code, 0) << "an error without a failed write";
                break;
            }
            ++hits;
            check(nth, code);
        }
        std::cout << "[ faults   ] " << hits << " failed writes survived\n";
        return hits;
    }

    testsupport::TempDir dir;
    std::string essays = dir.Host("HTMLS.ZKB");
};

TEST_F(FaultTest, CompactionKeepsTheDataFileWhole) {
    const std::string original = hardening::Catalogue(3000);
    std::string marked = original;
    marked.replace(0, 152, hardening::EssayBytes("E0.HTM", "AUTHOR0", "TOPIC0", 0, true));
    std::string compacted = original.substr(152);
    int hits = Sweep([&] { WriteFile(essays, original); },
                     [&] {
                         testsupport::Keys("D X");
                         entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
                     },
                     [&](int nth, int code) {
                         EXPECT_EQ(code, platform::ErrWriteError) << "write " << nth;
                         std::string now = ReadFile(essays);
                         EXPECT_TRUE(now == original || now == marked)
                             << "write " << nth << ", " << now.size() << " bytes";
                         EXPECT_TRUE(testsupport::WorkFiles(dir.path, "$.UDF").empty())
                             << "write " << nth;
                     });
    EXPECT_GE(hits, 2);
    EXPECT_TRUE(ReadFile(essays) == compacted);
}

TEST_F(FaultTest, SortKeepsTheRecordsAndSaysWhatFailed) {
    // More records than the sort's memory holds, and no cache beyond it, so
    // pages go to the work file.
    sort::SortCacheBytes = 0;
    const std::string original = hardening::Catalogue(6000);
    const auto before = RecordSet(original, 152);
    int messages = 0;
    int hits = Sweep([&] { WriteFile(essays, original); },
                     [&] {
                         sort::SortKey = sort::KeyAuthor;
                         sort::SortFile(dir.Dos("HTMLS.ZKB"));
                     },
                     [&](int nth, int code) {
                         std::string now = ReadFile(essays);
                         EXPECT_EQ(now.size(), original.size()) << "write " << nth;
                         EXPECT_TRUE(RecordSet(now, 152) == before) << "write " << nth;
                         EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.$S$").empty());
                         EXPECT_TRUE(testsupport::WorkFiles(dir.path, "$.WRK").empty());
                         if (code == 0) {
                             // The engine's own failures end in its message.
                             ++messages;
                             EXPECT_TRUE(now == original) << "write " << nth;
                         } else {
                             EXPECT_EQ(code, platform::ErrWriteError) << "write " << nth;
                         }
                     });
    EXPECT_GE(hits, 3);
    EXPECT_GE(messages, 1);
    EXPECT_TRUE(RecordSet(ReadFile(essays), 152) == before);
    sort::SortCacheBytes = sort::DefaultSortCacheBytes;
}

TEST_F(FaultTest, ImportKeepsTheOldCatalogueUntilTheNewOneIsWhole) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        std::string line = "E" + std::to_string(i) + ".HTM";
        line.resize(115, ' ');
        text += line + "http://x/\r\n";
    }
    const std::string original = hardening::Catalogue(500);
    // Nothing but the text and the old catalogue: no work file stays behind
    // (the backup a successful import of the sweep left aside).
    auto onlyTheTwoFiles = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().filename() != "HTMLS.ZKB.BAK")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names == std::vector<std::string>{"HTMLS.TXT", "HTMLS.ZKB"};
    };
    auto import = [&] {
        testsupport::Keys("Enter Enter");
        textconv::ImportFromText(dir.Dos("HTMLS.TXT"), dir.Dos("HTMLS.ZKB"), FileKind::Essays);
    };
    auto prepare = [&] {
        WriteFile(dir.Host("HTMLS.TXT"), text);
        WriteFile(essays, original);
    };
    for (int error : {EFBIG, ENOSPC}) {
        int hits = Sweep(
            prepare, import,
            [&](int nth, int code) {
                EXPECT_EQ(code, platform::ErrWriteError) << "write " << nth;
                EXPECT_TRUE(ReadFile(dir.Host("HTMLS.TXT")) == text);
                EXPECT_TRUE(ReadFile(essays) == original) << "write " << nth;
                EXPECT_TRUE(onlyTheTwoFiles()) << "write " << nth;
            },
            error);
        EXPECT_GE(hits, 2);
        EXPECT_EQ(testsupport::SizeOf(essays), 2000 * 152);
    }

    // The work file cannot be made, or cannot take the catalogue's place.
    for (platform::HostCall call : {platform::HostCall::Open, platform::HostCall::Rename}) {
        hardening::CloseEverything();
        hardening::FreshState(dir);
        prepare();
        // The text file is the first file opened, the work file the second;
        // every rename fails (the backup's comes before the catalogue's).
        if (call == platform::HostCall::Open)
            platform::FailHostCall(call, 2, ENOSPC);
        else
            platform::FailHostCall(call, 1, ENOSPC, 0);
        EXPECT_THROW(import(), platform::RunError);
        platform::ResetHostOps();
        EXPECT_TRUE(ReadFile(essays) == original);
        EXPECT_TRUE(onlyTheTwoFiles());
    }
}

TEST_F(FaultTest, RoadMapLeavesTheEssayFileAlone) {
    platform::SetFixedClock({1997, 1, 5, 0, 15, 7, 0, 0});
    const std::string original = hardening::Catalogue(800);
    int hits = Sweep(
        [&] {
            WriteFile(essays, original);
            std::remove(dir.Host("2YASTOR.HTM").c_str());
        },
        [&] {
            testsupport::Keys("Enter Enter Enter");
            roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos("2YASTOR.HTM"), 3);
        },
        [&](int nth, int code) {
            EXPECT_EQ(code, platform::ErrWriteError) << "write " << nth;
            EXPECT_TRUE(ReadFile(essays) == original) << "write " << nth;
        });
    EXPECT_GE(hits, 3);
    EXPECT_TRUE(ReadFile(essays) == original);
    EXPECT_NE(ReadFile(dir.Host("2YASTOR.HTM")).find("E799.HTM"), std::string::npos);
}

// Mass copy never changes its sources. Combine moves its sources into the
// output one by one, erasing each only once it is in: after a failure every
// source is either whole where it was or already in the output.
TEST_F(FaultTest, MassCopyAndCombineLoseNoSource) {
    testsupport::MakeDir(dir.Host("SRC"));
    testsupport::MakeDir(dir.Host("TGT"));
    const std::string a = hardening::Catalogue(2000), b = hardening::Catalogue(300);
    auto prepare = [&] {
        WriteFile(dir.Host("SRC/HTMLS.ZKB"), a);
        WriteFile(dir.Host("SRC/OLD.ZKB"), b);
        std::remove(dir.Host("ALL.ZKB").c_str());
        std::remove(dir.Host("TGT/HTMLS.ZKB").c_str());
        std::remove(dir.Host("TGT/OLD.ZKB").c_str());
    };
    auto sourcesWhole = [&](int nth, int code) {
        EXPECT_EQ(code, platform::ErrWriteError) << "write " << nth;
        EXPECT_TRUE(ReadFile(dir.Host("SRC/HTMLS.ZKB")) == a) << "write " << nth;
        EXPECT_TRUE(ReadFile(dir.Host("SRC/OLD.ZKB")) == b) << "write " << nth;
    };
    const std::string target = testsupport::Typed(testsupport::DosPath(dir.Host("TGT")));
    int copyHits = Sweep(
        prepare,
        [&] {
            testsupport::Keys("Enter F4 " + target + " Enter");
            fileutil::MassCopy(dir.Dos("SRC\\*.ZKB"));
        },
        sourcesWhole, ENOSPC);
    EXPECT_GE(copyHits, 2);
    EXPECT_TRUE(ReadFile(dir.Host("TGT/HTMLS.ZKB")) == a);

    int combineHits = Sweep(
        prepare,
        [&] {
            testsupport::Keys("F1 Enter Enter");
            fileutil::CombineFiles(dir.Dos("SRC\\*.ZKB"), dir.Dos("ALL.ZKB"));
        },
        [&](int nth, int code) {
            EXPECT_EQ(code, platform::ErrWriteError) << "write " << nth;
            std::string all = ReadFile(dir.Host("ALL.ZKB"));
            if (testsupport::Exists(dir.Host("SRC/HTMLS.ZKB"))) {
                EXPECT_TRUE(ReadFile(dir.Host("SRC/HTMLS.ZKB")) == a) << "write " << nth;
            } else {
                EXPECT_TRUE(all.compare(0, a.size(), a) == 0) << "write " << nth;
            }
            EXPECT_TRUE(ReadFile(dir.Host("SRC/OLD.ZKB")) == b) << "write " << nth;
        },
        ENOSPC);
    EXPECT_GE(combineHits, 2);
    EXPECT_EQ(testsupport::SizeOf(dir.Host("ALL.ZKB")), static_cast<int64_t>(a.size() + b.size()));
}

}  // namespace
