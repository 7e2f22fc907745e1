// The record form on the screen model: labels, brackets and widths of both
// forms, the grade names, the project name beside the link, the deletion
// message, and field-by-field editing of the buffer with scripted keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "entry/entry.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "testsupport.h"
#include "transfer/progress.h"

namespace {

using records::FileKind;

// Form positions are inside the full-screen frame: form (1, 1) is screen (2, 2).
std::string Form(int col, int row, int length) {
    return testsupport::At(col + 1, row + 1, length);
}

// Cuts before it pads, so the result has exactly width characters whichever way the text misses:
// Padded("ANN", 20) is ANN plus 17 blanks, and a text longer than width loses its tail.
std::string Padded(const std::string& text, int width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// What ShowBracketed leaves: "[" in the column before, the value, "]".
std::string Bracketed(int col, int row, int width) {
    // Starts one column early and reads two extra characters, so both brackets are compared
    // together with the value. Bracketed(24, 3, 5) reads seven characters from form column 23,
    // which is where "[   42]" lies. A value that spills over its width therefore fails the
    // comparison.
    return Form(col - 1, row, width + 2);
}

// Appends straight into the table's storage in slots of 35 bytes, without any entry function, so a
// test can set up duplicates, negative numbers and marked projects. The table must have been
// allocated first.
void AddProject(int16_t number, const std::string& name, bool marked = false) {
    records::ProjectRecord p{};
    records::SetInt(p.Number, number);
    records::SetText(p.Name, name);
    if (marked) records::SetText(p.DeleteMark, "*");
    // The count goes up before the copy, so the new record's slot is count - 1: with one project
    // present the count becomes 2 and the record lands at byte 35.
    records::ProjectTable.count++;
    std::memcpy(records::ProjectTable.storage.data() + (records::ProjectTable.count - 1) * 35, &p,
                35);
}

// The buffers, the project table, the screen and the console state are globals that outlive a
// test, so the fixture puts them back to a known start before each one and releases the table
// afterwards.
class FormTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        platform::ResetBeepCount();
        console::ResetConsoleState();
        transfer::ResetCounters();
        records::ClearBuffer(FileKind::Essays);
        records::ClearBuffer(FileKind::Projects);
        // Must come before AddProject, which copies into this storage.
        records::AllocateTable(FileKind::Projects);
        AddProject(0, "NONE");
        // Link 5 is the one the tests below use for an ordinary project that exists and is not
        // marked.
        AddProject(5, "FUZZING");
        entry::InstallFormHooks();
        entry::EntryFileName = "C:\\CAT\\HTMLS.ZKB";
        console::DrawFrame(1, 1, 80, 25);
    }
    void TearDown() override { records::ReleaseTable(FileKind::Projects); }

    // A reference to the shared buffer, not a copy: what a test sets through it is what ShowRecord
    // draws, and what EditRecord or ShowRecord changes can be read back through it.
    records::EssayRecord& e = records::EssayBuffer;
};

