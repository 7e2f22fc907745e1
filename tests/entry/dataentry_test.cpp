// Data entry sessions on real files, driven by scripted keys: opening new and
// existing files, the add loop, edit and move, the help menu, wrap-around,
// go-to and find, marking and the compaction on leaving, the offer to add a
// project, damaged files, and failures during compaction that must leave the
// data file whole.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "entry/entry.h"
#include "fileutil/fileutil.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "testsupport.h"
#include "transfer/progress.h"

namespace {

using records::FileKind;
using testsupport::Exists;
using testsupport::ReadFile;

std::string Form(int col, int row, int length) {
    return testsupport::At(col + 1, row + 1, length);
}
std::string ShownNumber() {
    return Form(24, 3, 5);
}
std::string ShownFileName() {
    return Form(24, 11, 35);
}
std::string MessageLine() {
    return Form(5, 22, 40);
}

std::string Padded(const std::string& text, int width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

struct Essay {
    std::string file{}, author{}, topic{};
    int16_t link = 5, difficulty = 0, approach = 0;
    std::string url{};
    bool marked = false;
};

std::string Bytes(const Essay& x) {
    records::EssayRecord r{};
    if (x.marked) records::SetText(r.DeleteMark, "*");
    records::SetText(r.FileName, x.file);
    records::SetText(r.TargetUrl, x.url);
    records::SetText(r.Author, x.author);
    records::SetText(r.Topic, x.topic);
    records::SetInt(r.ProjectLink, x.link);
    records::SetInt(r.Difficulty, x.difficulty);
    records::SetInt(r.Approach, x.approach);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

std::string ProjectBytes(int16_t number, const std::string& name, bool marked = false) {
    records::ProjectRecord p{};
    if (marked) records::SetText(p.DeleteMark, "*");
    records::SetInt(p.Number, number);
    records::SetText(p.Name, name);
    return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

// Record n (from 1) of a file's bytes.
std::string RecordOf(const std::string& bytes, int n, int size = 152) {
    return bytes.substr(static_cast<size_t>(n - 1) * size, size);
}
std::string FileNameOf(const std::string& record) {
    return std::string(record.data() + 3, static_cast<uint8_t>(record[2]));
}
int16_t IntAt(const std::string& record, int offset) {
    return static_cast<int16_t>(static_cast<uint8_t>(record[offset]) |
                                (static_cast<uint8_t>(record[offset + 1]) << 8));
}

class DataEntryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        platform::ResetBeepCount();
        platform::ResetHostOps();
        console::ResetConsoleState();
        transfer::ResetCounters();
        records::ClearBuffer(FileKind::Essays);
        records::ClearBuffer(FileKind::Projects);
        entry::InstallFormHooks();
        records::ProjectFileName = dir.Dos("PROJECTS.ZKB");
        essays = dir.Host("HTMLS.ZKB");
        projects = dir.Host("PROJECTS.ZKB");
    }
    void TearDown() override {
        platform::ResetHostOps();
        records::ReleaseTable(FileKind::Projects);
    }

    void WriteEssays(const std::vector<Essay>& list, const std::string& tail = "") {
        std::string bytes;
        for (const Essay& x : list) bytes += Bytes(x);
        testsupport::WriteFile(essays, bytes + tail);
    }
    void StandardFiles() {
        WriteEssays({{"ONE.HTM", "ANN", "ALPHA"},
                     {"TWO.HTM", "BOB", "BETA"},
                     {"THREE.HTM", "CY", "GAMMA"}});
        testsupport::WriteFile(projects, ProjectBytes(0, "NONE") + ProjectBytes(5, "FUZZ"));
        records::LoadProjectTable(records::ProjectFileName);
    }
    // Runs the essay screen on a script that leaves it.
    void Session(const std::string& script, FileKind kind = FileKind::Essays) {
        testsupport::Keys(script);
        entry::DataEntryScreen(
            kind == FileKind::Essays ? dir.Dos("HTMLS.ZKB") : dir.Dos("PROJECTS.ZKB"), kind);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u) << script;
    }
    // Runs the screen until the script runs out, to look at it mid-session.
    void Until(const std::string& script, FileKind kind = FileKind::Essays) {
        testsupport::Keys(script);
        EXPECT_THROW(
            entry::DataEntryScreen(
                kind == FileKind::Essays ? dir.Dos("HTMLS.ZKB") : dir.Dos("PROJECTS.ZKB"), kind),
            platform::ScriptExhausted)
            << script;
    }

    testsupport::TempDir dir;
    std::string essays, projects;
};

// Seven Enters: every field of the essay form, completing the record.
const std::string Enters7 = " Enter Enter Enter Enter Enter Enter Enter ";

TEST_F(DataEntryTest, NewOrEmptyFileOpensAtZeroAndLeavesNoFile) {
    for (bool emptyFile : {false, true}) {
        if (emptyFile) testsupport::WriteFile(essays, "");
        Session("X");
        EXPECT_EQ(ShownNumber(), "    0");
        EXPECT_EQ(ShownFileName(), std::string(35, ' '));
        EXPECT_FALSE(Exists(essays));
        EXPECT_EQ(Form(5, 23, 9), "UpDating ");
    }
}

TEST_F(DataEntryTest, AddLoopWritesTheFormatByteForByte) {
    testsupport::WriteFile(projects, ProjectBytes(0, "NONE") + ProjectBytes(5, "FUZZ"));
    records::LoadProjectTable(records::ProjectFileName);
    Session(
        "A \"one.htm\" Enter \"Ann\" Enter \"Topic\" Enter \"5\" Enter \"2\" Enter \"3\" Enter "
        "\"http://u\" Enter Enter \"TWO.HTM\"" +
        Enters7 + "Esc X");
    const std::string bytes = ReadFile(essays);
    ASSERT_EQ(bytes.size(), 304u);
    std::string want(152, '\0');
    auto put = [&](size_t offset, const std::string& text) {
        want[offset] = static_cast<char>(text.size());
        want.replace(offset + 1, text.size(), text);
    };
    put(2, "ONE.HTM");
    put(38, "HTTP://U");
    put(74, "ANN");
    put(95, "TOPIC");
    want[146] = 5;
    want[148] = 2;
    want[150] = 3;
    EXPECT_EQ(RecordOf(bytes, 1), want);
    std::string second(152, '\0');
    second.replace(2, 8, std::string("\x07TWO.HTM"));
    EXPECT_EQ(RecordOf(bytes, 2), second);
    EXPECT_EQ(ShownNumber(), "    2");
}

TEST_F(DataEntryTest, AbandonedAddShowsAndKeepsTheCurrentRecord) {
    StandardFiles();
    std::string want = ReadFile(essays);
    want[152 + 1] = '*';  // marked and unmarked: the mark's length byte is 0 again
    // The abandoned values must not reach the file through a later mark, and
    // a failed search goes back to a record that exists.
    Session("N A \"JUNK\" Esc Esc D D F F1 \"NOWHERE\" Enter X");
    EXPECT_EQ(ReadFile(essays), want);
    EXPECT_EQ(ShownNumber(), "    2");
    EXPECT_EQ(Form(24, 11, 7), "TWO.HTM");

    // On an empty file the form goes back to record 0 and no file remains.
    std::remove(essays.c_str());
    Session("A \"JUNK\" Esc Esc X");
    EXPECT_EQ(ShownNumber(), "    0");
    EXPECT_EQ(ShownFileName(), std::string(35, ' '));
    EXPECT_FALSE(Exists(essays));
}

TEST_F(DataEntryTest, EditMovesOnAlsoAfterEscButHelpEditStays) {
    StandardFiles();
    // E completes record 1 and shows 2; E with Esc writes nothing and shows 3;
    // E on the last record wraps to 1.
    Session("E \"X\"" + Enters7 + "E \"Q\" Esc E Esc X");
    std::string bytes = ReadFile(essays);
    EXPECT_EQ(FileNameOf(RecordOf(bytes, 1)), "XNE.HTM");
    EXPECT_EQ(FileNameOf(RecordOf(bytes, 2)), "TWO.HTM");
    EXPECT_EQ(ShownNumber(), "    1");

    Session("N H F4 \"Z\"" + Enters7 + "X");
    bytes = ReadFile(essays);
    EXPECT_EQ(FileNameOf(RecordOf(bytes, 2)), "ZWO.HTM");
    EXPECT_EQ(ShownNumber(), "    2");

    // An abandoned help-menu edit shows the record as the file has it, and a
    // mark afterwards writes that record, not the abandoned values.
    Session("H F4 \"JUNK\" Esc D D X");
    EXPECT_EQ(Form(24, 11, 9), "XNE.HTM  ");
    EXPECT_EQ(FileNameOf(RecordOf(ReadFile(essays), 1)), "XNE.HTM");
}

TEST_F(DataEntryTest, HelpAndFindFieldMenuTexts) {
    StandardFiles();
    Until("H");
    const char* help[9] = {
        "F1: EXIT FROM HELP MENU", "F2: ADD  Another Record", "F3: DELETE  This Record",
        "F4: EDIT Current Record", "F5: FIND/Search  Record", "F6: GOTO  Record Number",
        "F7: Advance NEXT Record", "F8: Go Back PREV Record", "F9: EXIT From DataEntry"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(testsupport::At(29, 10 + i, 23), help[i]);
    Until("F");
    const char* find[4] = {"F1: File Name", "F2: Author   ", "F3: Target   ", "F4: URL Link "};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(testsupport::At(32, 10 + i, 13), find[i]);
    Session("Space F9");  // the help menu's exit leaves the screen
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "$.UDF").empty());
}

