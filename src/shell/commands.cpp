// The subcommands: the catalogue's jobs run from a shell, a script or cron,
// without the screens. `yastor list` and `yastor check` read record files;
// the others run the operations the menus run, on the same functions.
//
// Paths are the shell's own (host paths, relative to the current directory).
// Standard output carries only what a command is for; errors are one line on
// standard error naming the file and the cause. Exit statuses: 0 done,
// 1 a failed operation (or, for check, something found), 2 bad arguments.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/progressbar.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "roadmap/roadmap.h"
#include "shell/shell.h"
#include "sort/sort.h"
#include "textconv/textconv.h"

namespace shell {

namespace {

using records::FileKind;

// ---- Arguments ------------------------------------------------------------------

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--format" -> "json", "--projects" -> ""
    std::string error;
};

// Splits args into options and positional names. Options in `withValue` take
// the next argument; the others are flags; anything else starting with '-'
// (but "-" itself, standard input or output) is an error.
Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& flags,
                         const std::set<std::string>& withValue) {
    Arguments parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            parsed.positional.insert(parsed.positional.end(), args.begin() + i + 1, args.end());
            break;
        }
        if (a.size() > 1 && a[0] == '-') {
            if (flags.count(a)) {
                parsed.options[a] = "";
            } else if (withValue.count(a)) {
                if (i + 1 >= args.size()) {
                    parsed.error = a + " needs a value";
                    return parsed;
                }
                parsed.options[a] = args[++i];
            } else {
                parsed.error = "unknown option " + a;
                return parsed;
            }
            continue;
        }
        parsed.positional.push_back(a);
    }
    return parsed;
}

// A host path as the DOS file layer names it: the same path with backslashes,
// in code page 437 (a name holding a backslash or a character code page 437
// lacks stays one name). Drive C: is the host root, so an absolute path stays
// absolute.
std::string DosNameOf(const std::string& hostPath) {
    return platform::DosPathOfHost(hostPath);
}

// A name that would be made holding * or ?: no file should carry one (the
// shell left it unexpanded, or it is a slip).
bool IsPattern(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    const std::string last = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    return last.find_first_of("*?") != std::string::npos;
}

std::string DefaultFileOf(FileKind kind) {
    return kind == FileKind::Essays ? EssayDataName : ProjectDataName;
}

// Whether an entry found is a regular file a command may use; the cause goes
// to `error`.
bool UsableEntry(const platform::DosSearchEntry& info, std::string& error) {
    if (info.attr & platform::AttrDirectory) {
        error = "is a directory";
        return false;
    }
    if (info.attr & platform::AttrSystem) {
        error = "is not a regular file";
        return false;
    }
    return true;
}

// Whether a record file the command needs can be used: it exists and is a
// regular file (its entry in `info`). The cause goes to `error`.
bool UsableRecordFile(const std::string& hostPath, std::string& error,
                      platform::DosSearchEntry& info) {
    const int code = platform::GetFileInfo(DosNameOf(hostPath), info);
    if (code != 0) {
        error = platform::RunErrorMeaning(code);
        return false;
    }
    return UsableEntry(info, error);
}

bool UsableRecordFile(const std::string& hostPath, std::string& error) {
    platform::DosSearchEntry info;
    return UsableRecordFile(hostPath, error, info);
}

// Reads a whole file (a DOS name) into bytes in one piece, grown to the size
// the file has (a file that grows meanwhile is read to its end all the
// same). Returns 0 or the DOS error code.
int ReadWholeFile(const std::string& dosName, std::string& bytes) {
    platform::DosFile file;
    int code = platform::OpenFile(file, dosName, platform::OpenMode::Read);
    if (code != 0) return code;
    int64_t size = 0;
    platform::FileSize(file, size);
    bytes.assign(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(bytes.size() * 2 + 65536);
        size_t got = 0;
        code = platform::ReadFile(file, bytes.data() + have, bytes.size() - have, got);
        if (code != 0 || got == 0) break;
        have += got;
    }
    bytes.resize(code == 0 ? have : 0);
    platform::CloseFile(file);
    return code;
}

// Reads a whole record file. Only regular files are read; the cause of a
// failure goes to `error`.
bool ReadRecordBytes(const std::string& hostPath, std::string& bytes, std::string& error) {
    if (!UsableRecordFile(hostPath, error)) return false;
    const int code = ReadWholeFile(DosNameOf(hostPath), bytes);
    if (code != 0) error = platform::RunErrorMeaning(code);
    return code == 0;
}

