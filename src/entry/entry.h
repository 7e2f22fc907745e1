// The data entry screen: the record form on which an essay or a project is
// shown and edited, and the one-key command loop that browses, adds, edits,
// marks, finds and goes to records, compacting the file on leaving.
//
// Order of use: InstallFormHooks() once at start-up (the project table shows
// and edits projects through it); then EditDataFile for each visit, which asks
// for the file and runs DataEntryScreen. The form functions (DrawFormLabels,
// ShowRecord, EditRecord) draw into the full-screen frame the screen opens.
#pragma once

#include <cstdint>
#include <string>

#include "records/records.h"

namespace entry {

using records::FileKind;

// ---- Record form --------------------------------------------------------------

void DrawFormLabels(FileKind kind);
void ShowRecord(FileKind kind);
void EditRecord(FileKind kind);  // leaves console::EditCompleted or console::EditEscaped

// Write the name of the grade beside its field; a value above 3 is set to 0 in
// the record first. A value below 0 is named InvalidChoiceName and kept.
void ShowDifficulty(uint8_t (&difficulty)[2]);
void ShowApproach(uint8_t (&approach)[2]);
extern const char* const InvalidChoiceName;  // "Invalid"

// Fills the project table's form hooks with ShowRecord/EditRecord(Projects).
void InstallFormHooks();

// ---- Data entry commands ------------------------------------------------------

extern std::string EntryFileName;  // full path of the file being edited
extern bool CompactPending;        // a delete-mark command was used in this visit
extern bool EntryDone;             // ends the command loop
extern bool EntryReadOnly;         // the file may only be read: A, D and E are refused
extern std::string SearchText;     // at most 50 characters
extern uint8_t FindField;          // 1 FileName, 2 Author, 3 Topic, 4 TargetUrl
extern uint8_t FindWidth;          // capacity + 1 of the searched field
extern bool Found;

// Records a command can reach: the record count, at most 32767.
int32_t ReachableRecords(FileKind kind);

void EditDataFile(const std::string& defaultName, FileKind kind);
void DataEntryScreen(const std::string& fullName, FileKind kind);
// The same for a file found before (the prompt's answer): the lock, the
// open for writing (through platform::OpenLocated), a new file, the
// compaction and the removal of an empty file take its host path exactly;
// shown is the name the screen and the result line give.
void DataEntryScreen(const platform::LocatedFile& found, const std::string& shown, FileKind kind);

void AddRecords(FileKind kind);
void ToggleDeleteMark(FileKind kind);
void EditCurrent(FileKind kind);
void NextRecord(FileKind kind);
void PrevRecord(FileKind kind);
void GoToRecord(FileKind kind);
void FindRecord(FileKind kind);
void HelpMenu(FileKind kind);
void ReadRecordNumber(FileKind kind, int16_t n);

// Writes the unmarked records to a copy of its own beside the data file
// (named after "$.UDF" with a unique suffix) and puts the copy in the data
// file's place; with no record left, no data file remains.
// The data file must be open under lock, which holds the copy too before it
// takes the data file's name; both files are closed afterwards.
void CompactDataFile(const std::string& fullName, FileKind kind, records::WriteLock& lock);
// The same, the result line naming the file as shown.
void CompactDataFile(const platform::FileName& fullName, const std::string& shown, FileKind kind,
                     records::WriteLock& lock);

}  // namespace entry
