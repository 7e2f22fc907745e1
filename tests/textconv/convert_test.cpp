// Text conversion: the fixed-column lines of both record kinds, the import by
// columns, and whole conversions through their prompts on a temporary
// directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "testsupport.h"
#include "textconv/textconv.h"

using records::EssayRecord;
using records::FileKind;
using records::ProjectRecord;
using testsupport::Keys;
using testsupport::TempDir;

namespace {

// Builds a record as it lies in the file. Everything is zeroed first, so bytes behind a short text
// are zero and whole records can be compared with memcmp.
EssayRecord Essay(const std::string& name, const std::string& author, const std::string& topic,
                  int16_t link, int16_t difficulty, int16_t approach, const std::string& url,
                  bool marked = false) {
    EssayRecord r;
    std::memset(&r, 0, sizeof r);
    // A mark of "*" makes the record deleted; without it the mark is an empty text.
    if (marked) records::SetText(r.DeleteMark, "*");
    records::SetText(r.FileName, name);
    records::SetText(r.Author, author);
    records::SetText(r.Topic, topic);
    records::SetInt(r.ProjectLink, link);
    records::SetInt(r.Difficulty, difficulty);
    records::SetInt(r.Approach, approach);
    records::SetText(r.TargetUrl, url);
    return r;
}

ProjectRecord Project(int16_t number, const std::string& name, bool marked = false) {
    ProjectRecord r;
    std::memset(&r, 0, sizeof r);
    if (marked) records::SetText(r.DeleteMark, "*");
    records::SetInt(r.Number, number);
    records::SetText(r.Name, name);
    return r;
}

// The file format is the records' memory image, one after another with no header, so file size
// divided by record size is the record count.
template <typename Record>
std::string FileBytes(const std::vector<Record>& list) {
    std::string bytes;
    for (const Record& r : list) bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    return bytes;
}

template <typename Record>
std::vector<Record> ReadRecords(const std::string& hostPath) {
    std::string bytes = testsupport::ReadFile(hostPath);
    // The division drops an incomplete record at the end, so tests that care about the exact
    // length check the size as well.
    std::vector<Record> list(bytes.size() / sizeof(Record));
    if (!list.empty()) std::memcpy(list.data(), bytes.data(), list.size() * sizeof(Record));
    return list;
}

// The storage behind a text's length holds zero bytes.
template <size_t N>
bool TailIsZero(const uint8_t (&field)[N]) {
    // Byte 0 is the length and the text starts at byte 1, so the unused part starts at 1 + length.
    // For "ABC" the check begins at byte 4; a full field has nothing left to check.
    for (size_t i = 1 + field[0]; i < N; ++i) {
        if (field[i] != 0) return false;
    }
    return true;
}

std::string Spaces(size_t n) {
    return std::string(n, ' ');
}

// Gives each test its own directory and a reset screen and console. The converter works through
// globals (home and work directory, key source, pending result), so these are set again before
// every test.
class ConvertTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        console::ResetConsoleState();
        fileutil::HomeDirectory = dir.Dos();
        fileutil::WorkDirectory = dir.Dos();
    }
    // The key source is global and outlives the test body. One test installs a source that refers
    // to its own local variables, so it must be dropped before the next test.
    void TearDown() override { platform::SetKeySource(nullptr); }

    // Export and import with both offered names accepted at their prompts.
    void Export(FileKind kind) {
        // One Enter accepts the offered source name and one the target name. The script has to be
        // set before the call, because the conversion reads its keys while it runs.
        Keys("Enter Enter");
        textconv::ExportToText(dir.Dos("CAT.ZKB"), dir.Dos("CAT.TXT"), kind);
    }
    void Import(FileKind kind) {
        Keys("Enter Enter");
        textconv::ImportFromText(dir.Dos("CAT.TXT"), dir.Dos("CAT.ZKB"), kind);
    }
    std::string Text() const { return testsupport::ReadFile(dir.Host("CAT.TXT")); }

    TempDir dir;
};

// Counted from 0, an essay line holds FileName at 0-34, Author at 36-55, Topic at 57-106, the link
// right-aligned at 108-109, Difficulty at 111, Approach at 113 and TargetUrl at 115-149. A project
// line is a two-column number, a blank and a 30-column name, 33 in all.
TEST_F(ConvertTest, WorkedExamplesExportByteForByte) {
    testsupport::WriteFile(dir.Host("CAT.ZKB"),
                           FileBytes<EssayRecord>({Essay("ESSAY01.HTM", "WRITER1", "Sample target",
                                                         7, 2, 3, "target.htm")}));
    Export(FileKind::Essays);
    const std::string essayLine = "ESSAY01.HTM" + Spaces(25) + "WRITER1" + Spaces(14) +
                                  "Sample target" + Spaces(39) + "7 2 3 target.htm" + Spaces(25);
    // Checks the expectation itself first, so a miscounted run of blanks is not mistaken for a
    // converter error.
    ASSERT_EQ(essayLine.size(), 150u);
    EXPECT_EQ(Text(), essayLine + "\r\n");

    testsupport::WriteFile(dir.Host("CAT.ZKB"),
                           FileBytes<ProjectRecord>({Project(12, "Sample project")}));
    Export(FileKind::Projects);
    EXPECT_EQ(Text(), "12 Sample project" + Spaces(16) + "\r\n");
}

