// Inside the shell, what the subcommands share (commands.cpp runs them; each
// has a file of its own): their argument parsing, the files they name, how
// they run an operation of the screens, and the checker's findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dosfs.h"
#include "records/records.h"

namespace shell::commands {

using records::FileKind;

// A subcommand: its arguments after the command's name, standard input,
// output and error; returns the exit status.
int ExportCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);
int ImportCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);
int SortCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);
int RoadMapCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);
int RetrieveCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err);
int ListCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);
int CheckCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err);
int FillCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);

// ---- Arguments (commandargs.cpp) ----

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--format" -> "json", "--projects" -> ""
    // Every value of an option given more than once, in order ("--essays").
    std::map<std::string, std::vector<std::string>> values;
    std::string error;
};

// Splits args into options and positional names. Options in `withValue` take
// a value, the next argument or after '=' (--format=json); the others are
// flags; -h and --help ask for the usage; anything else starting with '-'
// (but "-" itself, standard input or output) is an error.
Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                         const std::set<std::string>& withValue);
// For --help the usage on standard output; for a bad argument one line and
// the usage on standard error. The status to end with, or -1 to go on.
int UsageStatus(const Arguments& a, const char* command, const char* usage, std::ostream& out,
                std::ostream& err);
// The kind of record file --projects asks for.
FileKind KindOf(const Arguments& a);
// A name that would be made holding * or ?: no file should carry one (the
// shell left it unexpanded, or it is a slip).
bool IsPattern(const std::string& hostPath);
// The record file a command takes when none is named.
std::string DefaultFileOf(FileKind kind);
// The sort keys of the essay file by name.
const std::map<std::string, uint8_t>& EssayKeys();

// ---- Files (commandfiles.cpp) ----

// A file a command works on: a name the user gave, found exactly as given
// (a new file is made with that name), or a built-in default, found in any
// case as on the screens.
struct ShellName {
    std::string shown;        // as the shell spells it, for every message and -v line
    std::string dos;          // what the operations of the screens take and their lines say
    platform::FileName name;  // what the host calls take: the host path given, or the default
};
// A host path the user gave.
ShellName Typed(const std::string& hostPath);
// A default name, in the directory hostDir when given (a host path: the
// directory of a name the user gave).
ShellName Default(const std::string& name, const std::string& hostDir = "");
// The name at a.positional[index] when the user gave one, else defaultName.
ShellName NamedOr(const Arguments& a, size_t index, const std::string& defaultName);

// The DOS name of a file taken from the directory `current` (a DOS path),
// so that it names the same file after a change of directory.
std::string AbsoluteName(const std::string& current, const std::string& dosName);

// Whether an entry found is a regular file a command may use; the cause goes
// to `error`.
bool UsableEntry(const platform::DosSearchEntry& info, std::string& error);
// Whether a record file the command needs exists and is a regular file,
// giving the file found (what the operation takes down to the host); the
// cause goes to `error`.
bool UsableRecordFile(const ShellName& file, std::string& error, platform::LocatedFile& found);
// Reads a whole file opened for reading into bytes in one piece, grown to
// the size the file has; closes it. Returns 0 or the DOS error code.
int ReadOpenFile(platform::DosFile& file, std::string& bytes);
// Reads a whole record file; only regular files are read. The cause of a
// failure goes to `error`.
bool ReadRecordBytes(const ShellName& file, std::string& bytes, std::string& error);

// The directory part of a host path, with its slash ("" for a bare name).
std::string DirectoryOf(const std::string& hostPath);
// Whether a host path the user gave leads to a directory, links followed.
bool IsDirectory(const std::string& hostPath);
// Whether the directory a file of that path is made in exists; false with
// the cause in `error`.
bool DirectoryToMakeIn(const std::string& hostPath, std::string& error);

// A record file read in blocks, whatever its size: a file by name, or
// standard input for "-".
struct RecordStream {
    platform::DosFile file;
    bool open = false;
    std::istream* in = nullptr;  // standard input
    RecordStream() = default;
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    ~RecordStream();
};
// Opens a record file to read: "-" is standard input, any other name must be
// a regular file. False with the cause in `error`.
bool OpenRecordStream(RecordStream& stream, const ShellName& file, std::istream& in,
                      std::string& error);
