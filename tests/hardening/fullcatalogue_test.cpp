// The whole program, in process and through its menus, on a full catalogue:
// 32,767 essays and 1,872 projects. Each case starts the program on scripted
// keys in a fresh directory, lets it run to its exit, and then checks the
// files it left: data entry and compaction, every sort key, the four road
// maps, export and import, the retrieval with a full name table, and the
// file-manager pop-ups. The sanitizer build runs the same cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hardening.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "shell/shell.h"
#include "testsupport.h"

namespace {

using records::EssayRecord;
using records::GetInt;
using records::GetText;
using records::ProjectRecord;
using testsupport::ReadFile;
using testsupport::Typed;
using testsupport::WriteFile;

constexpr int EssayCount = 32767;
constexpr int ProjectCount = 1872;

// Essay k of the catalogue. The essays lie in a scrambled order of k; names
// are unique and come in four shapes (capitals, small letters, the full 35
// characters, an inner blank); authors and topics repeat, some are empty or
// start with a small letter; project links run from -9 to 99, so the even
// ones name a project and the odd ones name none.
EssayRecord MakeEssay(int k, bool marked) {
    EssayRecord r;
    std::memset(&r, 0, sizeof r);
    char name[40];
    switch (k % 4) {
        case 0:
            std::snprintf(name, sizeof name, "E%05d.HTM", k);
            break;
        case 1:
            std::snprintf(name, sizeof name, "e%05d.htm", k);
            break;
        case 2:
            std::snprintf(name, sizeof name, "ESSAY-%05d-ON-A-LONGER-SUBJ.HTM", k);
            break;
        default:
            std::snprintf(name, sizeof name, "Z%05d A.HTM", k);
            break;
    }
    records::SetText(r.FileName, name);
    if (marked) records::SetText(r.DeleteMark, "*");
    if (k % 5 != 0) {
        records::SetText(r.Author,
                         (k % 7 == 0 ? "ann " : "Author ") + std::to_string((k * 31) % 997));
    }
    std::string topic(1, static_cast<char>((k % 9 == 0 ? 'a' : 'A') + k % 26));
    records::SetText(r.Topic, topic + " topic " + std::to_string(k % 611));
    records::SetText(r.TargetUrl, "http://example.org/" + std::to_string(k));
    records::SetInt(r.ProjectLink, static_cast<int16_t>(k % 109 - 9));
    records::SetInt(r.Difficulty, static_cast<int16_t>(k % 4));
    records::SetInt(r.Approach, static_cast<int16_t>((k / 4) % 4));
    return r;
}

std::string Bytes(const void* record, size_t size) {
    return std::string(static_cast<const char*>(record), size);
}

// The catalogue's bytes; with marks, every 997th essay is marked for deletion.
std::string EssayFile(bool withMarks) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(EssayCount) * records::EssaySize);
    for (int i = 0; i < EssayCount; ++i) {
        int k = static_cast<int>((static_cast<int64_t>(i) * 7919) % EssayCount);
        EssayRecord r = MakeEssay(k, withMarks && k % 997 == 3);
        bytes += Bytes(&r, sizeof r);
    }
    return bytes;
}

// Projects numbered -40, -38, ... in a scrambled order.
std::string ProjectFile() {
    std::string bytes;
    for (int i = 0; i < ProjectCount; ++i) {
        int j = (i * 7) % ProjectCount;
        ProjectRecord p;
        std::memset(&p, 0, sizeof p);
        records::SetInt(p.Number, static_cast<int16_t>(-40 + 2 * j));
        records::SetText(p.Name, "Project " + std::to_string(j));
        bytes += Bytes(&p, sizeof p);
    }
    return bytes;
}

std::vector<EssayRecord> Essays(const std::string& bytes) {
    std::vector<EssayRecord> out(bytes.size() / sizeof(EssayRecord));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(EssayRecord));
    return out;
}

// The sort key of an essay as the sort orders it; texts compare as bytes.
std::string EssayKey(const EssayRecord& r, int key) {
    switch (key) {
        case 2:
            return GetText(r.FileName);
        case 3:
            return GetText(r.Author) + GetText(r.Topic);
        case 4: {
            char link[8];
            std::snprintf(link, sizeof link, "%2d", GetInt(r.ProjectLink));
            return link + GetText(r.Topic);
        }
        default:
            return GetText(r.Topic);
    }
}

