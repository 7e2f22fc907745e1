// Text conversion of the essay and project files: the direction prompt, the
// export of a record file to fixed-column lines and the import of such lines.
//
// ConvertTextFile -> ExportToText -> (per record) WriteRecordLine
//                 -> ImportFromText -> (per line) ParseRecordLine
#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "sort/sort.h"
#include "textconv/textconv.h"
#include "transfer/channel.h"
#include "transfer/chunks.h"
#include "transfer/progress.h"
#include "transfer/textchannels.h"
#include "transfer/window.h"

namespace textconv {

using records::FileKind;

std::string LineBuffer;
std::vector<SubstitutedRecord> ExportSubstitutions;
std::string LineSubstitutions;

namespace {

constexpr size_t MaxLineLength = 255;

// What a line cannot carry, noted by the field it was in: CR, LF and Ctrl-Z
// in bytes[0..n) become the substitute, and what was replaced is added to
// LineSubstitutions under the field's name.
void Substitute(char* bytes, size_t n, const char* field) {
    bool cr = false, lf = false, mark = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n' || c == '\x1a') {
            (c == '\r' ? cr : c == '\n' ? lf : mark) = true;
            bytes[i] = LineBreakSubstitute;
        }
    }
    if (cr || lf || mark) {
        std::string kinds;
        for (auto [held, name] : {std::pair{cr, "CR"}, {lf, "LF"}, {mark, "Ctrl-Z"}}) {
            if (held) kinds += (kinds.empty() ? "" : " and ") + std::string(name);
        }
        LineSubstitutions += (LineSubstitutions.empty() ? "" : ", ") + kinds + " in " + field;
    }
}