TEST_F(FormTest, EssayLayoutLabelsBracketsAndWidths) {
    records::SetText(e.FileName, "ESSAY.HTM");
    records::SetText(e.Author, "ANN");
    // Exactly the width of the topic field, so the closing bracket must follow the last T with no
    // blank between.
    records::SetText(e.Topic, std::string(50, 'T'));
    records::SetText(e.TargetUrl, "HTTP://X.ORG");
    records::SetInt(e.ProjectLink, 5);
    records::SetInt(e.Difficulty, 2);
    records::SetInt(e.Approach, 3);
    // The number in the form's heading comes from this global; 42 is right-aligned in five
    // columns.
    transfer::RecordNumber = 42;
    entry::DrawFormLabels(FileKind::Essays);
    entry::ShowRecord(FileKind::Essays);

    EXPECT_EQ(Form(5, 1, 14), "Yastor+ Essays");
    EXPECT_EQ(Form(5, 2, 17), "Data Entry Screen");
    EXPECT_EQ(Form(5, 3, 15), "  Record Number");
    EXPECT_EQ(Form(45, 1, 14), "   Cap . D/M/Y");
    const char* labels[7] = {"      File Name", "   Essay Author", "   Topic/Target",
                             "   Project Link", "     Difficulty", "  Approach Used",
                             "Target URL Link"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Form(5, 11 + i, 15), labels[i]) << "row " << 11 + i;

    EXPECT_EQ(Bracketed(24, 3, 5), "[   42]");
    EXPECT_EQ(Bracketed(35, 3, 40), "[" + Padded("C:\\CAT\\HTMLS.ZKB", 40) + "]");
    EXPECT_EQ(Bracketed(24, 11, 35), "[" + Padded("ESSAY.HTM", 35) + "]");
    EXPECT_EQ(Bracketed(24, 12, 20), "[" + Padded("ANN", 20) + "]");
    EXPECT_EQ(Bracketed(24, 13, 50), "[" + std::string(50, 'T') + "]");
    EXPECT_EQ(Bracketed(24, 14, 2), "[ 5]");
    EXPECT_EQ(Bracketed(30, 14, 30), "[" + Padded("FUZZING", 30) + "]");
    EXPECT_EQ(Bracketed(24, 15, 1), "[2]");
    EXPECT_EQ(Bracketed(30, 15, 10), "[Medium    ]");
    EXPECT_EQ(Bracketed(24, 16, 1), "[3]");
    EXPECT_EQ(Bracketed(30, 16, 10), "[IDA       ]");
    EXPECT_EQ(Bracketed(24, 17, 35), "[" + Padded("HTTP://X.ORG", 35) + "]");
    // Neither the essay nor project 5 carries a deletion mark, so the message row stays blank.
    EXPECT_EQ(Form(5, 22, 30), std::string(30, ' '));
}

TEST_F(FormTest, ControlBytesAndHighCharactersInFieldsStayInTheirBrackets) {
    // A name with CR wrote over the labels, one with BEL rang: now every byte
    // is its glyph in its own cell.
    records::SetText(e.FileName, "ABCD\rXY.HTM");
    records::SetText(e.Author, "M\x81ller\a\b\n");
    records::SetText(e.Topic, "Caf\x82");
    entry::DrawFormLabels(FileKind::Essays);
    entry::ShowRecord(FileKind::Essays);
    EXPECT_EQ(Form(5, 11, 15), "      File Name");
    EXPECT_EQ(Form(5, 12, 15), "   Essay Author");
    EXPECT_EQ(Bracketed(24, 11, 35), "[" + Padded("ABCD\rXY.HTM", 35) + "]");
    EXPECT_EQ(Bracketed(24, 12, 20), "[" + Padded("M\x81ller\a\b\n", 20) + "]");
    EXPECT_EQ(Bracketed(24, 13, 50), "[" + Padded("Caf\x82", 50) + "]");
    // RowUtf8 takes a screen row, one more than the form row because of the frame: form row 11 is
    // screen row 12. The CR byte appears as its code page 437 glyph, the note.
    EXPECT_NE(platform::RowUtf8(12).find("ABCD\u266AXY.HTM"), std::string::npos);
    EXPECT_NE(platform::RowUtf8(13).find("M\u00FCller\u2022\u25D8\u25D9"), std::string::npos);
    EXPECT_EQ(platform::BeepCount(), 0);
}

TEST_F(FormTest, ProjectLayoutHasOneRow) {
    records::SetInt(records::ProjectBuffer.Number, 7);
    records::SetText(records::ProjectBuffer.Name, "SEVEN");
    entry::DrawFormLabels(FileKind::Projects);
    entry::ShowRecord(FileKind::Projects);
    EXPECT_EQ(Form(5, 14, 15), "   Project Link");
    // The essay form has labels on these rows; for a project they must be blank over 70 columns,
    // not just where a label would stand.
    for (int row : {11, 12, 13, 15, 16, 17}) EXPECT_EQ(Form(1, row, 70), std::string(70, ' '));
    EXPECT_EQ(Bracketed(24, 14, 2), "[ 7]");
    EXPECT_EQ(Bracketed(30, 14, 30), "[" + Padded("SEVEN", 30) + "]");
    EXPECT_EQ(Form(5, 1, 14), "Yastor+ Essays");
}