// Whether the road map of `key` starts a new group between a and b.
bool NewGroup(const EssayRecord& a, const EssayRecord& b, int key) {
    switch (key) {
        case 2:
            return a.FileName[1] != b.FileName[1];
        case 3:
            return GetText(a.Author) != GetText(b.Author);
        case 4:
            return GetInt(a.ProjectLink) != GetInt(b.ProjectLink);
        default:
            return a.Topic[1] != b.Topic[1];
    }
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

class FullCatalogue : public ::testing::Test {
   protected:
    void SetUp() override {
        hardening::FreshState(dir);
        platform::SetBeforeKeyWait([this] {
            waits.push_back({platform::ScriptKeysLeft(), platform::ScreenText()});
        });
    }
    void TearDown() override {
        platform::SetBeforeKeyWait(nullptr);
        hardening::CloseEverything();
    }

    // Runs the whole program in dir on the steps' keys, which must end it.
    // The screen is kept at the first key wait after each step.
    void Run(const std::vector<std::string>& steps) {
        std::string script;
        std::vector<size_t> after;
        size_t total = 0;
        for (const std::string& step : steps) {
            std::vector<platform::PcKey> keys;
            std::string error;
            ASSERT_TRUE(platform::ParseKeyScript(step, keys, &error)) << error;
            total += keys.size();
            after.push_back(total);
            script += step + "\n";
        }
        waits.clear();
        platform::ResetScreen();
        platform::ResetBeepCount();
        testsupport::Keys(script);
        std::string arg = dir.path;
        try {
            EXPECT_EQ(shell::RunProgram(&arg), 0);
        } catch (const platform::ScriptExhausted&) {
            FAIL() << "the program wanted more keys\n" << testsupport::ScreenDump();
        }
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u) << testsupport::ScreenDump();
        shown.assign(steps.size(), "");
        for (size_t s = 0; s < steps.size(); ++s) {
            for (const auto& [left, screen] : waits) {
                if (left == total - after[s]) {
                    shown[s] = screen;
                    break;
                }
            }
        }
    }

    // One row (1..25) of the screen kept after step s.
    std::string Shown(size_t s, int row) const {
        return shown[s].substr(static_cast<size_t>(row - 1) * 81, 80);
    }

    testsupport::TempDir dir;
    std::string essays = dir.Host("HTMLS.ZKB");
    std::vector<std::pair<size_t, std::string>> waits;
    std::vector<std::string> shown;
};

// Browse to the end and round, find, go to, mark one record and leave: the
// compaction leaves every other record, byte for byte, in file order.
TEST_F(FullCatalogue, DataEntryBrowsesFindsMarksAndCompacts) {
    const std::string original = EssayFile(false);
    WriteFile(essays, original);
    WriteFile(dir.Host("Projects.ZKB"), ProjectFile());
    const std::vector<EssayRecord> list = Essays(original);

    // The first record after position 99 whose author holds "ann 3".
    int found = -1;
    for (int i = 100; i < EssayCount && found < 0; ++i) {
        if (GetText(list[i].Author).find("ann 3") != std::string::npos) found = i;
    }
    ASSERT_GT(found, 100);

    Run({"Enter F2 Enter",               // 0: the first record
         "G \"32767\" Enter",            // 1: the last
         "N",                            // 2: wraps to the first
         "P",                            // 3: back to the last
         "F F2 Ctrl+B \"ann 3\" Enter",  // 4: nothing after the last record
         "G \"100\" Enter",              // 5
         "F F2 \"ann 3\" Enter",         // 6: the first match after record 100
         "D",                            // 7: marked
         "X",                            // 8: compaction, back at the menu
         "Esc"});
    struct Want {
        size_t step;
        int number;  // 1-based record shown
    };
    for (Want w : {Want{0, 1},
                   {1, 32767},
                   {2, 1},
                   {3, 32767},
                   {4, 32767},
                   {5, 100},
                   {6, found + 1},
                   {7, found + 1}}) {
        char number[8];
        std::snprintf(number, sizeof number, "%5d", w.number);
        EXPECT_EQ(Shown(w.step, 4).substr(24, 5), number) << "step " << w.step;
        EXPECT_EQ(Shown(w.step, 12).substr(24, 35),
                  Padded(GetText(list[w.number - 1].FileName), 35))
            << "step " << w.step;
    }
    EXPECT_NE(Shown(4, 23).find("Record Not Found"), std::string::npos) << Shown(4, 23);
    EXPECT_NE(Shown(7, 23).find("Record Marked For Deletion"), std::string::npos)
        << testsupport::ScreenDump();
    EXPECT_NE(Shown(8, 10).find("F1: RETURN TO DOS SYSTEM"), std::string::npos);

    const std::string now = ReadFile(essays);
    ASSERT_EQ(now.size(), static_cast<size_t>(EssayCount - 1) * records::EssaySize);
    const size_t cut = static_cast<size_t>(found) * records::EssaySize;
    EXPECT_TRUE(now == original.substr(0, cut) + original.substr(cut + records::EssaySize));
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "$.UDF").empty());
}