// Reads the next bytes, `size` of them unless the file ends first (got 0 at
// its end). False with the cause in `error` when a read fails.
bool ReadRecordStream(RecordStream& stream, char* to, size_t size, size_t& got, std::string& error);

// A file of this run's own in the temporary directory for a text that goes
// to or comes from a pipe: made exclusively and readable by the user alone,
// removed when the object goes, and by the signal handlers on the way out
// if the program is ended meanwhile (it is on the list of unfinished files).
struct PipeFile {
    platform::FileName name;                         // empty when it could not be made
    explicit PipeFile(const std::string& baseName);  // "" makes nothing
    ~PipeFile();
    PipeFile(const PipeFile&) = delete;
    PipeFile& operator=(const PipeFile&) = delete;
};

// Copies a stream into a file; false when a read or write failed.
bool CopyFromStream(std::istream& in, const platform::FileName& name);
// A record file on standard input ("-") for an operation that reads a file
// by name: standard input kept in the pipe file; false, with the line on
// standard error, when that could not be done.
bool RecordFileFromInput(std::istream& in, PipeFile& pipe, const char* command, std::ostream& err);

// ---- Running an operation of the screens (runoperation.cpp) ----

// Runs operation from the state start-up gives the screens, unattended; a
// run-time error it raises is one line naming the file and the cause, and
// status 1. The screens' record counter drives a progress bar on standard
// error (total 0 when not known).
int RunOperation(const char* command, int64_t total, std::ostream& err,
                 const std::function<int()>& operation);
// The result line the operation left, as a line for the terminal: the names
// of files as the shell spells them, the rest in UTF-8.
std::string ResultLine(const std::vector<const ShellName*>& names);
// The failure the screens put on the result line, as one line of a command.
int ReportedFailure(const char* command, std::ostream& err,
                    const std::vector<const ShellName*>& names);

// Whether the record at bytes is marked for removal.
bool MarkedAt(const uint8_t* bytes);

// ---- The checker's findings (checkfindings.cpp) ----

// The project numbers of a project file; false (with the cause) when it
// cannot be read.
bool ProjectNumbers(const ShellName& file, std::set<int16_t>& numbers, std::string& error);
// The findings of one record file, fed its records in blocks, one line each
// naming its record: StartCheck, CheckRecords for each block of whole
// records, FinishCheck with the file's size. Without a project file
// (projects null) the links are counted, not checked, and FinishCheck names
// them in one line.
// The record each file name first came in: the names in the order they
// came, found through an open table of slots (a power of two of them, at
// most half used) holding 1 + their place, 0 for an empty slot.
struct NameRecords {
    struct Name {
        size_t hash = 0;
        size_t record = 0;
        uint8_t length = 0;
        char bytes[35] = {};
    };
    std::vector<Name> names;
    std::vector<uint32_t> slots;
    // The name already held (its record is the first it came in) or the new
    // one, held with `record`.
    const Name& Find(const char* bytes, size_t length, size_t record);
};
// Finding lines as they are written, each "PREFIX" "record N: " finding LF.
struct FindingText {
    std::string prefix;  // the file's name as shown, and ": "
    std::string text;
    size_t lines = 0;
};
struct RecordChecker {
    FileKind kind = FileKind::Essays;
    std::vector<bool> isProject;  // by number
    bool haveProjects = false;
    std::string projectFile;
    NameRecords firstName;
    std::unordered_map<int16_t, size_t> firstNumber;
    size_t records = 0;  // checked so far
    size_t uncheckedLinks = 0;
};
void StartCheck(RecordChecker& c, FileKind kind, const std::set<int16_t>* projects,
                const std::string& projectFile);
void CheckRecords(RecordChecker& c, const uint8_t* bytes, size_t count, FindingText& out);
void FinishCheck(RecordChecker& c, uint64_t fileBytes, std::vector<std::string>& lines);

}  // namespace shell::commands