TEST_F(DataEntryTest, CommandPromptRefusesOtherKeys) {
    StandardFiles();
    Until("Z");
    EXPECT_EQ(platform::BeepCount(), 1);
    EXPECT_EQ(Form(5, 23, 42), "Press  A / D / E / F / G / H / N / P / X >");
}

TEST_F(DataEntryTest, NextAndPreviousWrapAround) {
    StandardFiles();
    struct Case {
        const char* keys;
        const char* number;
        const char* file;
    };
    const Case cases[] = {
        {"P", "    3", "THREE.HTM"},           {"-", "    3", "THREE.HTM"},
        {"N N N", "    1", "ONE.HTM"},         {"+ + +", "    1", "ONE.HTM"},
        {"Enter Enter", "    3", "THREE.HTM"}, {"P P P P", "    3", "THREE.HTM"},
        {"n p", "    1", "ONE.HTM"},
    };
    for (const Case& c : cases) {
        Session(std::string(c.keys) + " X");
        EXPECT_EQ(ShownNumber(), c.number) << c.keys;
        EXPECT_EQ(ShownFileName(), Padded(c.file, 35)) << c.keys;
    }
}

TEST_F(DataEntryTest, GoToAcceptsOneToMaxOnly) {
    StandardFiles();
    Until("G");
    EXPECT_EQ(Form(5, 22, 28), "Maximum Go To Record Number>");
    EXPECT_EQ(Form(39, 22, 7), "[    3]");
    struct Case {
        const char* typed;
        const char* number;
        bool refused;
    };
    const Case cases[] = {
        {"0", "    1", true},  {"4", "    1", true},  {"-1", "    1", true},
        {"3", "    3", false}, {"2", "    2", false},
    };
    for (const Case& c : cases) {
        platform::ResetBeepCount();
        Until("G \"" + std::string(c.typed) + "\" Enter");
        EXPECT_EQ(ShownNumber(), c.number) << c.typed;
        EXPECT_EQ(MessageLine() == Padded("Record Out Of Range!", 40), c.refused) << c.typed;
        EXPECT_EQ(platform::BeepCount(), c.refused ? 1 : 0) << c.typed;
    }
}