// ---- Texts out -------------------------------------------------------------------

// What each code-page-437 byte of a text becomes in a listing: its UTF-8
// form, escaped as the format needs. Bytes below 32 and 127 are the control
// characters they are (not the screen's glyphs), for the escaping to name.
struct TextEscapes {
    std::string ofByte[256];
    bool plain[256];  // the byte stands for itself
};

TextEscapes MakeEscapes(bool json) {
    TextEscapes e;
    static const char* const hex = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
        std::string& to = e.ofByte[c];
        if (c >= 0x80) {
            platform::AppendUtf8(to, platform::Cp437ToUnicode(static_cast<uint8_t>(c)));
        } else if (c == '\\') {
            to = "\\\\";
        } else if (json && c == '"') {
            to = "\\\"";
        } else if (c == '\t' || c == '\r' || c == '\n') {
            to = c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\n";
        } else if (json && (c < 0x20 || c == 0x7F)) {
            to = std::string("\\u00") + hex[c >> 4] + hex[c & 15];
        } else {
            to = static_cast<char>(c);
        }
        e.plain[c] = to.size() == 1 && to[0] == static_cast<char>(c);
    }
    return e;
}

const TextEscapes& TsvEscapes() {
    static const TextEscapes e = MakeEscapes(false);
    return e;
}

const TextEscapes& JsonEscapes() {
    static const TextEscapes e = MakeEscapes(true);
    return e;
}

// A field of a record as the listing names it: its offset and, for a text,
// its size with the length byte (0 for a 16-bit number).
struct ListedField {
    const char* name;
    size_t offset;
    size_t textSize;
};

const std::vector<ListedField>& FieldsOf(FileKind kind) {
    using records::EssayRecord;
    using records::ProjectRecord;
    static const std::vector<ListedField> essay = {
        {"FileName", offsetof(EssayRecord, FileName), sizeof(EssayRecord::FileName)},
        {"TargetUrl", offsetof(EssayRecord, TargetUrl), sizeof(EssayRecord::TargetUrl)},
        {"Author", offsetof(EssayRecord, Author), sizeof(EssayRecord::Author)},
        {"Topic", offsetof(EssayRecord, Topic), sizeof(EssayRecord::Topic)},
        {"ProjectLink", offsetof(EssayRecord, ProjectLink), 0},
        {"Difficulty", offsetof(EssayRecord, Difficulty), 0},
        {"Approach", offsetof(EssayRecord, Approach), 0}};
    static const std::vector<ListedField> project = {
        {"Number", offsetof(ProjectRecord, Number), 0},
        {"Name", offsetof(ProjectRecord, Name), sizeof(ProjectRecord::Name)}};
    return kind == FileKind::Essays ? essay : project;
}

// Appends one field of a record: a text escaped (in quotes for JSON), a
// number in decimal.
void AppendField(std::string& out, const uint8_t* record, const ListedField& f,
                 const TextEscapes& escapes, bool quote) {
    const uint8_t* at = record + f.offset;
    if (f.textSize == 0) {
        const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
        char digits[8];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
        return;
    }
    const size_t length = std::min<size_t>(at[0], f.textSize - 1);  // a damaged length byte
    if (quote) out += '"';
    // Runs of plain bytes go in whole; only the others through the table.
    for (size_t i = 1; i <= length;) {
        size_t end = i;
        while (end <= length && escapes.plain[at[end]]) ++end;
        out.append(reinterpret_cast<const char*>(at + i), end - i);
        if (end <= length) out += escapes.ofByte[at[end++]];
        i = end;
    }
    if (quote) out += '"';
}

bool MarkedAt(const uint8_t* bytes) {
    uint8_t mark[2] = {bytes[0], bytes[1]};
    return records::IsMarked(mark);
}

// The program state that start-up gives the screens: the current directory
// as home and work directory, the console as output device.
void PrepareOperation() {
    std::string current;
    int code = platform::GetCurrentDir(current);
    if (code != 0) platform::RaiseRunError(code, "current directory");
    fileutil::HomeDirectory = current;
    fileutil::WorkDirectory = current;
    output::SelectDevice("", 'C');
    console::ResetConsoleState();
    console::ClearResult();
    platform::ResetScreen();
}

