// The record form: title lines, labels and bracketed values of the essay form
// (seven fields on rows 11 to 17) and the project form (two fields on row 14),
// and field-by-field editing of the kind's record buffer.
//
// Positions are columns and rows inside the full-screen frame the data entry
// screen draws. Row 22 is the message line. ShowRecord looks up the essay's
// project in the project table, which shows the project through the hooks
// InstallFormHooks sets.
#include <string>

#include "console/console.h"
#include "entry/entry.h"
#include "records/records.h"
#include "transfer/progress.h"

namespace entry {

using records::EssayBuffer;
using records::ProjectBuffer;

const char* const InvalidChoiceName = "Invalid";

namespace {

constexpr int LabelCol = 5;
constexpr int ValueCol = 24;
constexpr int NameCol = 30;

const char* const EssayLabels[7] = {
    "      File Name", "   Essay Author", "   Topic/Target", "   Project Link",
    "     Difficulty", "  Approach Used", "Target URL Link",
};

// Scratch text of the numeric fields, emptied before every field edit, and the
// unused number of the text fields.
std::string NumberScratch;
int16_t NoNumber = 0;

void ShowText(int col, int row, const std::string& text, int width) {
    console::ShowBracketed(col, row, text, width);
}

void ShowInt(int col, int row, const uint8_t (&field)[2], int width) {
    console::ShowNumber(col, row, records::GetInt(field), width, 0);
}

// Writes the name of choice `base + value` at (NameCol, row); above 3 the value
// becomes 0 in the record first.
void ShowChoice(uint8_t (&field)[2], int base, int row) {
    int16_t value = records::GetInt(field);
    if (value > 3) {
        value = 0;
        records::SetInt(field, 0);
    }
    const char* name = value < 0 ? InvalidChoiceName : records::ChoiceNames[base + value];
    ShowText(NameCol, row, name, 10);
}

template <size_t N>
void EditText(int col, int row, uint8_t (&field)[N], int width) {
    std::string text = records::GetText(field);
    console::FieldEditor(col, row, text, width, 'S', NoNumber);
    records::SetText(field, text);
}

void EditInt(int col, int row, uint8_t (&field)[2], int width) {
    NumberScratch.clear();
    int16_t value = records::GetInt(field);
    console::FieldEditor(col, row, NumberScratch, width, 'I', value);
    records::SetInt(field, value);
}

void ShowProjectName() {
    ShowText(NameCol, 14, records::GetText(ProjectBuffer.Name), 30);
}

void EditEssayField(uint8_t field) {
    records::EssayRecord& e = EssayBuffer;
    switch (field) {
        case 1:
            EditText(ValueCol, 11, e.FileName, 35);
            break;
        case 2:
            EditText(ValueCol, 12, e.Author, 20);
            break;
        case 3:
            EditText(ValueCol, 13, e.Topic, 50);
            break;
        case 4:
            EditInt(ValueCol, 14, e.ProjectLink, 2);
            records::LookupProject(records::GetInt(e.ProjectLink), true);
            ShowProjectName();
            break;
        case 5:
            EditInt(ValueCol, 15, e.Difficulty, 1);
            ShowDifficulty(e.Difficulty);
            break;
        case 6:
            EditInt(ValueCol, 16, e.Approach, 1);
            ShowApproach(e.Approach);
            break;
        case 7:
            EditText(ValueCol, 17, e.TargetUrl, 35);
            break;
    }
}

void EditProjectField(uint8_t field) {
    if (field == 1) {
        EditInt(ValueCol, 14, ProjectBuffer.Number, 2);
    } else {
        EditText(NameCol, 14, ProjectBuffer.Name, 30);
    }
}

}  // namespace

void DrawFormLabels(FileKind kind) {
    console::ShowMessage(LabelCol, 1, "Yastor+ Essays");
    console::ShowMessage(LabelCol, 2, "Data Entry Screen");
    console::ShowMessage(LabelCol, 3, "  Record Number");
    console::ShowStatusLine();
    if (kind == FileKind::Essays) {
        for (int i = 0; i < 7; ++i) console::ShowMessage(LabelCol, 11 + i, EssayLabels[i]);
    } else {
        console::ShowMessage(LabelCol, 14, EssayLabels[3]);
    }
}

void ShowRecord(FileKind kind) {
    console::ShowNumberBright(ValueCol, 3, transfer::RecordNumber, 5, 0);
    ShowText(35, 3, EntryFileName, 40);
    bool marked;
    if (kind == FileKind::Essays) {
        records::EssayRecord& e = EssayBuffer;
        ShowText(ValueCol, 11, records::GetText(e.FileName), 35);
        ShowText(ValueCol, 12, records::GetText(e.Author), 20);
        ShowText(ValueCol, 13, records::GetText(e.Topic), 50);
        ShowInt(ValueCol, 14, e.ProjectLink, 2);
        records::LookupProject(records::GetInt(e.ProjectLink), false);
        ShowProjectName();
        ShowInt(ValueCol, 15, e.Difficulty, 1);
        ShowDifficulty(e.Difficulty);
        ShowInt(ValueCol, 16, e.Approach, 1);
        ShowApproach(e.Approach);
        ShowText(ValueCol, 17, records::GetText(e.TargetUrl), 35);
        marked = records::IsMarked(e.DeleteMark);
    } else {
        ShowInt(ValueCol, 14, ProjectBuffer.Number, 2);
        ShowProjectName();
        marked = records::IsMarked(ProjectBuffer.DeleteMark);
    }
    if (marked) console::ShowMessage(LabelCol, 22, "Record Marked For Deletion");
}

void ShowDifficulty(uint8_t (&difficulty)[2]) {
    ShowChoice(difficulty, 0, 15);
}
void ShowApproach(uint8_t (&approach)[2]) {
    ShowChoice(approach, 4, 16);
}

void EditRecord(FileKind kind) {
    const uint8_t lastField = kind == FileKind::Essays ? 7 : 2;
    console::CurrentField = 1;
    do {
        if (kind == FileKind::Essays) {
            EditEssayField(console::CurrentField);
        } else {
            EditProjectField(console::CurrentField);
        }
        console::NextField(console::CurrentField, lastField);
    } while (!console::EditEscaped && !console::EditCompleted);
}

void InstallFormHooks() {
    records::ProjectFormHooks hooks;
    hooks.showRecord = [] { ShowRecord(FileKind::Projects); };
    hooks.editRecord = [] { EditRecord(FileKind::Projects); };
    records::SetProjectFormHooks(hooks);
}

}  // namespace entry
