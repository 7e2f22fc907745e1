// yastor check: the findings of record files, one line each (what is found
// in checkfindings.cpp), read in blocks so that a file of any size takes the
// same memory but for the names it keeps to find repeats.
#include <cstring>
#include <set>
#include <vector>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "roadmap/essaylookup.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

// The exit statuses promised here are the ones the last line of CheckCommand picks, so the two
// change together.
const char* const CheckUsage =
    "usage: yastor check [--projects] [--project-file FILE] [--essays DIR]... [FILE...]\n"
    "  checks record files (essays, or projects with --projects; default HTMLS.ZKB\n"
    "  or Projects.ZKB; '-' reads standard input): whole records, text lengths\n"
    "  within their capacity, Difficulty and Approach 0 to 3, project links that\n"
    "  name a project, duplicate file names (duplicate numbers for projects); with\n"
    "  --essays, every record whose essay file is in none of those folders (found\n"
    "  as the road maps find it); work files beside them that a killed run left\n"
    "  (NAME~PROCESS-N, the process gone); one line per finding; exit status 0\n"
    "  when nothing is found, 1 when something is, 2 when a file could not be read\n";

// The records read at a time.
constexpr size_t BlockRecords = 512;

// The records of a block (not marked for removal) whose essay file the
// folders do not hold, one line each; `first` is the first one's number.
void UnfoundEssays(const uint8_t* bytes, size_t count, size_t first, roadmap::EssayLookup& essays,
                   std::vector<std::string>& lines) {
    // Marked records are passed over, because they are due to be removed and their essay no longer
    // matters, but they still count in the numbering through i.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = bytes + i * records::EssaySize;
        if (MarkedAt(record)) continue;
        // The record is copied out instead of read in place, since the block is a plain character
        // buffer.
        records::EssayRecord r;
        std::memcpy(&r, record, sizeof r);
        std::string name = records::GetText(r.FileName);
        // For a name of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole name is erased and an empty one is looked up.
        name.erase(name.find_last_not_of(' ') + 1);
        if (!essays.Find(name).found)
            lines.push_back("record " + std::to_string(first + i) + ": FileName " +
                            platform::Cp437ToUtf8(name) + " is in none of the essay folders");
    }
}

}  // namespace

