// The project table: loading the project file (missing, empty, over the
// table's capacity), lookups (first of equal numbers, negative numbers never
// looked up), and the offer to add a project, with a stand-in project form
// installed through the hooks.
#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "testsupport.h"
#include "transfer/progress.h"

namespace {

using records::FileKind;
using records::ProjectTable;

std::string ProjectBytes(int16_t number, const std::string& name, bool marked = false) {
    records::ProjectRecord p{};
    if (marked) records::SetText(p.DeleteMark, "*");
    records::SetInt(p.Number, number);
    records::SetText(p.Name, name);
    return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

std::string SlotBytes(int k) {
    return std::string(reinterpret_cast<const char*>(ProjectTable.storage.data()) + (k - 1) * 35,
                       35);
}

// The stand-in form: counts the calls and, when editing, enters the number
// and name planned by the test and completes (or escapes) the record.
int Shown = 0, Edited = 0;
int16_t EnteredNumber = 0;
bool CompleteEdit = true;
void FakeShow() {
    ++Shown;
}
void FakeEdit() {
    ++Edited;
    console::CurrentField = 2;  // the project form moves it
    records::SetInt(records::ProjectBuffer.Number, EnteredNumber);
    records::SetText(records::ProjectBuffer.Name, "ADDED");
    console::EditCompleted = CompleteEdit;
    console::EditEscaped = !CompleteEdit;
}

class ProjectTableTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        platform::ResetBeepCount();
        console::ResetConsoleState();
        transfer::ResetCounters();
        records::ClearBuffer(FileKind::Essays);
        Shown = Edited = 0;
        EnteredNumber = 0;
        CompleteEdit = true;
        records::SetProjectFormHooks({FakeShow, FakeEdit});
        records::ProjectFileName = dir.Dos("PROJECTS.ZKB");
        file = dir.Host("PROJECTS.ZKB");
    }
    void TearDown() override {
        records::ReleaseTable(FileKind::Projects);
        records::SetProjectFormHooks({});
    }
    void Load(const std::string& bytes) {
        testsupport::WriteFile(file, bytes);
        records::LoadProjectTable(records::ProjectFileName);
    }

    testsupport::TempDir dir;
    std::string file;
};

TEST_F(ProjectTableTest, LoadsEveryRecordInFileOrder) {
    const std::string bytes =
        ProjectBytes(3, "THREE") + ProjectBytes(1, "ONE", true) + ProjectBytes(3, "AGAIN");
    Load(bytes + "partial");  // a trailing partial record is no record
    EXPECT_EQ(ProjectTable.count, 3);
    EXPECT_EQ(ProjectTable.allocatedSize, 65528);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(SlotBytes(k), bytes.substr((k - 1) * 35, 35));
    EXPECT_EQ(transfer::RecordNumber, 3);
    EXPECT_FALSE(records::ProjectTableCut);
    // The message window's title and the count that stays visible.
    EXPECT_EQ(testsupport::At(15, 12, 8), "Loading ");
    EXPECT_EQ(testsupport::At(15, 15, 11), "[        3]");
    EXPECT_FALSE(records::FileOf(FileKind::Projects).file.IsOpen());
}

TEST_F(ProjectTableTest, MissingOrEmptyFileGivesAnEmptyTable) {
    for (bool empty : {true, false}) {
        if (empty) testsupport::WriteFile(file, "");
        records::LoadProjectTable(records::ProjectFileName);
        EXPECT_EQ(ProjectTable.count, 0);
        EXPECT_EQ(ProjectTable.allocatedSize, 65528);
        EXPECT_FALSE(testsupport::Exists(file));  // an empty file is erased
    }
}

TEST_F(ProjectTableTest, FileOverTheCapacityLoadsTheFirst1872) {
    std::string bytes;
    for (int i = 1; i <= 1875; ++i) bytes += ProjectBytes(static_cast<int16_t>(i), "P");
    Load(bytes);
    EXPECT_EQ(ProjectTable.count, 1872);
    EXPECT_TRUE(records::ProjectTableCut);
    EXPECT_EQ(SlotBytes(1872), bytes.substr(1871 * 35, 35));
    records::LookupProject(1873, false);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "");

    Load(bytes.substr(0, 1872 * 35));  // exactly full is not cut
    EXPECT_EQ(ProjectTable.count, 1872);
    EXPECT_FALSE(records::ProjectTableCut);
}

TEST_F(ProjectTableTest, LookupTakesTheFirstMatchAndNeverANegativeNumber) {
    Load(ProjectBytes(4, "FIRST") + ProjectBytes(4, "SECOND") + ProjectBytes(-1, "NEG", true));
    struct Case {
        int16_t number;
        const char* name;
        int shown;
    };
    const Case cases[] = {{4, "FIRST", 1}, {-1, "", 0}, {7, "", 0}};
    for (const Case& c : cases) {
        Shown = 0;
        records::SetText(records::ProjectBuffer.Name, "STALE");
        records::LookupProject(c.number, false);
        EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), c.name) << c.number;
        EXPECT_EQ(Shown, c.shown) << c.number;
    }
}

TEST_F(ProjectTableTest, AcceptedOfferAddsToTableAndFile) {
    const std::string start = ProjectBytes(1, "ONE");
    Load(start);
    transfer::RecordNumber = 12;
    transfer::RecordPosition = 11;
    console::CurrentField = 4;
    EnteredNumber = 9;  // the user changed the offered number
    testsupport::Keys("y");
    records::LookupProject(6, true);
    EXPECT_EQ(testsupport::ReadFile(file), start + ProjectBytes(9, "ADDED"));
    EXPECT_EQ(ProjectTable.count, 2);
    EXPECT_EQ(records::GetInt(records::EssayBuffer.ProjectLink), 9);
    // The essay screen's counters and field are its own.
    EXPECT_EQ(transfer::RecordNumber, 12);
    EXPECT_EQ(transfer::RecordPosition, 11);
    EXPECT_EQ(console::CurrentField, 4);
    records::LookupProject(9, true);  // found now: no second offer
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "ADDED");
    EXPECT_EQ(Edited, 1);
}

