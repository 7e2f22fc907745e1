// The file-manager pop-ups that every pick-list menu opens with an Alt key:
// the directory window (Alt+D), the change of drive and directory (Alt+L),
// the mass copy (Alt+C), the erase by pattern (Alt+E) and the combining of
// files into one (Alt+J). Each starts with a path prompt, works on what a
// directory search finds, and returns to the menu, which redraws itself.
//
// Every pop-up but ChangeDirectory leaves the current directory as it found
// it. Copies and combines go through the block and text channels; a failure
// there is the run-time error, with the channels closed, the source left in
// place and the target as it was: a copy is a new version put in place only
// when whole, an append is cut back (transfer::AbandonChannels).
#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "transfer/blockchannels.h"
#include "transfer/channel.h"
#include "transfer/chunks.h"
#include "transfer/progress.h"
#include "transfer/textchannels.h"
#include "transfer/window.h"

namespace fileutil {

namespace {

// ---- Directory window -------------------------------------------------------

constexpr int EntriesPerPage = 57;

// One directory entry; entries are listed by attribute byte, then by name.
struct DirectoryNode {
    uint8_t attr = 0;
    uint32_t time = 0;
    int64_t size = 0;
    std::string name;
    std::string Key() const { return std::string(1, static_cast<char>(attr)) + name; }
};

std::vector<DirectoryNode> BuildDirectoryTree(const std::string& fileSpec) {
    std::vector<platform::DosSearchEntry> found;
    platform::FindFiles(fileSpec, platform::AttrAnyFile, found);
    std::vector<DirectoryNode> tree;
    tree.reserve(found.size());
    for (const auto& entry : found)
        tree.push_back({entry.attr, entry.time, entry.size, platform::ShownName(entry.name)});
    // Equal keys keep the order the search gave them.
    std::stable_sort(tree.begin(), tree.end(), [](const DirectoryNode& a, const DirectoryNode& b) {
        return a.Key() < b.Key();
    });
    return tree;
}

void WriteDirectoryHeader(const std::string& fileSpec, int drive) {
    console::SetEmphasis(true);
    output::WriteDateStamp();
    int64_t free = (drive >= 0 && drive <= 26) ? platform::DiskFree(drive) : -1;
    const bool namesDrive = fileSpec.size() >= 2 && fileSpec[1] == ':';
    output::ScreenWrite("Bytes Free On Drive " + (namesDrive ? fileSpec.substr(0, 3) : "C:\\") +
                        ">" + std::to_string(free));
    output::ScreenLineEnd();
    // A long directory is shown cut to one row, so the page keeps its rows.
    output::ScreenWrite(console::CutToCapacity("Directory " + fileSpec, platform::ScreenCols - 1));
    output::ScreenLineEnd();
    output::ScreenLineEnd();
    console::SetEmphasis(false);
}

void WriteDirectoryEntry(const DirectoryNode& node, int counter) {
    console::SetEmphasis(true);
    output::WriteBlanks(2);
    // The name as the host gives it, a control byte shown as its glyph.
    std::string name = node.name;
    console::PadToWidth(name, 12);
    console::WriteName(name);
    output::ScreenWrite(" ");
    console::SetEmphasis(false);
    if (node.attr == platform::AttrDirectory) {
        output::ScreenWrite("Directory| ");
    } else {
        // Nine places; a larger size widens its entry rather than being cut.
        char size[32];
        std::snprintf(size, sizeof size, "%9lld| ", static_cast<long long>(node.size));
        output::ScreenWrite(size);
    }
    if (counter % 3 == 0) output::ScreenLineEnd();
}

// ---- Copies -----------------------------------------------------------------

// A failed transfer leaves its target as it was (transfer::AbandonChannels).
template <typename Transfer>
void GuardedTransfer(Transfer&& body) {
    try {
        body();
    } catch (...) {
        transfer::AbandonChannels();
        throw;
    }
}

// Files that would be written onto themselves are left alone; the user is
// told how many once the operation is done.
void ReportSameFiles(int count, const std::string& what) {
    if (count > 0) ReportRefusal(console::Counted(count, "Same File") + " Not " + what);
}

// ---- Hot keys ---------------------------------------------------------------

void RunHotKey(uint8_t scanCode) {
    switch (scanCode) {
        case platform::scan::AltE:
            EraseFiles("");
            break;
        case platform::scan::AltD:
            ShowDirectory();
            break;
        case platform::scan::AltJ:
            CombineFiles("", "");
            break;
        case platform::scan::AltL:
            ChangeDirectory();
            break;
        case platform::scan::AltC:
            MassCopy("");
            break;
        default:
            break;
    }
}

}  // namespace

void ShowDirectory() {
    std::string fileSpec = "*.*";
    if (!PromptFileSpec("Show File Directory", fileSpec)) return;
    // A directory taken from the current one (".", a directory that DOS text
    // cannot carry or one longer than the field) is on the current drive.
    const bool namesDrive = fileSpec.size() >= 2 && fileSpec[1] == ':';
    int drive = namesDrive ? static_cast<unsigned char>(fileSpec[0]) - 64 : 0;
    std::vector<DirectoryNode> tree = BuildDirectoryTree(fileSpec);

    int counter = 1;
    WriteDirectoryHeader(fileSpec, drive);
    for (const DirectoryNode& node : tree) {
        WriteDirectoryEntry(node, counter);
        ++counter;
        if (counter > EntriesPerPage) {
            output::ScreenLineEnd();
            console::PressAnyKey();
            counter = 1;
            WriteDirectoryHeader(fileSpec, drive);
        }
    }
    for (int i = 0; i < (63 - counter) / 3; ++i) output::ScreenLineEnd();
    console::PressAnyKey();
}

void ChangeDirectory() {
    WorkDirectory = CurrentDirectory();
    uint8_t status = 0;
    do {
        PathPrompt("Change To New Drive:\\Paths", 'N');
        StripTrailingBackslash(WorkDirectory);
        ChangeDirectoryNoStop(WorkDirectory);
        status = IoStatus();
        // Asked again either way; a name that several directories match
        // ignoring case is said so, as at the file prompts.
        if (status == platform::ErrAmbiguousName)
            TellUser("Enter Drive And Paths", "Several Names Match In Case: Nothing Done");
    } while (status != 0);
    HomeDirectory = CurrentDirectory();
    WorkDirectory = HomeDirectory;
    console::PromptKey(5, 5, "New Set Up     " + HomeDirectory);
}

// A mass copy puts its copies in place in batches of at most this many files
// (well below the 128 unfinished files the program can track) or bytes.
constexpr size_t MassCopyBatchFiles = 32;
constexpr int64_t MassCopyBatchBytes = 64 << 20;

void MassCopy(std::string fileSpec) {
    if (!PromptFileSpec("Mass Copy Files", fileSpec)) return;
    const std::string sourceDir = WorkDirectory;
    const std::string pattern = FileNamePart;

    WorkDirectory = "A:\\";
    do {
        PathPrompt("MassCopy To Another Drive:\\Paths", 'N');
        AddTrailingBackslash(WorkDirectory);
    } while (WorkDirectory == sourceDir);
    const std::string targetDir = WorkDirectory;
    if (targetDir.size() <= 2) return;

    // The target must exist, and must not be the directory the files come
    // from under another name (the pattern may name a directory of its own):
    // copying a file onto itself would empty it.
    const std::string fromDir = DirectoryPart(fileSpec);
    platform::FileName realTarget, realSource;
    if (!RealDirectory(targetDir, realTarget)) {
        console::ReportFailure("No Such Directory: Nothing Copied");
        return;
    }
    if (!RealDirectory(fromDir.empty() ? "." : fromDir, realSource)) return;
    if (platform::SameFile(realTarget, realSource)) {
        ReportRefusal("Same Directory: Nothing Copied");
        return;
    }

    // Each source is the file the search found (its host path and identity):
    // it is read only while it is still that file.
    std::vector<platform::LocatedFile> found;
    platform::FindLocated(fileSpec, platform::AttrArchive, found);
    // A target that is one of the sources under another name (a hard link, a
    // symbolic link in the target directory) is not written: the copy would
    // empty the source before it is read, or overwrite a source not copied yet.
    std::set<std::pair<uint64_t, uint64_t>> sources;
    for (const auto& source : found) sources.emplace(source.device, source.inode);
    console::MessageWindow("Mass Copy");
    const std::string shownFromDir = sourceDir + DirectoryPart(pattern);
    int same = 0, otherCase = 0, readOnly = 0;
    int32_t copied = 0;
    // The copies go in place a batch at a time: each is written as a new
    // version beside its name, then the batch is forced to the disk together
    // and renamed, with one fsync of the target directory
    // (platform::ReplaceFiles). A power cut leaves every target whole, old or
    // new, as one copy at a time would.
    std::vector<platform::NewVersion> batch;
    std::vector<std::string> batchFolded;  // the batch's names in one case
    int64_t batchBytes = 0;
    auto fold = [](std::string name) {
        for (char& c : name) c = platform::AsciiLower(c);
        return name;
    };
    auto placeBatch = [&] {
        std::vector<int> results;
        platform::ReplaceFiles(batch, results);
        std::vector<platform::NewVersion> placed;
        placed.swap(batch);
        batchFolded.clear();
        batchBytes = 0;
        for (size_t i = 0; i < placed.size(); ++i) {
            if (results[i] != 0) platform::RaiseRunError(results[i], placed[i].target);
            ++copied;
        }
    };
    auto dropBatch = [&] {
        for (const platform::NewVersion& made : batch) platform::EraseFile(made.source);
        batch.clear();
    };
    // The target directory's host path: each copy is made there under the
    // name the search found, never parsed as a path, never matched in
    // another case.
    std::string targetHost;
    if (int rc = platform::ResolvePath(targetDir, targetHost); rc != 0)
        platform::RaiseRunError(rc, targetDir);
    if (targetHost.back() != '/') targetHost += '/';
    try {
        for (const auto& source : found) {
            const platform::DosSearchEntry& entry = source.entry;
            const std::string from = fromDir + platform::ShownName(entry.name);
            const std::string toName = targetDir + platform::ShownName(entry.name);
            const platform::FileName toHost = platform::FileName::Host(targetHost + entry.name);
            // A name that differs from one of the batch only in case is
            // judged with the batch in place, as it would be one at a time.
            const std::string folded = fold(entry.name);
            if (std::find(batchFolded.begin(), batchFolded.end(), folded) != batchFolded.end())
                placeBatch();
            // The target is looked up once: what is there, or a twin in
            // another case; every later step takes its exact host path.
            platform::LocatedFile target;
            if (int rc = platform::LocateName(toHost, target); rc != 0)
                platform::RaiseRunError(rc, toHost);
            const platform::FileName to(target);
            if (target.exists && sources.count({target.device, target.inode}) != 0) {
                ++same;
                continue;
            }
            // A copy beside a name that differs from it only in case would leave
            // two files that no typed name tells apart.
            if (!target.exists && target.otherCase) {
                ++otherCase;
                continue;
            }
            // A target the user may not write (made read-only, another user's
            // in a sticky directory) is not replaced, as cp would not.
            if (platform::CheckReplaceable(to) != 0) {
                ++readOnly;
                continue;
            }
            platform::NewVersion made;
            bool unplaced = false;
            GuardedTransfer([&] {
                console::ShowNamed(5, 3, "Read From ",
                                   shownFromDir + platform::ShownName(entry.name));
                transfer::OpenBlockSource(source, from, 1);
                console::ShowNamed(5, 4, "OutPut To ", toName);
                transfer::OpenBlockFile(to, 'W', 'W', 1);
                transfer::TakeSourceMode();
                transfer::CopyBlocks();
                transfer::CloseBlockFile('R');
                unplaced = transfer::CloseBlockOutputUnplaced(made);
            });
            // The copy carries the source's own modification time, not the DOS
            // date the listing shows. A copy whose time cannot be set is still a
            // good copy.
            if (!unplaced) {
                platform::SetFileModified(to, entry.modified);
                ++copied;
                continue;
            }
            platform::SetFileModified(made.source, entry.modified);
            batch.push_back(made);
            batchFolded.push_back(folded);
            batchBytes += transfer::BytesDone;
            if (batch.size() >= MassCopyBatchFiles || batchBytes >= MassCopyBatchBytes)
                placeBatch();
        }
        if (!batch.empty()) placeBatch();
    } catch (...) {
        dropBatch();
        throw;
    }
    ReportSameFiles(same, "Copied");
    if (otherCase > 0)
        TellUser("Mass Copy", std::to_string(otherCase) + " File(s) Not Copied: Other Case Exists");
    if (readOnly > 0)
        TellUser("Mass Copy", std::to_string(readOnly) + " File(s) Not Copied: Read Only");
    console::ReportResult(console::Counted(copied, "File") + " Copied To " + targetDir);
}

void EraseFiles(std::string fileSpec) {
    if (!PromptFileSpec("Erase Files", fileSpec)) return;
    std::vector<platform::LocatedFile> found;
    platform::FindLocated(fileSpec, platform::AttrArchive, found);
    bool first = true;
    int32_t erased = 0;
    for (const auto& file : found) {
        const platform::DosSearchEntry& entry = file.entry;
        if (first) {
            console::MessageWindow("Erase Files");
            StripTrailingBackslash(WorkDirectory);
            console::ShowMessage(5, 1, "Directory On   " + WorkDirectory);
            console::ShowMessage(5, 5, "File Erased");
            first = false;
        }
        console::ShowBracketedName(20, 5, platform::ShownName(entry.name), 12);
        // The entry found, by its host path: a backslash in its name leads
        // nowhere else, and nothing is looked up in another case. A file
        // another program put under the name since the search is not the
        // one the user chose to erase.
        const platform::FileName shown(file);
        platform::LocatedFile now;
        if (platform::LocateHostPath(file.host, now) == 0 && now.exists &&
            (now.device != file.device || now.inode != file.inode))
            platform::RaiseRunError(platform::ErrFileChanged, shown);
        int rc = platform::EraseFile(file);
        if (rc != 0) platform::RaiseRunError(rc, shown);
        ++erased;
    }
    console::ReportResult(console::Counted(erased, "File") + " Erased");
}

void CombineFiles(std::string sourceSpec, std::string outputSpec) {
    bool textMode = console::TwoChoicePrompt(2, "Binary File", "Text Format");
    if (!PromptFileSpec("Read From File(s)", sourceSpec)) return;
    if (!PromptFileSpec("OutPut To File", outputSpec)) return;
    // The output is one file; a pattern there names none.
    if (HasWildcards(NamePart(outputSpec))) {
        console::ReportFailure("OutPut Is A Pattern: Nothing Combined");
        return;
    }

    const std::string sourceDir = DirectoryPart(sourceSpec);
    // The sources are the files the search found (in byte order of their
    // names), each read only while it is still that file.
    std::vector<platform::LocatedFile> found;
    platform::FindLocated(sourceSpec, platform::AttrArchive, found);

    // A source that is the output file is left out and kept: it would be
    // added to itself and then erased. The output matching the source pattern
    // is that as a matter of course; a source reached through a link (the
    // output a link to it, or a hard link of it) is reported.
    const std::string outputDir = DirectoryPart(outputSpec);
    const bool oneDirectory = platform::SameFile(sourceDir.empty() ? "." : sourceDir,
                                                 outputDir.empty() ? "." : outputDir);
    std::string outputName = NamePart(outputSpec);
    console::UpperCaseText(outputName);
    int same = 0;
    int32_t combined = 0;
    // Sources whose text did not go whole into the output: they stay.
    std::vector<std::string> kept;
    for (const platform::LocatedFile& file : found) {
        const std::string& name = file.entry.name;
        const std::string source = sourceDir + platform::ShownName(name);
        platform::FileId output;
        if (platform::GetFileId(outputSpec, output) == 0 && output.exists &&
            output.device == file.device && output.inode == file.inode) {
            std::string upper = platform::ShownName(name);
            console::UpperCaseText(upper);
            if (!oneDirectory || upper != outputName) ++same;
            continue;
        }
        FileNamePart = platform::ShownName(name);
        const Moved moved = MoveFileInto(file, source, outputSpec, textMode);
        if (moved == Moved::Cut) {
            kept.push_back(FileNamePart);
            continue;
        }
        if (moved == Moved::Whole) ++combined;
        EraseIfExists(file);
    }
    ReportSameFiles(same, "Combined");
    if (kept.empty()) {
        console::ReportResult(console::Counted(combined, "File") + " Combined Into " + outputSpec);
        return;
    }
    // The names kept come before the output's path, which may fill the line.
    std::string keptNames;
    for (const std::string& name : kept) keptNames += (keptNames.empty() ? "" : ", ") + name;
    console::ReportFailure(console::Counted(combined, "File") + " Combined; " +
                           std::to_string(kept.size()) + " Cut At Ctrl-Z, Kept: " + keptNames);
}

Moved MoveFileInto(const platform::LocatedFile& source, const std::string& sourceName,
                   const std::string& output, bool textMode) {
    const platform::FileName exact(source);
    if (!FileExists(exact)) return Moved::Nothing;
    if (FileExists(output)) {
        if (textMode) {
            if (!AppendText(source, sourceName, output)) return Moved::Cut;
        } else {
            CopyBinary(source, sourceName, output, false);
        }
    } else if (DirectoryPart(sourceName) != DirectoryPart(output)) {
        CopyBinary(source, sourceName, output, true);
    } else {
        RenameIfFree(output, exact);
    }
    return Moved::Whole;
}

void CopyBinary(const platform::LocatedFile& source, const std::string& sourceName,
                const std::string& output, bool create) {
    GuardedTransfer([&] {
        transfer::ShowTransferLabels(sourceName, output);
        transfer::OpenBlockSource(source, sourceName, 1);
        transfer::OpenBlockFile(output, 'W', create ? 'W' : 'R', 1);
        transfer::TakeSourceMode();
        transfer::SeekBlockEnd('W');
        transfer::CopyBlocks();
        transfer::CloseBlockFile('R');
        transfer::CloseBlockFile('W');
    });
}

bool AppendText(const platform::LocatedFile& source, const std::string& sourceName,
                const std::string& output) {
    bool whole = true;
    GuardedTransfer([&] {
        transfer::RecordNumber = 0;
        transfer::ShowTransferLabels(sourceName, output);
        transfer::OpenTextSource(source, sourceName);
        transfer::OpenTextFile(output, 'W', 'A');
        // The window counts the lines; it is drawn once for each buffer of
        // them, since drawing it for every line took a quarter of the time.
        // Lines go whole however long: the output is a plain text that
        // nothing reads with a limit.
        while (!transfer::TextInAtEnd()) {
            const auto lines = static_cast<int32_t>(transfer::CopyTextLines());
            if (lines > 0) console::AdvanceCounter(transfer::RecordNumber, lines);
        }
        whole = !transfer::TextInMoreAfterMark();
        transfer::CloseTextFile('R');
        transfer::CloseTextFile('W');
    });
    return whole;
}

void InstallHotKeys() {
    console::SetHotKeyHandler(RunHotKey);
}

}  // namespace fileutil