// Whether the sixteen bytes at `bytes` hold a CR, an LF or a Ctrl-Z: all
// sixteen compared at once (the compiler's vector extension, one SSE2 step
// on x86-64).
bool HoldsLineBreak(const char* bytes) {
    using Bytes16 = char __attribute__((vector_size(16)));
    Bytes16 v;
    std::memcpy(&v, bytes, sizeof v);
    const Bytes16 hit =
        (v == Bytes16{} + '\r') | (v == Bytes16{} + '\n') | (v == Bytes16{} + '\x1a');
    uint64_t halves[2];
    std::memcpy(halves, &hit, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The longest line a record makes: the texts at their widths, every number
// at its widest ("-32768"), the blanks between and CR LF.
constexpr size_t MaxRecordLine = 35 + 20 + 50 + 35 + 4 * 6 + 6 + 2;

// Appends a text field at `out`, cut or padded with blanks to Width, the
// bytes a line cannot carry substituted; returns the end of what it wrote.
template <size_t Width, size_t N>
char* PutTextColumn(char* out, const uint8_t (&field)[N], const char* name) {
    const size_t length = std::min<size_t>({field[0], N - 1, Width});
    std::memset(out, ' ', Width);
    std::memcpy(out, field + 1, length);
    // Most texts hold none of the three bytes: a look at sixteen bytes at a
    // time over the text (the last sixteen of the column overlapping; the
    // blanks behind the text hold none) finds out.
    static_assert(Width >= 16);
    bool held = false;
    for (size_t i = 0; i < length; i += 16) held |= HoldsLineBreak(out + std::min(i, Width - 16));
    if (held) Substitute(out, length, name);
    return out + Width;
}

// Appends a number right-aligned in width (a wider one whole).
char* PutNumberColumn(char* out, int16_t value, size_t width) {
    char digits[8];
    const size_t n =
        static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (n < width) {
        std::memset(out, ' ', width - n);
        out += width - n;
    }
    std::memcpy(out, digits, n);
    return out + n;
}

// The export's result: the records written to the text file, or, in the
// failure colours, the records whose texts went with the substitute, by their
// places in the record file, as many as the result line shows (every one of
// them is in ExportSubstitutions).
void ReportExport(int32_t lines, const std::string& textFileName) {
    if (ExportSubstitutions.empty()) {
        console::ReportResult(console::Counted(lines, "Record") + " Exported To " + textFileName);
        return;
    }
    constexpr size_t ResultWidth = 76;  // row 24 from column 5
    const size_t count = ExportSubstitutions.size();
    std::string text = console::Counted(lines, "Record") + " Exported; CR/LF/Ctrl-Z Written As " +
                       std::string(1, LineBreakSubstitute) + " In " + std::to_string(count) + ":";
    size_t shown = 0;
    for (; shown < count; ++shown) {
        const std::string place =
            (shown == 0 ? " " : ", ") + std::to_string(ExportSubstitutions[shown].position);
        const std::string rest = shown + 1 < count ? " +" + std::to_string(count) + " More" : "";
        if (text.size() + place.size() + rest.size() > ResultWidth && shown > 0) break;
        text += place;
    }
    if (shown < count) text += " +" + std::to_string(count - shown) + " More";
    console::ReportFailure(text);
}

// The characters of a line from column `first` (1-based), at most `width` of
// them; fewer, or none, where the line ends sooner.
std::string Columns(const std::string& line, size_t first, size_t width) {
    if (line.size() < first) return std::string();
    return line.substr(first - 1, width);
}

// The same characters stored straight into a text field of a record.
template <size_t N>
void TakeColumns(uint8_t (&field)[N], const std::string& line, size_t first, size_t width) {
    size_t length = line.size() < first ? 0 : std::min(width, line.size() - first + 1);
    length = std::min(length, N - 1);
    field[0] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(field + 1, line.data() + first - 1, length);
}

// Whether the import may replace the record file: one the user may only
// read is kept from being replaced (a rename would not ask), and the menu
// says so.
bool MayReplace(const platform::LocatedFile& record, const std::string& shown) {
    if (record.exists && !record.writable) {
        fileutil::ReportRefusal("Read Only File, Nothing Imported: " + shown);
        return false;
    }
    return true;
}

// Closes what an interrupted import holds open, ignoring further errors, and
// removes its unfinished work file; the record file was never touched.
void AbandonImport(FileKind kind, const platform::FileName& workName) {
    try {
        transfer::CloseTextFile('R');
    } catch (...) {
    }
    try {
        records::CloseRecordFile(kind);
    } catch (...) {
    }
    platform::EraseFile(workName);
}

// The export from the record file found, or from the source (below).
int32_t ExportRecords(const platform::LocatedFile* record, const RecordSource* source,
                      const std::string& recordFileName, const platform::FileName& text,
                      FileKind kind, const TextSink* sink);
// The import of the text openText opens on TextIn (below).
int ImportText(const std::function<void()>& openText, const std::string& textFileName,
               const platform::LocatedFile& record, const std::string& recordFileName,
               FileKind kind, bool allowEmpty);

}  // namespace

void ConvertTextFile(std::string recordFileName, std::string textFileName, FileKind kind) {
    if (console::TwoChoicePrompt(1, "DATA To TEXT File", "TEXT To DATA File")) {
        ExportToText(recordFileName, textFileName, kind);
    } else {
        ImportFromText(textFileName, recordFileName, kind);
    }
}

void ExportToText(std::string recordFileName, std::string textFileName, FileKind kind) {
    platform::LocatedFile record;
    if (!fileutil::PromptExistingFile("READ From Data File", recordFileName, record)) return;
    if (!fileutil::PromptOutputFile("OUTPUT To Text File", textFileName)) return;
    if (platform::SameFile(recordFileName, textFileName)) {
        console::Beep();
        console::ReportFailure("Same File: Nothing Exported");
        return;
    }
    if (platform::CheckReplaceable(textFileName) != 0) {
        // As cp would not, a text the user may not write is not replaced.
        console::Beep();
        console::ReportFailure("Read Only File: Nothing Exported");
        return;
    }
    ExportFile(record, recordFileName, textFileName, kind);
}

int32_t ExportFile(const std::string& recordFileName, const platform::FileName& textFileName,
                   FileKind kind, const TextSink* sink) {
    platform::LocatedFile record;
    const int code = platform::Locate(recordFileName, record);
    if (code != 0) platform::RaiseRunError(code, recordFileName);
    return ExportFile(record, recordFileName, textFileName, kind, sink);
}

int32_t ExportFile(const platform::LocatedFile& record, const std::string& recordFileName,
                   const platform::FileName& textFileName, FileKind kind, const TextSink* sink) {
    return ExportRecords(&record, nullptr, recordFileName, textFileName, kind, sink);
}

int32_t ExportFile(const RecordSource& source, const std::string& recordShown,
                   const platform::FileName& textFileName, FileKind kind, const TextSink* sink) {
    return ExportRecords(nullptr, &source, recordShown, textFileName, kind, sink);
}

namespace {

int32_t ExportRecords(const platform::LocatedFile* record, const RecordSource* source,
                      const std::string& recordFileName, const platform::FileName& text,
                      FileKind kind, const TextSink* sink) {
    const int size = records::RecordSize(kind);
    const std::string textFileName = platform::ShownFileName(text);

    transfer::ResetCounters();
    transfer::ShowTransferLabels(recordFileName, textFileName);
    ExportSubstitutions.clear();
    int32_t lines = 0;
    try {
        // The text is a new version of the file, put in place once whole; a
        // new text file is as private as the record file.
        if (sink != nullptr) {
            transfer::OpenTextSink(textFileName, *sink);
        } else {
            transfer::OpenTextFile(text, 'W', 'W');
            uint32_t mode = 0;
            if (!transfer::TextOut.target.empty() && record != nullptr &&
                platform::GetFileMode(*record, mode) == 0)
                platform::SetNewFileMode(transfer::TextOut.file, mode, false);
        }
        // A chunk of the file's records at a time, or as many from the source.
        const auto nextRecords = [&]() -> int32_t {
            if (source == nullptr) return transfer::ReadChunk(size);
            size_t got = 0;
            if (!(*source)(transfer::TransferBuffer.data(), transfer::TransferBuffer.size(), got))
                platform::RaiseRunError(platform::ErrReadError, recordFileName);
            if (got < transfer::TransferBuffer.size()) transfer::ChunkBytes = 0;
            return static_cast<int32_t>(got / static_cast<size_t>(size));
        };
        if (source == nullptr) {
            transfer::OpenTransferSource(*record, recordFileName, size);
        } else {
            transfer::TakeBuffer(transfer::TransferBuffer,
                                 static_cast<size_t>(transfer::MaxChunk / size * size),
                                 recordFileName);
            transfer::ChunkBytes = static_cast<int32_t>(transfer::TransferBuffer.size());
        }
        uint8_t* buffer = records::BufferOf(kind);
        while (transfer::ChunkBytes > 0) {
            const int32_t count = nextRecords();
            for (int32_t i = 0; i < count; ++i) {
                std::memcpy(buffer, transfer::TransferBuffer.data() + static_cast<size_t>(i) * size,
                            size);
                if (WriteRecordLine(kind)) {
                    ++lines;
                    if (!LineSubstitutions.empty())
                        ExportSubstitutions.push_back(
                            {transfer::RecordNumber + 1, LineSubstitutions});
                }
                console::ShowCounter(transfer::RecordNumber);
            }
        }
        if (source == nullptr) {
            transfer::CloseTransferSource();
        } else {
            transfer::FreeBuffer(transfer::TransferBuffer);
        }
        transfer::CloseTextFile('W');
    } catch (...) {
        // The text file keeps what it held.
        transfer::FreeBuffer(transfer::TransferBuffer);
        transfer::AbandonChannels();
        throw;
    }
    ReportExport(lines, textFileName);
    return lines;
}

}  // namespace

void ImportFromText(std::string textFileName, std::string recordFileName, FileKind kind) {
    platform::LocatedFile text, record;
    if (!fileutil::PromptExistingFile("READ From Text File", textFileName, text)) return;
    if (!fileutil::PromptOutputFile("OUTPUT To Data File", recordFileName, record)) return;
    if (platform::SameFile(textFileName, recordFileName)) {
        console::Beep();
        console::ReportFailure("Same File: Nothing Imported");
        return;
    }
    ImportFile(text, textFileName, record, recordFileName, kind);
}

int ImportFile(const std::string& textFileName, const std::string& recordFileName, FileKind kind,
               bool allowEmpty) {
    platform::LocatedFile text, record;
    int code = platform::Locate(recordFileName, record);
    if (code != 0) platform::RaiseRunError(code, recordFileName);
    code = platform::Locate(textFileName, text);
    if (code != 0) platform::RaiseRunError(code, textFileName);
    return ImportFile(text, textFileName, record, recordFileName, kind, allowEmpty);
}

int ImportFile(const platform::LocatedFile& text, const std::string& textFileName,
               const platform::LocatedFile& record, const std::string& recordFileName,
               FileKind kind, bool allowEmpty) {
    return ImportText([&]() { transfer::OpenTextSource(text, textFileName); }, textFileName, record,
                      recordFileName, kind, allowEmpty);
}

int ImportFile(const RecordSource& text, const std::string& textShown,
               const platform::LocatedFile& record, const std::string& recordShown, FileKind kind,
               bool allowEmpty) {
    return ImportText([&]() { transfer::OpenTextSource(textShown, text); }, textShown, record,
                      recordShown, kind, allowEmpty);
}

namespace {

int ImportText(const std::function<void()>& openText, const std::string& textFileName,
               const platform::LocatedFile& record, const std::string& recordFileName,
               FileKind kind, bool allowEmpty) {
    // Every step takes the record file found, exactly as the host spells it.
    const platform::FileName target(record);
    // The record file stays held until the new one has its name.
    records::WriteLock lock;
    if (!records::LockForWriting(lock, target)) {
        records::ReportInUse(recordFileName);
        return platform::ErrLockViolation;
    }
    if (!MayReplace(record, recordFileName)) return platform::ErrAccessDenied;

    transfer::ResetCounters();
    openText();
    // The records go into a new file beside the record file, which takes
    // its place only once every line is in.
    records::CreateWorkRecordFile(platform::DirectoryOfFile(target) + platform::LastName(target),
                                  kind);
    const platform::FileName workName = records::FileOf(kind).name;
    records::LockNewVersion(lock, records::FileOf(kind));
    transfer::ShowTransferLabels(textFileName, recordFileName);
    // Lines past what a catalogue may hold are only counted, for the refusal.
    int64_t lines = 0;
    bool moreAfterMark = false;
    int64_t markLine = 0;
    try {
        while (!transfer::TextInAtEnd()) {
            if (++lines > sort::MaxSortRecords) {
                transfer::ReadTextLine(0);
                continue;
            }
            LineBuffer = transfer::ReadTextLine(MaxLineLength);
            ParseRecordLine(kind);
            console::ShowCounter(transfer::RecordNumber);
            records::WriteNextRecord(kind);
        }
        moreAfterMark = transfer::TextInMoreAfterMark();
        markLine = transfer::TextInLineNumber();
        transfer::CloseTextFile('R');
        records::CloseNewRecordFile(kind);
    } catch (...) {
        AbandonImport(kind, workName);
        throw;
    }
    // A text that goes on behind its Ctrl-Z, or holds more records than the
    // sort and the road map take, replaces nothing.
    if (moreAfterMark || lines > sort::MaxSortRecords) {
        platform::EraseFile(workName);
        console::Beep();
        if (moreAfterMark) {
            console::ReportFailure("Stopped At Ctrl-Z In Line " + std::to_string(markLine) +
                                   "; More Follows: Nothing Imported");
            return ImportMoreAfterMark;
        }
        console::ReportFailure("Text Holds " + console::Counted(lines, "Record") + ", Over " +
                               std::to_string(sort::MaxSortRecords) + ": Nothing Imported");
        return ImportTooManyRecords;
    }
    // An empty text (an empty file, the output of a pipeline that failed)
    // would leave an empty catalogue: the screens refuse it, a subcommand
    // takes it only when told to.
    if (transfer::RecordNumber == 0 && !allowEmpty) {
        platform::EraseFile(workName);
        console::Beep();
        console::ReportFailure("Empty Text: Nothing Imported");
        return EmptyTextRefused;
    }
    // A record file that did not exist when the import began may have been
    // made by another instance meanwhile: it is held now or left alone.
    if (!records::LockForWriting(lock, target)) {
        platform::EraseFile(workName);
        records::ReportInUse(recordFileName);
        return platform::ErrLockViolation;
    }
    // The catalogue it replaces stays as the backup; one another program put
    // under the name since the record file was found is not replaced.
    platform::FileId found{true, record.device, record.inode, {}};
    const std::string backup =
        fileutil::ReplaceKeepingBackup(workName, target, record.exists ? &found : nullptr);
    console::ReportResult(console::Counted(transfer::RecordNumber, "Record") + " Imported To " +
                          recordFileName + backup);
    return 0;
}

}  // namespace

bool WriteRecordLine(FileKind kind) {
    using records::GetInt;
    LineSubstitutions.clear();
    // The line is made whole and handed to TextOut in one piece.
    char line[MaxRecordLine];
    char* end = line;
    if (kind == FileKind::Essays) {
        const records::EssayRecord& r = records::EssayBuffer;
        if (records::IsMarked(r.DeleteMark)) return false;
        end = PutTextColumn<35>(end, r.FileName, "FileName");
        *end++ = ' ';
        end = PutTextColumn<20>(end, r.Author, "Author");
        *end++ = ' ';
        end = PutTextColumn<50>(end, r.Topic, "Topic");
        *end++ = ' ';
        end = PutNumberColumn(end, GetInt(r.ProjectLink), 2);
        *end++ = ' ';
        end = PutNumberColumn(end, GetInt(r.Difficulty), 1);
        *end++ = ' ';
        end = PutNumberColumn(end, GetInt(r.Approach), 1);
        *end++ = ' ';
        end = PutTextColumn<35>(end, r.TargetUrl, "TargetUrl");
    } else {
        const records::ProjectRecord& r = records::ProjectBuffer;
        if (records::IsMarked(r.DeleteMark)) return false;
        end = PutNumberColumn(end, GetInt(r.Number), 2);
        *end++ = ' ';
        end = PutTextColumn<30>(end, r.Name, "Name");
    }
    *end++ = '\r';
    *end++ = '\n';
    transfer::WriteText(line, static_cast<size_t>(end - line));
    return true;
}

void ParseRecordLine(FileKind kind) {
    using records::SetInt;
    const std::string& line = LineBuffer;
    // A blank record first: the delete mark is empty and nothing of the
    // previous line stays behind the new texts.
    records::ClearBuffer(kind);
    if (kind == FileKind::Essays) {
        records::EssayRecord& r = records::EssayBuffer;
        TakeColumns(r.FileName, line, 1, 35);
        TakeColumns(r.Author, line, 37, 20);
        TakeColumns(r.Topic, line, 58, 50);
        SetInt(r.ProjectLink, console::ParseNumber(Columns(line, 109, 2)));
        SetInt(r.Difficulty, console::ParseNumber(Columns(line, 112, 1)));
        SetInt(r.Approach, console::ParseNumber(Columns(line, 114, 1)));
        TakeColumns(r.TargetUrl, line, 116, 35);
    } else {
        records::ProjectRecord& r = records::ProjectBuffer;
        SetInt(r.Number, console::ParseNumber(Columns(line, 1, 2)));
        TakeColumns(r.Name, line, 4, 30);
    }
}

}  // namespace textconv
