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

}  // namespace

int ImportCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "--allow-empty", "-v", "--help"}, {});
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many file names";
    if (a.error.empty() && a.positional.size() > 1 && a.positional[1] == "-")
        a.error = "the record file cannot be standard output";
    if (a.error.empty() && a.positional.size() > 1 && IsPattern(a.positional[1]))
        a.error = "the record file " + Typed(a.positional[1]).shown +
                  " holds * or ?: no file is made with such a name";
    if (int status = UsageStatus(a, "import", ImportUsage, out, err); status >= 0) return status;
    const FileKind kind = KindOf(a);
    const ShellName text =
        NamedOr(a, 0, kind == FileKind::Essays ? EssayTextName : ProjectTextName);
    const ShellName data = NamedOr(a, 1, DefaultFileOf(kind));
    const bool fromPipe = !a.positional.empty() && a.positional[0] == "-";
    std::string error;
    if (!fromPipe && !UsableRecordFile(text, error)) {
        err << "yastor import: " << text.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(data.dos, info) == 0 && !UsableEntry(info, error)) {
        err << "yastor import: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    return RunOperation("import", 0, err, [&]() {
        PipeFile pipe(fromPipe ? "yastor-import.txt" : "");
        if (fromPipe && (pipe.name.empty() || !CopyFromStream(in, pipe.name))) {
            err << "yastor import: cannot keep standard input in a temporary file in "
                << platform::ShellSpelling(platform::TemporaryDirectory()) << "\n";
            return platform::ExitRunError;
        }
        const std::string source = fromPipe ? pipe.name : text.dos;
        if (!fromPipe && platform::SameFile(source, data.dos)) {
            err << "yastor import: " << data.shown << " is the text file itself\n";
            return platform::ExitRunError;
        }
        if (const int refused = textconv::ImportFile(source, data.dos, kind,
                                                     a.options.count("--allow-empty") != 0)) {
            // A text that cannot be taken whole: where it stopped or how
            // many records it holds, from the result line.
            if (refused == textconv::ImportMoreAfterMark ||
                refused == textconv::ImportTooManyRecords) {
                err << "yastor import: " << (fromPipe ? "standard input" : text.shown) << ": "
                    << ResultLine({&data, &text}) << "\n";
                return platform::ExitRunError;
            }
            if (refused == textconv::EmptyTextRefused)
                err << "yastor import: " << text.shown << ": no line to import: " << data.shown
                    << " not changed (--allow-empty empties it)\n";
            else
                err << "yastor import: " << data.shown << ": "
                    << (refused == platform::ErrLockViolation
                            ? platform::RunErrorMeaning(platform::ErrLockViolation)
                            : "the file may only be read")
                    << "\n";
            return platform::ExitRunError;
        }
        if (a.options.count("-v")) err << "yastor import: " << ResultLine({&data, &text}) << "\n";
        return platform::ExitOk;
    });
}

}  // namespace shell::commands