TEST_F(DataEntryTest, FilesBeyond32767RecordsBrowseTheReachablePart) {
    std::string bytes;
    for (int i = 1; i <= 32769; ++i) bytes += Bytes({"E" + std::to_string(i)});
    testsupport::WriteFile(essays, bytes);
    Until("P");
    EXPECT_EQ(ShownNumber(), "32767");
    EXPECT_EQ(Form(24, 11, 7), "E32767 ");
    Until("P N");
    EXPECT_EQ(ShownNumber(), "    1");
    Until("G");
    EXPECT_EQ(Form(39, 22, 7), "[32767]");
    Until("G \"32767\" Enter F F1 \"E32768\" Enter");
    EXPECT_EQ(ShownNumber(), "32767");
    EXPECT_EQ(MessageLine(), Padded("Record Not Found", 40));
}

TEST_F(DataEntryTest, FindIsACaseSensitiveSubstringSearchFromTheFilePosition) {
    WriteEssays({{"alpha.htm", "ANN", "ONE", 5, 0, 0, "HTTP://A"},
                 {Padded("BETA.HTM", 35), "BOB", "TWO", 5, 0, 0, "HTTP://B"},
                 {"gamma.htm", "CY", "FUZZ", 5, 0, 0, "HTTP://G"}});
    testsupport::WriteFile(projects, ProjectBytes(0, "NONE") + ProjectBytes(5, "FUZZ"));
    records::LoadProjectTable(records::ProjectFileName);
    struct Case {
        std::string keys;
        const char* number;
        bool found;
    };
    const Case cases[] = {
        // Right after opening, the first record is searched too.
        {"F F1 Ctrl+B \"alpha\" Enter", "    1", true},
        {"F F1 Ctrl+B \"gamma\" Enter", "    3", true},
        {"F F1 \"GAMMA\" Enter", "    1", false},   // capitals differ
        {"F F1 \"HTM    \" Enter", "    2", true},  // across the padding blanks
        {"F F2 \"BO\" Enter", "    2", true},
        {"F F3 \"UZ\" Enter", "    3", true},
        {"F F4 \"//G\" Enter", "    3", true},
        {"F Esc \"HTM \" Enter", "    2", true},            // Esc picks the file name
        {"N F F1 Ctrl+B \"alpha\" Enter", "    2", false},  // no wrap to the start
        {"F F1 Enter", "    1", false},                     // nothing to look for
        {"A \"NEW\"" + Enters7 + "Esc F F2 \"ANN\" Enter", "    4", false},  // at the end
    };
    for (const Case& c : cases) {
        console::ResetConsoleState();
        platform::ResetBeepCount();
        Until(c.keys);
        EXPECT_EQ(ShownNumber(), c.number) << c.keys;
        EXPECT_EQ(MessageLine() == Padded("Record Not Found", 40), !c.found) << c.keys;
        EXPECT_EQ(platform::BeepCount(), c.found ? 0 : 1) << c.keys;
        EXPECT_EQ(entry::Found, c.found) << c.keys;
    }
    EXPECT_EQ(ReadFile(essays).size(), 4u * 152);
}

