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

}  // namespace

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
    if (!DirectoryToMakeIn(data, error)) {
        err << "yastor retrieve: " << data << ": " << error << "\n";
        return platform::ExitRunError;
    }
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
        // A failure, and whatever the result line adds to the count (names
        // skipped, road maps left out), is one line on standard error.
        const bool failed = console::PendingResultFailed();
        const std::string& result = console::PendingResult();
        if (failed || a.options.count("-v") || result.find("; ") != std::string::npos)
            err << "yastor retrieve: " << result << "\n";
        return failed ? platform::ExitRunError : platform::ExitOk;
    });
}

}  // namespace shell::commands
