// Text conversion: a record file to a text file of fixed-column lines, one
// line per live record, and such a text file back to a record file.
//
// Essay line (columns from 1, CR LF after column 150):
//   1-35 FileName, 37-56 Author, 58-107 Topic, 109-110 ProjectLink,
//   112 Difficulty, 114 Approach, 116-150 TargetUrl; single blanks between.
// Project line (CR LF after column 33): 1-2 Number, 4-33 Name.
// A number wider than its column is written whole and moves every later
// column to the right; the import always reads the fixed columns.
//
// A text line cannot carry CR, LF or Ctrl-Z (they end the line or the text):
// the export writes each of them in a text field as LineBreakSubstitute and
// names the records it changed; NUL and every other byte go as they are.
// The import stops at a Ctrl-Z; one followed by more than line ends and
// further Ctrl-Zs, or a text of more records than a catalogue may hold, is
// refused with nothing replaced.
//
// Order of calls: ConvertTextFile asks the direction, then runs ExportToText
// (records read in chunks, WriteRecordLine per record) or ImportFromText
// (ReadTextLine into LineBuffer, ParseRecordLine, one record written per line);
// either ends by reporting how many records it wrote as the result line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/records.h"

namespace textconv {

// The text line read last, at most 255 characters.
extern std::string LineBuffer;

constexpr char LineBreakSubstitute = '?';
// A record the last export wrote with the substitute: its place in the record
// file (from 1, marked records counted) and what was replaced, as
// "LF in FileName, CR and Ctrl-Z in Author".
struct SubstitutedRecord {
    int32_t position = 0;
    std::string what;
};
extern std::vector<SubstitutedRecord> ExportSubstitutions;
// What WriteRecordLine replaced in the line it wrote last ("" nothing).
extern std::string LineSubstitutions;

// ImportFile's refusals beside the DOS codes (the reason is on the result
// line): more text behind the Ctrl-Z that ended the reading, and more
// records than a catalogue may hold (sort::MaxSortRecords).
constexpr int ImportMoreAfterMark = -1;
constexpr int ImportTooManyRecords = -2;

// Both names are copies: the path prompts never change the caller's names.
void ConvertTextFile(std::string recordFileName, std::string textFileName, records::FileKind kind);
void ExportToText(std::string recordFileName, std::string textFileName, records::FileKind kind);
void ImportFromText(std::string textFileName, std::string recordFileName, records::FileKind kind);
// The export itself, once both names are settled (ExportToText after its
// prompts, and `yastor export`): every live record as a line of textFileName.
// The records written.
// With a sink (a subcommand's standard output) the lines go there a buffer
// at a time instead, and textFileName only names it. The text is a DOS path
// (the screens') or a host path (a subcommand's), which the screen shows in
// its code-page-437 form.
using TextSink = std::function<bool(const char*, size_t)>;
int32_t ExportFile(const std::string& recordFileName, const platform::FileName& textFileName,
                   records::FileKind kind, const TextSink* sink = nullptr);
// The same for a record file found before (the prompt's answer, the command
// line's name): it is read through the value, and only if it is still the
// file found; recordShown is the name the screen shows.
int32_t ExportFile(const platform::LocatedFile& record, const std::string& recordShown,
                   const platform::FileName& textFileName, records::FileKind kind,
                   const TextSink* sink = nullptr);
// The same for records read from a source (a subcommand's standard input),
// which recordShown names: it fills the n bytes it is given and says how
// many it put there, fewer only at its end, and false for a read error
// (run-time error 100). Bytes after the last whole record are left out, as
// they are of a file.
using RecordSource = std::function<bool(uint8_t* into, size_t n, size_t& got)>;
int32_t ExportFile(const RecordSource& source, const std::string& recordShown,
                   const platform::FileName& textFileName, records::FileKind kind,
                   const TextSink* sink = nullptr);
// The import itself, once both names are settled (ImportFromText after its
// prompts, and `yastor import`): a new record file of every line of
// textFileName, put in recordFileName's place only once it is whole. 0, or
// why nothing was changed (the refusal is on the result line):
// ErrAccessDenied for a record file that may only be read, ErrLockViolation
// when another instance holds it, ImportMoreAfterMark, ImportTooManyRecords,
// EmptyTextRefused for a text without a line (an empty file, a failed
// pipeline), which would empty the catalogue, unless allowEmpty.
constexpr int EmptyTextRefused = -3;
int ImportFile(const std::string& textFileName, const std::string& recordFileName,
               records::FileKind kind, bool allowEmpty = false);
// The same for files found before: the text is read only if it is still the
// file found, the record file is locked, refused or replaced as the value
// found it (its host path exactly; a record file another program put under
// the name since is kept, the new one beside it); the shown names are what
// the screen and the result line give.
int ImportFile(const platform::LocatedFile& text, const std::string& textShown,
               const platform::LocatedFile& record, const std::string& recordShown,
               records::FileKind kind, bool allowEmpty = false);
// The same for a text read from a source (a subcommand's standard input),
// which textShown names: as a RecordSource, it fills what it is given but
// at its end. Once a Ctrl-Z was met it is read on only until a byte shows
// that text follows.
int ImportFile(const RecordSource& text, const std::string& textShown,
               const platform::LocatedFile& record, const std::string& recordShown,
               records::FileKind kind, bool allowEmpty = false);

// Writes the line of the kind's buffer to TextOut and returns true; a record
// marked for deletion writes nothing (false). LineSubstitutions says what of
// the line was written as the substitute.
bool WriteRecordLine(records::FileKind kind);
// Fills the kind's buffer from LineBuffer: a blank record, then the fields
// taken from their columns. The record is always live.
void ParseRecordLine(records::FileKind kind);

}  // namespace textconv