TEST_F(DataEntryTest, FindOnProjectsComparesTheName) {
    testsupport::WriteFile(projects, ProjectBytes(1, "ALPHA") + ProjectBytes(2, "BETA TOOLS") +
                                         ProjectBytes(3, "GAMMA"));
    Until("F \"TOOL\" Enter", FileKind::Projects);
    EXPECT_EQ(ShownNumber(), "    2");
    EXPECT_EQ(Form(30, 14, 10), "BETA TOOLS");
    EXPECT_EQ(Form(5, 14, 15), "   Project Link");
    Until("F \"DELTA\" Enter", FileKind::Projects);
    EXPECT_EQ(ShownNumber(), "    1");
    EXPECT_EQ(MessageLine(), Padded("Record Not Found", 40));
}

TEST_F(DataEntryTest, MarksAreCompactedOnlyWhenToggledInThisVisit) {
    struct Case {
        const char* keys;
        std::vector<std::string> kept;  // file names left, in order
    };
    const Case cases[] = {
        {"D D X", {"ONE.HTM", "THREE.HTM"}},  // toggled back: compacted, the old mark goes
        {"N N D X", {"ONE.HTM"}},
        {"N D D N D X", {"ONE.HTM"}},
        {"D P D X", {}},  // every record marked: no data file remains
    };
    for (const Case& c : cases) {
        // Record 2 was marked in an earlier visit; a partial record trails.
        WriteEssays({{"ONE.HTM"}, {"TWO.HTM", "", "", 5, 0, 0, "", true}, {"THREE.HTM"}},
                    std::string(10, '\x55'));
        Session(c.keys);
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "$.UDF").empty()) << c.keys;
        const std::string bytes = ReadFile(essays);
        EXPECT_EQ(Exists(essays), !c.kept.empty()) << c.keys;
        ASSERT_EQ(bytes.size(), c.kept.size() * 152) << c.keys;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(FileNameOf(RecordOf(bytes, static_cast<int>(i) + 1)), c.kept[i]) << c.keys;
        }
    }
    // Without a delete-mark command in this visit the file stays as it is.
    WriteEssays({{"ONE.HTM"}, {"TWO.HTM", "", "", 5, 0, 0, "", true}}, "xyz");
    const std::string before = ReadFile(essays);
    Session("N P X");
    EXPECT_EQ(ReadFile(essays), before);
}