// Settles the arguments first, then takes each file through OpenRecordStream, StartCheck,
// CheckRecords for every block and FinishCheck, and last looks for work files in its directory.
// Findings go to out, troubles to err. A record file that cannot be read is remembered in
// unreadable and the next one is still checked; a bad argument ends the command at once.
int CheckCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
    Arguments a =
        ParseArguments(args, {"--projects", "-v", "--help"}, {"--project-file", "--essays"});
    // An error found by the parser is kept; this one is set only when there was none, and goes out
    // through the same UsageStatus call.
    if (a.error.empty() && a.options.count("--essays") && a.options.count("--projects"))
        a.error = "--essays checks essay files, not project files";
    if (int status = UsageStatus(a, "check", CheckUsage, out, err); status >= 0) return status;
    const FileKind kind = a.options.count("--projects") ? FileKind::Projects : FileKind::Essays;
    std::vector<platform::FileName> essayFolders;
    for (const std::string& folder : a.values["--essays"]) {
        // Each folder is tested before any record file is opened, so a mistyped one ends the
        // command without a single finding written.
        if (!IsDirectory(folder)) {
            err << "yastor check: " << Typed(folder).shown << ": not a directory\n";
            return platform::ExitUsage;
        }
        essayFolders.push_back(platform::FileName::Host(folder));
    }
    // One read of each folder serves every file checked.
    roadmap::EssayLookup essays(essayFolders);
    std::vector<ShellName> files;
    for (const std::string& given : a.positional) files.push_back(Typed(given));
    // After this files may hold one name while a.positional is empty. Otherwise the two run in
    // step, which is what lets a.positional[i] be used below.
    if (files.empty()) files.push_back(Default(DefaultFileOf(kind)));
    bool unreadable = false;
    size_t found = 0;
    const size_t size = static_cast<size_t>(records::RecordSize(kind));
    // The size is a multiple of the record size, so a full block ends on a record boundary and no
    // record is split between two reads.
    std::vector<char> block(size * BlockRecords);
    std::set<std::string> looked;  // directories whose work files are named
    for (size_t i = 0; i < files.size(); ++i) {
        const ShellName& name = files[i];
        std::string error;
        // Declared inside the loop because each file may have its own project file beside it;
        // numbers from one must not vouch for the links of the next.
        std::set<int16_t> projects;
        ShellName projectFile;
        bool haveProjects = false;
        if (kind == FileKind::Essays) {
            projectFile = a.options.count("--project-file")
                              ? Typed(a.options["--project-file"])
                              : Default(DefaultFileOf(FileKind::Projects),
                                        a.positional.empty() ? "" : DirectoryOf(a.positional[i]));
            std::string projectError;
            haveProjects = ProjectNumbers(projectFile, projects, projectError);
            // Without a project file beside the essays the links go unchecked
            // (one line says how many); a project file named on purpose must
            // be readable.
            if (!haveProjects && a.options.count("--project-file")) {
                // This ends the whole command, though findings of earlier files may already be
                // out.
                err << "yastor check: " << projectFile.shown << ": " << projectError << "\n";
                return platform::ExitUsage;
            }
        }
        RecordStream stream;
        if (!OpenRecordStream(stream, name, in, error)) {
            err << "yastor check: " << name.shown << ": " << error << "\n";
            unreadable = true;
            continue;
        }
        RecordChecker checker;
        // A null pointer tells the checker that links cannot be resolved; it then counts them for
        // one line at the end.
        StartCheck(checker, kind, haveProjects ? &projects : nullptr, projectFile.shown);
        std::vector<std::string> lines;
        FindingText findings;
        findings.prefix = name.shown + ": ";
        uint64_t bytes = 0;
        for (;;) {
            size_t got = 0;
            // A block that comes back short marks the end of the file. A file of exactly 1024
            // records takes two full reads and a third of 0 bytes, and FinishCheck runs in that
            // third pass. When a read fails the loop ends without FinishCheck, since the size of
            // the file is not known.
            if (!ReadRecordStream(stream, block.data(), block.size(), got, error)) break;
            bytes += got;
            const auto* records = reinterpret_cast<const uint8_t*>(block.data());
            // Must be taken before CheckRecords moves the count on: in the second block
            // checker.records is 512, so the first record there is 513.
            const size_t first = checker.records + 1;
            // The division leaves out the bytes of an incomplete last record; they stay counted in
            // bytes, from which FinishCheck reports them.
            CheckRecords(checker, records, got / size, findings);
            if (!essayFolders.empty()) UnfoundEssays(records, got / size, first, essays, lines);
            if (got < block.size()) FinishCheck(checker, bytes, lines);
            // CheckRecords puts the prefix on its own findings; those of UnfoundEssays and
            // FinishCheck arrive bare and get it here.
            for (const std::string& line : lines) {
                findings.text += findings.prefix;
                findings.text += line;
                findings.text += '\n';
            }
            // A block's findings go out in one write.
            out.write(findings.text.data(), static_cast<std::streamsize>(findings.text.size()));
            // Added up before the clearing below. findings.lines counts only what CheckRecords
            // wrote, so the other lines are added apart.
            found += findings.lines + lines.size();
            findings.text.clear();
            findings.lines = 0;
            lines.clear();
            if (got < block.size()) break;
        }
        if (!error.empty()) {
            err << "yastor check: " << name.shown << ": " << error << "\n";
            unreadable = true;
        }
        const std::string dir = DirectoryOf(name.shown);
        std::vector<platform::LeftWorkFile> left;
        // Standard input has no directory to look in. The insert succeeds only the first time, so
        // two files of one directory name its work files once, and a directory that cannot be
        // listed adds nothing.
        if (name.shown != "-" && looked.insert(dir).second &&
            platform::FindLeftWorkFiles(platform::FileName::Host(dir.empty() ? "." : dir), left) ==
                0) {
            for (const platform::LeftWorkFile& file : left) {
                out << dir << file.name << ": a work file left by process " << file.process
                    << ", which is gone: it may be removed\n";
                ++found;
            }
        }
    }
    out.flush();
    // The total goes to err, which leaves out with nothing but findings.
    if (a.options.count("-v"))
        err << "yastor check: " << found << " findings in " << files.size() << " files\n";
    // A file that could not be read outranks findings: with both, the status is ExitUsage, because
    // the check is not complete.
    return unreadable ? platform::ExitUsage : found > 0 ? platform::ExitRunError : platform::ExitOk;
}

}  // namespace shell::commands