// Runs an operation of the screens; a run-time error it raises is one line
// naming the file and the cause, and status 1. The screens' record counter
// drives a progress bar on standard error (total 0 when not known).
template <typename Operation>
int RunOperation(const char* command, int64_t total, std::ostream& err, Operation operation) {
    struct ProgressScope {
        ProgressScope(const std::string& label, int64_t total) {
            platform::BeginProgress(label, total);
            console::SetCounterHook([](int32_t count) { platform::UpdateProgress(count); });
        }
        ~ProgressScope() {
            console::SetCounterHook(nullptr);
            platform::EndProgress();
            console::Unattended = false;
        }
    };
    try {
        PrepareOperation();
        ProgressScope progress(std::string("yastor ") + command, total);
        console::Unattended = true;
        return operation();
    } catch (const platform::RunError& e) {
        output::AbandonDevice();
        platform::RemoveUnfinishedFiles();
        err << "yastor " << command << ": " << (e.file.empty() ? "" : e.file + ": ")
            << platform::RunErrorMeaning(e.code) << "\n";
    } catch (const platform::ScriptExhausted&) {
        err << "yastor " << command << ": the operation asked for a key\n";
    }
    return platform::ExitRunError;
}

// A file of this run's own in the temporary directory for a text that goes
// to or comes from a pipe: made exclusively and readable by the user alone,
// removed when the object goes, and by the signal handlers on the way out
// if the program is ended meanwhile (it is on the list of unfinished files).
struct PipeFile {
    std::string name;  // DOS name, empty when it could not be made
    explicit PipeFile(const std::string& baseName) {
        if (baseName.empty()) return;  // no pipe: nothing to make
        platform::DosFile file;
        if (platform::CreateUniqueFile(file, platform::TemporaryDirectory() + "\\" + baseName) != 0)
            return;
        name = file.name;
        platform::CloseFile(file);
    }
    ~PipeFile() {
        if (!name.empty()) platform::EraseFile(name);
    }
};

// For --help the usage on standard output; for a bad argument one line and
// the usage on standard error. The status to end with, or -1 to go on.
int UsageStatus(const Arguments& a, const char* command, const char* usage, std::ostream& out,
                std::ostream& err) {
    if (a.options.count("--help")) {
        out << usage;
        return platform::ExitOk;
    }
    if (!a.error.empty()) {
        err << "yastor " << command << ": " << a.error << "\n" << usage;
        return platform::ExitUsage;
    }
    return -1;
}

FileKind KindOf(const Arguments& a) {
    return a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
}

// ---- export ----------------------------------------------------------------------

const char* const ExportUsage =
    "usage: yastor export [--projects] [DATA [TEXT]]\n"
    "  every live record of DATA (default HTMLS.ZKB, Projects.ZKB with --projects)\n"
    "  as a fixed-column line of TEXT (default HTMLS.Txt or Projects.Txt; '-' for\n"
    "  standard output), CR LF line ends, as F4/F5 then F1 on the screens\n";

int ExportCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                  std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {});
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many file names";
    if (a.error.empty() && a.positional.size() > 1 && IsPattern(a.positional[1]))
        a.error =
            "the text file " + a.positional[1] + " holds * or ?: no file is made with such a name";
    if (int status = UsageStatus(a, "export", ExportUsage, out, err); status >= 0) return status;
    const FileKind kind = KindOf(a);
    const std::string data = a.positional.size() > 0 ? a.positional[0] : DefaultFileOf(kind);
    const std::string text = a.positional.size() > 1    ? a.positional[1]
                             : kind == FileKind::Essays ? EssayTextName
                                                        : ProjectTextName;
    std::string error;
    platform::DosSearchEntry info;
    if (!UsableRecordFile(data, error, info)) {
        err << "yastor export: " << data << ": " << error << "\n";
        return platform::ExitRunError;
    }
    return RunOperation("export", info.size / records::RecordSize(kind), err, [&]() {
        const bool toPipe = text == "-";
        PipeFile pipe(toPipe ? "yastor-export.txt" : "");
        if (toPipe && pipe.name.empty()) {
            err << "yastor export: cannot make a temporary file in "
                << platform::TemporaryDirectory() << "\n";
            return platform::ExitRunError;
        }
        const std::string target = toPipe ? pipe.name : DosNameOf(text);
        if (!toPipe && platform::SameFile(DosNameOf(data), target)) {
            err << "yastor export: " << text << " is the record file itself\n";
            return platform::ExitRunError;
        }
        textconv::ExportFile(DosNameOf(data), target, kind);
        // The text is read back once: for the pipe and for the count.
        std::string written;
        if (toPipe || a.options.count("-v")) ReadWholeFile(target, written);
        if (toPipe &&
            !out.write(written.data(), static_cast<std::streamsize>(written.size())).flush()) {
            err << "yastor export: cannot write to standard output\n";
            return platform::ExitRunError;
        }
        const int64_t lines = std::count(written.begin(), written.end(), '\n');
        if (a.options.count("-v"))
            err << "yastor export: " << lines << " records from " << data << " to "
                << (toPipe ? "standard output" : text) << "\n";
        return platform::ExitOk;
    });
}

