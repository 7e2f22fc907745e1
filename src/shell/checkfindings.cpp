// What `yastor check` finds in a record file's bytes: records not whole,
// texts longer than their capacity, choices out of range, project links
// that name no project, repeated names and numbers.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "records/records.h"
#include "shell/subcommands.h"

namespace shell::commands {

// The mark is looked for in the first two bytes of a record of either kind, so the caller must
// have at least those two bytes.
bool MarkedAt(const uint8_t* bytes) {
    const uint8_t mark[2] = {bytes[0], bytes[1]};
    return records::IsMarked(mark);
}

namespace {

void Append(std::string& text, std::string_view piece) {
    text += piece;
}
// Limited to integers so that a string literal goes to the overload above. Without the limit this
// template would be the closer match for a const char* and would not compile.
template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
void Append(std::string& text, Number value) {
    // The longest 64-bit number takes 20 characters with its sign, so 24 are enough and to_chars
    // cannot run out of room.
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The findings of one file, each line naming its record, written straight
// into the text that goes out.
struct Findings {
    // Held by reference: the text and the count of lines belong to the caller, who writes them out
    // and clears them between blocks.
    FindingText& out;
    size_t record = 0;  // 1-based, of the record being checked
    // Joins the parts in the order given, through the Append overload that fits each one, and
    // counts the line. The record number must be set before the call.
    template <typename... Parts>
    void Add(const Parts&... parts) {
        std::string& text = out.text;
        text += out.prefix;
        text += "record ";
        Append(text, record);
        text += ": ";
        (Append(text, parts), ...);
        text += '\n';
        ++out.lines;
    }
};

// The first byte of a text field holds its length and the other N - 1 its characters. A 36-byte
// field with a first byte of 40 is reported as length 40 over a capacity of 35; 35 itself passes.
template <size_t N>
void CheckLength(const uint8_t (&field)[N], const char* name, Findings& findings) {
    if (field[0] > N - 1)
        findings.Add(name, " length ", field[0] + 0, " exceeds its capacity ", N - 1);
}

void CheckChoice(int16_t value, const char* name, Findings& findings) {
    if (value < 0 || value > 3) findings.Add(name, " ", value, " is not one of 0 to 3");
}

}  // namespace

// The project numbers of a project file; false (with the cause) when it
// cannot be read.
bool ProjectNumbers(const ShellName& file, std::set<int16_t>& numbers, std::string& error) {
    // The numbers are added to the caller's set, which is not cleared first. Numbers of marked
    // projects are left out, so a link to such a project is later reported as naming none.
    std::string bytes;
    if (!ReadRecordBytes(file, bytes, error)) return false;
    // The condition asks for a whole record ahead, so bytes after the last one are passed over and
    // an empty file gives no numbers.
    for (size_t at = 0; at + records::ProjectSize <= bytes.size(); at += records::ProjectSize) {
        const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        records::ProjectRecord r;
        std::memcpy(&r, record, sizeof r);
        if (!MarkedAt(record)) numbers.insert(records::GetInt(r.Number));
    }
    return true;
}

void StartCheck(RecordChecker& c, FileKind kind, const std::set<int16_t>* projects,
                const std::string& projectFile) {
    // Starts from a fresh checker, so that record numbers, names and counts of a file checked
    // before do not carry over.
    c = RecordChecker{};
    c.kind = kind;
    c.projectFile = projectFile;
    c.haveProjects = projects != nullptr;
    // One entry for each 16-bit value, indexed by the number cast to unsigned: -1 becomes 65535,
    // so no number can fall outside the table.
    c.isProject.assign(65536, false);
    if (projects != nullptr)
        for (int16_t number : *projects) c.isProject[static_cast<uint16_t>(number)] = true;
}

// Marked records are still checked for their structure; links and
// duplicates count only records that stay.
const NameRecords::Name& NameRecords::Find(const char* bytes, size_t length, size_t record) {
    // The table is kept at most half full, so a probe always meets an empty slot and ends. It
    // grows from none to 1024 slots and then doubles, for the first time when 512 names are held;
    // the size must stay a power of two for the masks below.
    if (2 * (names.size() + 1) > slots.size()) {
        // Twice the slots, every name put in again.
        slots.assign(std::max<size_t>(1024, 2 * slots.size()), 0);
        for (size_t i = 0; i < names.size(); ++i) {
            // The hash kept with each name is used again, so growing never reads the name's bytes.
            size_t at = names[i].hash & (slots.size() - 1);
            while (slots[at] != 0) at = (at + 1) & (slots.size() - 1);
            // A slot holds the index plus one, because 0 stands for an empty slot.
            slots[at] = static_cast<uint32_t>(i + 1);
        }
    }
    const size_t hash = std::hash<std::string_view>{}(std::string_view(bytes, length));
    size_t at = hash & (slots.size() - 1);
    // On a collision the next slot is tried, wrapping round at the end. Hash and length are
    // compared first, so the bytes are seldom compared for names that differ.
    for (; slots[at] != 0; at = (at + 1) & (slots.size() - 1)) {
        const Name& held = names[slots[at] - 1];
        if (held.hash == hash && held.length == length &&
            std::memcmp(held.bytes, bytes, length) == 0)
            return held;
    }
    Name& fresh = names.emplace_back();
    fresh.hash = hash;
    // The number of the first record with this name. The caller compares it with its own: equal
    // means new, different means a repeat.
    fresh.record = record;
    fresh.length = static_cast<uint8_t>(length);
    // The length is not tested here; the caller has to clip it to the field's capacity first.
    std::memcpy(fresh.bytes, bytes, length);
    slots[at] = static_cast<uint32_t>(names.size());
    return fresh;
}

// Expects count whole records of the kind given to StartCheck. It may be called block after block,
// as the numbering and the names seen so far are kept in c.
void CheckRecords(RecordChecker& c, const uint8_t* bytes, size_t count, FindingText& out) {
    Findings findings{out};
    const size_t size = static_cast<size_t>(records::RecordSize(c.kind));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = bytes + i * size;
        const bool marked = MarkedAt(record);
        // Counted before any test, so the first record is 1 and marked ones keep their place in
        // the numbering.
        findings.record = ++c.records;
        if (c.kind == FileKind::Essays) {
            records::EssayRecord r;
            std::memcpy(&r, record, sizeof r);
            CheckLength(r.FileName, "FileName", findings);
            CheckLength(r.TargetUrl, "TargetUrl", findings);
            CheckLength(r.Author, "Author", findings);
            CheckLength(r.Topic, "Topic", findings);
            CheckChoice(records::GetInt(r.Difficulty), "Difficulty", findings);
            CheckChoice(records::GetInt(r.Approach), "Approach", findings);
            const int16_t link = records::GetInt(r.ProjectLink);
            // A negative link gets this one line; the tests below ask for a link above 0.
            if (link < 0) findings.Add("ProjectLink ", link, " is negative");
            if (marked) continue;
            // 0 is the link of an essay that belongs to no project.
            if (link > 0 && !c.haveProjects) {
                ++c.uncheckedLinks;
            } else if (link > 0 && !c.isProject[static_cast<uint16_t>(link)]) {
                findings.Add("ProjectLink ", link, " names no project in ", c.projectFile);
            }
            // A damaged length byte is clipped, so that 40 in a 36-byte field reads 35 characters
            // and stays inside the field. Names are compared byte for byte, and two empty names
            // count as a repeat.
            const size_t length = std::min<size_t>(r.FileName[0], sizeof r.FileName - 1);
            const NameRecords::Name& first =
                c.firstName.Find(reinterpret_cast<const char*>(r.FileName + 1), length, c.records);
            if (first.record != c.records)
                findings.Add("FileName ", std::string_view(first.bytes, first.length),
                             " repeats record ", first.record);
        } else {
            records::ProjectRecord r;
            std::memcpy(&r, record, sizeof r);
            CheckLength(r.Name, "Name", findings);
            const int16_t number = records::GetInt(r.Number);
            if (number < 0) findings.Add("Number ", number, " is negative");
            if (marked) continue;
            // emplace leaves an existing entry alone, so a third record with the same number still
            // points to the first one.
            auto [it, fresh] = c.firstNumber.emplace(number, c.records);
            if (!fresh) findings.Add("Number ", number, " repeats record ", it->second);
        }
    }
}

// Meant to be called once, after the last block, with all the bytes read. With 100-byte records,
// 250 bytes would give 50 bytes after record 2.
void FinishCheck(RecordChecker& c, uint64_t fileBytes, std::vector<std::string>& lines) {
    const size_t size = static_cast<size_t>(records::RecordSize(c.kind));
    if (fileBytes % size != 0)
        lines.push_back("size " + std::to_string(fileBytes) + " bytes is not a whole number of " +
                        std::to_string(size) + "-byte records (" +
                        std::to_string(fileBytes % size) + " bytes after record " +
                        std::to_string(fileBytes / size) + ")");
    // One line for the whole file in place of one for each record, since the cause is the same for
    // them all.
    if (c.uncheckedLinks > 0)
        lines.push_back("no project file " + c.projectFile + ": the project links of " +
                        std::to_string(c.uncheckedLinks) + " records name no project");
}

}  // namespace shell::commands