// The screen works on the file its prompt found: another file put under the
// name since is neither shown nor changed.
TEST_F(DataEntryTest, AFileReplacedAfterThePromptIsNotOpened) {
    WriteEssays({{"ONE.HTM"}, {"TWO.HTM"}});
    platform::LocatedFile found;
    ASSERT_EQ(platform::Locate(dir.Dos("htmls.zkb"), found), 0);
    const std::string theirs = Bytes({"THEIRS.HTM"});
    testsupport::WriteFile(dir.Host("new"), theirs);
    ASSERT_EQ(std::rename(dir.Host("new").c_str(), essays.c_str()), 0);
    testsupport::Keys("D X");
    try {
        entry::DataEntryScreen(found, dir.Dos("htmls.zkb"), FileKind::Essays);
        ADD_FAILURE() << "opened a file its prompt did not find";
    } catch (const platform::RunError& error) {
        EXPECT_EQ(error.code, platform::ErrFileChanged);
    }
    EXPECT_EQ(ReadFile(essays), theirs);
    EXPECT_EQ(testsupport::Names(dir.path), std::vector<std::string>{"HTMLS.ZKB"});
}

// A data file that carries the compaction copy's own name (say, one left
// behind and opened to look at it) must not be emptied by its own copy.
TEST_F(DataEntryTest, DataFileNamedLikeTheCopyIsCompactedIntoItself) {
    const std::string udf = dir.Host("$.UDF");
    testsupport::WriteFile(udf, Bytes({"ONE.HTM"}) + Bytes({"TWO.HTM"}) + Bytes({"THREE.HTM"}));
    testsupport::Keys("N D X");
    entry::DataEntryScreen(dir.Dos("$.UDF"), FileKind::Essays);
    const std::string bytes = ReadFile(udf);
    ASSERT_EQ(bytes.size(), 2u * 152);
    EXPECT_EQ(FileNameOf(RecordOf(bytes, 1)), "ONE.HTM");
    EXPECT_EQ(FileNameOf(RecordOf(bytes, 2)), "THREE.HTM");
    EXPECT_EQ(testsupport::Names(dir.path), (std::vector<std::string>{"$.UDF", "$.UDF.BAK"}));
}

TEST_F(DataEntryTest, ProjectOfferContinuesWithTheKeyThatEndedIt) {
    const std::string start = ProjectBytes(0, "NONE") + ProjectBytes(5, "FUZZ");
    struct Case {
        std::string afterOffer;  // keys from the offer on
        int16_t link;            // the essay's link in the file afterwards
        std::string added;       // project appended to the file, if any
    };
    const Case cases[] = {
        // Y: the project's number and name, then the essay goes on at field 5.
        {"Y Enter \"seven\" Enter Enter Enter Enter", 7, ProjectBytes(7, "SEVEN")},
        // The number as finally entered goes into the essay.
        {"y \"8\" Enter \"EIGHT\" Enter Enter Enter Enter", 8, ProjectBytes(8, "EIGHT")},
        // Enter declines and moves on.
        {"Enter Enter Enter Enter", 7, ""},
        // N and space decline and stay in the link field.
        {"N \"0\" Enter Enter Enter Enter", 0, ""},
        {"Space \"0\" Enter Enter Enter Enter", 0, ""},
        // Esc in the project's fields ends the essay edit too: nothing written.
        {"Y Esc", 5, ""},
    };
    for (const Case& c : cases) {
        WriteEssays({{"ONE.HTM", "ANN", "T", 5}});
        testsupport::WriteFile(projects, start);
        records::LoadProjectTable(records::ProjectFileName);
        console::ResetConsoleState();
        Session("H F4 Enter Enter Enter \"7\" Enter " + c.afterOffer + " X");
        const std::string record = RecordOf(ReadFile(essays), 1);
        EXPECT_EQ(IntAt(record, 146), c.link) << c.afterOffer;
        EXPECT_EQ(ReadFile(projects), start + c.added) << c.afterOffer;
        EXPECT_EQ(records::ProjectTable.count, c.added.empty() ? 2 : 3) << c.afterOffer;
        // The screen's counters are its own, whatever the project file did.
        EXPECT_EQ(ShownNumber(), "    1") << c.afterOffer;
        if (!c.added.empty()) {
            // Found again by the lookup of the next redraw.
            EXPECT_EQ(Form(30, 14, 5), c.added.substr(5, 5)) << c.afterOffer;
        }
    }
}