// ---- import ----------------------------------------------------------------------

const char* const ImportUsage =
    "usage: yastor import [--projects] [TEXT [DATA]]\n"
    "  every line of TEXT (default HTMLS.Txt, Projects.Txt with --projects; '-' for\n"
    "  standard input) as a record of a new DATA (default HTMLS.ZKB or\n"
    "  Projects.ZKB), which replaces the old one only once it is whole, as F4/F5\n"
    "  then F2 on the screens\n";

// Copies a stream into a file.
bool CopyFromStream(std::istream& in, const std::string& dosName) {
    platform::DosFile file;
    if (platform::OpenFile(file, dosName, platform::OpenMode::Create) != 0) return false;
    char block[65536];
    bool ok = true;
    while (ok && in) {
        in.read(block, sizeof block);
        const auto got = static_cast<size_t>(in.gcount());
        if (got > 0 && platform::WriteFile(file, block, got) != 0) ok = false;
    }
    if (in.bad()) ok = false;
    return platform::CloseFile(file) == 0 && ok;
}

int ImportCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {});
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many file names";
    if (a.error.empty() && a.positional.size() > 1 && a.positional[1] == "-")
        a.error = "the record file cannot be standard output";
    if (a.error.empty() && a.positional.size() > 1 && IsPattern(a.positional[1]))
        a.error = "the record file " + a.positional[1] +
                  " holds * or ?: no file is made with such a name";
    if (int status = UsageStatus(a, "import", ImportUsage, out, err); status >= 0) return status;
    const FileKind kind = KindOf(a);
    const std::string text = a.positional.size() > 0    ? a.positional[0]
                             : kind == FileKind::Essays ? EssayTextName
                                                        : ProjectTextName;
    const std::string data = a.positional.size() > 1 ? a.positional[1] : DefaultFileOf(kind);
    const bool fromPipe = text == "-";
    std::string error;
    if (!fromPipe && !UsableRecordFile(text, error)) {
        err << "yastor import: " << text << ": " << error << "\n";
        return platform::ExitRunError;
    }
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(DosNameOf(data), info) == 0 && !UsableEntry(info, error)) {
        err << "yastor import: " << data << ": " << error << "\n";
        return platform::ExitRunError;
    }
    return RunOperation("import", 0, err, [&]() {
        PipeFile pipe(fromPipe ? "yastor-import.txt" : "");
        if (fromPipe && (pipe.name.empty() || !CopyFromStream(in, pipe.name))) {
            err << "yastor import: cannot keep standard input in a temporary file in "
                << platform::TemporaryDirectory() << "\n";
            return platform::ExitRunError;
        }
        const std::string source = fromPipe ? pipe.name : DosNameOf(text);
        if (!fromPipe && platform::SameFile(source, DosNameOf(data))) {
            err << "yastor import: " << data << " is the text file itself\n";
            return platform::ExitRunError;
        }
        if (const int refused = textconv::ImportFile(source, DosNameOf(data), kind)) {
            err << "yastor import: " << data << ": "
                << (refused == platform::ErrLockViolation
                        ? platform::RunErrorMeaning(platform::ErrLockViolation)
                        : "the file may only be read")
                << "\n";
            return platform::ExitRunError;
        }
        if (a.options.count("-v")) err << "yastor import: " << console::PendingResult() << "\n";
        return platform::ExitOk;
    });
}

// The sort keys of the essay file by name.
const std::map<std::string, uint8_t>& EssayKeys() {
    static const std::map<std::string, uint8_t> keys = {{"name", sort::KeyFileName},
                                                        {"author", sort::KeyAuthor},
                                                        {"project", sort::KeyProject},
                                                        {"topic", sort::KeyTopic}};
    return keys;
}

// ---- sort ------------------------------------------------------------------------

const char* const SortUsage =
    "usage: yastor sort --by name|author|project|topic [FILE]\n"
    "       yastor sort --projects [FILE]\n"
    "  sorts the essay file FILE (default HTMLS.ZKB) by the key, or the project\n"
    "  file (default Projects.ZKB) by number, in place, as F6 on the screens\n";

