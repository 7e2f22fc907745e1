// yastor fill: the empty Topic and Author of a catalogue's records taken
// from the title, first heading and author meta tag of their essays' pages
// (roadmap::FillEssays), the record file rebuilt as the other rebuilds are.
#include "fileutil/fileutil.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "roadmap/fill.h"
#include "shell/shell.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

const char* const FillUsage =
    "usage: yastor fill [--force] [-n] [-v] [--essays DIR]... [FILE]\n"
    "  fills the empty Topic and Author of every record of the essay file FILE\n"
    "  (default HTMLS.ZKB) from its essay's page (the <title>, else the first\n"
    "  <h1>; <meta name=\"author\">, else dc.creator), the essay looked for in\n"
    "  FILE's folder, then in each DIR; prints how many records changed.\n"
    "  --force replaces fields that are not empty; -n shows what would change\n"
    "  and changes nothing; -v names each change and counts what was not filled\n";

// Record text is kept in code page 437, so each field goes through this conversion before it
// reaches the output stream.
std::string Shown(const std::string& cp437) {
    return platform::Cp437ToUtf8(cp437);
}

}  // namespace

// Bad arguments, an unusable record file and a DIR that is no directory all end the command before
// RunOperation is entered. Inside it, FillEssays gets the file already located, the folders to
// search and the run settings, and its result code and counts decide what is printed.
int FillCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                std::ostream& err) {
    Arguments a = ParseArguments(args, {"--force", "-n", "-v", "--help"}, {"--essays"});
    if (a.error.empty() && a.positional.size() > 1) a.error = "only one record file may be given";
    if (int status = UsageStatus(a, "fill", FillUsage, out, err); status >= 0) return status;
    // The options map keeps only the last value of a repeated option, while values keeps each one
    // in the order given: --essays A --essays=B yields A, B here. Without the option the lookup
    // gives an empty list.
    const std::vector<std::string> essayDirs = a.values["--essays"];
    const ShellName file = NamedOr(a, 0, EssayDataName);
    std::string error;
    platform::LocatedFile found;
    if (!UsableRecordFile(file, error, found)) {
        err << "yastor fill: " << file.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    for (const std::string& dir : essayDirs) {
        if (!IsDirectory(dir)) {
            err << "yastor fill: " << dir << ": not a directory\n";
            return platform::ExitRunError;
        }
    }
    const bool dryRun = a.options.count("-n") > 0;
    const bool verbose = a.options.count("-v") > 0;
    return RunOperation("fill", 0, err, [&]() {
        const std::string& dosFile = file.dos;
        roadmap::EssayFolders folders;
        // The folder of the record file as it is named (a link is not followed).
        folders.dirs.push_back(platform::FolderPart(file.name));
        // The path is anchored so that it still names the same directory if the current directory
        // changes. The record file's own folder is already in the list, ahead of these.
        for (const std::string& dir : essayDirs)
            folders.dirs.push_back(platform::FileName::Host(platform::AnchoredHostPath(dir)));
        roadmap::FillRun run;
        run.force = a.options.count("--force") > 0;
        run.dryRun = dryRun;
        // The callback is set only when changes are to be listed; it prints one line per call, the
        // fields separated by tabs.
        if (dryRun || verbose) {
            run.shown = [&](const records::EssayRecord& before, const records::EssayRecord& after) {
                std::string name = records::GetText(after.FileName);
                while (!name.empty() && name.back() == ' ') name.pop_back();
                out << Shown(name);
                // Only a field whose text differs is printed, so a record with just its Author
                // filled shows the name and Author, without Topic.
                if (records::GetText(before.Topic) != records::GetText(after.Topic))
                    out << "\tTopic: " << Shown(records::GetText(after.Topic));
                if (records::GetText(before.Author) != records::GetText(after.Author))
                    out << "\tAuthor: " << Shown(records::GetText(after.Author));
                out << "\n";
            };
        }
        roadmap::FillCounts counts;
        const int result = roadmap::FillEssays(found, dosFile, folders, run, counts);
        if (result == roadmap::FillInUse) {
            err << "yastor fill: " << file.shown << ": "
                << platform::RunErrorMeaning(platform::ErrLockViolation) << "\n";
            return platform::ExitRunError;
        }
        if (result == roadmap::FillReadOnly) {
            err << "yastor fill: " << file.shown << ": the file may only be read\n";
            return platform::ExitRunError;
        }
        // The bare count goes to standard output only when no change lines do, so a script reads
        // either a number or a list. The summary goes to standard error to keep that list unmixed.
        if (!dryRun && !verbose) out << counts.changed << "\n";
        if (dryRun || verbose)
            err << "yastor fill: " << roadmap::FillSummary(counts, dryRun) << "\n";
        return platform::ExitOk;
    });
}

}  // namespace shell::commands