TEST_F(FormTest, NumbersAreCutToTheirWidthAndGradesNamed) {
    // 123 shows its leading digits; a grade above 3 is named UnRated and
    // becomes 0 in the record while its number still shows; below 0 the
    // name is "Invalid" and the value stays.
    records::SetInt(e.ProjectLink, 123);
    records::SetInt(e.Difficulty, 7);
    records::SetInt(e.Approach, -2);
    entry::ShowRecord(FileKind::Essays);
    EXPECT_EQ(Bracketed(24, 14, 2), "[12]");
    // No project 123 is in the table, so the name field is drawn empty between its brackets.
    EXPECT_EQ(Bracketed(30, 14, 30), "[" + std::string(30, ' ') + "]");
    EXPECT_EQ(Bracketed(24, 15, 1), "[7]");
    EXPECT_EQ(Bracketed(30, 15, 10), "[UnRated   ]");
    // ShowRecord changes the buffer as well as the screen: the 7 was drawn first, then replaced by
    // 0 in the record. The second ShowRecord below therefore draws 0 for the difficulty.
    EXPECT_EQ(records::GetInt(e.Difficulty), 0);
    // One column holds just the first character of -2, which is the sign.
    EXPECT_EQ(Bracketed(24, 16, 1), "[-]");
    EXPECT_EQ(Bracketed(30, 16, 10), "[Invalid   ]");
    EXPECT_EQ(records::GetInt(e.Approach), -2);

    records::SetInt(e.Approach, 9);
    entry::ShowRecord(FileKind::Essays);
    EXPECT_EQ(Bracketed(30, 15, 10), "[UnRated   ]");
    EXPECT_EQ(Bracketed(24, 15, 1), "[0]");
    EXPECT_EQ(Bracketed(30, 16, 10), "[Other     ]");
    EXPECT_EQ(records::GetInt(e.Approach), 0);
}

TEST_F(FormTest, ProjectLookupFirstOfDuplicatesAndNeverNegative) {
    AddProject(9, "FIRST");
    AddProject(9, "SECOND");
    AddProject(-1, "NEGATIVE");
    records::SetInt(e.ProjectLink, 9);
    entry::ShowRecord(FileKind::Essays);
    EXPECT_EQ(Form(30, 14, 6), "FIRST ");

    records::SetInt(e.ProjectLink, -1);
    entry::ShowRecord(FileKind::Essays);
    // A project numbered -1 is in the table, so the blank name shows that negative links are not
    // looked up, rather than that nothing matched.
    EXPECT_EQ(Form(30, 14, 30), std::string(30, ' '));
    EXPECT_EQ(Bracketed(24, 14, 2), "[-1]");
}

TEST_F(FormTest, DeletionMessageForMarkedEssayOrMarkedProject) {
    AddProject(8, "GONE", true);
    struct Case {
        bool essayMarked;
        int16_t link;
        const char* mark;
        bool shown;
    };
    const Case cases[] = {
        {true, 5, "*", true},    // the essay itself
        {false, 8, "", true},    // its project is marked
        {false, 5, "", false},   // neither
        {false, 5, "x", false},  // another character is no mark
    };
    for (const Case& c : cases) {
        // Blanks the message row first, so that a message left by the previous case cannot pass
        // for one drawn in this case.
        console::ShowMessage(5, 22, "");
        records::ClearBuffer(FileKind::Essays);
        records::SetText(e.DeleteMark, c.essayMarked ? "*" : c.mark);
        records::SetInt(e.ProjectLink, c.link);
        entry::ShowRecord(FileKind::Essays);
        // Compares the match itself with the expected flag, so a missing message and an unwanted
        // one both fail.
        EXPECT_EQ(Form(5, 22, 26) == "Record Marked For Deletion", c.shown) << c.link;
    }
    // The marked project is still found and named.
    records::SetInt(e.ProjectLink, 8);
    entry::ShowRecord(FileKind::Essays);
    EXPECT_EQ(Form(30, 14, 4), "GONE");
}

