// yastor list: every record of a record file on standard output, as TSV or
// JSON Lines (the escapes in listescapes.cpp).
#include "platform/runerror.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

const char* const ListUsage =
    "usage: yastor list [--projects] [--format tsv|json] [FILE]\n"
    "  every record of FILE (default HTMLS.ZKB, Projects.ZKB with --projects) on\n"
    "  standard output, one a line: TSV with a header row, or JSON Lines;\n"
    "  texts in UTF-8; records marked for removal are flagged, not left out\n";

}  // namespace

int ListCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {"--format"});
    std::string format = a.options.count("--format") ? a.options["--format"] : "tsv";
    if (a.error.empty() && format != "tsv" && format != "json")
        a.error = "unknown format " + format;
    if (a.error.empty() && a.positional.size() > 1) a.error = "only one record file may be given";
    if (int status = UsageStatus(a, "list", ListUsage, out, err); status >= 0) return status;
    FileKind kind = a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
    const ShellName name = NamedOr(a, 0, DefaultFileOf(kind));
    std::string bytes, error;
    if (!ReadRecordBytes(name, bytes, error)) {
        err << "yastor list: " << name.shown << ": " << error << "\n";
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
    if (a.options.count("-v"))
        err << "yastor list: " << count << " records from " << name.shown << "\n";
    return platform::ExitOk;
}

}  // namespace shell::commands