TEST_F(ConvertTest, AnExportIsPutInPlaceWholeWithTheRecordFilesMode) {
    std::vector<EssayRecord> list;
    // 3000 records make 3000 * 152 = 456000 bytes of text, enough to need several writes, so that
    // one can fail after others have succeeded.
    for (int i = 0; i < 3000; ++i)
        list.push_back(Essay("E" + std::to_string(i) + ".HTM", "A", "T", 1, 1, 1, "u"));
    testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes<EssayRecord>(list));
    std::string earlier;
    for (int i = 0; i < 4000; ++i) earlier += "an earlier line " + std::to_string(i) + "\r\n";

    // A full disk midway: the earlier text stays whole, nothing else is left.
    testsupport::WriteFile(dir.Host("CAT.TXT"), earlier);
    platform::FailHostCall(platform::HostCall::Write, 4, ENOSPC);
    EXPECT_THROW(Export(FileKind::Essays), platform::RunError);
    // The failure set up above must be cleared before the exports below, which are expected to
    // succeed.
    platform::ResetHostOps();
    // The earlier text is intact although part of the new one had been written, so the new text
    // cannot have gone straight into CAT.TXT.
    EXPECT_EQ(Text(), earlier);
    // The two entries are CAT.ZKB and CAT.TXT; a work file left behind would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              2);

    // A new text is as private as the record file; an existing one keeps its own mode.
    std::filesystem::remove(dir.Host("CAT.TXT"));
    std::filesystem::permissions(dir.Host("CAT.ZKB"), std::filesystem::perms(0600));
    Export(FileKind::Essays);
    EXPECT_EQ(std::filesystem::status(dir.Host("CAT.TXT")).permissions(),
              std::filesystem::perms(0600));
    const std::string text = Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3000);
    // 0664 differs from the record file's 0600, so the next check can tell whether the mode came
    // from the existing text or from the records.
    std::filesystem::permissions(dir.Host("CAT.TXT"), std::filesystem::perms(0664));
    Export(FileKind::Essays);
    EXPECT_EQ(std::filesystem::status(dir.Host("CAT.TXT")).permissions(),
              std::filesystem::perms(0664));
}

TEST_F(ConvertTest, MarkedRecordsAreLeftOutButCounted) {
    testsupport::WriteFile(dir.Host("CAT.ZKB"),
                           FileBytes<ProjectRecord>(
                               {Project(1, "One"), Project(2, "Two", true), Project(3, "Three")}));
    Export(FileKind::Projects);
    // Only records 1 and 3 give lines, yet the counter below must read 3: it counts records read,
    // not lines written. One-digit numbers are right-aligned in two columns.
    EXPECT_EQ(Text(), " 1 One" + Spaces(27) + "\r\n" + " 3 Three" + Spaces(25) + "\r\n");
    // The counter of the message window, interior (6, 5) to (14, 5).
    EXPECT_EQ(testsupport::At(16, 15, 9), "        3") << testsupport::ScreenDump();
}

TEST_F(ConvertTest, WideNumbersShiftLaterColumns) {
    testsupport::WriteFile(
        dir.Host("CAT.ZKB"),
        FileBytes<EssayRecord>({Essay("A.HTM", "", "", 100, 12, -3, "http://x.example.org/")}));
    Export(FileKind::Essays);
    const std::string line = Text();
    // The link 100 needs three places instead of two; 12 and -3 need two instead of one. Numbers
    // are written in full rather than cut, so the address starts at 118 instead of 115.
    ASSERT_EQ(line.size(), 150u + 3 + 2);  // link +1, difficulty +1, approach +1, CR LF
    EXPECT_EQ(line.substr(107, 12), " 100 12 -3 h");
}

// A CR, an LF or a Ctrl-Z is found wherever it lies in a text, the column's
// last byte included, and only there; a length byte past the field's
// capacity gives the whole field.
TEST_F(ConvertTest, EveryPlaceOfATextColumnIsLookedAt) {
    struct Column {
        const char* name;
        size_t first, width;  // from 0 in the line
    } columns[] = {
        {"FileName", 0, 35}, {"Author", 36, 20}, {"Topic", 57, 50}, {"TargetUrl", 115, 35}};
    std::vector<EssayRecord> list;
    for (const Column& c : columns) {
        // The four widths add up to 35 + 20 + 50 + 35 = 140 places; with three bytes each that
        // makes 420 records, one byte to a record.
        for (size_t at = 0; at < c.width; ++at) {
            for (char b : {'\r', '\n', '\x1a'}) {
                std::string t[4] = {"N.HTM", "Bo", "Top", "url"};
                // The position of c in columns is also the index of its text in t, so both arrays
                // must keep the same order.
                std::string& text = t[&c - columns];
                text = std::string(c.width, 'x');
                text[at] = b;
                list.push_back(Essay(t[0], t[1], t[2], 1, 2, 3, t[3]));
            }
        }
    }
    EssayRecord over = Essay("", "", "", 1, 2, 3, "");
    // Fills all 35 text bytes with letters. The length byte set to 255 below then claims far more
    // than the field holds, and the export must stop at the field's end.
    for (size_t i = 1; i < sizeof over.FileName; ++i)
        over.FileName[i] = static_cast<uint8_t>('a' + i % 26);
    over.FileName[0] = 255;
    list.push_back(over);
    testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes<EssayRecord>(list));
    Export(FileKind::Essays);
    const std::string text = Text();
    // Every line is 150 columns plus CR LF, so a substitute takes exactly the place of the byte it
    // replaces and each record starts at a multiple of 152.
    ASSERT_EQ(text.size(), list.size() * 152);
    // One entry for each record except the last, whose letters need no substitute.
    ASSERT_EQ(textconv::ExportSubstitutions.size(), list.size() - 1);
    // Runs through the records in the order they were built: column, place, then CR, LF, Ctrl-Z.
    // The loops below must nest like those above.
    size_t record = 0;
    for (const Column& c : columns) {
        for (size_t at = 0; at < c.width; ++at) {
            for (const char* kind : {"CR", "LF", "Ctrl-Z"}) {
                const std::string line = text.substr(record * 152, 152);
                std::string column(c.width, 'x');
                column[at] = '?';
                EXPECT_EQ(line.substr(c.first, c.width), column) << c.name << " at " << at;
                EXPECT_EQ(textconv::ExportSubstitutions[record].what,
                          kind + std::string(" in ") + c.name);
                ++record;
            }
        }
    }
    // 36 characters take in the blank behind FileName, which shows that nothing ran on into the
    // next column.
    EXPECT_EQ(text.substr(record * 152, 36),
              std::string(reinterpret_cast<const char*>(over.FileName + 1), 35) + " ");
}