TEST_F(FormTest, EnterWalksEveryEssayFieldAndCompletes) {
    records::SetInt(e.ProjectLink, 5);
    testsupport::Keys("Enter Enter Enter Enter Enter Enter Enter");
    // Seven Enters for seven fields: six move on and the seventh, on Approach, completes the edit.
    // A leftover key would mean that the form ended early.
    entry::EditRecord(FileKind::Essays);
    EXPECT_TRUE(console::EditCompleted);
    EXPECT_FALSE(console::EditEscaped);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);

    // Down on the last field wraps to the first without completing.
    testsupport::Keys("Down Down Down Down Down Down Down Esc");
    // Seven Downs from field 1 pass through field 7 and come back to 1, where Esc ends the edit.
    entry::EditRecord(FileKind::Essays);
    EXPECT_TRUE(console::EditEscaped);
    EXPECT_FALSE(console::EditCompleted);
    EXPECT_EQ(console::CurrentField, 1);
}

TEST_F(FormTest, TypedValuesStayInBufferAndOnScreenAfterEsc) {
    // The bare Enter after the author skips the topic. Esc follows the 2 directly, so the
    // difficulty has to reach the buffer and its name the screen without an Enter.
    testsupport::Keys("\"new.htm\" Enter \"Bob\" Enter Enter \"5\" Enter \"2\" Esc");
    entry::EditRecord(FileKind::Essays);
    EXPECT_TRUE(console::EditEscaped);
    EXPECT_EQ(records::GetText(e.FileName), "NEW.HTM");  // capitals mode is on
    EXPECT_EQ(records::GetText(e.Author), "BOB");
    EXPECT_EQ(records::GetInt(e.ProjectLink), 5);
    EXPECT_EQ(records::GetInt(e.Difficulty), 2);
    EXPECT_EQ(Form(30, 15, 6), "Medium");
    EXPECT_EQ(Form(24, 11, 7), "NEW.HTM");
    EXPECT_EQ(Form(24, 12, 3), "BOB");
    EXPECT_EQ(Form(30, 14, 7), "FUZZING");
}

TEST_F(FormTest, TypedDifficultyAboveThreeBecomesUnRated) {
    // Four Enters pass the file name, author, topic and project link, so the 7 is typed into
    // Difficulty and the 2 into Approach. The typed 7 stays on the screen although the record now
    // holds 0.
    testsupport::Keys("Enter Enter Enter Enter \"7\" Enter \"2\" Esc");
    entry::EditRecord(FileKind::Essays);
    EXPECT_EQ(records::GetInt(e.Difficulty), 0);
    EXPECT_EQ(Bracketed(24, 15, 1), "[7]");
    EXPECT_EQ(Form(30, 15, 7), "UnRated");
    EXPECT_EQ(records::GetInt(e.Approach), 2);
    EXPECT_EQ(Form(30, 16, 5), "WDasm");
}

TEST_F(FormTest, ProjectFormCompletesWithEnterOnTheName) {
    // The project form has two fields, number then name, so the second Enter is on the last field
    // and completes the edit.
    testsupport::Keys("\"12\" Enter \"Tools\" Enter");
    entry::EditRecord(FileKind::Projects);
    EXPECT_TRUE(console::EditCompleted);
    EXPECT_EQ(records::GetInt(records::ProjectBuffer.Number), 12);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "TOOLS");
    EXPECT_EQ(Form(30, 14, 5), "TOOLS");
}

}  // namespace