std::string SortFailure(int16_t result) {
    switch (result) {
        case sort::SortNoMemory:
            return "out of memory";
        case sort::SortBadItemSize:
            return "the record size does not fit the sort";
        case sort::SortTooManyRecords:
            return "too many records (more than " + std::to_string(sort::MaxSortRecords) + ")";
        case sort::SortReadOnlyFile:
            return "the file may only be read";
        case sort::SortInUse:
            return platform::RunErrorMeaning(platform::ErrLockViolation);
        default:
            return "the work file could not be written or read (check the drive)";
    }
}

int SortCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {"--by"});
    const std::map<std::string, uint8_t>& keys = EssayKeys();
    const bool projects = a.options.count("--projects") > 0;
    const bool by = a.options.count("--by") > 0;
    if (a.error.empty() && projects == by) a.error = "give either --by KEY or --projects";
    if (a.error.empty() && by && !keys.count(a.options["--by"]))
        a.error = "unknown key " + a.options["--by"];
    if (a.error.empty() && a.positional.size() > 1) a.error = "only one record file may be given";
    if (int status = UsageStatus(a, "sort", SortUsage, out, err); status >= 0) return status;
    const FileKind kind = KindOf(a);
    const std::string file = a.positional.empty() ? DefaultFileOf(kind) : a.positional[0];
    std::string error;
    platform::DosSearchEntry info;
    if (!UsableRecordFile(file, error, info)) {
        err << "yastor sort: " << file << ": " << error << "\n";
        return platform::ExitRunError;
    }
    return RunOperation("sort", 0, err, [&]() {
        sort::SortKey = projects ? sort::KeyProjectNumber : keys.at(a.options["--by"]);
        const int16_t result = sort::SortFile(DosNameOf(file), true);
        if (result != sort::SortOk) {
            err << "yastor sort: " << file << ": " << SortFailure(result) << "\n";
            return platform::ExitRunError;
        }
        if (a.options.count("-v"))
            err << "yastor sort: " << file << ": " << info.size / records::RecordSize(kind)
                << " records sorted\n";
        return platform::ExitOk;
    });
}

// ---- roadmap ---------------------------------------------------------------------

const char* const RoadMapUsage =
    "usage: yastor roadmap --by name|author|project|topic [--no-clobber] [DATA [PAGE]]\n"
    "  the road map of the essay file DATA (default HTMLS.ZKB) ordered by the key,\n"
    "  written to PAGE (default 1Yastor.HTM to 4Yastor.HTM by key) without asking;\n"
    "  --no-clobber refuses an existing page; as F8 on the screens\n";

// The failure the screens put on the result line, as one line of a command.
int ReportedFailure(const char* command, std::ostream& err) {
    err << "yastor " << command << ": " << console::PendingResult() << "\n";
    return platform::ExitRunError;
}

int RoadMapCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                   std::ostream& err) {
    Arguments a = ParseArguments(args, {"--no-clobber", "-v", "--help"}, {"--by"});
    if (a.error.empty() && !a.options.count("--by")) a.error = "give --by KEY";
    if (a.error.empty() && !EssayKeys().count(a.options["--by"]))
        a.error = "unknown key " + a.options["--by"];
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many file names";
    if (a.error.empty() && a.positional.size() > 1 && IsPattern(a.positional[1]))
        a.error = "the page " + a.positional[1] + " holds * or ?: no file is made with such a name";
    if (int status = UsageStatus(a, "roadmap", RoadMapUsage, out, err); status >= 0) return status;
    const int key = EssayKeys().at(a.options["--by"]);
    const std::string data = a.positional.size() > 0 ? a.positional[0] : EssayDataName;
    const std::string page = a.positional.size() > 1 ? a.positional[1] : MapPageNames[key - 2];
    std::string error;
    if (!UsableRecordFile(data, error)) {
        err << "yastor roadmap: " << data << ": " << error << "\n";
        return platform::ExitRunError;
    }
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(DosNameOf(page), info) == 0) {
        if (!UsableEntry(info, error)) {
            err << "yastor roadmap: " << page << ": " << error << "\n";
            return platform::ExitRunError;
        }
        if (a.options.count("--no-clobber")) {
            err << "yastor roadmap: " << page << ": exists (--no-clobber)\n";
            return platform::ExitRunError;
        }
    }
    return RunOperation("roadmap", 0, err, [&]() {
        roadmap::WriteRoadMap(DosNameOf(data), DosNameOf(page), key);
        if (console::PendingResultFailed() || !console::ResultPending())
            return ReportedFailure("roadmap", err);
        if (a.options.count("-v")) err << "yastor roadmap: " << console::PendingResult() << "\n";
        return platform::ExitOk;
    });
}