// A line of the text file and what the import makes of it.
struct EssayLineCase {
    const char* what;
    std::string line;
    std::string fileName, author, topic, url;
    int16_t link, difficulty, approach;
};

TEST_F(ConvertTest, EssayLinesImportByColumns) {
    const std::string numbers = Spaces(108);  // columns 1-108
    const std::string url35 = "abcdefghijklmnopqrstuvwxyz012345678";
    // What the export writes for project link 100, difficulty 2, approach 3.
    const std::string shifted =
        std::string(35, 'F') + " " + std::string(20, 'F') + " " + Spaces(50) + " 100 2 3 " + url35;
    // The last case shows the cost of a shifted line. With link 100, columns 108-109 (from 0) hold
    // "10", so the link reads as 10; 111 and 113 fall on blanks and give 0; the address starts at
    // 115 with a blank and loses its last character. A column the line does not reach gives an
    // empty text, while one filled with blanks keeps them.
    const std::vector<EssayLineCase> cases = {
        {"empty line", "", "", "", "", "", 0, 0, 0},
        {"150 blanks", Spaces(150), Spaces(35), Spaces(20), Spaces(50), Spaces(35), 0, 0, 0},
        {"short line", "ABC", "ABC", "", "", "", 0, 0, 0},
        {"ends inside author", Spaces(35) + " Jo", Spaces(35), "Jo", "", "", 0, 0, 0},
        {"letters around a digit", numbers + "x5 7 9", Spaces(35), Spaces(20), Spaces(50), "", 5, 7,
         9},
        {"number with a point", numbers + "1. 1 1", Spaces(35), Spaces(20), Spaces(50), "", 0, 1,
         1},
        {"two minus signs", numbers + "-- x -", Spaces(35), Spaces(20), Spaces(50), "", 0, 0, 0},
        {"negative link", numbers + "-5 0 0", Spaces(35), Spaces(20), Spaces(50), "", -5, 0, 0},
        {"link of 100 shifts the rest", shifted, std::string(35, 'F'), std::string(20, 'F'),
         Spaces(50), " " + url35.substr(0, 34), 10, 0, 0},
    };
    for (const EssayLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer starts full of rubbish and marked as deleted, so a field the parser forgot to
        // write would show up in the checks below.
        std::memset(&records::EssayBuffer, 0xAA, sizeof records::EssayBuffer);
        records::SetText(records::EssayBuffer.DeleteMark, "*");
        // The parser takes no text argument: it reads the global LineBuffer and leaves its result
        // in the global record buffer of the given kind.
        textconv::LineBuffer = c.line;
        textconv::ParseRecordLine(FileKind::Essays);
        const EssayRecord& r = records::EssayBuffer;
        // An imported record is never a deleted one, whatever the buffer held before.
        EXPECT_EQ(r.DeleteMark[0], 0);
        EXPECT_EQ(records::GetText(r.FileName), c.fileName);
        EXPECT_EQ(records::GetText(r.Author), c.author);
        EXPECT_EQ(records::GetText(r.Topic), c.topic);
        EXPECT_EQ(records::GetText(r.TargetUrl), c.url);
        EXPECT_EQ(records::GetInt(r.ProjectLink), c.link);
        EXPECT_EQ(records::GetInt(r.Difficulty), c.difficulty);
        EXPECT_EQ(records::GetInt(r.Approach), c.approach);
        // Nothing of the record before stays behind the short texts.
        EXPECT_TRUE(TailIsZero(r.FileName));
        EXPECT_TRUE(TailIsZero(r.TargetUrl));
    }
}

// The number comes from the first two columns and the name from the fourth on, cut at 30
// characters. The buffer is not reset between cases, so the empty line after "12 Sample project"
// also shows that the old number and name are cleared.
TEST_F(ConvertTest, ProjectLinesImportByColumns) {
    struct Case {
        std::string line;
        int16_t number;
        std::string name;
    } cases[] = {
        {"12 Sample project", 12, "Sample project"},
        {"", 0, ""},
        {" 7", 7, ""},
        {"x5 " + std::string(40, 'N'), 5, std::string(30, 'N')},
        {"-- Dashes", 0, "Dashes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        textconv::LineBuffer = c.line;
        textconv::ParseRecordLine(FileKind::Projects);
        EXPECT_EQ(records::GetInt(records::ProjectBuffer.Number), c.number);
        EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), c.name);
    }
}