TEST_F(DataEntryTest, OfferWhenTheTableIsEmptyOrTheLinkIsNegative) {
    struct Case {
        bool emptyTable;
        const char* link;
        bool offered;
    };
    const Case cases[] = {
        {false, "-1", false},  // a negative link is never looked up
        {true, "-1", true},    // but an empty table offers on any number
        {false, "9", true},
        {false, "5", false},
    };
    for (const Case& c : cases) {
        WriteEssays({{"ONE.HTM"}});
        if (c.emptyTable) {
            std::remove(projects.c_str());
        } else {
            testsupport::WriteFile(projects, ProjectBytes(5, "FUZZ") + ProjectBytes(-1, "NEG"));
        }
        records::LoadProjectTable(records::ProjectFileName);
        Until("H F4 Enter Enter Enter \"" + std::string(c.link) + "\" Enter");
        EXPECT_EQ(Form(5, 22, 24) == "Press <Y> To Add Project", c.offered) << c.link;
        if (!c.offered && std::string(c.link) == "-1") {
            EXPECT_EQ(Form(30, 14, 30), std::string(30, ' '));
        }
    }
}

TEST_F(DataEntryTest, CutProjectTableIsReportedOnTheEssayScreen) {
    std::string many;
    for (int i = 0; i < records::ProjectTableCapacity + 3; ++i) many += ProjectBytes(1, "P");
    testsupport::WriteFile(projects, many);
    records::LoadProjectTable(records::ProjectFileName);
    WriteEssays({{"ONE.HTM"}});
    Until("");
    EXPECT_EQ(MessageLine(), Padded("Project Table Full: First 1872 Loaded", 40));
}

TEST_F(DataEntryTest, DamagedFileOpensBrowsesEditsAndCompacts) {
    std::string first = Bytes({"", "", "", -32768, 32767, -5});
    first[2] = static_cast<char>(0xFF);  // length bytes above the capacities
    first.replace(3, 35, std::string(35, 'A'));
    first[74] = static_cast<char>(200);
    first[95] = static_cast<char>(0xFF);
    std::string second = Bytes({"TWO.HTM", "", "", 5, -1, 300});
    second[0] = static_cast<char>(0xFF);  // a mark longer than one character, not "*"
    second[1] = 'x';
    testsupport::WriteFile(essays, first + second + std::string(100, '\xEE'));
    testsupport::WriteFile(projects, ProjectBytes(5, "FUZZ"));
    records::LoadProjectTable(records::ProjectFileName);

    Until("");
    EXPECT_EQ(ShownFileName(), std::string(35, 'A'));
    EXPECT_EQ(Form(30, 16, 7), "Invalid");
    EXPECT_EQ(Form(30, 15, 7), "UnRated");
    // Browse both ways with wrap, go to, find, then edit record 1 through the
    // help menu and compact.
    Session("N P - + G \"1\" Enter F F1 \"TWO\" Enter P H F4" + Enters7 + "D D X");
    const std::string bytes = ReadFile(essays);
    ASSERT_EQ(bytes.size(), 2u * 152);  // the partial record is gone
    const std::string r1 = RecordOf(bytes, 1), r2 = RecordOf(bytes, 2);
    EXPECT_EQ(static_cast<uint8_t>(r1[2]), 35);  // rewritten with the capacity
    EXPECT_EQ(static_cast<uint8_t>(r1[74]), 20);
    EXPECT_EQ(static_cast<uint8_t>(r1[95]), 50);
    // The field editor keeps what fits its width: -32768 in two places is
    // -3, -5 in one place is "-", which is 0.
    EXPECT_EQ(IntAt(r1, 146), -3);
    EXPECT_EQ(IntAt(r1, 148), 0);  // shown as UnRated, stored as 0
    EXPECT_EQ(IntAt(r1, 150), 0);
    EXPECT_EQ(r2, second);  // never written, copied as it was
}

// Failing host calls during compaction: the data file keeps every record and
// no unfinished copy is left.
int CopyWrites = 0;
ssize_t FailSecondCopyBlock(int fd, const void* data, size_t count, off_t offset) {
    if (fd == records::CopyFileOf(FileKind::Essays).file.fd && ++CopyWrites >= 2) {
        errno = ENOSPC;
        return -1;
    }
    return platform::RealHostOps().pwrite(fd, data, count, offset);
}
int RefuseCopyCreate(const char* path, int flags, mode_t mode) {
    if (std::strstr(path, "$.UDF")) {
        errno = EACCES;
        return -1;
    }
    return platform::RealHostOps().open(path, flags, mode);
}
int RefuseDataOpen(const char* path, int flags, mode_t mode) {
    if (std::strstr(path, "HTMLS.ZKB")) {
        errno = EACCES;
        return -1;
    }
    return platform::RealHostOps().open(path, flags, mode);
}
int RefuseRename(const char*, const char*) {
    errno = EACCES;
    return -1;
}

