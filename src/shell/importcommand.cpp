// yastor import: the lines of a text as the records of a new record file,
// through the operation of the screens (textconv::ImportFile).
#include "console/console.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "shell/shell.h"
#include "shell/subcommands.h"
#include "textconv/textconv.h"

namespace shell::commands {

namespace {

const char* const ImportUsage =
    "usage: yastor import [--projects] [--allow-empty] [TEXT [DATA]]\n"
    "  every line of TEXT (default HTMLS.Txt, Projects.Txt with --projects; '-' for\n"
    "  standard input) as a record of a new DATA (default HTMLS.ZKB or\n"
    "  Projects.ZKB), which replaces the old one only once it is whole, as F4/F5\n"
    "  then F2 on the screens; a TEXT without a line is refused (status 1, nothing\n"
    "  changed) unless --allow-empty; a Ctrl-Z with text behind it, or more than\n"
    "  32,767 lines, replaces nothing (status 1)\n";

// Where the text of bytes[0..n) goes on behind a Ctrl-Z (the Ctrl-Z seen
// already, or in them): the end of the first byte after it that is no line
// end and no Ctrl-Z, or 0 when there is none.
size_t MoreAfterMark(const char* bytes, size_t n, bool& seenMark) {
    for (size_t i = 0; i < n; ++i) {
        if (!seenMark) {
            seenMark = bytes[i] == '\x1a';
        } else if (bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\x1a') {
            return i + 1;
        }
    }
    return 0;
}

// Copies a stream into a file. Once the text is seen to go on behind a
// Ctrl-Z the rest is not read: the import stops there and replaces nothing.
bool CopyFromStream(std::istream& in, const std::string& dosName) {
    platform::DosFile file;
    if (platform::OpenFile(file, dosName, platform::OpenMode::Create) != 0) return false;
    char block[65536];
    bool ok = true;
    bool seenMark = false;
    while (ok && in) {
        in.read(block, sizeof block);
        auto got = static_cast<size_t>(in.gcount());
        const size_t more = MoreAfterMark(block, got, seenMark);
        if (more > 0) got = more;
        if (got > 0 && platform::WriteFile(file, block, got) != 0) ok = false;
        if (more > 0) break;
    }
    if (in.bad()) ok = false;
    return platform::CloseFile(file) == 0 && ok;
}

}  // namespace

int ImportCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "--allow-empty", "-v", "--help"}, {});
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
        if (const int refused = textconv::ImportFile(source, DosNameOf(data), kind,
                                                     a.options.count("--allow-empty") != 0)) {
            // A text that cannot be taken whole: where it stopped or how
            // many records it holds, from the result line.
            if (refused == textconv::ImportMoreAfterMark ||
                refused == textconv::ImportTooManyRecords) {
                err << "yastor import: " << (fromPipe ? "standard input" : text) << ": "
                    << console::PendingResult() << "\n";
                return platform::ExitRunError;
            }
            if (refused == textconv::EmptyTextRefused)
                err << "yastor import: " << text << ": no line to import: " << data
                    << " not changed (--allow-empty empties it)\n";
            else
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

}  // namespace shell::commands