TEST_F(ConvertTest, RoundTripThroughTheDirectionPromptPadsTexts) {
    // The marked record in the middle must not come back, and the last one fills every column to
    // its full width, with -9 using both places of the link.
    testsupport::WriteFile(
        dir.Host("CAT.ZKB"),
        FileBytes<EssayRecord>({Essay("ONE.HTM", "Ann", "Editors", 3, 1, 2, "one.example.org"),
                                Essay("GONE.HTM", "Bob", "Tools", 4, 0, 0, "", true),
                                Essay(std::string(35, 'N'), std::string(20, 'A'),
                                      std::string(50, 'T'), -9, 9, 0, std::string(35, 'U'))}));
    // F1 at the direction prompt chooses the export and F2, further down, the import; the two
    // Enters accept the file names.
    Keys("F1 Enter Enter");
    textconv::ConvertTextFile(dir.Dos("CAT.ZKB"), dir.Dos("CAT.TXT"), FileKind::Essays);
    // Overwrites the original records, so what is read back can only come from the text.
    testsupport::WriteFile(dir.Host("CAT.ZKB"), "stale bytes");
    Keys("F2 Enter Enter");
    textconv::ConvertTextFile(dir.Dos("CAT.ZKB"), dir.Dos("CAT.TXT"), FileKind::Essays);

    const std::vector<EssayRecord> back = ReadRecords<EssayRecord>(dir.Host("CAT.ZKB"));
    ASSERT_EQ(back.size(), 2u);
    // The text cannot tell trailing blanks from padding, so short texts come back filled to their
    // column's width: "Ann" becomes 20 characters. Full ones return unchanged.
    const EssayRecord expected[] = {
        Essay("ONE.HTM" + Spaces(28), "Ann" + Spaces(17), "Editors" + Spaces(43), 3, 1, 2,
              "one.example.org" + Spaces(20)),
        Essay(std::string(35, 'N'), std::string(20, 'A'), std::string(50, 'T'), -9, 9, 0,
              std::string(35, 'U'))};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&back[i], &expected[i], sizeof(EssayRecord)), 0);
    }

    testsupport::WriteFile(dir.Host("CAT.ZKB"),
                           FileBytes<ProjectRecord>(
                               {Project(12, "Sample project"), Project(-7, std::string(30, 'P'))}));
    Export(FileKind::Projects);
    Import(FileKind::Projects);
    const std::vector<ProjectRecord> projects = ReadRecords<ProjectRecord>(dir.Host("CAT.ZKB"));
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(records::GetText(projects[0].Name), "Sample project" + Spaces(16));
    // -7 fits the two-column number exactly, so the name behind it is not shifted.
    EXPECT_EQ(records::GetInt(projects[1].Number), -7);
    EXPECT_EQ(records::GetText(projects[1].Name), std::string(30, 'P'));
}

TEST_F(ConvertTest, AnEmptyCatalogueExportsAnEmptyTextAndAnEmptyTextEmptiesNoCatalogue) {
    testsupport::WriteFile(dir.Host("CAT.ZKB"), "");
    testsupport::WriteFile(dir.Host("CAT.TXT"), "old text\r\n");
    Export(FileKind::Essays);
    // An export with no records replaces the old text by an empty one; only the import direction
    // guards against emptying a file.
    EXPECT_EQ(testsupport::SizeOf(dir.Host("CAT.TXT")), 0);

    // The screens refuse to empty a catalogue from an empty text.
    testsupport::WriteFile(dir.Host("CAT.TXT"), "");
    const std::string old = FileBytes<ProjectRecord>({Project(1, "Old")});
    testsupport::WriteFile(dir.Host("CAT.ZKB"), old);
    Import(FileKind::Projects);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), old);
    EXPECT_EQ(console::PendingResult(), "Empty Text: Nothing Imported");
    // Asked for (yastor import --allow-empty), it is emptied.
    EXPECT_EQ(
        textconv::ImportFile(dir.Dos("CAT.TXT"), dir.Dos("CAT.ZKB"), FileKind::Projects, true), 0);
    EXPECT_EQ(testsupport::SizeOf(dir.Host("CAT.ZKB")), 0);
}

TEST_F(ConvertTest, AnyBytesImportWithoutHarm) {
    std::string odd;
    for (int b = 0; b < 256; ++b) {
        // CR and LF would end the line and Ctrl-Z the text, so they are left out; the other 253
        // values share one line.
        if (b != 10 && b != 13 && b != 26) odd.push_back(static_cast<char>(b));
    }
    // A 300-character line, a CR without LF, an LF without CR, all other
    // bytes, then the Ctrl-Z of a DOS text with line ends behind it.
    const std::string text =
        std::string(300, 'L') + "\r\n" + "B\rC\nD\r\n" + odd + "\r\n" + "\x1A\r\n\x1A";
    testsupport::WriteFile(dir.Host("CAT.TXT"), text);
    Import(FileKind::Essays);
    const std::vector<EssayRecord> got = ReadRecords<EssayRecord>(dir.Host("CAT.ZKB"));
    // Five lines: the long one, then B, C and D, since CR alone and LF alone each end a line, then
    // the odd bytes. The closing Ctrl-Z has only line ends and another Ctrl-Z behind it, so it
    // adds no record and does not stop the import.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(records::GetText(got[0].FileName), std::string(35, 'L'));
    // A line longer than 150 columns still fills the address from its own columns, 115-149; the
    // rest is ignored.
    EXPECT_EQ(records::GetText(got[0].TargetUrl), std::string(35, 'L'));
    EXPECT_EQ(records::GetText(got[1].FileName), "B");
    EXPECT_EQ(records::GetText(got[2].FileName), "C");
    EXPECT_EQ(records::GetText(got[3].FileName), "D");
    EXPECT_EQ(records::GetText(got[4].FileName), odd.substr(0, 35));
    EXPECT_EQ(records::GetText(got[4].TargetUrl), odd.substr(115, 35));
    // The buffer still holds the last record's line. It has 253 bytes, so the cut at 255 takes it
    // whole.
    EXPECT_EQ(textconv::LineBuffer, odd.substr(0, 255));
}