TEST_F(DataEntryTest, FailuresDuringCompactionKeepTheDataFile) {
    std::vector<Essay> list;
    for (int i = 0; i < 2000; ++i) list.push_back({"E" + std::to_string(i) + ".HTM", "A", "T"});
    struct Case {
        const char* what;
        void (*inject)();
        int code;
        bool copyLeft;
    };
    const Case cases[] = {
        {"disk full",
         [] {
             CopyWrites = 0;
             platform::Host().pwrite = FailSecondCopyBlock;
         },
         platform::ErrWriteError, false},
        {"copy not created", [] { platform::Host().open = RefuseCopyCreate; },
         platform::ErrAccessDenied, false},
        {"rename refused", [] { platform::Host().rename = RefuseRename; },
         platform::ErrAccessDenied, false},
        {"copy not forced to the disk",
         [] { platform::FailHostCall(platform::HostCall::Fsync, 1, EIO); }, platform::ErrWriteError,
         false},
    };
    for (const Case& c : cases) {
        WriteEssays(list);
        std::string before = ReadFile(essays);
        before[1] = '*';  // what marking and unmarking record 1 leaves behind
        platform::ResetHostOps();
        // Mark record 1 and unmark it again, then fail while leaving.
        testsupport::Keys("D D X");
        c.inject();
        try {
            entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
            ADD_FAILURE() << c.what << ": no run-time error";
        } catch (const platform::RunError& error) {
            EXPECT_EQ(error.code, c.code) << c.what;
        }
        platform::ResetHostOps();
        EXPECT_EQ(ReadFile(essays), before) << c.what;
        const std::vector<std::string> copies = testsupport::WorkFiles(dir.path, "$.UDF");
        EXPECT_EQ(copies.size(), c.copyLeft ? 1u : 0u) << c.what;
        EXPECT_FALSE(records::FileOf(FileKind::Essays).file.IsOpen()) << c.what;
        for (const std::string& copy : copies) std::remove(dir.Host(copy).c_str());
    }

    // A data file that cannot be opened at all stops at once.
    WriteEssays(list);
    const std::string before = ReadFile(essays);
    platform::Host().open = RefuseDataOpen;
    testsupport::Keys("D X");
    try {
        entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
        ADD_FAILURE() << "read-only: no run-time error";
    } catch (const platform::RunError& error) {
        EXPECT_EQ(error.code, platform::ErrAccessDenied);
    }
    platform::ResetHostOps();
    EXPECT_EQ(ReadFile(essays), before);
}

