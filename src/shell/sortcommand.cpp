// yastor sort: a record file sorted in place by a key, through the sort of
// the screens (sort::SortFile).
#include "console/console.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "shell/subcommands.h"
#include "sort/sort.h"

namespace shell::commands {

namespace {

const char* const SortUsage =
    "usage: yastor sort --by name|author|project|topic [FILE]\n"
    "       yastor sort --projects [FILE]\n"
    "  sorts the essay file FILE (default HTMLS.ZKB) by the key, or the project\n"
    "  file (default Projects.ZKB) by number, in place, as F6 on the screens\n";

// Turns a code from sort::SortFile into the cause shown after the file's name. The three work file
// codes, 10 to 12, have no case of their own and share the default text.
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

}  // namespace

int SortCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {"--by"});
    const std::map<std::string, uint8_t>& keys = EssayKeys();
    const bool projects = a.options.count("--projects") > 0;
    const bool by = a.options.count("--by") > 0;
    // The two flags are equal when both options are given or neither is, so exactly one passes.
    // Each check runs only while a.error is empty, so the first mistake found is the one reported.
    if (a.error.empty() && projects == by) a.error = "give either --by KEY or --projects";
    // Testing by first keeps operator[] from adding an empty --by entry to the map. A key that
    // passes here is also what lets keys.at below find its entry without throwing.
    if (a.error.empty() && by && !keys.count(a.options["--by"]))
        a.error = "unknown key " + a.options["--by"];
    if (a.error.empty() && a.positional.size() > 1) a.error = "only one record file may be given";
    // -1 means go on; 0 or more ends the command before a file is looked up.
    if (int status = UsageStatus(a, "sort", SortUsage, out, err); status >= 0) return status;
    const FileKind kind = KindOf(a);
    const ShellName file = NamedOr(a, 0, DefaultFileOf(kind));
    std::string error;
    platform::LocatedFile found;
    if (!UsableRecordFile(file, error, found)) {
        err << "yastor sort: " << file.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    return RunOperation("sort", 0, err, [&]() {
        // SortFile takes no key argument: it reads this global to choose both the order and the
        // kind of record file, so it must be set before the call.
        sort::SortKey = projects ? sort::KeyProjectNumber : keys.at(a.options["--by"]);
        const int16_t result = sort::SortFile(found, file.dos, true);
        if (result != sort::SortOk) {
            err << "yastor sort: " << file.shown << ": " << SortFailure(result) << "\n";
            return platform::ExitRunError;
        }
        // The result line's note on the backup (made, refused, none) too.
        if (a.options.count("-v")) {
            // SortFile's driver appends the backup note to the pending result line, so the text
            // from "; " on is copied and nothing is added without one. The count divides the size
            // found before the sort, so a partial last record is not counted.
            const std::string& result = console::PendingResult();
            const size_t note = result.find("; ");
            err << "yastor sort: " << file.shown << ": "
                << found.entry.size / records::RecordSize(kind) << " records sorted"
                << (note == std::string::npos ? "" : result.substr(note)) << "\n";
        }
        return platform::ExitOk;
    });
}

}  // namespace shell::commands