// Records holding CR, LF, Ctrl-Z or NUL in each text field, exported and
// imported through the direction prompt: as many records come back, NUL as
// it was, and each byte no line can carry as the substitute, with the
// records that hold one named on the export's result line.
TEST_F(ConvertTest, EveryRecordComesBackWhateverBytesItsTextsHold) {
    const char bytes[] = {'\r', '\n', '\x1a', '\0'};
    struct Field {
        const char* name;
        int essayField;  // 0 FileName, 1 Author, 2 Topic, 3 TargetUrl; -1 the project's Name
    } fields[] = {{"FileName", 0}, {"Author", 1}, {"Topic", 2}, {"TargetUrl", 3}, {"Name", -1}};
    std::vector<EssayRecord> essays{Essay("PLAIN.HTM", "Ann", "T", 1, 2, 3, "u")};
    std::vector<ProjectRecord> projects{Project(1, "Plain")};
    std::vector<EssayRecord> wantEssays{Essay("PLAIN.HTM" + Spaces(26), "Ann" + Spaces(17),
                                              "T" + Spaces(49), 1, 2, 3, "u" + Spaces(34))};
    std::vector<ProjectRecord> wantProjects{Project(1, "Plain" + Spaces(25))};
    std::string projectPlaces;
    // Each field is tried with four bytes, which makes 1 + 4 * 4 = 17 essays and 1 + 4 = 5
    // projects, the plain ones included.
    for (const Field& f : fields) {
        for (char b : bytes) {
            // Built by appending a char, because a NUL inside a string literal would end the text
            // early.
            const std::string held = std::string("A") + b + "B";
            const std::string back = b == '\0' ? held : "A?B";
            if (f.essayField < 0) {
                // The number is taken before the record is added, as size + 1; the expected record
                // below is made afterwards and uses size, which is then the same number.
                projects.push_back(Project(static_cast<int16_t>(projects.size() + 1), held));
                wantProjects.push_back(
                    Project(static_cast<int16_t>(projects.size()), back + Spaces(27)));
                // A NUL passes through a line unchanged and so is not reported. The projects named
                // are 2, 3 and 4, but not 5.
                if (b != '\0')
                    projectPlaces +=
                        (projectPlaces.empty() ? "" : ", ") + std::to_string(projects.size());
                continue;
            }
            std::string t[4] = {"N.HTM", "Bo", "Top", "url"};
            std::string w[4] = {"N.HTM", "Bo", "Top", "url"};
            t[f.essayField] = held;
            w[f.essayField] = back;
            essays.push_back(Essay(t[0], t[1], t[2], 4, 5, 6, t[3]));
            wantEssays.push_back(
                Essay(w[0] + Spaces(35 - w[0].size()), w[1] + Spaces(20 - w[1].size()),
                      w[2] + Spaces(50 - w[2].size()), 4, 5, 6, w[3] + Spaces(35 - w[3].size())));
        }
    }
    testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes(essays));
    Keys("F1 Enter Enter");
    textconv::ConvertTextFile(dir.Dos("CAT.ZKB"), dir.Dos("CAT.TXT"), FileKind::Essays);
    // The export is finished, yet it counts as failed because some bytes could not be carried
    // over.
    EXPECT_TRUE(console::PendingResultFailed());
    // As many places as row 24 shows from column 5.
    EXPECT_EQ(console::PendingResult(),
              "17 Records Exported; CR/LF/Ctrl-Z Written As ? In 12: 2, 3, 4, 6, 7 +7 More");
    // Columns 5 to 80 of an 80-column row hold 76 characters.
    EXPECT_LE(console::PendingResult().size(), 76u);
    ASSERT_EQ(textconv::ExportSubstitutions.size(), 12u);
    EXPECT_EQ(textconv::ExportSubstitutions[0].position, 2);
    EXPECT_EQ(textconv::ExportSubstitutions[0].what, "CR in FileName");
    // Positions count from 1 in the record file. The last substitute is the Ctrl-Z in TargetUrl of
    // record 16, as record 17 holds the NUL.
    EXPECT_EQ(textconv::ExportSubstitutions[11].position, 16);
    EXPECT_EQ(textconv::ExportSubstitutions[11].what, "Ctrl-Z in TargetUrl");
    Keys("F2 Enter Enter");
    textconv::ConvertTextFile(dir.Dos("CAT.ZKB"), dir.Dos("CAT.TXT"), FileKind::Essays);
    EXPECT_EQ(console::PendingResult().substr(0, 19), "17 Records Imported");
    const std::vector<EssayRecord> gotEssays = ReadRecords<EssayRecord>(dir.Host("CAT.ZKB"));
    ASSERT_EQ(gotEssays.size(), wantEssays.size());
    for (size_t i = 0; i < gotEssays.size(); ++i) {
        EXPECT_EQ(std::memcmp(&gotEssays[i], &wantEssays[i], sizeof(EssayRecord)), 0)
            << "essay " << i + 1;
    }

    testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes(projects));
    Keys("F1 Enter Enter");
    textconv::ConvertTextFile(dir.Dos("CAT.ZKB"), dir.Dos("CAT.TXT"), FileKind::Projects);
    EXPECT_EQ(console::PendingResult(),
              "5 Records Exported; CR/LF/Ctrl-Z Written As ? In 3: " + projectPlaces);
    Keys("F2 Enter Enter");
    textconv::ConvertTextFile(dir.Dos("CAT.ZKB"), dir.Dos("CAT.TXT"), FileKind::Projects);
    const std::vector<ProjectRecord> gotProjects = ReadRecords<ProjectRecord>(dir.Host("CAT.ZKB"));
    ASSERT_EQ(gotProjects.size(), wantProjects.size());
    for (size_t i = 0; i < gotProjects.size(); ++i) {
        EXPECT_EQ(std::memcmp(&gotProjects[i], &wantProjects[i], sizeof(ProjectRecord)), 0)
            << "project " << i + 1;
    }
}