// Opening for writing refused, opening for reading allowed.
int RefuseDataWrite(const char* path, int flags, mode_t mode) {
    if (std::strstr(path, "HTMLS.ZKB") && (flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    return platform::RealHostOps().open(path, flags, mode);
}

// A data file that may only be read (the host refuses writing, or it lies on
// a read-only file system or has no write bits) is shown and browsed, the
// screen says so, and the commands that write are refused with a beep.
TEST_F(DataEntryTest, AFileThatMayOnlyBeReadIsShownAndNotChanged) {
    const std::vector<Essay> list = {{"ONE.HTM", "ANN"}, {"TWO.HTM", "BOB"}};
    testsupport::ReadOnlyDir readOnly(dir.Host("RO"));
    std::string bytes;
    for (const Essay& x : list) bytes += Bytes(x);
    testsupport::WriteFile(readOnly.path + "/HTMLS.ZKB", bytes);
    testsupport::WriteFile(readOnly.path + "/EMPTY.ZKB", "");
    std::string why;
    const bool sealed = readOnly.Seal(why);
    struct Case {
        const char* what;
        std::string name;
        bool inject;
    } cases[] = {
        {"refused by the host", dir.Dos("HTMLS.ZKB"), true},
        {"read-only directory", dir.Dos("RO\\HTMLS.ZKB"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.inject && !sealed) continue;
        WriteEssays(list);
        platform::ResetBeepCount();
        std::vector<std::string> shown;
        platform::SetBeforeKeyWait([&] { shown.push_back(platform::ScreenText()); });
        if (c.inject) platform::Host().open = RefuseDataWrite;
        testsupport::Keys("A D E N X");
        entry::DataEntryScreen(c.name, FileKind::Essays);
        platform::SetBeforeKeyWait(nullptr);
        platform::ResetHostOps();
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_TRUE(entry::EntryReadOnly);
        EXPECT_EQ(platform::BeepCount(), 3);
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_NE(shown[0].find("Data Entry Screen             Read Only: A D E Refused"),
                  std::string::npos);
        for (int i = 1; i <= 3; ++i)
            EXPECT_NE(shown[i].find("Read Only File: Not Changed"), std::string::npos) << i;
        EXPECT_NE(shown[4].find("TWO.HTM"), std::string::npos);  // N still browses
        EXPECT_EQ(ReadFile(c.inject ? essays : readOnly.path + "/HTMLS.ZKB"), bytes);
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "$.UDF").empty());
    }
    if (!sealed) GTEST_SKIP() << "the read-only directory case: " << why;
    // An empty file that may not be erased is shown empty, and stays.
    platform::ResetBeepCount();
    testsupport::Keys("A X");
    entry::DataEntryScreen(dir.Dos("RO\\EMPTY.ZKB"), FileKind::Essays);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_TRUE(entry::EntryReadOnly);
    EXPECT_EQ(platform::BeepCount(), 1);
    EXPECT_EQ(ShownNumber(), "    0");
    EXPECT_TRUE(Exists(readOnly.path + "/EMPTY.ZKB"));
}

TEST_F(DataEntryTest, EditDataFileAsksForTheFileFirst) {
    StandardFiles();
    fileutil::WorkDirectory.clear();
    // Enter accepts the offered directory and name.
    testsupport::Keys("Enter N X");
    entry::EditDataFile(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
    EXPECT_EQ(ShownNumber(), "    2");
    EXPECT_EQ(entry::EntryFileName.substr(entry::EntryFileName.size() - 10), "\\HTMLS.ZKB");
    // A record file named with a point is found, not created empty.
    testsupport::WriteFile(dir.Host(".DB.ZKB"), ReadFile(essays));
    testsupport::Keys("Enter N X");
    entry::EditDataFile(dir.Dos(".DB.ZKB"), FileKind::Essays);
    EXPECT_EQ(ShownNumber(), "    2");
    EXPECT_EQ(ReadFile(dir.Host(".DB.ZKB")), ReadFile(essays));
    // Beside a lower-case twin, each name reaches its own file; a name that
    // matches both only ignoring case is refused with a message (the second
    // Enter is the message's key) and nothing is touched.
    testsupport::WriteFile(dir.Host("htmls.zkb"), Bytes({"LOWER.HTM", "LOU", "LAKE"}));
    const std::string upper = ReadFile(essays), lower = ReadFile(dir.Host("htmls.zkb"));
    testsupport::Keys("Enter X");
    entry::EditDataFile(dir.Dos("htmls.zkb"), FileKind::Essays);
    EXPECT_EQ(ShownFileName().substr(0, 9), "LOWER.HTM");
    testsupport::Keys("Enter X");
    entry::EditDataFile(dir.Dos("HTMLS.ZKB"), FileKind::Essays);
    EXPECT_EQ(ShownFileName().substr(0, 7), "ONE.HTM");
    std::string told;
    platform::SetBeforeKeyWait([&] { told += platform::ScreenText(); });
    testsupport::Keys("Enter Enter");
    entry::EditDataFile(dir.Dos("Htmls.Zkb"), FileKind::Essays);
    platform::SetBeforeKeyWait(nullptr);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_NE(told.find("Several Names Match In Case: Nothing Done"), std::string::npos);
    EXPECT_EQ(ReadFile(essays), upper);
    EXPECT_EQ(ReadFile(dir.Host("htmls.zkb")), lower);
    EXPECT_FALSE(Exists(dir.Host("Htmls.Zkb")));
    // A directory that does not exist: back to the menu, nothing created.
    testsupport::Keys("Enter");
    entry::EditDataFile(dir.Dos("NODIR\\HTMLS.ZKB"), FileKind::Essays);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    EXPECT_FALSE(Exists(dir.Host("NODIR")));
}

}  // namespace
