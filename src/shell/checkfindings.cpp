// What `yastor check` finds in a record file's bytes: records not whole,
// texts longer than their capacity, choices out of range, project links
// that name no project, repeated names and numbers.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "records/records.h"
#include "shell/subcommands.h"

namespace shell::commands {

bool MarkedAt(const uint8_t* bytes) {
    const uint8_t mark[2] = {bytes[0], bytes[1]};
    return records::IsMarked(mark);
}

namespace {

// The findings of one file, each line naming its record.
struct Findings {
    std::vector<std::string> lines;
    size_t record = 0;  // 1-based, of the record being checked
    void Add(const std::string& text) {
        lines.push_back("record " + std::to_string(record) + ": " + text);
    }
};

template <size_t N>
void CheckLength(const uint8_t (&field)[N], const char* name, Findings& findings) {
    if (field[0] > N - 1)
        findings.Add(std::string(name) + " length " + std::to_string(field[0]) +
                     " exceeds its capacity " + std::to_string(N - 1));
}

void CheckChoice(int16_t value, const char* name, Findings& findings) {
    if (value < 0 || value > 3)
        findings.Add(std::string(name) + " " + std::to_string(value) + " is not one of 0 to 3");
}

}  // namespace

// The project numbers of a project file; false (with the cause) when it
// cannot be read.
bool ProjectNumbers(const ShellName& file, std::set<int16_t>& numbers, std::string& error) {
    std::string bytes;
    if (!ReadRecordBytes(file, bytes, error)) return false;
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
    c = RecordChecker{};
    c.kind = kind;
    c.projectFile = projectFile;
    c.haveProjects = projects != nullptr;
    c.isProject.assign(65536, false);
    if (projects != nullptr)
        for (int16_t number : *projects) c.isProject[static_cast<uint16_t>(number)] = true;
}

// Marked records are still checked for their structure; links and
// duplicates count only records that stay.
void CheckRecords(RecordChecker& c, const uint8_t* bytes, size_t count,
                  std::vector<std::string>& lines) {
    Findings findings;
    const size_t size = static_cast<size_t>(records::RecordSize(c.kind));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = bytes + i * size;
        const bool marked = MarkedAt(record);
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
            if (link < 0) findings.Add("ProjectLink " + std::to_string(link) + " is negative");
            if (marked) continue;
            // 0 is the link of an essay that belongs to no project.
            if (link > 0 && !c.haveProjects) {
                ++c.uncheckedLinks;
            } else if (link > 0 && !c.isProject[static_cast<uint16_t>(link)]) {
                findings.Add("ProjectLink " + std::to_string(link) + " names no project in " +
                             c.projectFile);
            }
            const size_t length = std::min<size_t>(r.FileName[0], sizeof r.FileName - 1);
            std::string name(reinterpret_cast<const char*>(r.FileName + 1), length);
            auto [it, fresh] = c.firstName.emplace(std::move(name), c.records);
            if (!fresh)
                findings.Add("FileName " + it->first + " repeats record " +
                             std::to_string(it->second));
        } else {
            records::ProjectRecord r;
            std::memcpy(&r, record, sizeof r);
            CheckLength(r.Name, "Name", findings);
            const int16_t number = records::GetInt(r.Number);
            if (number < 0) findings.Add("Number " + std::to_string(number) + " is negative");
            if (marked) continue;
            auto [it, fresh] = c.firstNumber.emplace(number, c.records);
            if (!fresh)
                findings.Add("Number " + std::to_string(number) + " repeats record " +
                             std::to_string(it->second));
        }
    }
    for (std::string& line : findings.lines) lines.push_back(std::move(line));
}

void FinishCheck(RecordChecker& c, uint64_t fileBytes, std::vector<std::string>& lines) {
    const size_t size = static_cast<size_t>(records::RecordSize(c.kind));
    if (fileBytes % size != 0)
        lines.push_back("size " + std::to_string(fileBytes) + " bytes is not a whole number of " +
                        std::to_string(size) + "-byte records (" +
                        std::to_string(fileBytes % size) + " bytes after record " +
                        std::to_string(fileBytes / size) + ")");
    if (c.uncheckedLinks > 0)
        lines.push_back("no project file " + c.projectFile + ": the project links of " +
                        std::to_string(c.uncheckedLinks) + " records name no project");
}

}  // namespace shell::commands