// ---- retrieve --------------------------------------------------------------------

const char* const RetrieveUsage =
    "usage: yastor retrieve [--pattern PATTERN] [DIR [DATA]]\n"
    "  appends to the essay file DATA (default HTMLS.ZKB) a record for every file\n"
    "  of DIR (default the current directory) matching PATTERN (default *.HTM)\n"
    "  that it does not hold yet, and prints how many; as F7 on the screens\n";

// The DOS name of a host path taken from the directory `current` (a DOS
// path), so that it names the same file after a change of directory.
std::string AbsoluteName(const std::string& current, const std::string& hostPath) {
    if (!hostPath.empty() && hostPath[0] == '/') return DosNameOf(hostPath);
    return current + (current.empty() || current.back() == '\\' ? "" : "\\") + DosNameOf(hostPath);
}

int RetrieveCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                    std::ostream& err) {
    Arguments a = ParseArguments(args, {"-v", "--help"}, {"--pattern"});
    const std::string pattern = a.options.count("--pattern") ? a.options["--pattern"] : "*.HTM";
    if (a.error.empty() && pattern.find('/') != std::string::npos)
        a.error = "the pattern names files of DIR, without a directory";
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many names";
    if (int status = UsageStatus(a, "retrieve", RetrieveUsage, out, err); status >= 0)
        return status;
    const std::string dir = a.positional.size() > 0 ? a.positional[0] : ".";
    const std::string data = a.positional.size() > 1 ? a.positional[1] : EssayDataName;
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(DosNameOf(dir), info) != 0 ||
        !(info.attr & platform::AttrDirectory)) {
        err << "yastor retrieve: " << dir << ": not a directory\n";
        return platform::ExitRunError;
    }
    std::string error;
    const bool dataExists = platform::GetFileInfo(DosNameOf(data), info) == 0;
    if (dataExists && !UsableEntry(info, error)) {
        err << "yastor retrieve: " << data << ": " << error << "\n";
        return platform::ExitRunError;
    }
    const int64_t before = dataExists ? info.size / records::EssaySize : 0;
    return RunOperation("retrieve", 0, err, [&]() {
        // The retrieval makes the directory current while it searches: the
        // record file is named from where the command was started.
        std::string current;
        platform::GetCurrentDir(current);
        const std::string dataName = AbsoluteName(current, data);
        const std::string searched = AbsoluteName(current, dir) + "\\" + pattern;
        roadmap::RetrieveEssays(searched, dataName);
        platform::DosSearchEntry after;
        const int64_t now =
            platform::GetFileInfo(dataName, after) == 0 ? after.size / records::EssaySize : 0;
        if (console::PendingResultFailed() && now == before)
            return ReportedFailure("retrieve", err);
        out << (now - before) << "\n";
        if (a.options.count("-v")) err << "yastor retrieve: " << console::PendingResult() << "\n";
        return console::PendingResultFailed() ? platform::ExitRunError : platform::ExitOk;
    });
}

// ---- list ------------------------------------------------------------------------

const char* const ListUsage =
    "usage: yastor list [--projects] [--format tsv|json] [FILE]\n"
    "  every record of FILE (default HTMLS.ZKB, Projects.ZKB with --projects) on\n"
    "  standard output, one a line: TSV with a header row, or JSON Lines;\n"
    "  texts in UTF-8; records marked for removal are flagged, not left out\n";

int ListCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {"--format"});
    std::string format = a.options.count("--format") ? a.options["--format"] : "tsv";
    if (a.error.empty() && format != "tsv" && format != "json")
        a.error = "unknown format " + format;
    if (a.error.empty() && a.positional.size() > 1) a.error = "only one record file may be given";
    if (int status = UsageStatus(a, "list", ListUsage, out, err); status >= 0) return status;
    FileKind kind = a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
    std::string name = a.positional.empty() ? DefaultFileOf(kind) : a.positional[0];
    std::string bytes, error;
    if (!ReadRecordBytes(name, bytes, error)) {
        err << "yastor list: " << name << ": " << error << "\n";
        return platform::ExitRunError;
    }
    const size_t size = static_cast<size_t>(records::RecordSize(kind));
    const size_t count = bytes.size() / size;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const bool json = format == "json";
    const TextEscapes& escapes = json ? JsonEscapes() : TsvEscapes();
    const std::vector<ListedField>& fields = FieldsOf(kind);
    std::string lines;
    if (!json) {
        lines += "Record\tMarked";
        for (const ListedField& f : fields) lines += std::string("\t") + f.name;
        lines += "\n";
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = data + i * size;
        const bool marked = MarkedAt(record);
        if (!json) {
            lines += std::to_string(i + 1);
            lines += marked ? "\t*" : "\t";
            for (const ListedField& f : fields) {
                lines += '\t';
                AppendField(lines, record, f, escapes, false);
            }
        } else {
            lines += "{\"Record\":" + std::to_string(i + 1);
            lines += marked ? ",\"Marked\":true" : ",\"Marked\":false";
            for (const ListedField& f : fields) {
                lines += ",\"";
                lines += f.name;
                lines += "\":";
                AppendField(lines, record, f, escapes, true);
            }
            lines += '}';
        }
        lines += "\n";
        if (lines.size() >= 1 << 16) {
            out << lines;
            lines.clear();
        }
    }
    out << lines;
    out.flush();
    if (!out) {
        err << "yastor list: cannot write the listing\n";
        return platform::ExitRunError;
    }
    if (a.options.count("-v")) err << "yastor list: " << count << " records from " << name << "\n";
    return platform::ExitOk;
}

// ---- check -----------------------------------------------------------------------

const char* const CheckUsage =
    "usage: yastor check [--projects] [--project-file FILE] [FILE...]\n"
    "  checks record files (essays, or projects with --projects; default HTMLS.ZKB\n"
    "  or Projects.ZKB): whole records, text lengths within their capacity,\n"
    "  Difficulty and Approach 0 to 3, project links that name a project, duplicate\n"
    "  file names (duplicate numbers for projects); one line per finding;\n"
    "  exit status 1 when anything is found\n";

// The directory part of a host path, with its slash ("" for a bare name).
std::string DirectoryOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
}

// The findings of one file, each line naming its record.
struct Findings {
    std::vector<std::string> lines;
    size_t record = 0;  // 1-based, of the record being checked
    void Add(const std::string& text) {
        lines.push_back("record " + std::to_string(record) + ": " + text);
    }
};

template <size_t N>
void CheckLength(const uint8_t (&field)[N], const char* name, Findings& findings) {
    if (field[0] > N - 1)
        findings.Add(std::string(name) + " length " + std::to_string(field[0]) +
                     " exceeds its capacity " + std::to_string(N - 1));
}

void CheckChoice(int16_t value, const char* name, Findings& findings) {
    if (value < 0 || value > 3)
        findings.Add(std::string(name) + " " + std::to_string(value) + " is not one of 0 to 3");
}

// The project numbers of a project file; false (with the cause) when it
// cannot be read.
bool ProjectNumbers(const std::string& hostPath, std::set<int16_t>& numbers, std::string& error) {
    std::string bytes;
    if (!ReadRecordBytes(hostPath, bytes, error)) return false;
    for (size_t at = 0; at + records::ProjectSize <= bytes.size(); at += records::ProjectSize) {
        const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        records::ProjectRecord r;
        std::memcpy(&r, record, sizeof r);
        if (!MarkedAt(record)) numbers.insert(records::GetInt(r.Number));
    }
    return true;
}

