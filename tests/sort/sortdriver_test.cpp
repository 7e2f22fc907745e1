// The sort driver: the temporary name, the messages, sorting a file in place
// from the path prompt, and the record file kept whole whatever goes wrong.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "sort/sort.h"
#include "testsupport.h"

using records::EssayRecord;
using records::FileKind;
using records::ProjectRecord;

namespace {

EssayRecord Essay(const std::string& file, const std::string& author, bool marked = false) {
    EssayRecord r{};
    records::SetText(r.FileName, file);
    records::SetText(r.Author, author);
    records::SetText(r.DeleteMark, marked ? "*" : "");
    return r;
}

template <class R>
std::string Join(const std::vector<R>& rs) {
    std::string out;
    for (const R& r : rs) out.append(reinterpret_cast<const char*>(&r), sizeof r);
    return out;
}

std::vector<EssayRecord> ReadEssays(const std::string& bytes) {
    std::vector<EssayRecord> out(bytes.size() / sizeof(EssayRecord));
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], bytes.data() + i * sizeof(EssayRecord), sizeof(EssayRecord));
    return out;
}

// Line 3 of the message window.
std::string ResultLine() {
    return testsupport::At(15, 13, 55);
}

bool Shows(const std::string& text) {
    return testsupport::ScreenDump().find(text) != std::string::npos;
}

class SortDriverTest : public ::testing::Test {
   protected:
    testsupport::TempDir dir;

    void SetUp() override {
        platform::ResetScreen();
        platform::ResetHostOps();
        fileutil::WorkDirectory = dir.Dos() + "\\";
        sort::SortKey = sort::KeyAuthor;
    }
    void TearDown() override {
        platform::ResetHostOps();
        sort::SortCacheBytes = sort::DefaultSortCacheBytes;
    }

    std::vector<std::string> Files() {
        std::vector<platform::DosSearchEntry> found;
        platform::FindFiles(dir.Dos("*.*"), platform::AttrAnyFile, found);
        std::vector<std::string> names;
        for (auto& e : found)
            if (!(e.attr & platform::AttrDirectory)) names.push_back(e.name);
        return names;
    }
};

}  // namespace

TEST(SortTempName, SitsBesideTheFile) {
    struct Case {
        const char* file;
        const char* temp;
    } cases[] = {
        {"C:\\DATA\\HTMLS.ZKB", "C:\\DATA\\HTMLS.$S$"},
        {"C:\\DATA\\HTMLS", "C:\\DATA\\HTMLS.$S$"},
        {"HTMLS.PRN", "HTMLS.$S$"},
        {"C:\\A.B\\NAME", "C:\\A.B\\NAME.$S$"},
    };
    for (const Case& c : cases) EXPECT_EQ(sort::SortTempName(c.file), c.temp);
    // Long names are used whole.
    std::string full = "C:\\" + std::string(200, 'D') + "\\" + std::string(200, 'N');
    EXPECT_EQ(sort::SortTempName(full + ".ZKB"), full + ".$S$");
    EXPECT_EQ(sort::SortTempName(full), full + ".$S$");
}

TEST(SortResultMessages, OneLinePerResult) {
    struct Case {
        int16_t result;
        std::string line;
    } cases[] = {
        {0, "C:\\DATA\\HTMLS.ZKB Sorted!"}, {3, "Error:Out Of Memory"},
        {8, "Error:Record Size"},           {9, "Error:Too Many Records"},
        {10, "Error:Check Drives"},         {11, "Error:Check Drives"},
        {12, "Error:Check Drives"},         {1, ""},
    };
    for (const Case& c : cases) {
        platform::ResetScreen();
        console::MessageWindow("Reading Records");
        sort::ShowSortResult("C:\\DATA\\HTMLS.ZKB", c.result);
        std::string line = c.line;
        line.resize(55, ' ');
        EXPECT_EQ(ResultLine(), line) << c.result;
    }
}