// An import that stops at a Ctrl-Z with more text behind it, or that would
// make more records than a catalogue may hold, replaces nothing and says why.
TEST_F(ConvertTest, AnImportThatCannotTakeTheWholeTextReplacesNothing) {
    std::string random(200000, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    uint32_t seed = 23;
    for (char& c : random) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    const size_t mark = random.find('\x1a');
    ASSERT_NE(mark, std::string::npos);
    int64_t markLine = 1;  // CR LF, CR alone and LF alone each end a line
    for (size_t i = 0; i < mark; ++i) {
        // The CR of a CR LF pair is passed over and its LF counted, so the pair ends one line.
        // Reading i + 1 stays inside the text, as i is below mark.
        if (random[i] == '\n' || (random[i] == '\r' && random[i + 1] != '\n')) ++markLine;
    }
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "x\r\n";
    // In the second text only the "c" after the blank line makes the import refuse: line ends
    // alone behind the mark would be accepted, as the last import of this test shows.
    struct {
        std::string text, result;
    } cases[] = {
        {"a\r\nb\r\n\x1a junk\r\n", "Stopped At Ctrl-Z In Line 3; More Follows: Nothing Imported"},
        {"a\r\nb\x1a\r\n\r\nc", "Stopped At Ctrl-Z In Line 2; More Follows: Nothing Imported"},
        {many, "Text Holds 100000 Records, Over 32767: Nothing Imported"},
    };
    const std::string old = FileBytes<EssayRecord>({Essay("OLD.HTM", "A", "T", 1, 1, 1, "u")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        testsupport::WriteFile(dir.Host("CAT.ZKB"), old);
        testsupport::WriteFile(dir.Host("CAT.TXT"), c.text);
        // Called without the prompts, so the return code can be checked as well as the message.
        // The two refusals have different codes.
        EXPECT_EQ(textconv::ImportFile(dir.Dos("CAT.TXT"), dir.Dos("CAT.ZKB"), FileKind::Essays),
                  c.text == many ? textconv::ImportTooManyRecords : textconv::ImportMoreAfterMark);
        EXPECT_TRUE(console::PendingResultFailed());
        EXPECT_EQ(console::PendingResult(), c.result);
        EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), old);
        // Nothing is left behind: no work file, no backup.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                                std::filesystem::directory_iterator()),
                  2);
        // The pending result is global; cleared here, it cannot satisfy the next case's check.
        console::ClearResult();
    }
    // Random bytes through the prompts: the line of the first Ctrl-Z.
    testsupport::WriteFile(dir.Host("CAT.TXT"), random);
    Import(FileKind::Essays);
    EXPECT_EQ(console::PendingResult(), "Stopped At Ctrl-Z In Line " + std::to_string(markLine) +
                                            "; More Follows: Nothing Imported");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), old);

    // As many records as a catalogue may hold are imported.
    many.resize(32767 * 3);
    testsupport::WriteFile(dir.Host("CAT.TXT"), many + "\x1a\r\n");
    Import(FileKind::Projects);
    // One 35-byte project record for each line; the Ctrl-Z and the line end behind it add none.
    EXPECT_EQ(testsupport::SizeOf(dir.Host("CAT.ZKB")), 32767 * 35);
}

