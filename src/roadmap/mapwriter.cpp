// The road-map page writer: sorts the essay file by the key into MapWorkFile
// and writes the HTML page from it through the output device, one line per
// essay with a group break before every change of group.
//
// WriteRoadMap: CreateWorkCopy -> SortIntoWorkCopy (sort::SortRecords from
// the essay file, opened for reading, into the work copy; a failed sort ends
// here, shown, with no page) -> WritePage: "Write To" prompt (a
// page name that would destroy the work copy or the catalogue ends here,
// shown) -> LoadMapLinks (with the names the prompt's look read in the
// page's folder, so that folder is scanned once) -> WriteMapHeader -> (WriteGroupBreak)
// WriteMapLine
// ... -> WriteMapFooter; then the work copy erased -> output::FinishReport.
//
// The work copy is a new file of this run's own (a unique suffix after the
// essay file's name with ".PRN"), so no other file is emptied by it and no
// other run's road map or sort meets it. Nothing but this run reads it and
// it is erased at the end, so it is written as a plain file: never forced to
// the disk nor put in place by a rename. It lies beside the essay file, or
// where that directory may not be written, in the page's directory, else in a
// private temporary directory made for it. What it holds is known from the
// copy, never from whether its name exists.
//
// The page is HTML 4.01 Transitional whose elements all close and nest. The
// first group's lines sit in the body after the rule; every later group is
// a paragraph of its own, opened by its group break and closed by the next
// break or by the footer (GroupParagraphOpen), which is how browsers have
// always laid out these pages.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "platform/worker.h"
#include "roadmap/essaylookup.h"
#include "roadmap/pagetext.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"
#include "transfer/chunks.h"
#include "transfer/progress.h"

