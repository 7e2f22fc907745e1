// Field texts from essay pages, and the fill of a catalogue's records (see
// fill.h).
#include "roadmap/fill.h"

#include <cstring>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/htmlhead.h"
#include "platform/runerror.h"
#include "roadmap/essaylookup.h"
#include "transfer/progress.h"

namespace roadmap {

namespace {

// Latin letters code page 437 lacks, U+00C0 to U+017F, as the letters they
// are built on; '\0' where the table gives none (the letter is in code page
// 437, or has no plain form). Two-letter forms are below.
constexpr char LatinBase[] =
    "AAAAAAACEEEEIIII"    // U+00C0
    "DNOOOOOxOUUUUYTs"    // U+00D0
    "aaaaaaaceeeeiiii"    // U+00E0
    "dnooooo/ouuuuyty"    // U+00F0
    "AaAaAaCcCcCcCcDd"    // U+0100
    "DdEeEeEeEeEeGgGg"    // U+0110
    "GgGgHhHhIiIiIiIi"    // U+0120
    "Ii\0\0JjKkkLlLlLlL"  // U+0130 (IJ ij below)
    "lLlNnNnNnnNnOoOo"    // U+0140
    "Oo\0\0RrRrRrSsSsSs"  // U+0150 (OE oe below)
    "SsTtTtTtUuUuUuUu"    // U+0160
    "UuUuWwYyYZzZzZzs";   // U+0170
// 192 letters and the closing NUL. A letter dropped from or added to a row would shift every later
// one onto the wrong code point, and this stops the build when the total no longer fits.
static_assert(sizeof LatinBase == 0x180 - 0xC0 + 1);

// An empty text means the character is dropped. That differs from a character with no entry at
// all, which makes the whole text unfillable unless another form is found.
struct Wide {
    char32_t cp;
    const char* text;
};
// Punctuation, spaces, symbols and the two-letter forms.
constexpr Wide Others[] = {
    {0x00A0, " "},  {0x00A9, "(c)"}, {0x00AD, ""},     {0x00AE, "(R)"}, {0x00B4, "'"},
    {0x00B8, ","},  {0x00B9, "1"},   {0x00B3, "3"},    {0x00BE, "3/4"}, {0x00D0, "D"},
    {0x00DE, "Th"}, {0x00FE, "th"},  {0x0132, "IJ"},   {0x0133, "ij"},  {0x0152, "OE"},
    {0x0153, "oe"}, {0x0178, "Y"},   {0x02BC, "'"},    {0x02C6, "^"},   {0x02DC, "~"},
    {0x2002, " "},  {0x2003, " "},   {0x2009, " "},    {0x200A, " "},   {0x200B, ""},
    {0x200C, ""},   {0x200D, ""},    {0x2010, "-"},    {0x2011, "-"},   {0x2012, "-"},
    {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},    {0x2018, "'"},   {0x2019, "'"},
    {0x201A, ","},  {0x201B, "'"},   {0x201C, "\""},   {0x201D, "\""},  {0x201E, "\""},
    {0x201F, "\""}, {0x2020, "+"},   {0x2022, "*"},    {0x2026, "..."}, {0x202F, " "},
    {0x2032, "'"},  {0x2033, "\""},  {0x2039, "<"},    {0x203A, ">"},   {0x2044, "/"},
    {0x2060, ""},   {0x20AC, "EUR"}, {0x2122, "(TM)"}, {0x2212, "-"},   {0xFEFF, ""},
};

// Tested before any conversion, because code page 437 has its own byte for the no-break space and
// would otherwise keep it as a character. Spaces not listed here, such as U+200A, become " "
// through Others and are caught after conversion.
bool IsWhite(char32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == '\v' ||
           cp == 0x00A0 || cp == 0x2002 || cp == 0x2003 || cp == 0x2009 || cp == 0x202F;
}

// Reads one character, four-byte ones included; false for a malformed one.
bool NextChar(std::string_view text, size_t at, char32_t& cp, size_t& length) {
    const uint8_t b = static_cast<uint8_t>(text[at]);
    // Only the lead byte and the remaining length are looked at: FieldFromPage gives up on the
    // text whether a character is malformed or merely has no form. A sequence cut short by the end
    // of the text falls through to NextUtf8.
    if (b >= 0xF0 && b <= 0xF4 && at + 3 < text.size()) {
        cp = 0x10000;  // beyond code page 437 and every transliteration
        length = 4;
        return true;
    }
    return platform::NextUtf8(text, at, cp, length);
}

// Strips blanks (0x20) only, not tabs or other white space. A text of nothing but blanks ends with
// end at 0 and gives "".
std::string TrimmedText(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    size_t start = 0;
    while (start < end && text[start] == ' ') ++start;
    return text.substr(start, end - start);
}

// Takes the array by reference so that its size reaches GetText. A field holding only blanks
// counts as empty and may be filled without force.
template <size_t N>
bool IsEmptyField(const uint8_t (&field)[N]) {
    return TrimmedText(records::GetText(field)).empty();
}

}  // namespace

const char* Transliteration(char32_t cp) {
    // Others goes first because some of its entries override LatinBase: U+00DE has 'T' in the
    // table but must give "Th". The four '\0' places in the table (U+0132, U+0133, U+0152, U+0153)
    // are answered here too.
    for (const Wide& w : Others)
        if (w.cp == cp) return w.text;
    if (cp >= 0x00C0 && cp <= 0x017F) {
        // The result may point into this buffer, which the next call on the same thread
        // overwrites, so a caller must copy it before calling again. FieldFromPage does so by
        // assigning it to form.
        static thread_local char one[2] = {0, 0};
        one[0] = LatinBase[cp - 0x00C0];
        return one[0] != '\0' ? one : nullptr;
    }
    return nullptr;
}

// Converts character by character and holds white space back as a flag, written as one blank only
// when a visible character follows. That collapses runs and drops blanks at both ends without a
// second pass. One character without a form abandons the whole text, so a field never gets a title
// with holes in it.
FieldText FieldFromPage(std::string_view utf8, size_t capacity) {
    FieldText field;
    // Code page 437, blanks collapsed as the characters go.
    std::string text;
    bool blank = false;
    size_t at = 0;
    while (at < utf8.size()) {
        char32_t cp = 0;
        size_t length = 1;
        if (!NextChar(utf8, at, cp, length)) {
            field.outcome = FieldOutcome::NotCp437;
            return field;
        }
        at += length;
        if (IsWhite(cp)) {
            blank = true;
            continue;
        }
        std::string form;
        // The order matters: plain ASCII, then the character's own byte in code page 437, and only
        // then a transliteration. So é keeps its own byte and does not become 'e'. A byte of 0
        // stands for "no such character".
        if (cp >= 0x20 && cp < 0x7F) {
            form = static_cast<char>(cp);
        } else if (const uint8_t byte = cp >= 0x80 ? platform::UnicodeToCp437(cp) : 0; byte != 0) {
            form = static_cast<char>(byte);
        } else if (const char* other = Transliteration(cp); other != nullptr) {
            form = other;
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            continue;  // a control character is no part of a title
        } else {
            field.outcome = FieldOutcome::NotCp437;
            return field;
        }
        if (form == " ") {
            blank = true;
            continue;
        }
        // A dropped character leaves the blank flag alone, so a soft hyphen between two spaces
        // still yields a single blank.
        if (form.empty()) continue;
        if (blank && !text.empty()) text += ' ';
        blank = false;
        text += form;
    }
    if (text.empty()) return field;  // NoText
    // Measured after conversion, since one character may have become several: "..." for an
    // ellipsis takes three places of the capacity.
    if (text.size() > capacity) {
        field.cut = true;
        // At the last blank that leaves a word whole; a first word longer than
        // the field is cut where the field ends.
        size_t cut = capacity;
        // text[capacity] is the first character that does not fit; if it is a blank, the words
        // before it fit exactly. With "Hello big world" and capacity 9 it is the blank, so "Hello
        // big" stays whole. With capacity 10 it is 'w', and the last blank, at 9, gives the same
        // cut.
        if (text[capacity] != ' ') {
            const size_t blankAt = text.rfind(' ', capacity);
            if (blankAt != std::string::npos && blankAt > 0) cut = blankAt;
        }
        text.resize(cut);
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    field.outcome = FieldOutcome::Filled;
    field.cp437 = std::move(text);
    return field;
}

PageFacts FactsOfPage(std::string_view bytes) {
    PageFacts facts;
    const platform::HtmlHead head = platform::ReadHtmlHead(bytes.substr(0, EssayHeadBytes));
    facts.isPage = head.parsed;
    // One byte of each array is not available for text, so the limit is taken from the record's
    // layout and follows it if a field changes size.
    const size_t topicCapacity = sizeof(records::EssayRecord::Topic) - 1;
    const size_t authorCapacity = sizeof(records::EssayRecord::Author) - 1;
    facts.topic = FieldFromPage(head.title, topicCapacity);
    // The heading stands in only for a missing or blank title. A title that has characters without
    // a form keeps the outcome NotCp437, and the heading is not tried.
    if (facts.topic.outcome == FieldOutcome::NoText)
        facts.topic = FieldFromPage(head.heading, topicCapacity);
    facts.author = FieldFromPage(head.author, authorCapacity);
    return facts;
}

// ---- Filling records -----------------------------------------------------------------

EssayFinder::EssayFinder(std::vector<platform::FileName> folders)
    : folders_(std::move(folders)), hosts_(folders_.size()), before_(folders_.size()) {
    // hosts_ and before_ run parallel to folders_ and are sized from it, which relies on folders_
    // being declared first in the class. A folder that does not resolve keeps its place with "",
    // so the indexes still match; the others end in a slash so that a name can be appended
    // directly.
    for (size_t i = 0; i < folders_.size(); ++i) {
        if (platform::ResolvePath(folders_[i], hosts_[i]) != 0) hosts_[i].clear();
        if (!hosts_[i].empty() && hosts_[i].back() != '/') hosts_[i] += '/';
    }
}

// Defined here because fill.h only declares EssayLookup, and the unique_ptr members need the
// complete type to destroy it.
EssayFinder::~EssayFinder() = default;

// Built on first use and kept, so the earlier folders are read once for all names. The folder
// itself is not included, which spares reading it whole; Find asks only for folders after the
// first.
EssayLookup& EssayFinder::Before(size_t folder) {
    if (!before_[folder])
        before_[folder] = std::make_unique<EssayLookup>(
            std::vector<platform::FileName>(folders_.begin(), folders_.begin() + folder));
    return *before_[folder];
}

EssayLookup& EssayFinder::All() {
    if (!all_) all_ = std::make_unique<EssayLookup>(folders_);
    return *all_;
}

// Tries the cheap way first, one file query per folder for the exact name, and must still give the
// answer the full lookup would. An empty or all-blank name finds nothing.
platform::FileName EssayFinder::Find(const std::string& storedName) {
    const std::string name = TrimmedText(storedName);
    if (name.empty()) return {};
    if (name.find_first_of("\\/") == std::string::npos) {
        for (size_t i = 0; i < folders_.size(); ++i) {
            if (hosts_[i].empty()) continue;
            // The stored name's own spelling in the folder, exactly.
            const platform::FileName path =
                platform::FileName::Host(hosts_[i] + platform::Cp437ToUtf8(name));
            platform::DosSearchEntry info;
            if (platform::GetFileInfo(path, info) != 0) continue;
            // An earlier folder wins even when it matches only in another case. Say the second
            // folder holds "Note.htm" exactly and the first holds "NOTE.HTM": the lookup must
            // return the first one's file. If the first holds several such variants, it is
            // ambiguous there and this path stands.
            if (i == 0 || !Before(i).Find(name).found) return path;
            break;  // an earlier folder holds it in another case
        }
    }
    // Reached for names with a folder in them, names no folder holds exactly, and names an earlier
    // folder holds in another case.
    const FoundEssay found = All().Find(name);
    return found.found ? platform::FileName::Host(found.hostPath) : platform::FileName();
}

// Each failure raises exactly one counter, so a record is reported under one reason.
bool ReadEssayHead(const platform::FileName& path, std::string& head, FillCounts& counts) {
    head.clear();
    platform::DosSearchEntry info;
    if (platform::GetFileInfo(path, info) != 0) {
        ++counts.unreadable;
        return false;
    }
    // A pipe would hold the run, a device (a link to /dev/zero) never end.
    if (info.attr & (platform::AttrDirectory | platform::AttrSystem)) {
        ++counts.notRegular;
        return false;
    }
    platform::DosFile file;
    if (platform::OpenFile(file, path, platform::OpenMode::Read) != 0) {
        ++counts.unreadable;
        return false;
    }
    head.resize(EssayHeadBytes);
    size_t have = 0;
    int rc = 0;
    // A read may return fewer bytes than asked for, so it repeats until the buffer is full. A file
    // shorter than EssayHeadBytes ends the loop with got at 0 and is no error.
    while (have < head.size()) {
        size_t got = 0;
        rc = platform::ReadFile(file, head.data() + have, head.size() - have, got);
        if (rc != 0 || got == 0) break;
        have += got;
    }
    // Closed before rc is examined, so that a failed read releases the file too.
    platform::CloseFile(file);
    head.resize(have);
    if (rc != 0) {
        ++counts.unreadable;
        return false;
    }
    return true;
}

bool FillFromFile(records::EssayRecord& record, const platform::FileName& path, bool force,
                  FillCounts& counts) {
    // FillRecord makes the same test before it searches for the file; it is repeated here because
    // this function can also be called with a path already known.
    const bool wantTopic = force || IsEmptyField(record.Topic);
    const bool wantAuthor = force || IsEmptyField(record.Author);
    std::string head;
    if (!ReadEssayHead(path, head, counts)) return false;
    const PageFacts facts = FactsOfPage(head);

    bool changed = false;
    // Generic because Topic and Author are arrays of different sizes. Only a Filled outcome writes
    // to the field; for the other two the old text stays, even with force.
    auto apply = [&](const FieldText& text, auto& field, int32_t& filled, int32_t& missing) {
        switch (text.outcome) {
            case FieldOutcome::Filled:
                // A text equal to the stored one counts as no change. A forced run over a
                // catalogue already filled therefore leaves counts.changed at 0, and FillEssays
                // keeps the file.
                if (records::GetText(field) != text.cp437) {
                    records::SetText(field, text.cp437);
                    changed = true;
                    ++filled;
                    if (text.cut) ++counts.cut;
                }
                break;
            case FieldOutcome::NoText:
                ++missing;
                break;
            case FieldOutcome::NotCp437:
                ++counts.notCp437;
                break;
        }
    };
    if (wantTopic) apply(facts.topic, record.Topic, counts.topics, counts.noTopic);
    if (wantAuthor) apply(facts.author, record.Author, counts.authors, counts.noAuthor);
    // Counted once for the record, whether one field or both were filled.
    if (changed) ++counts.changed;
    return changed;
}

bool FillRecord(records::EssayRecord& record, EssayFinder& finder, bool force, FillCounts& counts) {
    ++counts.records;
    const bool wantTopic = force || IsEmptyField(record.Topic);
    const bool wantAuthor = force || IsEmptyField(record.Author);
    // Counts fields, not records: a record with both fields set adds two and returns before any
    // folder is looked in.
    if (!wantTopic) ++counts.alreadySet;
    if (!wantAuthor) ++counts.alreadySet;
    if (!wantTopic && !wantAuthor) return false;
    const platform::FileName path = finder.Find(records::GetText(record.FileName));
    if (path.empty()) {
        ++counts.noFile;
        return false;
    }
    return FillFromFile(record, path, force, counts);
}

namespace {

// Runs while an exception is being handled, so errors from closing are swallowed: they must not
// replace the original one or prevent the steps after them. The name is taken before the copy is
// closed, and erasing comes last.
void AbandonFill(bool copyCreated) {
    const platform::FileName tempName = records::CopyFileOf(records::FileKind::Essays).name;
    try {
        records::CloseRecordFile(records::FileKind::Essays);
    } catch (...) {
    }
    try {
        records::CloseCopyFile(records::FileKind::Essays);
    } catch (...) {
    }
    if (copyCreated) platform::EraseFile(tempName);
}

}  // namespace

int FillEssays(const std::string& essayFileName, const EssayFolders& folders, const FillRun& run,
               FillCounts& counts) {
    platform::LocatedFile found;
    if (const int code = platform::Locate(essayFileName, found); code != 0)
        platform::RaiseRunError(code, essayFileName);
    return FillEssays(found, essayFileName, folders, run, counts);
}

int FillEssays(const platform::LocatedFile& found, const std::string& shown,
               const EssayFolders& folders, const FillRun& run, FillCounts& counts) {
    using records::FileKind;
    // Every step takes the file found, exactly as the host spells it.
    const platform::FileName essayFileName(found);
    records::WriteLock lock;
    if (!records::LockForWriting(lock, essayFileName)) return FillInUse;
    transfer::ResetCounters();
    bool copyCreated = false;
    platform::FileName tempName;
    // Taken from the open file, so it identifies what was really read and not whatever the name
    // leads to later.
    platform::FileId read;  // the file filled, which the name must still lead to
    try {
        if (!records::OpenRecordFileIfWritable(found, shown, FileKind::Essays)) return FillReadOnly;
        // The first lock was taken by name before opening; this one covers the file actually
        // opened. A return does not pass through the catch below, so the file is closed here.
        if (!records::LockOpenedFile(lock, FileKind::Essays)) {
            records::CloseRecordFile(FileKind::Essays);
            return FillInUse;
        }
        platform::GetOpenFileId(records::FileOf(FileKind::Essays).file, read);
        records::CreateCopyFile(
            platform::DirectoryOfFile(essayFileName) +
                fileutil::NamePart(fileutil::StripExtension(platform::LastName(essayFileName)) +
                                   ".$F$"),
            FileKind::Essays);
        // Set only after the creation succeeded. If CreateCopyFile throws, AbandonFill must not
        // erase a file this run did not make.
        copyCreated = true;
        tempName = records::CopyFileOf(FileKind::Essays).name;
        records::LockNewVersion(lock, records::CopyFileOf(FileKind::Essays));
        // Each folder is read once for the whole file.
        EssayFinder finder(folders.dirs);
        while (!records::AtEndOfFile(FileKind::Essays)) {
            records::ReadNextRecord(FileKind::Essays);
            records::EssayRecord record = records::EssayBuffer;
            // A record with a delete mark is neither filled nor counted, but it is still copied
            // below.
            if (TrimmedText(records::GetText(record.DeleteMark)).empty()) {
                const records::EssayRecord before = record;
                if (FillRecord(record, finder, run.force, counts) && run.shown)
                    run.shown(before, record);
            }
            console::ShowCounter(transfer::RecordNumber);
            // Every record is written, changed or not, so the copy keeps the catalogue's number
            // and order of records.
            records::WriteCopyRecord(FileKind::Essays, reinterpret_cast<const uint8_t*>(&record));
        }
        // Closed inside the try block, so that an error on closing also discards the copy and it
        // is never put in place.
        records::CloseRecordFile(FileKind::Essays);
        records::CloseCopyFile(FileKind::Essays);
    } catch (...) {
        AbandonFill(copyCreated);
        throw;
    }
    // A dry run does the same work, copy included, and differs only here. The counts are not reset
    // in this function, so changed must be 0 on entry for this test to speak of this run alone.
    if (run.dryRun || counts.changed == 0) {
        // Nothing to put in place: the catalogue stays the file it was.
        const int rc = platform::EraseFile(tempName);
        if (rc != 0) platform::RaiseRunError(rc, tempName);
        return 0;
    }
    // Both files are closed by now. The identity taken while reading goes along, so that a file
    // put under the name meanwhile is not replaced by a copy of the old one.
    fileutil::ReplaceKeepingBackup(tempName, essayFileName, &read);
    return 0;
}

// With 3 records changed, 2 topics, 2 authors and 1 file not found, it gives "3 Records Filled (2
// Topics, 2 Authors); No Essay File: 1". The records looked at and the fields already set are not
// reported.
std::string FillSummary(const FillCounts& c, bool dryRun) {
    std::string text = console::Counted(c.changed, "Record") + (dryRun ? " To Fill" : " Filled");
    text +=
        " (" + console::Counted(c.topics, "Topic") + ", " + console::Counted(c.authors, "Author");
    if (c.cut > 0) text += ", " + std::to_string(c.cut) + " Cut At A Word";
    text += ")";
    // Reasons with a count of zero are left out, so a run without trouble ends at the closing
    // bracket.
    auto add = [&](int32_t n, const char* what) {
        if (n > 0) text += "; " + std::string(what) + ": " + std::to_string(n);
    };
    add(c.noFile, "No Essay File");
    add(c.notRegular, "Not A Regular File");
    add(c.unreadable, "Unreadable");
    add(c.noTopic, "No Title");
    add(c.noAuthor, "No Author");
    add(c.notCp437, "Not In Code Page 437");
    return text;
}

}  // namespace roadmap