TEST_F(ConvertTest, LinesEndingInLfAloneImportAsTheirCrLfTwins) {
    // A catalogue of 12 essays exported (CR LF) and imported again; then the
    // same text as a Linux tool writes it (LF alone) and with both ends mixed.
    std::vector<EssayRecord> essays;
    for (int i = 0; i < 12; ++i) {
        essays.push_back(Essay("ESSAY" + std::to_string(i) + ".HTM", "Author " + std::to_string(i),
                               "Topic " + std::to_string(i), static_cast<int16_t>(i), i % 4, i % 8,
                               "http://example.org/" + std::to_string(i)));
    }
    testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes(essays));
    Export(FileKind::Essays);
    const std::string crlf = Text();
    Import(FileKind::Essays);
    // Taken after one round trip, when the texts are already padded; the first file with its short
    // texts would never match a later import.
    const std::string want = testsupport::ReadFile(dir.Host("CAT.ZKB"));
    ASSERT_EQ(want.size(), 12 * sizeof(EssayRecord));
    std::string lf, mixed;
    // Takes the CR LF text apart line by line. In mixed, even lines counted from 0 keep CR LF and
    // odd ones get LF alone. The find cannot fail, because every exported line ends in CR LF.
    for (size_t at = 0, n = 0; at < crlf.size(); ++n) {
        const size_t end = crlf.find("\r\n", at);
        lf += crlf.substr(at, end - at) + "\n";
        mixed += crlf.substr(at, end - at) + (n % 2 ? "\n" : "\r\n");
        at = end + 2;
    }
    for (const std::string& text : {lf, mixed}) {
        testsupport::WriteFile(dir.Host("CAT.TXT"), text);
        // Emptied first, so that records left from the import before cannot pass for the result.
        testsupport::WriteFile(dir.Host("CAT.ZKB"), "");
        Import(FileKind::Essays);
        EXPECT_TRUE(testsupport::ReadFile(dir.Host("CAT.ZKB")) == want);
        // Exported again, the lines end in CR LF.
        Export(FileKind::Essays);
        // The import leaves no trace of how the lines ended: all three texts lead back to the same
        // bytes.
        EXPECT_EQ(Text(), crlf);
    }
}

// An import takes the files its prompts found: a text replaced afterwards is
// not read, and a record file another program put under the name is kept,
// the new one beside it.
TEST_F(ConvertTest, AnImportTakesTheFilesItFound) {
    const std::string theirs = FileBytes<ProjectRecord>({Project(7, "Theirs")});
    testsupport::WriteFile(dir.Host("CAT.TXT"), " 1 First\r\n");
    testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes<ProjectRecord>({Project(9, "Old")}));
    platform::LocatedFile text, record;
    // The names are given in small letters and still find CAT.TXT and CAT.ZKB; from here on text
    // and record stand for the files found, not just for their names.
    ASSERT_EQ(platform::Locate(dir.Dos("cat.txt"), text), 0);
    ASSERT_EQ(platform::Locate(dir.Dos("cat.zkb"), record), 0);

    testsupport::WriteFile(dir.Host("new"), " 2 Other\r\n");
    // The rename puts a different file under the same name, which writing into the old one would
    // not do.
    std::filesystem::rename(dir.Host("new"), dir.Host("CAT.TXT"));
    try {
        textconv::ImportFile(text, dir.Dos("cat.txt"), record, dir.Dos("cat.zkb"),
                             FileKind::Projects);
        // Reached only when the call did not throw; without it the test would pass although
        // nothing was refused.
        ADD_FAILURE() << "imported a text its prompt did not find";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrFileChanged);
    }
    EXPECT_EQ(testsupport::Names(dir.path), (std::vector<std::string>{"CAT.TXT", "CAT.ZKB"}));

    // Located again, since the old find is now stale. record is kept on purpose: it still stands
    // for the file that the rename below replaces.
    ASSERT_EQ(platform::Locate(dir.Dos("cat.txt"), text), 0);
    testsupport::WriteFile(dir.Host("new"), theirs);
    std::filesystem::rename(dir.Host("new"), dir.Host("CAT.ZKB"));
    EXPECT_EQ(textconv::ImportFile(text, dir.Dos("cat.txt"), record, dir.Dos("cat.zkb"),
                                   FileKind::Projects),
              0);
    // The other program's file stays untouched under its name, and the imported record lies in
    // CAT.ZKB.NEW. The call still returns 0, so only the result line tells the user.
    EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), theirs);
    const std::vector<ProjectRecord> kept = ReadRecords<ProjectRecord>(dir.Host("CAT.ZKB.NEW"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(console::PendingResult().find("Changed By Another Program"), std::string::npos);
}

TEST_F(ConvertTest, ImportPutsANewRecordFileInPlaceOfTheOld) {
    const std::string text = " 1 First\r\n 2 Second\r\n";
    const std::string old = FileBytes<ProjectRecord>({Project(9, "Old"), Project(8, "Older")});
    // What the directory holds before the import.
    enum class Before { Nothing, Records, RecordsInOtherCase, RecordsNotWritable };
    for (Before before : {Before::Nothing, Before::Records, Before::RecordsInOtherCase,
                          Before::RecordsNotWritable}) {
        SCOPED_TRACE(static_cast<int>(before));
        const bool readOnly = before == Before::RecordsNotWritable;
        const std::string host =
            dir.Host(before == Before::RecordsInOtherCase ? "cat.zkb" : "CAT.ZKB");
        // The cases share one directory, so records and backups of the one before must go, in
        // either case of letters, or the count of entries below would be wrong.
        for (const char* name : {"CAT.ZKB", "cat.zkb", "CAT.ZKB.BAK", "cat.zkb.BAK"})
            std::filesystem::remove(dir.Host(name));
        testsupport::WriteFile(dir.Host("CAT.TXT"), text);
        if (before != Before::Nothing) testsupport::WriteFile(host, old);
        // The refusal is simulated at the host call, because mode bits would not stop a test run
        // as root.
        if (readOnly) platform::FailHostCall(platform::HostCall::Access, 1, EACCES, 0);
        int code = 0;
        try {
            Import(FileKind::Projects);
        } catch (const platform::RunError& e) {
            // A run-time error is turned into a number, so the host calls are reset on this path
            // too and the check below reports the code.
            code = e.code;
        }
        platform::ResetHostOps();
        EXPECT_EQ(code, 0);
        if (readOnly) {
            EXPECT_NE(console::PendingResult().find("Read Only File, Nothing Imported"),
                      std::string::npos);
            // Read-only is no run-time error: the code stays 0, the result line says why, and the
            // old records remain.
            EXPECT_EQ(testsupport::ReadFile(host), old);
        } else {
            // Read under the name the file had before: records found as cat.zkb are replaced as
            // cat.zkb, though the import asked for CAT.ZKB.
            const std::vector<ProjectRecord> got = ReadRecords<ProjectRecord>(host);
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(records::GetText(got[1].Name), "Second");
        }
        // The work file the records went into is gone either way, the record
        // file kept its name, and the records it held are its backup.
        const bool backedUp = before != Before::Nothing && !readOnly;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                                std::filesystem::directory_iterator()),
                  backedUp ? 3 : 2);
        if (backedUp) {
            EXPECT_EQ(testsupport::ReadFile(host + ".BAK"), old);
        }
    }
}