namespace roadmap {

using records::FileKind;

records::EssayRecord PreviousRecord{};
platform::FileName MapWorkFile;
int32_t LinksWithoutFile = 0;
bool OnlyLinksFailed = false;
unsigned MapLineHelpers = 3;

namespace {

constexpr int AuthorColumn = 20;
constexpr int TopicColumn = 50;
constexpr const char* HardSpace = "&nbsp;";

// Where the essays of the page being written are looked for.
std::unique_ptr<EssayLookup> MapLinks;
// True while a group paragraph (every group after the first) is open.
bool GroupParagraphOpen = false;

void Line(const std::string& text) {
    output::WriteItem(2, text);
}
void Fragment(const std::string& text) {
    output::WriteFragment(text);
}

// The link of a name that finds no file: the stored name in UTF-8, each
// piece between \ and / a segment of its own, relative to the page.
std::string UnfoundLink(const std::string& stored) {
    const std::string name = platform::Cp437ToUtf8(stored);
    std::string link;
    size_t pos = 0;
    for (;;) {
        const size_t end = name.find_first_of("\\/", pos);
        link += PercentEncode(name.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos) break;
        link += '/';
        pos = end + 1;
    }
    return link;
}

// A record's text field as it stands in the record, without a copy.
template <size_t N>
std::string_view StoredText(const uint8_t (&field)[N]) {
    const size_t length = field[0] > N - 1 ? N - 1 : field[0];
    return {reinterpret_cast<const char*>(field + 1), length};
}

// The work copy is as private as the essay file: it takes its mode, with
// reading and writing for its owner, since the program writes it again (a
// read-only catalogue gives a copy the program may still sort).
void TakeModeOf(const platform::LocatedFile& essayFile) {
    if (essayFile.exists)
        platform::SetNewFileMode(records::CopyFileOf(FileKind::Essays).file,
                                 (essayFile.mode & 0777) | 0600, false);
}

// Creates the work copy (open as the essay copy file of the records layer,
// with the essay file's mode) and sets MapWorkFile. privateDir gets the temporary directory made
// for it, or stays empty.
void CreateWorkCopy(const platform::LocatedFile& essayFile, const platform::FileName& essayFileName,
                    const platform::FileName& pageFileName, platform::FileName& privateDir) {
    const std::string name =
        fileutil::NamePart(fileutil::StripExtension(platform::LastName(essayFileName)) + ".PRN");
    for (const platform::FileName& dir :
         {platform::FolderPart(essayFileName), platform::FolderPart(pageFileName)}) {
        try {
            records::CreateCopyFile(dir + name, FileKind::Essays);
            MapWorkFile = records::CopyFileOf(FileKind::Essays).name;
            TakeModeOf(essayFile);
            return;
        } catch (const platform::RunError& e) {
            if (e.code != platform::ErrAccessDenied) throw;
        }
    }
    const std::string temporary = platform::TemporaryDirectory();
    int rc = platform::CreateUniqueDirectory(platform::FileName::Host(temporary + "/yastor"),
                                             privateDir);
    if (rc != 0) platform::RaiseRunError(rc, platform::FileName::Host(temporary));
    try {
        records::CreateCopyFile(
            privateDir + ("/" + (essayFileName.IsHost() ? name : platform::Cp437ToUtf8(name))),
            FileKind::Essays);
    } catch (...) {
        platform::RemoveDirectory(privateDir);
        throw;
    }
    MapWorkFile = records::CopyFileOf(FileKind::Essays).name;
    TakeModeOf(essayFile);
}

// Takes the work copy away and the private directory made for it; quiet
// (an exception on its way) closes what is still open first.
void RemoveWorkCopy(const platform::FileName& privateDir, bool quiet) {
    for (platform::DosFile* file :
         {&records::FileOf(FileKind::Essays).file, &records::CopyFileOf(FileKind::Essays).file}) {
        if (quiet && file->IsOpen()) platform::CloseFile(*file);
    }
    int rc = platform::EraseFile(MapWorkFile);
    if (!privateDir.empty()) platform::RemoveDirectory(privateDir);
    if (rc != 0 && !quiet) platform::RaiseRunError(rc, MapWorkFile);
}

// Takes the work copy's name out of a listing of the folder (host path)
// that holds it.
void LeaveOutWorkCopy(platform::DirectoryListing& listing, const std::string& folder) {
    const std::string& path = MapWorkFile.Text();
    const std::string name = MapWorkFile.IsHost() ? path.substr(path.find_last_of('/') + 1)
                                                  : platform::Cp437ToUtf8(fileutil::NamePart(path));
    platform::FileId copy, entry;
    if (name.empty() || platform::GetFileId(MapWorkFile, copy) != 0 || !copy.exists) return;
    for (size_t at = 0; at < listing.names.size();) {
        const size_t length = std::strlen(listing.names.data() + at);
        if (std::string_view(listing.names).substr(at, length) == name) {
            if (platform::GetFileId(platform::FileName::Host(folder + "/" + name), entry) == 0 &&
                entry == copy) {
                listing.names.erase(at, length + 1);
                --listing.count;
            }
            return;
        }
        at += length + 1;
    }
}

// Sorts the essay file by the key into the work copy, which is then closed;
// haveRecords tells whether it holds any. True when the sort succeeded (its
// result is shown as the sort driver shows it). The essay file is only read.
bool SortIntoWorkCopy(const platform::LocatedFile& essayFile,
                      const platform::FileName& essayFileName, int key, bool& haveRecords) {
    console::MessageWindow("Reading Records");
    transfer::ResetCounters();
    // The in-memory tables go, so their memory counts for the sort.
    records::ReleaseTable(FileKind::Essays);
    records::ReleaseTable(FileKind::Projects);
    sort::SortKey = static_cast<uint8_t>(key);
    // The sort's own work file goes beside the copy, where it may write.
    fileutil::WorkDirectory = fileutil::DirectoryPart(platform::ShownFileName(MapWorkFile));
    records::OpenRecordFileForReading(essayFile, platform::ShownFileName(essayFileName),
                                      FileKind::Essays);
    sort::WorkFolder = platform::FolderPart(MapWorkFile);
    int16_t result = sort::SortOk;
    try {
        result = sort::SortRecords(records::EssaySize, sort::SortMemory, sort::SortCacheBytes);
    } catch (...) {
        sort::WorkFolder.clear();
        throw;
    }
    sort::WorkFolder.clear();
    sort::ShowSortResult(platform::ShownFileName(MapWorkFile), result);
    haveRecords = records::CopyRecordCount(FileKind::Essays) > 0;
    records::CloseRecordFile(FileKind::Essays);
    records::CloseWorkCopyFile(FileKind::Essays);
    return result == sort::SortOk;
}

// Ends a road map that writes no page: why on line 3 of the message window
// and in the result line (unless the sort has put its error in both), "No
// Road Map Written" on line 4, and the window stays until a key is pressed.
void ShowNoPage(const std::string& why) {
    if (!why.empty()) {
        console::ShowMessage(5, 3, why);
        console::ReportFailure(why + ": No Road Map");
    }
    console::ShowMessage(5, 4, "No Road Map Written");
    console::Beep();
    platform::GotoXY(1, 5);
    console::PressAnyKey();
}

// Why a page may not take this name, or nullptr when it may: the page
// would empty the work copy it is made from or replace the catalogue it
// lists. exists tells whether a file of the name is there (hidden, empty or
// read-only ones too; the prompt has refused what is no regular file).
const char* PageNameRefusal(const platform::LocatedFile& page,
                            const platform::FileName& essayFileName, bool& exists) {
    exists = page.exists;
    if (!exists) return nullptr;  // a new file is neither of them
    // Whether the file found is the one another name leads to.
    const auto isFileOf = [&page](const platform::FileName& name) {
        platform::FileId id;
        return platform::GetFileId(name, id) == 0 && id.exists && id.device == page.device &&
               id.inode == page.inode;
    };
    if (isFileOf(MapWorkFile)) return "Page Has A Work File's Name";
    if (isFileOf(essayFileName)) return "Page Has The Data File's Name";
    // A page the user may not write (made read-only) is not replaced, as cp
    // would not.
    if (platform::CheckReplaceable(page) != 0) return "Read Only Page: Not Replaced";
    return nullptr;
}

// A text column of the record line: the text with a trailing run of blanks
// collapsed to one, as page text, then hard spaces to the column's width
// (counted in characters, so a character written as an entity takes one).
void AppendColumn(std::string& line, std::string_view text, int width, bool& afterBlank) {
    size_t shown = text.size();
    while (shown >= 2 && text[shown - 1] == ' ' && text[shown - 2] == ' ') --shown;
    AppendLineText(line, text.substr(0, shown), afterBlank);
    static const std::string hardSpaces = [] {
        std::string spaces;
        for (int i = 0; i < TopicColumn; ++i) spaces += HardSpace;
        return spaces;
    }();
    const int rest = std::min(width, TopicColumn) - static_cast<int>(shown);
    if (rest > 0) {
        line.append(hardSpaces, 0, static_cast<size_t>(rest) * 6);
        afterBlank = false;
    }
}

// The record line of r, its link to href; hostText, when not empty, is the
// link's text (a name found only as the host's own bytes reads as the host
// names it), else the stored name.
void BuildMapLine(std::string& line, const records::EssayRecord& r, const std::string& name,
                  const std::string& href, const std::string& hostText) {
    line.assign("<BR>");
    bool afterBlank = true;
    AppendColumn(line, StoredText(r.Author), AuthorColumn, afterBlank);
    AppendColumn(line, StoredText(r.Topic), TopicColumn, afterBlank);
    line += "<A HREF=\"";
    line += href;
    line += "\">";
    if (!hostText.empty()) {
        AppendHostText(line, hostText, afterBlank);
    } else {
        AppendLineText(line, name, afterBlank);
    }
    line += "</A>";
}

// ---- Record lines built beside the program's thread ----
//
// The records go in batches: while a batch's lines are built by the helpers
// (each a piece of it), the batch before is written in order, each line
// after its group break. A helper builds a line only where the page's
// folder, read before the first batch, holds its essay by the whole name
// (EssayLookup::FindKnown, which changes nothing); every other line (a name
// with a folder in it, one found further on or nowhere, which may read a
// folder and is counted) is built as it is written, by WriteMapLine, so the
// page is what writing it line by line gives.

constexpr size_t BatchRecords = 1024;
constexpr uint32_t NotBuilt = UINT32_MAX;

struct BuiltPiece {
    size_t first = 0, count = 0;
    std::string text;               // the lines built, each followed by CR LF
    std::vector<uint32_t> lengths;  // each record's, CR LF included; NotBuilt where it is left
};

struct Batch {
    std::vector<records::EssayRecord> records;
    std::vector<BuiltPiece> pieces;
};

// Builds the lines of piece's records that the page's folder tells; a
// failure (no memory) leaves the rest to the writing.
void BuildPiece(const Batch& batch, BuiltPiece& piece) {
    piece.text.clear();
    piece.lengths.assign(piece.count, NotBuilt);
    std::string line, name, href, hostText;
    try {
        for (size_t i = 0; i < piece.count; ++i) {
            const records::EssayRecord& r = batch.records[piece.first + i];
            name.assign(WithoutTrailingBlanks(StoredText(r.FileName)));
            if (!KnownMapLink(name, href, hostText)) continue;
            BuildMapLine(line, r, name, href, hostText);
            piece.text += line;
            piece.text += "\r\n";
            piece.lengths[i] = static_cast<uint32_t>(line.size() + 2);
        }
    } catch (...) {
    }
}

// Reads the next records of the work copy into batch; false when none is left.
bool ReadBatch(Batch& batch) {
    batch.records.clear();
    while (batch.records.size() < BatchRecords && !records::AtEndOfFile(FileKind::Essays)) {
        records::ReadNextRecord(FileKind::Essays);
        batch.records.push_back(records::EssayBuffer);
    }
    return !batch.records.empty();
}

// Writes the record lines of the work copy from where it stands to its end,
// each after the group break it starts; returns how many.
int32_t WriteRecordLines(int key) {
    int32_t mapped = 0;
    const unsigned helpers = std::min(MapLineHelpers, platform::WorkersAvailable() - 1);
    if (helpers == 0 || !MapLinks) {
        while (!records::AtEndOfFile(FileKind::Essays)) {
            records::ReadNextRecord(FileKind::Essays);
            if (StartsNewGroup(key)) WriteGroupBreak();
            WriteMapLine();
            ++mapped;
            PreviousRecord = records::EssayBuffer;
        }
        return mapped;
    }
    MapLinks->ReadFirstFolder();
    // The batches outlive the helpers, which wait for their pieces when they go.
    Batch batches[2];
    std::vector<std::unique_ptr<platform::Beside>> beside;
    for (unsigned i = 0; i < helpers; ++i) beside.push_back(std::make_unique<platform::Beside>());
    auto startBuilding = [&beside, helpers](Batch& batch) {
        batch.pieces.resize(helpers);
        const size_t share = (batch.records.size() + helpers - 1) / helpers;
        for (unsigned i = 0; i < helpers; ++i) {
            BuiltPiece& piece = batch.pieces[i];
            piece.first = std::min(batch.records.size(), i * share);
            piece.count = std::min(share, batch.records.size() - piece.first);
            beside[i]->Start([&batch, &piece] { BuildPiece(batch, piece); });
        }
    };
    auto awaitBuilding = [&beside] {
        for (auto& helper : beside) helper->Wait();
    };
    int now = 0;
    bool more = ReadBatch(batches[now]);
    if (more) startBuilding(batches[now]);
    while (more) {
        Batch& batch = batches[now];
        Batch& next = batches[now ^ 1];
        more = ReadBatch(next);
        awaitBuilding();
        if (more) startBuilding(next);
        // Each run of built lines between group breaks and lines left to
        // WriteMapLine goes out in one piece.
        for (const BuiltPiece& piece : batch.pieces) {
            size_t at = 0, run = 0;
            auto writeRun = [&piece, &at, &run] {
                if (at > run)
                    output::WriteLines(std::string_view(piece.text).substr(run, at - run));
                run = at;
            };
            for (size_t i = 0; i < piece.count; ++i) {
                const records::EssayRecord& r = batch.records[piece.first + i];
                const bool built = piece.lengths[i] != NotBuilt;
                const bool groupBreak = StartsNewGroup(key, r, PreviousRecord);
                if (groupBreak || !built) writeRun();
                if (groupBreak) WriteGroupBreak();
                if (built) {
                    at += piece.lengths[i];
                } else {
                    records::EssayBuffer = r;
                    WriteMapLine();
                }
                ++mapped;
                PreviousRecord = r;
            }
            writeRun();
        }
        now ^= 1;
    }
    return mapped;
}

}  // namespace

void WriteRoadMap(std::string essayFileName, std::string pageFileName, int key,
                  const std::vector<platform::FileName>& essayFolders) {
    LinksWithoutFile = 0;
    OnlyLinksFailed = false;
    platform::LocatedFile essayFile;
    if (!fileutil::PromptExistingFile("HTML Data File", essayFileName, essayFile)) return;
    WriteRoadMap(essayFile, essayFileName, std::move(pageFileName), key, essayFolders);
}

void WriteRoadMap(const platform::LocatedFile& essayFile, const platform::FileName& essayFileName,
                  std::string pageFileName, int key,
                  const std::vector<platform::FileName>& essayFolders) {
    LinksWithoutFile = 0;
    OnlyLinksFailed = false;
    console::MessageWindow("Checking File For Printing");

    platform::FileName privateDir;
    CreateWorkCopy(essayFile, essayFileName, pageFileName, privateDir);
    bool haveRecords = false;
    bool sorted = false;
    int32_t mapped = -1;
    std::string where;
    try {
        // A failed sort leaves the copy unfinished: that page would be
        // wrong, so there is none.
        sorted = SortIntoWorkCopy(essayFile, essayFileName, key, haveRecords);
        if (sorted) mapped = WritePage(pageFileName, essayFileName, key, haveRecords, essayFolders);
        where = output::DeviceMode == 'F' ? "Into " + pageFileName : "On Screen";
    } catch (...) {
        RemoveWorkCopy(privateDir, true);
        throw;
    }
    RemoveWorkCopy(privateDir, false);
    if (!sorted) {
        // The sort's message window and result line show its error.
        ShowNoPage("");
        return;
    }
    if (mapped < 0) return;
    output::FinishReport();
    const std::string result = console::Counted(mapped, "Essay") + " Mapped " + where;
    if (LinksWithoutFile > 0 && !console::PendingResultFailed()) {
        // The page is written all the same; its dead links are said.
        // The count goes first, where a long page name cannot push it off.
        console::ReportFailure(console::Counted(LinksWithoutFile, "Link") +
                               (LinksWithoutFile == 1 ? " Finds" : " Find") + " No File; " +
                               result);
        OnlyLinksFailed = true;
    } else {
        console::ReportResult(result);
    }
}

int32_t WritePage(std::string& pageFileName, const platform::FileName& essayFileName, int key,
                  bool haveWorkFile, const std::vector<platform::FileName>& essayFolders) {
    output::SelectDevice("", 'C');
    // The prompt looks the answer up once; its checks and the page's new
    // file take what it found.
    platform::LocatedFile page;
    if (fileutil::PromptOutputFile("Write To", pageFileName, page)) {
        bool exists = false;
        if (const char* refusal = PageNameRefusal(page, essayFileName, exists)) {
            console::MessageWindow(console::CutToCapacity("Write To " + pageFileName, 55));
            ShowNoPage(refusal);
            return -1;
        }
        bool write = true;
        if (exists) {
            console::Beep();
            write = console::TwoChoicePrompt(1, "Over Write " + pageFileName,
                                             "Quit Write " + pageFileName);
        }
        if (write) output::SelectDevice(page, pageFileName);
    }
    // The links start from the folder of the page found (the prompt's
    // directory when the page goes to the screen); the names the prompt read
    // in it serve them too.
    const platform::FileName pageFolder = page.host.empty()
                                              ? platform::FileName(fileutil::WorkDirectory)
                                              : platform::FolderPart(platform::FileName(page));
    LoadMapLinks(MapEssayFolders(pageFolder, essayFileName, essayFolders), std::move(page.folder));

    // A work copy without records (an empty catalogue) is not read: the
    // page then holds the header and the footer only.
    if (haveWorkFile) records::OpenRecordFile(MapWorkFile, FileKind::Essays);
    WriteMapHeader();
    int32_t mapped = 0;
    if (haveWorkFile && records::HasRecords(FileKind::Essays)) {
        // The first record is its own predecessor, so it never starts a group.
        records::ReadNextRecord(FileKind::Essays);
        PreviousRecord = records::EssayBuffer;
        records::SeekRecord(FileKind::Essays, 0);
        mapped = WriteRecordLines(key);
    }
    WriteMapFooter();
    if (haveWorkFile) records::CloseRecordFile(FileKind::Essays);
    return mapped;
}

void LoadMapLinks(const std::vector<platform::FileName>& folders,
                  std::shared_ptr<const platform::DirectoryListing> pageFolder) {
    MapLinks = std::make_unique<EssayLookup>(folders);
    MapLinks->TakeListing(std::move(pageFolder));
    LinksWithoutFile = 0;
}

std::string MapLinkTarget(const std::string& storedName, std::string* hostText) {
    const FoundEssay essay = MapLinks ? MapLinks->Find(storedName) : FoundEssay{};
    if (hostText) *hostText = essay.found && essay.byHostBytes ? essay.hostName : "";
    if (essay.found) return RelativeLink(MapLinks->FolderHostPath(0), essay.hostPath);
    ++LinksWithoutFile;
    return UnfoundLink(storedName);
}

void ReadFirstMapFolder() {
    if (MapLinks) MapLinks->ReadFirstFolder();
}

bool KnownMapLink(const std::string& storedName, std::string& href, std::string& hostText) {
    FoundEssay essay;
    if (!MapLinks || !MapLinks->FindKnown(storedName, essay)) return false;
    href = RelativeLink(MapLinks->FolderHostPath(0), essay.hostPath);
    hostText = essay.byHostBytes ? essay.hostName : std::string();
    return true;
}

bool ReadSortedEssays(const platform::LocatedFile& essayFile,
                      const platform::FileName& essayFileName,
                      const platform::FileName& pageFileName, int key,
                      std::vector<records::EssayRecord>& essays,
                      std::shared_ptr<const platform::DirectoryListing>* pageFolder) {
    console::MessageWindow("Checking File For Printing");
    essays.clear();
    if (pageFolder) pageFolder->reset();
    // The copy takes the mode of the file found, the sort reads it.
    platform::FileName privateDir;
    CreateWorkCopy(essayFile, essayFileName, pageFileName, privateDir);
    // The page's folder is read beside the sort (it is the links' first
    // folder); the reader is done with the listing before the scope ends.
    const std::string folder =
        pageFolder ? HostFolderOf(platform::FolderPart(pageFileName)) : std::string();
    auto listing = std::make_shared<platform::DirectoryListing>();
    int scanned = -1;
    platform::Beside reader;
    if (!folder.empty()) {
        reader.Start([&folder, &listing, &scanned] {
            scanned = platform::ReadDirectory(platform::FileName::Host(folder), *listing);
        });
    }
    bool haveRecords = false;
    bool sorted = false;
    try {
        sorted = SortIntoWorkCopy(essayFile, essayFileName, key, haveRecords);
        if (sorted && haveRecords) {
            records::OpenRecordFile(MapWorkFile, FileKind::Essays);
            essays.reserve(static_cast<size_t>(records::RecordCount(FileKind::Essays)));
            while (!records::AtEndOfFile(FileKind::Essays)) {
                records::ReadNextRecord(FileKind::Essays);
                essays.push_back(records::EssayBuffer);
            }
            records::CloseRecordFile(FileKind::Essays);
        }
        reader.Wait();
        // The names are the folder's as the page finds it, after this run's
        // own files are gone: without the work copy, and not at all where
        // the sort made a work file of its own meanwhile.
        if (scanned == 0 && !sort::LastSortStats.workFileCreated) {
            LeaveOutWorkCopy(*listing, folder);
            *pageFolder = std::move(listing);
        }
    } catch (...) {
        reader.Wait();
        RemoveWorkCopy(privateDir, true);
        throw;
    }
    RemoveWorkCopy(privateDir, false);
    return sorted;
}

bool StartsNewGroup(int key) {
    return StartsNewGroup(key, records::EssayBuffer, PreviousRecord);
}

bool StartsNewGroup(int key, const records::EssayRecord& now, const records::EssayRecord& before) {
    switch (key) {
        case sort::KeyFileName:
            return now.FileName[1] != before.FileName[1];
        case sort::KeyAuthor:
            return StoredText(now.Author) != StoredText(before.Author);
        case sort::KeyProject:
            return records::GetInt(now.ProjectLink) != records::GetInt(before.ProjectLink);
        case sort::KeyTopic:
            return now.Topic[1] != before.Topic[1];
        default:
            return false;
    }
}

void WriteMapLine() {
    const records::EssayRecord& r = records::EssayBuffer;
    // The whole line is built first and written as one item.
    static std::string line, name, hostName;
    name.assign(WithoutTrailingBlanks(StoredText(r.FileName)));
    const std::string href = MapLinkTarget(name, &hostName);
    BuildMapLine(line, r, name, href, hostName);
    Line(line);
}

void WriteGroupBreak() {
    Line("</FONT></TT>");
    Line("<BR>");
    // The line break ends the last line of the group before, inside its
    // paragraph when it has one.
    Line(GroupParagraphOpen ? "</P><P>" : "<P>");
    Line("<TT><FONT SIZE=-1>");
    GroupParagraphOpen = true;
}

void WriteBreakLines(int count) {
    for (int i = 0; i < count; ++i) Line("<BR>");
}

void WriteHardSpaces(int count) {
    if (count <= 0) return;
    // One fragment for the whole run keeps the screen echo to one write.
    std::string spaces;
    spaces.reserve(static_cast<size_t>(count) * 6);
    for (int i = 0; i < count; ++i) spaces += "&nbsp;";
    Fragment(spaces);
}

void WriteMapHeader() {
    GroupParagraphOpen = false;
    // No system identifier: browsers keep the rendering mode these pages
    // have always had.
    Line("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
    Line("<HTML>");
    Line("<HEAD>");
    Line("   <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">");
    Line("   <META HTTP-EQUIV=\"Description\" CONTENT=\"The Web site for cracking tutorials\">");
    Line("   <META HTTP-EQUIV=\"Keywords\" CONTENT=\"Cracking\">");
    Line("   <META NAME=\"GENERATOR\" CONTENT=\"Mozilla/4.02 [en] (Win95; I) [Netscape]\">");
    Line("   <TITLE>1YASTOR</TITLE>");
    Line(RoadMapMarker);
    Line("</HEAD>");
    Line("<BODY TEXT=\"#001010\" BGCOLOR=\"#CCCCCC\" VLINK=\"#404000\">");
    Line("<CENTER><H1><FONT COLOR=\"#000000\">Yastor</FONT></H1></CENTER>");
    WriteBreakLines(1);
    Fragment("<CENTER><FONT COLOR=\"#000000\"><A HREF=\"http://www.example.org/\">");
    Fragment("http://www.example.org/</A>");
    Line(" (Catalogue Main Page)</FONT></CENTER>");
    Fragment("<CENTER><FONT COLOR=\"#000000\"><A HREF=\"http://yastor.example.net/\">");
    Line("http://yastor.example.net/</A> (Essay Archive)</FONT></CENTER>");
    WriteBreakLines(1);
    Fragment("<CENTER><FONT COLOR=\"#000000\">");
    Line(
        "A <A HREF=\"http://mirror.example.com/yastor/\">mirror</A> of this site is kept at "
        "mirror.example.com</FONT></CENTER>");
    Fragment("<CENTER><FONT COLOR=\"#000000\">");
    Line(
        "<A HREF=\"http://www.example.org/contributors/\">The yastor contributors</A> "
        "(essays and reviews)</FONT></CENTER>");
    WriteBreakLines(2);
    Line("<CENTER><FONT COLOR=\"#000000\"></FONT></CENTER>");
    Fragment("<CENTER><FONT COLOR=\"#000000\">MAPPING YASTOR FOR EASIER ACCESS TO ");
    Line("ESSAYS &amp; LINKS</FONT></CENTER>");
    WriteBreakLines(1);
    Line("<CENTER><FONT COLOR=\"#000000\">Compiled by the yastor catalogue team</FONT></CENTER>");
    WriteBreakLines(1);
    Fragment("<CENTER><FONT COLOR=\"#000000\">UPDATED: ");
    output::WriteDateStamp();
    Line("</FONT></CENTER>");
    // The empty paragraph keeps the space above the rule; the rule stands
    // outside the text it separates.
    Line("<P></P>");
    Line("<HR WIDTH=\"100%\">");
    Line("<TT><FONT SIZE=-1>");
    WriteBreakLines(1);
}

void WriteMapFooter() {
    Line(GroupParagraphOpen ? "</FONT></TT></P>" : "</FONT></TT>");
    GroupParagraphOpen = false;
    Line("<HR WIDTH=\"100%\">");
    WriteBreakLines(2);
    // The rights line carries the year the page is made.
    Line("<CENTER><FONT COLOR=\"#000000\">Copyright &copy; " +
         std::to_string(platform::Now().year) +
         " the yastor catalogue team. All rights reserved.</FONT></CENTER>");
    WriteBreakLines(1);
    Line("<CENTER><FONT COLOR=\"#000000\"><B>Disclaimer of liability: </B><I>I do disclaim");
    Line("thee, Oh Liability!</I></FONT></CENTER>");
    WriteBreakLines(2);
    Line("<CENTER><FONT COLOR=\"#000000\">All information on these pages is published");
    Line("for educational purposes only. You may reverse engineer, debug or crack");
    Line("only applications or programs you have legitimately bought, and only for");
    Line("your personal use.</FONT></CENTER>");
    Line("<CENTER><FONT COLOR=\"#000000\"></FONT></CENTER>");
    WriteBreakLines(3);
    Line("</BODY>");
    Line("</HTML>");
}

}  // namespace roadmap
