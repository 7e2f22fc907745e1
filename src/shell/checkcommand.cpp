// yastor check: the findings of record files, one line each (what is found
// in checkfindings.cpp).
#include "platform/runerror.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

const char* const CheckUsage =
    "usage: yastor check [--projects] [--project-file FILE] [FILE...]\n"
    "  checks record files (essays, or projects with --projects; default HTMLS.ZKB\n"
    "  or Projects.ZKB): whole records, text lengths within their capacity,\n"
    "  Difficulty and Approach 0 to 3, project links that name a project, duplicate\n"
    "  file names (duplicate numbers for projects); one line per finding;\n"
    "  exit status 1 when anything is found\n";

// The directory part of a host path, with its slash ("" for a bare name).
std::string DirectoryOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
}

}  // namespace

int CheckCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                 std::ostream& err) {
    Arguments a = ParseArguments(args, {"--projects", "-v", "--help"}, {"--project-file"});
    if (int status = UsageStatus(a, "check", CheckUsage, out, err); status >= 0) return status;
    const FileKind kind = a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
    std::vector<std::string> files = a.positional;
    if (files.empty()) files.push_back(DefaultFileOf(kind));
    int status = platform::ExitOk;
    size_t found = 0;
    for (const std::string& name : files) {
        std::string bytes, error;
        if (!ReadRecordBytes(name, bytes, error)) {
            err << "yastor check: " << name << ": " << error << "\n";
            status = platform::ExitRunError;
            continue;
        }
        std::set<int16_t> projects;
        std::string projectFile;
        if (kind == FileKind::Essays) {
            projectFile = a.options.count("--project-file")
                              ? a.options["--project-file"]
                              : DirectoryOf(name) + DefaultFileOf(FileKind::Projects);
            std::string projectError;
            // No project file beside the essays is an empty one: every link
            // then names no project. A project file named on purpose must be
            // readable.
            if (!ProjectNumbers(projectFile, projects, projectError) &&
                a.options.count("--project-file")) {
                err << "yastor check: " << projectFile << ": " << projectError << "\n";
                return platform::ExitRunError;
            }
        }
        for (const std::string& finding : CheckBytes(kind, bytes, projects, projectFile)) {
            out << name << ": " << finding << "\n";
            ++found;
        }
    }
    out.flush();
    if (a.options.count("-v"))
        err << "yastor check: " << found << " findings in " << files.size() << " files\n";
    if (found > 0 && status == platform::ExitOk) status = platform::ExitRunError;
    return status;
}

}  // namespace shell::commands