TEST_F(SortDriverTest, SortsTheChosenFileInPlaceKeepingMarkedRecords) {
    std::vector<EssayRecord> essays = {Essay("c", "Carl"), Essay("a", "Ann", true),
                                       Essay("d", "Dora"), Essay("b", "Bob", true)};
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), Join(essays));
    records::AllocateTable(FileKind::Essays);
    records::AllocateTable(FileKind::Projects);
    platform::ResetBeepCount();

    std::string name = dir.Dos("htmls.zkb");
    testsupport::Keys("Enter");  // accept the offered directory and name
    sort::SortDataFile(name);

    std::vector<EssayRecord> sorted = ReadEssays(testsupport::ReadFile(dir.Host("HTMLS.ZKB")));
    ASSERT_EQ(sorted.size(), 4u);
    std::string order, marks;
    for (auto& r : sorted) {
        order += records::GetText(r.FileName);
        marks += records::IsMarked(r.DeleteMark) ? '*' : '-';
    }
    EXPECT_EQ(order, "abcd");
    EXPECT_EQ(marks, "**--");
    // The order before stays as the backup, named after the whole file name.
    EXPECT_EQ(Files(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
    EXPECT_EQ(name, dir.Dos("htmls.zkb"));  // the caller's name is kept
    EXPECT_EQ(testsupport::At(15, 12, 15), "Writing Records");
    std::string chosen = dir.Dos("htmls.zkb");  // as the prompt gives it: as typed
    EXPECT_EQ(ResultLine().substr(0, chosen.size() + 8), chosen + " Sorted!");
    EXPECT_EQ(platform::BeepCount(), 1);
    EXPECT_EQ(records::KnownNames.allocatedSize, 0);
    EXPECT_EQ(records::ProjectTable.allocatedSize, 0);
}

// What the prompt found is what is sorted: a file another program puts
// under the name afterwards is left as it is, and nothing is left behind.
TEST_F(SortDriverTest, AFileReplacedAfterItWasFoundIsNotSorted) {
    const std::string before = Join(std::vector<EssayRecord>{Essay("b", "Bob"), Essay("a", "Ann")});
    const std::string theirs = Join(std::vector<EssayRecord>{Essay("y", "Yan"), Essay("x", "Xia")});
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), before);
    platform::LocatedFile found;
    ASSERT_EQ(platform::Locate(dir.Dos("htmls.zkb"), found), 0);
    testsupport::WriteFile(dir.Host("theirs"), theirs);
    ASSERT_EQ(std::rename(dir.Host("theirs").c_str(), dir.Host("HTMLS.ZKB").c_str()), 0);

    try {
        sort::SortFile(found, dir.Dos("htmls.zkb"), true);
        ADD_FAILURE() << "sorted a file it did not find";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrFileChanged);
    }
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), theirs);
    EXPECT_EQ(Files(), std::vector<std::string>{"HTMLS.ZKB"});

    // Found again, it is sorted, under the name it has.
    ASSERT_EQ(platform::Locate(dir.Dos("htmls.zkb"), found), 0);
    EXPECT_EQ(sort::SortFile(found, dir.Dos("htmls.zkb"), true), sort::SortOk);
    EXPECT_EQ(ReadEssays(testsupport::ReadFile(dir.Host("HTMLS.ZKB")))[0].FileName[1], 'x');
    EXPECT_EQ(Files(), (std::vector<std::string>{"HTMLS.ZKB", "HTMLS.ZKB.BAK"}));
}

TEST_F(SortDriverTest, AMissingFileAtThePromptDoesNothing) {
    testsupport::Keys("Enter");
    sort::SortDataFile(dir.Dos("NONE.ZKB"));
    EXPECT_FALSE(Shows("Reading Records"));
    EXPECT_TRUE(Files().empty());
}

TEST_F(SortDriverTest, EmptyFileAndNameWithoutExtension) {
    testsupport::WriteFile(dir.Host("EMPTY.ZKB"), "");
    sort::SortFile(dir.Dos("EMPTY.ZKB"));
    EXPECT_EQ(ResultLine().substr(0, dir.Dos("EMPTY.ZKB").size() + 8),
              dir.Dos("EMPTY.ZKB") + " Sorted!");
    EXPECT_TRUE(Files().empty());  // neither the file nor EMPTY.$S$

    testsupport::WriteFile(dir.Host("DATA"),
                           Join(std::vector{Essay("x", "Zed"), Essay("y", "Al")}));
    sort::SortFile(dir.Dos("DATA"));
    EXPECT_EQ(Files(), std::vector<std::string>{"DATA"});
    auto sorted = ReadEssays(testsupport::ReadFile(dir.Host("DATA")));
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(records::GetText(sorted[0].Author), "Al");
}

TEST_F(SortDriverTest, ProjectFileByNumber) {
    std::vector<ProjectRecord> projects(4);
    const int16_t numbers[] = {7, -3, 0, -40};
    for (size_t i = 0; i < 4; ++i) records::SetInt(projects[i].Number, numbers[i]);
    testsupport::WriteFile(dir.Host("PROJECTS.ZKB"), Join(projects));
    sort::SortKey = sort::KeyProjectNumber;
    sort::SortFile(dir.Dos("PROJECTS.ZKB"));
    std::string bytes = testsupport::ReadFile(dir.Host("PROJECTS.ZKB"));
    ASSERT_EQ(bytes.size(), 4 * sizeof(ProjectRecord));
    std::vector<int> got;
    for (size_t i = 0; i < 4; ++i)
        got.push_back(
            records::GetInt(reinterpret_cast<const ProjectRecord*>(bytes.data() + i * 35)->Number));
    EXPECT_EQ(got, (std::vector<int>{-40, -3, 0, 7}));
}

