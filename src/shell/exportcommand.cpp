// yastor export: every live record of a record file as a fixed-column text
// line, through the operation of the screens (textconv::ExportFile).
#include <cstdint>

#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "shell/shell.h"
#include "shell/subcommands.h"
#include "textconv/textconv.h"

namespace shell::commands {

namespace {

const char* const ExportUsage =
    "usage: yastor export [--projects] [DATA [TEXT]]\n"
    "  every live record of DATA (default HTMLS.ZKB, Projects.ZKB with --projects;\n"
    "  '-' for standard input)\n"
    "  as a fixed-column line of TEXT (default HTMLS.Txt or Projects.Txt; '-' for\n"
    "  standard output), CR LF line ends, as F4/F5 then F1 on the screens; a CR,\n"
    "  LF or Ctrl-Z in a text field is written as ? and its record named on\n"
    "  standard error; standard output gets the lines as they are made, and an\n"
    "  existing TEXT that is no regular file (a FIFO) is written as it is\n";

}  // namespace

int ExportCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {});
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many file names";
    if (a.error.empty() && a.positional.size() > 1 && IsPattern(a.positional[1]))
        a.error = "the text file " + Typed(a.positional[1]).shown +
                  " holds * or ?: no file is made with such a name";
    if (int status = UsageStatus(a, "export", ExportUsage, out, err); status >= 0) return status;
    const FileKind kind = KindOf(a);
    const ShellName data = NamedOr(a, 0, DefaultFileOf(kind));
    const ShellName text =
        NamedOr(a, 1, kind == FileKind::Essays ? EssayTextName : ProjectTextName);
    const bool fromInput = !a.positional.empty() && a.positional[0] == "-";
    const bool toPipe = a.positional.size() > 1 && a.positional[1] == "-";
    std::string error;
    platform::LocatedFile found;
    if (!fromInput && !UsableRecordFile(data, error, found)) {
        err << "yastor export: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    return RunOperation("export", found.entry.size / records::RecordSize(kind), err, [&]() {
        // A record file on standard input is read as it comes, a chunk of
        // records at a time.
        const std::string dataName = fromInput ? "standard input" : data.dos;
        const platform::FileName target =
            toPipe ? platform::FileName("standard output") : text.name;
        if (!fromInput && !toPipe && platform::SameFile(data.name, target)) {
            err << "yastor export: " << text.shown << " is the record file itself\n";
            return platform::ExitRunError;
        }
        // Standard output gets the lines as they are made, a buffer at a time.
        const textconv::TextSink sink = [&out](const char* bytes, size_t n) {
            return static_cast<bool>(out.write(bytes, static_cast<std::streamsize>(n)));
        };
        const textconv::RecordSource source = [&in](uint8_t* into, size_t n, size_t& got) {
            got = 0;
            auto* to = reinterpret_cast<char*>(into);
            // A pipe gives what it has: read on until the chunk is full or it ends.
            while (got < n && in.read(to + got, static_cast<std::streamsize>(n - got))) got = n;
            if (got < n) got += static_cast<size_t>(in.gcount());
            return !in.bad();
        };
        const int32_t records =
            fromInput
                ? textconv::ExportFile(source, dataName, target, kind, toPipe ? &sink : nullptr)
                : textconv::ExportFile(found, dataName, target, kind, toPipe ? &sink : nullptr);
        // Every record a line could not carry whole is named, -v or not.
        for (const textconv::SubstitutedRecord& changed : textconv::ExportSubstitutions) {
            err << "yastor export: record " << changed.position << " of " << data.shown << ": "
                << changed.what << " written as " << textconv::LineBreakSubstitute << "\n";
        }
        if (a.options.count("-v"))
            err << "yastor export: " << records << " records from " << data.shown << " to "
                << (toPipe ? "standard output" : text.shown) << "\n";
        return platform::ExitOk;
    });
}

}  // namespace shell::commands