// F6 then F2..F5 on the essays and F6 on the projects: each file ends in the
// key's order with the same records, marked ones included.
TEST_F(FullCatalogue, EverySortKeyOrdersTheFileAndKeepsItsRecords) {
    const std::string original = EssayFile(true);
    const auto before = hardening::RecordSet(original, records::EssaySize);
    WriteFile(essays, original);
    for (int key = 2; key <= 5; ++key) {
        SCOPED_TRACE("key " + std::to_string(key));
        Run({"Enter F6 F" + std::to_string(key) + " Enter", "F1 Esc"});
        const std::string now = ReadFile(essays);
        ASSERT_TRUE(hardening::RecordSet(now, records::EssaySize) == before);
        const std::vector<EssayRecord> list = Essays(now);
        int disorder = 0;
        for (size_t i = 1; i < list.size(); ++i) {
            if (EssayKey(list[i], key) < EssayKey(list[i - 1], key)) ++disorder;
        }
        EXPECT_EQ(disorder, 0);
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.$S$").empty());
        EXPECT_TRUE(testsupport::WorkFiles(dir.path, "$.WRK").empty());
    }

    const std::string projects = ProjectFile();
    WriteFile(dir.Host("Projects.ZKB"), projects);
    Run({"Enter F6 F6 Enter", "F1 Esc"});
    const std::string now = ReadFile(dir.Host("Projects.ZKB"));
    ASSERT_TRUE(hardening::RecordSet(now, records::ProjectSize) ==
                hardening::RecordSet(projects, records::ProjectSize));
    for (size_t at = records::ProjectSize; at < now.size(); at += records::ProjectSize) {
        ProjectRecord a, b;
        std::memcpy(&a, now.data() + at - records::ProjectSize, sizeof a);
        std::memcpy(&b, now.data() + at, sizeof b);
        ASSERT_LT(GetInt(a.Number), GetInt(b.Number)) << "record " << at / records::ProjectSize;
    }
}

