// yastor retrieve: records for the new essay files of a directory, added
// unattended by the retrieval of the screens (roadmap::RetrieveEssays).
#include "console/console.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "roadmap/roadmap.h"
#include "shell/shell.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

const char* const RetrieveUsage =
    "usage: yastor retrieve [--pattern PATTERN] [--recursive] [--fill] [DIR [DATA]]\n"
    "  appends to the essay file DATA (default HTMLS.ZKB) a record for every file\n"
    "  of DIR (default the current directory) matching PATTERN (default *.HTM)\n"
    "  that it does not hold yet, and prints how many; as F7 on the screens.\n"
    "  --recursive searches the subfolders too and stores each file's path from\n"
    "  DIR (sub/x.htm); --fill takes each new record's Topic and Author from its page\n";

}  // namespace

int RetrieveCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                    std::ostream& err) {
    Arguments a = ParseArguments(args, {"-v", "--help", "--recursive", "--fill"}, {"--pattern"});
    const std::string pattern = a.options.count("--pattern") ? a.options["--pattern"] : "*.HTM";
    if (a.error.empty() && pattern.find('/') != std::string::npos)
        a.error = "the pattern names files of DIR, without a directory";
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many names";
    if (int status = UsageStatus(a, "retrieve", RetrieveUsage, out, err); status >= 0)
        return status;
    const ShellName dir = a.positional.size() > 0 ? Typed(a.positional[0]) : Default(".");
    const ShellName data = NamedOr(a, 1, EssayDataName);
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(dir.name, info) != 0 || !(info.attr & platform::AttrDirectory)) {
        err << "yastor retrieve: " << dir.shown << ": not a directory\n";
        return platform::ExitRunError;
    }
    std::string error;
    if (!DirectoryToMakeIn(a.positional.size() > 1 ? a.positional[1] : "", error)) {
        err << "yastor retrieve: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    const bool dataExists = platform::GetFileInfo(data.name, info) == 0;
    if (dataExists && !UsableEntry(info, error)) {
        err << "yastor retrieve: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    const int64_t before = dataExists ? info.size / records::EssaySize : 0;
    return RunOperation("retrieve", 0, err, [&]() {
        // The retrieval makes the directory current while it searches: the
        // record file is named from where the command was started.
        std::string current;
        platform::GetCurrentDir(current);
        const std::string dataName = AbsoluteName(current, data.dos);
        const std::string searched = AbsoluteName(current, dir.dos) + "\\" + pattern;
        // What the retrieval's lines name: the record file and the directory
        // as the command was given them.
        const ShellName dataShown{data.shown, dataName, {}};
        const ShellName dirShown{dir.shown, AbsoluteName(current, dir.dos), {}};
        roadmap::RetrieveOptions options;
        options.recursive = a.options.count("--recursive") > 0;
        options.fill = a.options.count("--fill") > 0;
        roadmap::RetrieveEssays(searched, dataName, options);
        const roadmap::RetrieveTally& tally = roadmap::LastRetrieval;
        if (tally.filesSeen == 0 && tally.otherSpellings > 0) {
            // Nothing matched, but the folder holds HTML files spelled otherwise.
            out << "0\n";
            err << "yastor retrieve: no " << tally.pattern << " files in " << dir.shown << "; "
                << tally.otherSpellings << " " << tally.otherPattern
                << " files are there: yastor retrieve --pattern '" << tally.otherPattern << "'\n";
            return platform::ExitOk;
        }
        platform::DosSearchEntry after;
        const int64_t now =
            platform::GetFileInfo(dataName, after) == 0 ? after.size / records::EssaySize : 0;
        if (console::PendingResultFailed() && now == before)
            return ReportedFailure("retrieve", err, {&dataShown, &dirShown});
        out << (now - before) << "\n";
        // A failure, and whatever the result line adds to the count (names
        // skipped, road maps left out, fields filled), is one line on
        // standard error.
        const bool failed = console::PendingResultFailed();
        const std::string result = ResultLine({&dataShown, &dirShown});
        if (failed || a.options.count("-v") || result.find("; ") != std::string::npos)
            err << "yastor retrieve: " << result << "\n";
        if (options.fill && a.options.count("-v"))
            err << "yastor retrieve: " << roadmap::FillSummary(tally.fill, false) << "\n";
        return failed ? platform::ExitRunError : platform::ExitOk;
    });
}

}  // namespace shell::commands