TEST_F(ConvertTest, RefusedPromptsTouchNoFile) {
    testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes<ProjectRecord>({Project(1, "Keep")}));
    const std::string before = testsupport::ReadFile(dir.Host("CAT.ZKB"));
    // No text file to read from.
    Import(FileKind::Projects);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), before);
    // An output file in a directory that does not exist.
    Keys("Enter Enter");
    textconv::ExportToText(dir.Dos("CAT.ZKB"), dir.Dos("NOWHERE\\CAT.TXT"), FileKind::Projects);
    EXPECT_FALSE(testsupport::Exists(dir.Host("CAT.TXT")));
    EXPECT_FALSE(testsupport::Exists(dir.Host("NOWHERE")));
    EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), before);
    // One file named on both sides would be emptied before it is read.
    const int beeps = platform::BeepCount();
    Keys("Enter Enter");
    // The names differ only in case and mean the same file, so comparing them letter by letter
    // would not be enough.
    textconv::ExportToText(dir.Dos("CAT.ZKB"), dir.Dos("cat.zkb"), FileKind::Projects);
    Keys("Enter Enter");
    textconv::ImportFromText(dir.Dos("CAT.ZKB"), dir.Dos("CAT.ZKB"), FileKind::Projects);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), before);
    EXPECT_EQ(platform::BeepCount(), beeps + 2);

    // The same file under another name: a symbolic link to it, a hard link
    // of it. Export onto it and import from it are refused alike.
    ASSERT_EQ(symlink("CAT.ZKB", dir.Host("SOFT.TXT").c_str()), 0);
    ASSERT_EQ(link(dir.Host("CAT.ZKB").c_str(), dir.Host("HARD.TXT").c_str()), 0);
    for (const char* other : {"SOFT.TXT", "HARD.TXT"}) {
        SCOPED_TRACE(other);
        Keys("Enter Enter");
        textconv::ExportToText(dir.Dos("CAT.ZKB"), dir.Dos(other), FileKind::Projects);
        Keys("Enter Enter");
        textconv::ImportFromText(dir.Dos(other), dir.Dos("CAT.ZKB"), FileKind::Projects);
        EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), before);
    }
    // Two refusals above, then an export and an import for each of the two links: 2 + 4 = 6.
    EXPECT_EQ(platform::BeepCount(), beeps + 6);
}

// The record file the first prompt found is the one exported: gone, or
// another file put under its name, while the second prompt is up, it is the
// run-time error; nothing is read and no text is made.
TEST_F(ConvertTest, RecordFileGoneBetweenThePromptsIsTheRunTimeError) {
    const std::string theirs = FileBytes<ProjectRecord>({Project(2, "Theirs")});
    struct Case {
        const char* what;
        bool replaced;
        int code;
    };
    for (const Case& c : {Case{"gone", false, platform::ErrFileNotFound},
                          Case{"replaced", true, platform::ErrFileChanged}}) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(dir.Host("CAT.ZKB"), FileBytes<ProjectRecord>({Project(1, "One")}));
        std::vector<platform::PcKey> keys;
        ASSERT_TRUE(platform::ParseKeyScript("Enter Enter", keys, nullptr));
        size_t next = 0;
        // Acts between the prompts: key 0 has answered the first one, and the file is changed just
        // before key 1 is handed out. The source refers to keys and next of this round, so the
        // next round or TearDown replaces it before it is used again.
        platform::SetKeySource([&]() -> platform::PcKey {
            if (next == 1) {  // while "OUTPUT To Text File" is up
                if (!c.replaced) std::filesystem::remove(dir.Host("CAT.ZKB"));
                if (c.replaced) {  // written whole, then renamed into place
                    testsupport::WriteFile(dir.Host("new"), theirs);
                    std::filesystem::rename(dir.Host("new"), dir.Host("CAT.ZKB"));
                }
            }
            if (next == keys.size()) throw platform::ScriptExhausted();
            return keys[next++];
        });
        try {
            textconv::ExportToText(dir.Dos("cat.zkb"), dir.Dos("CAT.TXT"), FileKind::Projects);
            ADD_FAILURE() << "the export went on without the record file it found";
        } catch (const platform::RunError& e) {
            EXPECT_EQ(e.code, c.code);
        }
        // The output name had already been accepted when the error came, so this shows that the
        // record file is checked before any text is made.
        EXPECT_FALSE(testsupport::Exists(dir.Host("CAT.TXT")));
        if (c.replaced) {
            // The other program's file is neither read into a text nor changed.
            EXPECT_EQ(testsupport::ReadFile(dir.Host("CAT.ZKB")), theirs);
        }
    }
}

}  // namespace