// The four road maps from their menu: each page lists every essay once, in
// its key's order, with one group break wherever its group test changes; the
// essay file itself is not touched.
TEST_F(FullCatalogue, FourRoadMapsListEveryEssayInOrder) {
    const std::string original = EssayFile(true);
    WriteFile(essays, original);
    std::map<std::string, EssayRecord> byName;
    for (const EssayRecord& r : Essays(original)) byName[TrimRight(GetText(r.FileName))] = r;
    ASSERT_EQ(byName.size(), static_cast<size_t>(EssayCount));

    Run({"Enter F8", "F2 Enter Enter", "Enter", "F3 Enter Enter", "Enter", "F4 Enter Enter",
         "Enter", "F5 Enter Enter", "Enter", "F1 Esc"});
    for (size_t s : {1, 3, 5, 7}) {
        EXPECT_NE(Shown(s, 25).find("Press Any Key To Continue"), std::string::npos)
            << "step " << s << "\n"
            << Shown(s, 25);
    }
    EXPECT_TRUE(ReadFile(essays) == original);
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "HTMLS.PRN").empty());

    // Record lines, and only they, end in their link.
    const std::string linkEnd = "</A>\r\n";
    for (int key = 2; key <= 5; ++key) {
        SCOPED_TRACE("key " + std::to_string(key));
        const std::string page = ReadFile(dir.Host(std::to_string(key - 1) + "Yastor.HTM"));
        ASSERT_EQ(page.rfind("<!DOCTYPE HTML PUBLIC", 0), 0u);
        EXPECT_EQ(Count(page, linkEnd), static_cast<size_t>(EssayCount));
        EXPECT_NE(page.find("your personal use.</FONT></CENTER>\r\n"), std::string::npos);

        // The record lines in page order, back to their records by name (the
        // names are plain ASCII, so the link text is the name itself).
        std::vector<EssayRecord> lines;
        for (size_t close = page.find(linkEnd); close != std::string::npos;
             close = page.find(linkEnd, close + 1)) {
            size_t open = page.rfind("\">", close);
            ASSERT_NE(open, std::string::npos);
            auto it = byName.find(page.substr(open + 2, close - open - 2));
            ASSERT_NE(it, byName.end()) << page.substr(open, close - open);
            lines.push_back(it->second);
        }
        ASSERT_EQ(lines.size(), static_cast<size_t>(EssayCount));
        size_t groups = 0, disorder = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            if (NewGroup(lines[i - 1], lines[i], key)) ++groups;
            if (EssayKey(lines[i], key) < EssayKey(lines[i - 1], key)) ++disorder;
        }
        EXPECT_EQ(disorder, 0u);
        EXPECT_GT(groups, 0u);
        EXPECT_EQ(Count(page, "\r\n<TT><FONT SIZE=-1>\r\n"), groups + 1);  // + the header
    }
}

// F4 both ways: the live records go out as lines and come back into another
// file as the same records, texts filled with blanks to their full width.
TEST_F(FullCatalogue, ExportAndImportRoundTrip) {
    const std::string original = EssayFile(true);
    WriteFile(essays, original);
    Run({"Enter F4 F1 Enter Enter", "F4 F2 Enter F4 \"BACK.ZKB\" Enter", "Esc"});

    std::vector<EssayRecord> live;
    for (const EssayRecord& r : Essays(original)) {
        if (!records::IsMarked(r.DeleteMark)) live.push_back(r);
    }
    ASSERT_LT(live.size(), static_cast<size_t>(EssayCount));
    const std::string text = ReadFile(dir.Host("HTMLS.Txt"));
    EXPECT_EQ(Count(text, "\r\n"), live.size());
    EXPECT_EQ(text.size(), live.size() * 152);
    EXPECT_TRUE(ReadFile(essays) == original);

    const std::vector<EssayRecord> back = Essays(ReadFile(dir.Host("BACK.ZKB")));
    ASSERT_EQ(back.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        const EssayRecord &a = live[i], &b = back[i];
        ASSERT_EQ(GetText(b.DeleteMark), "") << i;
        ASSERT_EQ(GetText(b.FileName), Padded(GetText(a.FileName), 35)) << i;
        ASSERT_EQ(GetText(b.Author), Padded(GetText(a.Author), 20)) << i;
        ASSERT_EQ(GetText(b.Topic), Padded(GetText(a.Topic), 50)) << i;
        ASSERT_EQ(GetText(b.TargetUrl), Padded(GetText(a.TargetUrl), 35)) << i;
        ASSERT_EQ(GetInt(b.ProjectLink), GetInt(a.ProjectLink)) << i;
        ASSERT_EQ(GetInt(b.Difficulty), GetInt(a.Difficulty)) << i;
        ASSERT_EQ(GetInt(b.Approach), GetInt(a.Approach)) << i;
    }
}

