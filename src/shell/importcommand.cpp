// yastor import: the lines of a text as the records of a new record file,
// through the operation of the screens (textconv::ImportFile), or a listing
// of `yastor list` read back (--format json|tsv, textconv::ImportListing).
#include "console/console.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "shell/shell.h"
#include "shell/subcommands.h"
#include "textconv/listing.h"
#include "textconv/textconv.h"

namespace shell::commands {

namespace {

const char* const ImportUsage =
    "usage: yastor import [--projects] [--allow-empty] [--format fixed|json|tsv] [TEXT [DATA]]\n"
    "  every line of TEXT (default HTMLS.Txt, Projects.Txt with --projects; '-' for\n"
    "  standard input) as a record of a new DATA (default HTMLS.ZKB or\n"
    "  Projects.ZKB), which replaces the old one only once it is whole and keeps\n"
    "  it as DATA.BAK; fixed-column lines (the default) as F4/F5 then F2 on the\n"
    "  screens, or what yastor list --format json|tsv writes; a TEXT without a\n"
    "  line or record is refused (status 1, nothing changed) unless --allow-empty;\n"
    "  a Ctrl-Z with text behind it, more than 32,767 records, or a listing with a\n"
    "  text too long, a character without a code-page-437 form, a missing key or\n"
    "  a wrong type replaces nothing (status 1, the line named)\n";

// Reads a listing from standard input or a file, for ImportListing; a
// failing read raises the run-time error.
struct ListingSource {
    // When set, reads come from this stream and file is left untouched; when null, file must have
    // been opened first.
    std::istream* in = nullptr;
    platform::DosFile file;
    // A name that is not empty marks a file that was opened. With standard input there is none,
    // and the stream stays open for its owner.
    ~ListingSource() {
        if (!file.name.empty()) platform::CloseFile(file);
    }
    // Returns the number of bytes placed in the buffer, 0 at the end of the input. A short read at
    // the end of a stream sets the fail state but not the bad state, so only bad() counts as an
    // error and the last partial block is still delivered.
    size_t operator()(char* to, size_t size) {
        if (in != nullptr) {
            in->read(to, static_cast<std::streamsize>(size));
            if (in->bad()) platform::RaiseRunError(platform::ErrReadError, "standard input");
            return static_cast<size_t>(in->gcount());
        }
        size_t got = 0;
        if (const int code = platform::ReadFile(file, to, size, got))
            platform::RaiseRunError(code, file.name);
        return got;
    }
};

// The line of an import the record file refused.
int Refused(int code, const ShellName& data, std::ostream& err) {
    // Any code other than the lock violation is reported as a read-only file, so callers must deal
    // with the refusals that concern the text before they come here.
    err << "yastor import: " << data.shown << ": "
        << (code == platform::ErrLockViolation ? platform::RunErrorMeaning(code)
                                               : "the file may only be read")
        << "\n";
    return platform::ExitRunError;
}

}  // namespace

// Arguments, the text file and an existing record file are checked first, then one of two
// operations runs: a listing through ImportListing, or fixed-column lines through ImportFile. Both
// get the same located record file and map their refusals to one line on standard error and the
// run-error status. Standard output is used only for --help.
int ImportCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    Arguments a =
        ParseArguments(args, {"--projects", "--allow-empty", "-v", "--help"}, {"--format"});
    // If the option is repeated the last value counts: --format json --format=tsv reads a tsv
    // listing.
    const std::string format = a.options.count("--format") ? a.options["--format"] : "fixed";
    // Each check first looks whether an error is already set, so the first one found is the one
    // reported, and a parsing error is not overwritten.
    if (a.error.empty() && format != "fixed" && format != "json" && format != "tsv")
        a.error = "unknown format " + format + " (fixed, json or tsv)";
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
    platform::LocatedFile textFound, dataFound;
    // Standard input has no directory entry to look up, so textFound is filled only for a named
    // text.
    if (!fromPipe && !UsableRecordFile(text, error, textFound)) {
        err << "yastor import: " << text.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    // A record file that does not exist is no error, since the import makes it; one that exists
    // must be a regular file. A failed lookup is only remembered in dataCode here and raised
    // inside the operation, where RunOperation is in charge.
    const int dataCode = platform::LocateName(data.name, dataFound);
    if (dataCode == 0 && dataFound.exists && !UsableEntry(dataFound.entry, error)) {
        err << "yastor import: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    if (format != "fixed")
        return RunOperation("import", 0, err, [&]() {
            // The source belongs to this operation, so its destructor closes the text file on each
            // return below.
            ListingSource source;
            if (fromPipe) {
                source.in = &in;
            } else {
                // The text is read while the record file is being rebuilt from it, so the two may
                // not be one file. The test compares the files named, and does so before the text
                // is opened.
                if (platform::SameFile(text.name, data.name)) {
                    err << "yastor import: " << data.shown << " is the text file itself\n";
                    return platform::ExitRunError;
                }
                // Opens the entry located by the earlier check instead of looking the name up a
                // second time.
                if (const int code =
                        platform::OpenLocated(source.file, textFound, platform::OpenMode::Read))
                    platform::RaiseRunError(code, text.name);
            }
            // A record file that could not be looked up is the run-time error.
            if (dataCode != 0) platform::RaiseRunError(dataCode, data.name);
            std::string why;
            // A result of 0 means the import was done. ListingRefused comes with its cause in why,
            // EmptyTextRefused means there was no record and --allow-empty was not given, and what
            // remains concerns the record file.
            const int refused = textconv::ImportListing(
                source, fromPipe ? "standard input" : text.dos, dataFound, data.dos, kind,
                format == "json" ? textconv::ListingFormat::Json : textconv::ListingFormat::Tsv,
                a.options.count("--allow-empty") != 0, why);
            if (refused == textconv::ListingRefused) {
                err << "yastor import: " << (fromPipe ? "standard input" : text.shown) << ": "
                    << why << "; nothing imported\n";
                return platform::ExitRunError;
            }
            if (refused == textconv::EmptyTextRefused) {
                err << "yastor import: " << text.shown << ": no record to import: " << data.shown
                    << " not changed (--allow-empty empties it)\n";
                return platform::ExitRunError;
            }
            // This must come after the two cases above, as Refused would otherwise call a faulty
            // or empty listing a read-only file.
            if (refused != 0) return Refused(refused, data, err);
            if (a.options.count("-v"))
                err << "yastor import: " << ResultLine({&data, &text}) << "\n";
            return platform::ExitOk;
        });
    return RunOperation("import", 0, err, [&]() {
        if (!fromPipe && platform::SameFile(text.name, data.name)) {
            err << "yastor import: " << data.shown << " is the text file itself\n";
            return platform::ExitRunError;
        }
        // A record file that could not be looked up is the run-time error.
        if (dataCode != 0) platform::RaiseRunError(dataCode, data.name);
        // Standard input is read as the lines are taken; behind a Ctrl-Z
        // only until a byte shows that text follows.
        const textconv::RecordSource input = [&in](uint8_t* into, size_t n, size_t& got) {
            auto* to = reinterpret_cast<char*>(into);
            in.read(to, static_cast<std::streamsize>(n));
            // A read that reaches the end still succeeds: with 10 bytes left and n at 4096, got is
            // 10 and the result is true, and the next call gives 0, also with true. False is kept
            // for a stream that has gone bad.
            got = static_cast<size_t>(in.gcount());
            return !in.bad();
        };
        const bool allowEmpty = a.options.count("--allow-empty") != 0;
        // The two overloads differ only in where the text comes from, the callback or the located
        // file; the record file, kind and empty-text rule are the same, so the refusals below
        // serve both.
        if (const int refused = fromPipe ? textconv::ImportFile(input, "standard input", dataFound,
                                                                data.dos, kind, allowEmpty)
                                         : textconv::ImportFile(textFound, text.dos, dataFound,
                                                                data.dos, kind, allowEmpty)) {
            // A text that cannot be taken whole: where it stopped or how
            // many records it holds, from the result line.
            if (refused == textconv::ImportMoreAfterMark ||
                refused == textconv::ImportTooManyRecords) {
                err << "yastor import: " << (fromPipe ? "standard input" : text.shown) << ": "
                    << ResultLine({&data, &text}) << "\n";
                return platform::ExitRunError;
            }
            // With the two cases above gone, any code but EmptyTextRefused is about the record
            // file; the empty text falls through to the message below.
            if (refused != textconv::EmptyTextRefused) return Refused(refused, data, err);
            err << "yastor import: " << text.shown << ": no line to import: " << data.shown
                << " not changed (--allow-empty empties it)\n";
            return platform::ExitRunError;
        }
        if (a.options.count("-v")) err << "yastor import: " << ResultLine({&data, &text}) << "\n";
        return platform::ExitOk;
    });
}

}  // namespace shell::commands