// A project file that may only be read, or may not be made where it would
// go: an accepted offer adds nothing, to the table or the file, and says so.
TEST_F(ProjectTableTest, AnOfferIntoAFileThatMayNotBeWrittenAddsNothing) {
    testsupport::ReadOnlyDir readOnly(dir.Host("RO"));
    const std::string start = ProjectBytes(1, "ONE");
    testsupport::WriteFile(readOnly.path + "/PROJECTS.ZKB", start);
    std::string why;
    if (!readOnly.Seal(why)) GTEST_SKIP() << why;
    for (const char* name : {"PROJECTS.ZKB", "NEW.ZKB"}) {
        SCOPED_TRACE(name);
        records::ProjectFileName = dir.Dos("RO\\") + name;
        records::LoadProjectTable(records::ProjectFileName);
        const int32_t before = ProjectTable.count;
        console::DrawFrame(1, 1, 80, 25);  // the data entry screen's frame
        platform::ResetBeepCount();
        EnteredNumber = 9;
        testsupport::Keys("y");
        records::LookupProject(6, true);
        EXPECT_EQ(ProjectTable.count, before);
        EXPECT_EQ(platform::BeepCount(), 1);
        EXPECT_EQ(testsupport::At(6, 23, 33), "Read Only File: Project Not Added");
        EXPECT_FALSE(records::FileOf(FileKind::Projects).file.IsOpen());
    }
    EXPECT_EQ(testsupport::ReadFile(readOnly.path + "/PROJECTS.ZKB"), start);
    EXPECT_EQ(testsupport::Names(readOnly.path), std::vector<std::string>{"PROJECTS.ZKB"});
}

// A full disk when the project file is made: the run-time error, and no
// empty project file left behind; an existing one keeps its projects.
TEST_F(ProjectTableTest, AFailedAddRemovesTheProjectFileItMade) {
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an existing file" : "a new file");
        const std::string start = ProjectBytes(1, "ONE");
        Load(existed ? start : "");
        if (!existed) std::remove(file.c_str());
        EnteredNumber = 9;
        testsupport::Keys("y");
        platform::FailHostCall(platform::HostCall::Pwrite, 1, ENOSPC, 0);
        EXPECT_THROW(records::LookupProject(6, true), platform::RunError);
        platform::ResetHostOps();
        EXPECT_FALSE(records::FileOf(FileKind::Projects).file.IsOpen());
        if (existed)
            EXPECT_EQ(testsupport::ReadFile(file), start);
        else
            EXPECT_FALSE(testsupport::Exists(file));
    }
}

TEST_F(ProjectTableTest, DeclinedOrEscapedOfferAddsNothing) {
    Load(ProjectBytes(1, "ONE"));
    struct Case {
        const char* keys;
        bool complete;
        int beeps;
        uint8_t key;  // left in KeyCode for the essay form
    };
    const Case cases[] = {
        {"Enter", true, 0, 13},       {"n", true, 0, 'N'}, {"Space", true, 0, ' '},
        {"Esc Down N", true, 2, 'N'},  // Esc and cursor keys are refused at the prompt
        {"Y", false, 0, 'Y'},          // the project form was escaped
    };
    for (const Case& c : cases) {
        CompleteEdit = c.complete;
        platform::ResetBeepCount();
        testsupport::Keys(c.keys);
        records::LookupProject(5, true);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u) << c.keys;
        EXPECT_EQ(platform::BeepCount(), c.beeps) << c.keys;
        EXPECT_EQ(ProjectTable.count, 1) << c.keys;
        EXPECT_EQ(testsupport::SizeOf(file), 35) << c.keys;
        if (c.complete) {
            EXPECT_EQ(console::KeyCode, c.key) << c.keys;
            EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "") << c.keys;
        }
    }
}

TEST_F(ProjectTableTest, EmptyTableOffersOnceForAnyNumber) {
    records::LoadProjectTable(records::ProjectFileName);  // no file
    EnteredNumber = 8;
    testsupport::Keys("Y");
    records::LookupProject(-3, true);  // even a negative number is offered
    EXPECT_EQ(Edited, 1);
    EXPECT_EQ(testsupport::ReadFile(file), ProjectBytes(8, "ADDED"));  // file created
    EXPECT_EQ(records::GetInt(records::EssayBuffer.ProjectLink), 8);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "ADDED");
}

TEST_F(ProjectTableTest, FullTableRefusesTheAdditionWithoutAsking) {
    std::string bytes;
    for (int i = 0; i < 1872; ++i) bytes += ProjectBytes(1, "P");
    Load(bytes);
    console::DrawFrame(1, 1, 80, 25);
    testsupport::Keys("");  // no key may be read
    records::LookupProject(2, true);
    EXPECT_EQ(platform::BeepCount(), 1);
    EXPECT_EQ(testsupport::At(6, 23, 37), "Project Table Full: Project Not Added");
    EXPECT_EQ(ProjectTable.count, 1872);
    EXPECT_EQ(testsupport::SizeOf(file), 1872 * 35);
    EXPECT_EQ(Edited, 0);

    // A released table has no room either.
    records::ReleaseTable(FileKind::Projects);
    records::LookupProject(2, true);
    EXPECT_EQ(platform::BeepCount(), 2);
    EXPECT_EQ(testsupport::SizeOf(file), 1872 * 35);
}

}  // namespace
