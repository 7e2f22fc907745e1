// yastor list: every record of a record file on standard output, as escaped
// TSV or JSON Lines (textconv/listing.h), read and written in blocks so that
// a file of any size takes the same memory.
#include <vector>

#include "platform/runerror.h"
#include "shell/subcommands.h"
#include "textconv/listing.h"

namespace shell::commands {

namespace {

const char* const ListUsage =
    "usage: yastor list [--projects] [--format tsv|json] [--fields LIST] [--trim] [FILE]\n"
    "  every record of FILE (default HTMLS.ZKB, Projects.ZKB with --projects; '-' for\n"
    "  standard input) on standard output, one a line: escaped TSV with a header\n"
    "  row, or JSON Lines; texts in UTF-8, control bytes escaped (TSV: \\t \\r \\n \\\\\n"
    "  and \\xHH; JSON: \\u00HH); records marked for removal are flagged, not left\n"
    "  out; --fields Record,Marked,FileName,... the columns to write, in that order;\n"
    "  --trim leaves trailing blanks off the texts; import --format reads it back\n";

// The records read at a time.
constexpr size_t BlockRecords = 512;

}  // namespace

// The checks of the arguments share a.error, and each runs only while it is empty, so the first
// mistake is the one reported. After that a loop reads a block, turns its whole records into lines
// and writes them, counting records from 1 across blocks.
int ListCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err) {
    Arguments a =
        ParseArguments(args, {"--projects", "--trim", "-v", "--help"}, {"--format", "--fields"});
    const std::string format = a.options.count("--format") ? a.options["--format"] : "tsv";
    if (a.error.empty() && format != "tsv" && format != "json")
        a.error = "unknown format " + format + " (tsv or json)";
    const FileKind kind = KindOf(a);
    textconv::ListingLayout layout;
    if (a.error.empty())
        textconv::MakeListingLayout(
            kind, format == "json" ? textconv::ListingFormat::Json : textconv::ListingFormat::Tsv,
            a.options["--fields"], a.options.count("--trim") > 0, layout, a.error);
    if (a.error.empty() && a.positional.size() > 1) a.error = "only one record file may be given";
    // A status of 0 or more ends the command here; a negative one means that the arguments are in
    // order and the listing goes on.
    if (int status = UsageStatus(a, "list", ListUsage, out, err); status >= 0) return status;
    const ShellName name = NamedOr(a, 0, DefaultFileOf(kind));
    RecordStream stream;
    std::string error;
    if (!OpenRecordStream(stream, name, in, error)) {
        err << "yastor list: " << name.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    const size_t size = static_cast<size_t>(records::RecordSize(kind));
    // The size is a whole multiple of the record size, so no record is split between two full
    // blocks.
    std::vector<char> block(size * BlockRecords);
    std::string lines;
    textconv::AppendListingHeader(lines, layout);
    size_t count = 0;
    for (;;) {
        size_t got = 0;
        if (!ReadRecordStream(stream, block.data(), block.size(), got, error)) {
            // Lines is emptied after every block, so what can still wait here is the header, when
            // the very first read fails. Records of earlier blocks have been written already.
            out << lines << std::flush;
            err << "yastor list: " << name.shown << ": " << error << "\n";
            return platform::ExitRunError;
        }
        // Bytes after the last whole record are no record.
        for (size_t at = 0; at + size <= got; at += size)
            textconv::AppendListingRecord(
                lines, layout, reinterpret_cast<const uint8_t*>(block.data() + at), ++count);
        out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        lines.clear();
        // A block that is not full marks the end of the input. With 1024 records the reads bring
        // 512, 512 and then 0, and the empty third one ends the loop. A failed output ends it too,
        // so the rest of a large file is not read for nothing.
        if (got < block.size() || !out) break;
    }
    // A write that failed inside the loop shows here as well, because the stream keeps its failed
    // state.
    if (!out.flush()) {
        err << "yastor list: cannot write to standard output\n";
        return platform::ExitRunError;
    }
    if (a.options.count("-v"))
        err << "yastor list: " << count << " records from " << name.shown << "\n";
    return platform::ExitOk;
}

}  // namespace shell::commands