// Opening for writing refused by the host, opening for reading allowed.
int RefuseWriteOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    return platform::RealHostOps().open(path, flags, mode);
}

// A record file that may only be read is not rebuilt: the sort says so, and
// the file and its directory stay as they were.
TEST_F(SortDriverTest, AFileThatMayOnlyBeReadIsNotSorted) {
    const std::string bytes = Join(std::vector{Essay("x", "Zed"), Essay("y", "Al")});
    testsupport::ReadOnlyDir readOnly(dir.Host("RO"));
    testsupport::WriteFile(readOnly.path + "/HTMLS.ZKB", bytes);
    std::string why;
    const bool sealed = readOnly.Seal(why);
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), bytes);
    sort::SortKey = sort::KeyAuthor;
    platform::Host().open = RefuseWriteOpen;
    EXPECT_EQ(sort::SortFile(dir.Dos("HTMLS.ZKB")), sort::SortReadOnlyFile);
    platform::ResetHostOps();
    EXPECT_EQ(ResultLine().substr(0, 20), "Error:Read Only File");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), bytes);
    EXPECT_EQ(Files(), std::vector<std::string>{"HTMLS.ZKB"});
    if (!sealed) GTEST_SKIP() << "the read-only directory case: " << why;
    platform::ResetScreen();
    EXPECT_EQ(sort::SortFile(dir.Dos("RO\\HTMLS.ZKB")), sort::SortReadOnlyFile);
    EXPECT_EQ(ResultLine().substr(0, 20), "Error:Read Only File");
    EXPECT_EQ(testsupport::ReadFile(readOnly.path + "/HTMLS.ZKB"), bytes);
}

TEST_F(SortDriverTest, FailuresLeaveTheRecordFileWhole) {
    std::vector<EssayRecord> many(32768, Essay("same", "Same"));
    const std::string tooMany = Join(many);
    const std::string some = tooMany.substr(0, 5000 * 152);  // more than memory holds
    const std::string name = dir.Dos("HTMLS.ZKB");

    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), tooMany);
    sort::SortFile(name);
    EXPECT_EQ(ResultLine().substr(0, 22), "Error:Too Many Records");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), tooMany);
    EXPECT_EQ(Files(), std::vector<std::string>{"HTMLS.ZKB"});

    // No work file can be made where the work directory points (the driver
    // holds no more pages than the sort's memory, so the records go through it).
    sort::SortCacheBytes = 0;
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), some);
    fileutil::WorkDirectory = dir.Dos("GONE") + "\\";
    sort::SortFile(name);
    EXPECT_EQ(ResultLine().substr(0, 18), "Error:Check Drives");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), some);
    EXPECT_EQ(Files(), std::vector<std::string>{"HTMLS.ZKB"});
    fileutil::WorkDirectory = dir.Dos() + "\\";

    // The sorted copy cannot be put in place: the run-time error, the record
    // file as it was and no copy left.
    platform::FailHostCall(platform::HostCall::Rename, 1, EACCES);
    EXPECT_THROW(sort::SortFile(name), platform::RunError);
    platform::ResetHostOps();
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), some);
    EXPECT_EQ(Files(), std::vector<std::string>{"HTMLS.ZKB"});

    // The disk fills: while pages go to the work file (the sort's own
    // failure), and while the sorted copy is written (the run-time error).
    platform::FailHostCall(platform::HostCall::Pwrite, 1, ENOSPC, 0);
    sort::SortFile(name);
    EXPECT_EQ(ResultLine().substr(0, 18), "Error:Check Drives");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), some);
    EXPECT_EQ(Files(), std::vector<std::string>{"HTMLS.ZKB"});
    const std::string few = some.substr(0, 500 * 152);  // sorted in memory
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), few);
    platform::FailHostCall(platform::HostCall::Pwrite, 1, ENOSPC, 0);
    EXPECT_THROW(sort::SortFile(name), platform::RunError);
    platform::ResetHostOps();
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), few);
    EXPECT_EQ(Files(), std::vector<std::string>{"HTMLS.ZKB"});

    // A file already named like its sorted copy or the work file is sorted
    // like any other: those are files of the sort's own, never it.
    for (const char* clash : {"OLD.$S$", "$.WRK"}) {
        SCOPED_TRACE(clash);
        testsupport::WriteFile(dir.Host(clash), some);
        EXPECT_EQ(sort::SortFile(dir.Dos(clash)), sort::SortOk);
        EXPECT_EQ(ResultLine().substr(0, dir.Dos(clash).size() + 8), dir.Dos(clash) + " Sorted!");
        EXPECT_EQ(testsupport::ReadFile(dir.Host(clash)), some);  // equal keys keep their order
        std::vector<std::string> want = {"HTMLS.ZKB", clash};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Files(), want);
        std::remove(dir.Host(clash).c_str());
    }
}