// The findings for one record file's bytes. Marked records are still checked
// for their structure; links and duplicates count only records that stay.
std::vector<std::string> CheckBytes(FileKind kind, const std::string& bytes,
                                    const std::set<int16_t>& projects,
                                    const std::string& projectFile) {
    Findings findings;
    const size_t size = static_cast<size_t>(records::RecordSize(kind));
    if (bytes.size() % size != 0)
        findings.lines.push_back(
            "size " + std::to_string(bytes.size()) + " bytes is not a whole number of " +
            std::to_string(size) + "-byte records (" + std::to_string(bytes.size() % size) +
            " bytes after record " + std::to_string(bytes.size() / size) + ")");
    std::vector<bool> isProject(65536, false);
    for (int16_t number : projects) isProject[static_cast<uint16_t>(number)] = true;
    std::unordered_map<std::string_view, size_t> firstName;
    std::unordered_map<int16_t, size_t> firstNumber;
    firstName.reserve(bytes.size() / size);
    for (size_t i = 0; (i + 1) * size <= bytes.size(); ++i) {
        const char* at = bytes.data() + i * size;
        const auto* record = reinterpret_cast<const uint8_t*>(at);
        const bool marked = MarkedAt(record);
        findings.record = i + 1;
        if (kind == FileKind::Essays) {
            records::EssayRecord r;
            std::memcpy(&r, record, sizeof r);
            CheckLength(r.FileName, "FileName", findings);
            CheckLength(r.TargetUrl, "TargetUrl", findings);
            CheckLength(r.Author, "Author", findings);
            CheckLength(r.Topic, "Topic", findings);
            CheckChoice(records::GetInt(r.Difficulty), "Difficulty", findings);
            CheckChoice(records::GetInt(r.Approach), "Approach", findings);
            const int16_t link = records::GetInt(r.ProjectLink);
            if (link < 0) findings.Add("ProjectLink " + std::to_string(link) + " is negative");
            if (marked) continue;
            // 0 is the link of an essay that belongs to no project.
            if (link > 0 && !isProject[static_cast<uint16_t>(link)])
                findings.Add("ProjectLink " + std::to_string(link) + " names no project in " +
                             projectFile);
            const size_t length = std::min<size_t>(r.FileName[0], sizeof r.FileName - 1);
            const std::string_view name(at + offsetof(records::EssayRecord, FileName) + 1, length);
            auto [it, fresh] = firstName.emplace(name, i + 1);
            if (!fresh)
                findings.Add("FileName " + std::string(name) + " repeats record " +
                             std::to_string(it->second));
        } else {
            records::ProjectRecord r;
            std::memcpy(&r, record, sizeof r);
            CheckLength(r.Name, "Name", findings);
            const int16_t number = records::GetInt(r.Number);
            if (number < 0) findings.Add("Number " + std::to_string(number) + " is negative");
            if (marked) continue;
            auto [it, fresh] = firstNumber.emplace(number, i + 1);
            if (!fresh)
                findings.Add("Number " + std::to_string(number) + " repeats record " +
                             std::to_string(it->second));
        }
    }
    return findings.lines;
}

int CheckCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                 std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {"--project-file"});
    if (int status = UsageStatus(a, "check", CheckUsage, out, err); status >= 0) return status;
    const FileKind kind = a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
    std::vector<std::string> files = a.positional;
    if (files.empty()) files.push_back(DefaultFileOf(kind));
    int status = platform::ExitOk;
    size_t found = 0;
    for (const std::string& name : files) {
        std::string bytes, error;
        if (!ReadRecordBytes(name, bytes, error)) {
            err << "yastor check: " << name << ": " << error << "\n";
            status = platform::ExitRunError;
            continue;
        }
        std::set<int16_t> projects;
        std::string projectFile;
        if (kind == FileKind::Essays) {
            projectFile = a.options.count("--project-file")
                              ? a.options["--project-file"]
                              : DirectoryOf(name) + DefaultFileOf(FileKind::Projects);
            std::string projectError;
            // No project file beside the essays is an empty one: every link
            // then names no project. A project file named on purpose must be
            // readable.
            if (!ProjectNumbers(projectFile, projects, projectError) &&
                a.options.count("--project-file")) {
                err << "yastor check: " << projectFile << ": " << projectError << "\n";
                return platform::ExitRunError;
            }
        }
        for (const std::string& finding : CheckBytes(kind, bytes, projects, projectFile)) {
            out << name << ": " << finding << "\n";
            ++found;
        }
    }
    out.flush();
    if (a.options.count("-v"))
        err << "yastor check: " << found << " findings in " << files.size() << " files\n";
    if (found > 0 && status == platform::ExitOk) status = platform::ExitRunError;
    return status;
}

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&, std::istream&, std::ostream&, std::ostream&);
};

const Command Commands[] = {
    {"export", ExportCommand},   {"import", ImportCommand},     {"sort", SortCommand},
    {"roadmap", RoadMapCommand}, {"retrieve", RetrieveCommand}, {"list", ListCommand},
    {"check", CheckCommand},
};

}  // namespace

bool IsSubcommand(const std::string& word) {
    for (const Command& c : Commands)
        if (word == c.name) return true;
    return false;
}

std::string SubcommandNames() {
    std::string names;
    for (const Command& c : Commands) names += (names.empty() ? "" : " ") + std::string(c.name);
    return names;
}

int RunSubcommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    for (const Command& c : Commands)
        if (!args.empty() && args[0] == c.name)
            return c.run(std::vector<std::string>(args.begin() + 1, args.end()), in, out, err);
    err << "yastor: unknown command\n";
    return platform::ExitUsage;
}

}  // namespace shell
