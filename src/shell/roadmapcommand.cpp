// yastor roadmap: the road-map page of the essay file by a key, written
// unattended by the road map of the screens (roadmap::WriteRoadMap), or with
// --modern the HTML5 pages of roadmap::WriteModernMaps.
#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "roadmap/modernpage.h"
#include "roadmap/roadmap.h"
#include "shell/shell.h"
#include "shell/subcommands.h"
#include "sort/sort.h"

namespace shell::commands {

namespace {

const char* const RoadMapUsage =
    "usage: yastor roadmap --by name|author|project|topic [--no-clobber] [--essays DIR]...\n"
    "                      [--strict] [DATA [PAGE]]\n"
    "       yastor roadmap --modern [--by KEY] [--no-clobber] [--essays DIR]... [--strict]\n"
    "                      [DATA [PAGE|DIR]]\n"
    "  the road map of the essay file DATA (default HTMLS.ZKB; '-' for standard\n"
    "  input) ordered by the key, written to PAGE (default 1Yastor.HTM to\n"
    "  4Yastor.HTM by key) without asking; --no-clobber refuses an existing page;\n"
    "  as F8 on the screens. Each essay is\n"
    "  linked where it is found: in the page's folder, in DATA's folder, then in\n"
    "  each --essays DIR; links that find no file are counted on standard error,\n"
    "  and --strict makes them exit status 1.\n"
    "  --modern writes HTML5 pages for today's browsers instead: with --by one page\n"
    "  (default 1Yastor.html to 4Yastor.html by key), without it all four orders,\n"
    "  linked to each other, and index.html (the author order) into DIR (default\n"
    "  the current directory); an existing file of those names is replaced only\n"
    "  when it is a page yastor wrote\n";

// The --essays folders as host paths, exactly as given; false (said on err)
// when one is no directory.
bool EssayFolders(const Arguments& a, std::ostream& err, std::vector<platform::FileName>& folders) {
    // The option may be given several times, so the folders come from the list in values, in the
    // order typed, which is the order they are searched in. Without the option the list stays
    // empty, and that is no error.
    auto values = a.values.find("--essays");
    if (values == a.values.end()) return true;
    for (const std::string& folder : values->second) {
        // The first bad folder ends the loop with the earlier ones already appended, so a caller
        // must not go on with folders after false.
        if (!IsDirectory(folder)) {
            err << "yastor roadmap: " << folder << ": not a directory\n";
            return false;
        }
        folders.push_back(platform::FileName::Host(platform::AnchoredHostPath(folder)));
    }
    return true;
}

// "3 Links Find No File", as the screens' result line says it.
std::string DeadLinks(int32_t count) {
    // The verb follows the number: 1 takes "Finds", any other count, 0 included, takes "Find".
    return console::Counted(count, "Link") + (count == 1 ? " Finds" : " Find") + " No File";
}

// yastor roadmap --modern: the modern pages (roadmap::WriteModernMaps).
int ModernRoadMap(Arguments& a, std::ostream& err) {
    // Names and folders are settled and checked first, and the pages are written only inside
    // RunOperation. Entry i of targets belongs to entry i of names; without --by, names holds one
    // more at its end, the index page.
    const ShellName data = NamedOr(a, 0, EssayDataName);
    std::string error;
    platform::LocatedFile dataFound;  // the record file the pages are made from
    if (!UsableRecordFile(data, error, dataFound)) {
        err << "yastor roadmap: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    std::vector<roadmap::ModernTarget> targets;
    std::vector<ShellName> names;  // the pages', then the index page's
    if (a.options.count("--by")) {
        // The lookup with at() throws on an unknown key; RoadMapCommand has refused those before
        // it calls this.
        const int key = EssayKeys().at(a.options["--by"]);
        // The orders are numbered from 2 as in the screens' menu, so key 2 takes entry 0 of the
        // names and key 5 entry 3.
        names.push_back(NamedOr(a, 1, roadmap::ModernPageNames[key - 2]));
        targets.push_back({key, names.back().dos, names.back().name});
    } else {
        // Without --by the second name is a directory, not a page; left out, it stays empty and
        // the pages go into the current directory.
        const std::string dir = a.positional.size() > 1 ? a.positional[1] : "";
        if (!dir.empty() && !IsDirectory(dir)) {
            err << "yastor roadmap: " << Typed(dir).shown
                << ": not a directory (without --by the pages go into a directory)\n";
            return platform::ExitRunError;
        }
        // "maps" becomes "maps/", while "maps/" stays as it is. An empty name must stay empty,
        // since a lone "/" would send the pages to the root directory.
        const std::string in = dir.empty() || dir.back() == '/' ? dir : dir + "/";
        for (int key = sort::KeyFileName; key <= sort::KeyTopic; ++key) {
            names.push_back(Default(roadmap::ModernPageNames[key - 2], in));
            targets.push_back({key, names.back().dos, names.back().name});
        }
        names.push_back(Default(roadmap::ModernIndexName, in));
    }
    // The last name is the index page only when --by is absent; with --by it is the single page
    // itself, so the index name is left empty.
    const platform::FileName index = a.options.count("--by") ? "" : names.back().name;
    // The whole set of names is looked at before anything is written, so one existing page, or an
    // existing index, refuses the run without leaving half of the set behind.
    if (a.options.count("--no-clobber")) {
        for (const ShellName& name : names) {
            platform::DosSearchEntry info;
            if (platform::GetFileInfo(name.name, info) == 0) {
                err << "yastor roadmap: " << name.shown << ": exists (--no-clobber)\n";
                return platform::ExitRunError;
            }
        }
    }
    std::vector<platform::FileName> essayFolders;
    if (!EssayFolders(a, err, essayFolders)) return platform::ExitRunError;
    // The project file beside DATA as the user named it, found there in any case.
    const std::string given = a.positional.empty() ? "" : a.positional[0];
    const ShellName projects =
        Default(DefaultFileOf(records::FileKind::Projects), DirectoryOf(given));
    // The lambda holds the locals by reference, which works because RunOperation calls it before
    // it returns. A run-time error raised inside becomes one line on err and the error status.
    return RunOperation("roadmap", 0, err, [&]() {
        roadmap::ModernMapResult result;
        if (!roadmap::WriteModernMaps(dataFound, data.name, projects.name, targets, index,
                                      essayFolders, result)) {
            // The name as the command was given it.
            std::string named = result.failedName == data.dos
                                    ? data.shown
                                    : platform::HostSpelling(result.failedName);
            // The failed name may come back in its DOS form or in the form ShownFileName gives, so
            // both are compared. A match replaces the spelling chosen above with the name as the
            // user gave it.
            for (const ShellName& name : names) {
                if (name.dos == result.failedName ||
                    platform::ShownFileName(name.name) == result.failedName)
                    named = name.shown;
            }
            err << "yastor roadmap: " << named << ": " << result.failure << "\n";
            return platform::ExitRunError;
        }
        if (a.options.count("-v"))
            err << "yastor roadmap: " << result.pages << " pages of "
                << console::Counted(result.essays, "Essay") << " written\n";
        // The pages are already written at this point, so --strict changes the exit status and not
        // what is on disk.
        if (result.linksWithoutFile > 0) {
            err << "yastor roadmap: " << DeadLinks(result.linksWithoutFile) << "\n";
            if (a.options.count("--strict")) return platform::ExitRunError;
        }
        return platform::ExitOk;
    });
}

}  // namespace

// Arguments are checked first, then --modern branches off to ModernRoadMap. The classic page goes
// on here: names, folder and an existing page are checked before RunOperation starts, so that a
// refusal comes before any input is read or page written.
int RoadMapCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
    Arguments a = ParseArguments(args, {"--no-clobber", "--strict", "--modern", "-v", "--help"},
                                 {"--by", "--essays"});
    const bool modern = a.options.count("--modern") > 0;
    if (a.error.empty() && !modern && !a.options.count("--by")) a.error = "give --by KEY";
    // This check is what lets the later lookups use at() without throwing.
    if (a.error.empty() && a.options.count("--by") && !EssayKeys().count(a.options["--by"]))
        a.error = "unknown key " + a.options["--by"];
    if (a.error.empty() && a.positional.size() > 2) a.error = "too many file names";
    // The second name is tested whether it is a page or, with --modern, a directory.
    if (a.error.empty() && a.positional.size() > 1 && IsPattern(a.positional[1]))
        a.error = "the page " + Typed(a.positional[1]).shown +
                  " holds * or ?: no file is made with such a name";
    if (int status = UsageStatus(a, "roadmap", RoadMapUsage, out, err); status >= 0) return status;
    // This has to come before the key is looked up, because --modern may be given without --by and
    // at() would then throw.
    if (modern) return ModernRoadMap(a, err);
    const int key = EssayKeys().at(a.options["--by"]);
    const ShellName data = NamedOr(a, 0, EssayDataName);
    const ShellName page = NamedOr(a, 1, MapPageNames[key - 2]);
    const bool fromInput = !a.positional.empty() && a.positional[0] == "-";
    std::string error;
    platform::LocatedFile dataFound;  // the record file the road map reads
    // Records on standard input have no file to check yet; dataFound is filled for them inside the
    // operation, once they are stored.
    if (!fromInput && !UsableRecordFile(data, error, dataFound)) {
        err << "yastor roadmap: " << data.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    if (!DirectoryToMakeIn(a.positional.size() > 1 ? a.positional[1] : "", error)) {
        err << "yastor roadmap: " << page.shown << ": " << error << "\n";
        return platform::ExitRunError;
    }
    platform::DosSearchEntry info;
    // Nonzero means that no page was found, and there is nothing to protect. An existing entry
    // must be usable even without --no-clobber, since the page is going to take its place.
    if (platform::GetFileInfo(page.name, info) == 0) {
        if (!UsableEntry(info, error)) {
            err << "yastor roadmap: " << page.shown << ": " << error << "\n";
            return platform::ExitRunError;
        }
        if (a.options.count("--no-clobber")) {
            err << "yastor roadmap: " << page.shown << ": exists (--no-clobber)\n";
            return platform::ExitRunError;
        }
    }
    std::vector<platform::FileName> essayFolders;
    if (!EssayFolders(a, err, essayFolders)) return platform::ExitRunError;
    return RunOperation("roadmap", 0, err, [&]() {
        // A record file on standard input is kept whole first; its essays are
        // looked for beside the page and in the folders given.
        PipeFile input(fromInput ? "yastor-roadmap.zkb" : "");
        // The input file is a local of the operation, so it lives until WriteRoadMap, which reads
        // it by name, has returned.
        if (fromInput && !RecordFileFromInput(in, input, "roadmap", err))
            return platform::ExitRunError;
        // The stored input can be located only now that it exists. A failure is raised as a
        // run-time error, which RunOperation reports with the file's name.
        if (fromInput) {
            const int rc = platform::LocateName(input.name, dataFound);
            if (rc != 0) platform::RaiseRunError(rc, input.name);
        }
        roadmap::WriteRoadMap(dataFound, fromInput ? input.name : data.name, page.dos, key,
                              essayFolders);
        // The page is written; its dead links are said, and fail only when asked.
        if (roadmap::OnlyLinksFailed) {
            err << "yastor roadmap: " << ResultLine({&data, &page}) << "\n";
            return a.options.count("--strict") ? platform::ExitRunError : platform::ExitOk;
        }
        // An operation that ended without any result line counts as failed too, since nothing says
        // that the page was made. Dead links alone have returned above and do not reach this test.
        if (console::PendingResultFailed() || !console::ResultPending())
            return ReportedFailure("roadmap", err, {&data, &page});
        if (a.options.count("-v")) err << "yastor roadmap: " << ResultLine({&data, &page}) << "\n";
        return platform::ExitOk;
    });
}

}  // namespace shell::commands