// The catalogue alone holds as many names as the table: the first new
// file found ends the retrieval with the table-full message, and the essay
// file is left exactly as it was.
TEST_F(FullCatalogue, RetrievalWithAFullNameTableAppendsNothing) {
    const std::string original = EssayFile(false);
    WriteFile(essays, original);
    const std::vector<EssayRecord> list = Essays(original);
    testsupport::MakeDir(dir.Host("HTM"));
    WriteFile(dir.Host("HTM/" + TrimRight(GetText(list[0].FileName))), "<html></html>");
    WriteFile(dir.Host("HTM/NEW00001.HTM"), "<html></html>");
    WriteFile(dir.Host("HTM/NEW00002.HTM"), "<html></html>");
    const std::string htm = dir.Dos("HTM");
    if (htm.size() > 35) GTEST_SKIP() << "the directory is too long for the path field: " << htm;

    Run({"Enter F7 Enter Up F4 " + Typed(htm) + " Enter Enter", "Enter", "Esc"});
    EXPECT_NE(Shown(0, 13).find("Table Full: 32767 Names"), std::string::npos)
        << testsupport::ScreenDump();
    EXPECT_EQ(platform::BeepCount(), 1);
    EXPECT_TRUE(ReadFile(essays) == original);
}

// From the main menu: the directory window, a change to the same directory,
// a mass copy into a subdirectory, an erase by pattern there, and the
// combining of three parts of the catalogue into one file.
TEST_F(FullCatalogue, PopUpsOnTheFullCatalogue) {
    const std::string original = EssayFile(true);
    const std::string projects = ProjectFile();
    WriteFile(essays, original);
    WriteFile(dir.Host("Projects.ZKB"), projects);
    testsupport::MakeDir(dir.Host("COPY"));
    testsupport::MakeDir(dir.Host("PARTS"));
    const size_t third = static_cast<size_t>(EssayCount / 3) * records::EssaySize;
    WriteFile(dir.Host("PARTS/A.ZKB"), original.substr(0, third));
    WriteFile(dir.Host("PARTS/B.ZKB"), original.substr(third, third));
    WriteFile(dir.Host("PARTS/C.ZKB"), original.substr(2 * third));
    const std::string copyDir = dir.Dos("COPY"), partsDir = dir.Dos("PARTS");
    if (partsDir.size() > 35) GTEST_SKIP() << "the directory is too long for the path field";

    Run({"Enter Alt+D Enter",                                          // 0: the listing
         "Enter",                                                      // 1: back at the menu
         "Alt+L Enter",                                                // 2: "New Set Up"
         "Enter",                                                      // 3
         "Alt+C \"*.ZKB\" Enter F4 " + Typed(copyDir) + " Enter",      // 4: copied
         "Alt+E Up F4 " + Typed(copyDir) + " Enter \"P*.ZKB\" Enter",  // 5: erased
         "Alt+J F1 Up F4 " + Typed(partsDir) + " Enter \"*.ZKB\" Enter \"JOINED.ZKB\" Enter",
         "Esc"});

    char sizeText[16];
    std::snprintf(sizeText, sizeof sizeText, "%9zu| ", original.size());
    EXPECT_NE(shown[0].find("  HTMLS.ZKB    " + std::string(sizeText)), std::string::npos)
        << shown[0];
    EXPECT_NE(shown[0].find("Directory| "), std::string::npos);
    EXPECT_NE(Shown(1, 10).find("F1: RETURN TO DOS SYSTEM"), std::string::npos);
    EXPECT_NE(shown[2].find("New Set Up     " + dir.Dos() + " >"), std::string::npos) << shown[2];
    EXPECT_EQ(fileutil::HomeDirectory, dir.Dos());

    // The copy is the catalogue; the erase took only the project file's copy.
    EXPECT_TRUE(ReadFile(dir.Host("COPY/HTMLS.ZKB")) == original);
    EXPECT_TRUE(testsupport::WorkFiles(dir.path, "COPY/Projects.ZKB").empty());
    EXPECT_TRUE(ReadFile(dir.Host("Projects.ZKB")) == projects);
    EXPECT_TRUE(ReadFile(essays) == original);

    // The parts joined in name order make the catalogue again and are gone.
    EXPECT_TRUE(ReadFile(dir.Host("JOINED.ZKB")) == original);
    for (const char* part : {"PARTS/A.ZKB", "PARTS/B.ZKB", "PARTS/C.ZKB"}) {
        EXPECT_FALSE(testsupport::Exists(dir.Host(part))) << part;
    }
}

}  // namespace
