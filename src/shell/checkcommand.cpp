// yastor check: the findings of record files, one line each (what is found
// in checkfindings.cpp).
#include <cstring>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "roadmap/essaylookup.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

const char* const CheckUsage =
    "usage: yastor check [--projects] [--project-file FILE] [--essays DIR]... [FILE...]\n"
    "  checks record files (essays, or projects with --projects; default HTMLS.ZKB\n"
    "  or Projects.ZKB): whole records, text lengths within their capacity,\n"
    "  Difficulty and Approach 0 to 3, project links that name a project, duplicate\n"
    "  file names (duplicate numbers for projects); with --essays, every record\n"
    "  whose essay file is in none of those folders (found as the road maps find\n"
    "  it); work files beside them that a killed run left (NAME~PROCESS-N, the\n"
    "  process gone); one line per finding; exit status 1 when anything is found\n";

// The directory part of a host path, with its slash ("" for a bare name).
std::string DirectoryOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
}

// The records (not marked for removal) whose essay file the folders do not
// hold, one line each.
std::vector<std::string> UnfoundEssays(const std::string& bytes, roadmap::EssayLookup& essays) {
    std::vector<std::string> lines;
    for (size_t i = 0; (i + 1) * records::EssaySize <= bytes.size(); ++i) {
        const auto* record =
            reinterpret_cast<const uint8_t*>(bytes.data() + i * records::EssaySize);
        if (MarkedAt(record)) continue;
        records::EssayRecord r;
        std::memcpy(&r, record, sizeof r);
        std::string name = records::GetText(r.FileName);
        name.erase(name.find_last_not_of(' ') + 1);
        if (!essays.Find(name).found)
            lines.push_back("record " + std::to_string(i + 1) + ": FileName " +
                            platform::Cp437ToUtf8(name) + " is in none of the essay folders");
    }
    return lines;
}

}  // namespace

int CheckCommand(const std::vector<std::string>& args, std::istream& /*in*/, std::ostream& out,
                 std::ostream& err) {
    Arguments a =
        ParseArguments(args, {"--projects", "-v", "--help"}, {"--project-file", "--essays"});
    if (a.error.empty() && a.options.count("--essays") && a.options.count("--projects"))
        a.error = "--essays checks essay files, not project files";
    if (int status = UsageStatus(a, "check", CheckUsage, out, err); status >= 0) return status;
    const FileKind kind = a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
    std::vector<std::string> essayFolders;
    for (const std::string& folder : a.values["--essays"]) {
        platform::DosSearchEntry info;
        if (platform::GetFileInfo(DosNameOf(folder), info) != 0 ||
            !(info.attr & platform::AttrDirectory)) {
            err << "yastor check: " << Typed(folder).shown << ": not a directory\n";
            return platform::ExitRunError;
        }
        essayFolders.push_back(DosNameOf(folder));
    }
    // One read of each folder serves every file checked.
    roadmap::EssayLookup essays(essayFolders);
    std::vector<ShellName> files;
    for (const std::string& given : a.positional) files.push_back(Typed(given));
    if (files.empty()) files.push_back(Default(DefaultFileOf(kind)));
    int status = platform::ExitOk;
    size_t found = 0;
    std::set<std::string> looked;  // directories whose work files are named
    for (size_t i = 0; i < files.size(); ++i) {
        const ShellName& name = files[i];
        std::string bytes, error;
        if (!ReadRecordBytes(name, bytes, error)) {
            err << "yastor check: " << name.shown << ": " << error << "\n";
            status = platform::ExitRunError;
            continue;
        }
        std::set<int16_t> projects;
        ShellName projectFile;
        if (kind == FileKind::Essays) {
            projectFile = a.options.count("--project-file")
                              ? Typed(a.options["--project-file"])
                              : Default(DefaultFileOf(FileKind::Projects),
                                        a.positional.empty() ? "" : DirectoryOf(a.positional[i]));
            std::string projectError;
            // No project file beside the essays is an empty one: every link
            // then names no project. A project file named on purpose must be
            // readable.
            if (!ProjectNumbers(projectFile, projects, projectError) &&
                a.options.count("--project-file")) {
                err << "yastor check: " << projectFile.shown << ": " << projectError << "\n";
                return platform::ExitRunError;
            }
        }
        std::vector<std::string> findings = CheckBytes(kind, bytes, projects, projectFile.shown);
        if (!essayFolders.empty()) {
            for (std::string& line : UnfoundEssays(bytes, essays))
                findings.push_back(std::move(line));
        }
        for (const std::string& finding : findings) {
            out << name.shown << ": " << finding << "\n";
            ++found;
        }
        const std::string dir = DirectoryOf(name.shown);
        std::vector<platform::LeftWorkFile> left;
        if (looked.insert(dir).second &&
            platform::FindLeftWorkFiles(DosNameOf(dir.empty() ? "." : dir), left) == 0) {
            for (const platform::LeftWorkFile& file : left) {
                out << dir << file.name << ": a work file left by process " << file.process
                    << ", which is gone: it may be removed\n";
                ++found;
            }
        }
    }
    out.flush();
    if (a.options.count("-v"))
        err << "yastor check: " << found << " findings in " << files.size() << " files\n";
    if (found > 0 && status == platform::ExitOk) status = platform::ExitRunError;
    return status;
}

}  // namespace shell::commands
