// yastor roadmap: the road-map page of the essay file by a key, written
// unattended by the road map of the screens (roadmap::WriteRoadMap).
#include "console/console.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "roadmap/roadmap.h"
#include "shell/shell.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

const char* const RoadMapUsage =
    "usage: yastor roadmap --by name|author|project|topic [--no-clobber] [--essays DIR]...\n"
    "                      [--strict] [DATA [PAGE]]\n"
    "  the road map of the essay file DATA (default HTMLS.ZKB; '-' for standard\n"
    "  input) ordered by the key, written to PAGE (default 1Yastor.HTM to\n"
    "  4Yastor.HTM by key) without asking; --no-clobber refuses an existing page;\n"
    "  as F8 on the screens. Each essay is\n"
    "  linked where it is found: in the page's folder, in DATA's folder, then in\n"
    "  each --essays DIR; links that find no file are counted on standard error,\n"
    "  and --strict makes them exit status 1\n";

}  // namespace

int RoadMapCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
    Arguments a =
        ParseArguments(args, {"--no-clobber", "--strict", "-v", "--help"}, {"--by", "--essays"});
    if (a.error.empty() && !a.options.count("--by")) a.error = "give --by KEY";
    if (a.error.empty() && !EssayKeys().count(a.options["--by"]))
        a.error = "unknown key " + a.options["--by"];
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many file names";
    if (a.error.empty() && a.positional.size() > 1 && IsPattern(a.positional[1]))
        a.error = "the page " + Typed(a.positional[1]).shown +
                  " holds * or ?: no file is made with such a name";
    if (int status = UsageStatus(a, "roadmap", RoadMapUsage, out, err); status >= 0) return status;
    const int key = EssayKeys().at(a.options["--by"]);
    const ShellName data = NamedOr(a, 0, EssayDataName);
    const ShellName page = NamedOr(a, 1, MapPageNames[key - 2]);
    const bool fromInput = !a.positional.empty() && a.positional[0] == "-";
    std::string error;
    if (!fromInput && !UsableRecordFile(data, error)) {
        err << "yastor roadmap: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    if (!DirectoryToMakeIn(a.positional.size() > 1 ? a.positional[1] : "", error)) {
        err << "yastor roadmap: " << page.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(page.dos, info) == 0) {
        if (!UsableEntry(info, error)) {
            err << "yastor roadmap: " << page.shown << ": " << error << "\n";
            return platform::ExitRunError;
        }
        if (a.options.count("--no-clobber")) {
            err << "yastor roadmap: " << page.shown << ": exists (--no-clobber)\n";
            return platform::ExitRunError;
        }
    }
    std::vector<std::string> essayFolders;
    for (const std::string& folder : a.values["--essays"]) {
        if (platform::GetFileInfo(DosNameOf(folder), info) != 0 ||
            !(info.attr & platform::AttrDirectory)) {
            err << "yastor roadmap: " << folder << ": not a directory\n";
            return platform::ExitRunError;
        }
        essayFolders.push_back(DosNameOf(platform::AnchoredHostPath(folder)));
    }
    return RunOperation("roadmap", 0, err, [&]() {
        // A record file on standard input is kept whole first; its essays are
        // looked for beside the page and in the folders given.
        PipeFile input(fromInput ? "yastor-roadmap.zkb" : "");
        if (fromInput && !RecordFileFromInput(in, input, "roadmap", err))
            return platform::ExitRunError;
        roadmap::WriteRoadMap(fromInput ? input.name : data.dos, page.dos, key, essayFolders);
        // The page is written; its dead links are said, and fail only when asked.
        if (roadmap::OnlyLinksFailed) {
            err << "yastor roadmap: " << ResultLine({&data, &page}) << "\n";
            return a.options.count("--strict") ? platform::ExitRunError : platform::ExitOk;
        }
        if (console::PendingResultFailed() || !console::ResultPending())
            return ReportedFailure("roadmap", err, {&data, &page});
        if (a.options.count("-v")) err << "yastor roadmap: " << ResultLine({&data, &page}) << "\n";
        return platform::ExitOk;
    });
}

}  // namespace shell::commands
