// The subcommands run from a shell: list and check on real record files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "platform/clock.h"
#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "records/records.h"
#include "runsubcommand.h"
#include "shell/shell.h"
#include "testsupport.h"

namespace {

using testsupport::TempDir;

// Builds the raw bytes of one essay record, so a test can join several into a record file or
// damage single bytes in it. The defaults give Difficulty 1 and Approach 2, both within the 0 to 3
// that check accepts; link is the Number of a project, and 0 means no project.
std::string EssayBytes(const std::string& file, const std::string& author, const std::string& topic,
                       int16_t link, int16_t difficulty = 1, int16_t approach = 2,
                       bool marked = false) {
    // Zeroing the whole record first leaves the unused tail of each text field and an unset
    // DeleteMark as zero bytes, so that two records built from the same arguments compare equal
    // byte for byte.
    records::EssayRecord r{};
    // The comma joins both assignments under the one condition. The mark is itself a text with its
    // length first: length 1, then the asterisk.
    if (marked) r.DeleteMark[0] = 1, r.DeleteMark[1] = '*';
    records::SetText(r.FileName, file);
    records::SetText(r.TargetUrl, "t.htm");
    records::SetText(r.Author, author);
    records::SetText(r.Topic, topic);
    records::SetInt(r.ProjectLink, link);
    records::SetInt(r.Difficulty, difficulty);
    records::SetInt(r.Approach, approach);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Builds one project record in the same way. The number is what an essay's ProjectLink refers to,
// not the record's position in the file: a file of 2 then 1 is valid and can be sorted.
std::string ProjectBytes(int16_t number, const std::string& name) {
    records::ProjectRecord r{};
    records::SetInt(r.Number, number);
    records::SetText(r.Name, name);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

using shelltest::Result;
using shelltest::Yastor;

// Gives each test a directory of its own with a small sound catalogue: record 1 is unmarked and
// linked to project 1, record 2 is marked for deletion and has no project. Tests that need other
// data overwrite these files after SetUp.
struct CommandsTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        // "Müller" and "Café" in code page 437, a quote, a backslash, a tab.
        testsupport::WriteFile(dir.Host("HTMLS.ZKB"),
                               EssayBytes("A.HTM", "M\x81ller", "Caf\x82 \"x\" C:\\T", 1) +
                                   EssayBytes("B.HTM", "Tab\there", "<v2> & more", 0, 0, 0, true));
        // The project file lies beside the essays because the commands look for it there when no
        // --project-file is given. Its single number 1 resolves the link of A.HTM.
        testsupport::WriteFile(dir.Host("Projects.ZKB"), ProjectBytes(1, "Formats"));
    }
};

// The steps share one directory and depend on their order: the first run makes the pages which the
// later cases replace, refuse to overwrite or compare against.
TEST_F(CommandsTest, RoadMapModernWritesItsPagesAndReplacesOnlyItsOwn) {
    const std::string data = dir.Host("HTMLS.ZKB");
    testsupport::WriteFile(dir.Host("a.htm"), "<HTML></HTML>");  // B.HTM is nowhere
    Result r = Yastor({"roadmap", "--modern", "-v", data, dir.path});
    ASSERT_EQ(r.status, 0) << r.err;
    // The five pages are the four orders and index.html. The one dead link is B.HTM; A.HTM counts
    // as found although the file on disk is spelled a.htm.
    EXPECT_EQ(r.err,
              "yastor roadmap: 5 pages of 2 Essays written\n"
              "yastor roadmap: 1 Link Finds No File\n");
    for (const char* name : {"1Yastor.html", "2Yastor.html", "3Yastor.html", "4Yastor.html"}) {
        const std::string page = testsupport::ReadFile(dir.Host(name));
        // The link takes the spelling found on disk (a.htm), its text the spelling of the record
        // (A.HTM). The CP437 byte 81 of the author arrives as the two UTF-8 bytes C3 BC.
        EXPECT_NE(page.find("<a href=a.htm>A.HTM</a><td>M\xC3\xBCller<td>"), std::string::npos)
            << name;
        EXPECT_NE(page.find("<td>1 Formats\r\n"), std::string::npos) << name;
        EXPECT_NE(page.find("<a href=\"4Yastor.html\""), std::string::npos) << name;
    }
    // index.html is a copy of the second page, so a change to that page has to reach both files.
    EXPECT_EQ(testsupport::ReadFile(dir.Host("index.html")),
              testsupport::ReadFile(dir.Host("2Yastor.html")));
    EXPECT_FALSE(testsupport::Exists(dir.Host("1Yastor.HTM"))) << "the classic names stay free";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Each case runs on what the earlier ones left behind. The --no-clobber case needs
    // 1Yastor.html to exist already, and the dead link to B.HTM is reported with status 0 unless
    // --strict turns it into 1.
    const std::vector<Case> cases = {
        {"its own pages are replaced",
         {"roadmap", "--modern", data, dir.path},
         0,
         "yastor roadmap: 1 Link Finds No File\n"},
        {"--strict fails on a dead link",
         {"roadmap", "--modern", "--strict", data, dir.path},
         1,
         "yastor roadmap: 1 Link Finds No File\n"},
        {"--no-clobber refuses them",
         {"roadmap", "--modern", "--no-clobber", "--by", "name", data, dir.Host("1Yastor.html")},
         1,
         "yastor roadmap: " + dir.Host("1Yastor.html") + ": exists (--no-clobber)\n"},
        {"no such directory",
         {"roadmap", "--modern", data, dir.Host("none")},
         1,
         "yastor roadmap: " + dir.Host("none") +
             ": not a directory (without --by the pages go into a directory)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result got = Yastor(c.args);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
    }

    // One order alone, under a name of its own, links no other page.
    r = Yastor({"roadmap", "--modern", "--by", "topic", data, dir.Host("topics.html")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::ReadFile(dir.Host("topics.html")).find("By author"), std::string::npos);

    // A site's own index.html is never replaced, and then nothing is written.
    testsupport::WriteFile(dir.Host("index.html"), "<!DOCTYPE html><title>Home</title>");
    // The page is kept as it was, and the catalogue is then changed to a single record C.HTM. Any
    // page written by the next run would differ from this copy, so equality at the end shows that
    // the refusal came before the first write.
    const std::string before = testsupport::ReadFile(dir.Host("1Yastor.html"));
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), EssayBytes("C.HTM", "New", "Other", 0));
    r = Yastor({"roadmap", "--modern", data, dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "yastor roadmap: " + dir.path +
                         "/index.html: exists and is not a page yastor wrote: not replaced\n");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("index.html")), "<!DOCTYPE html><title>Home</title>");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("1Yastor.html")), before);
}

// Checks the tab-separated listing by pieces: the header whole, then the start, the end and the
// escaped texts of the two records. Splitting with getline works only because a tab or line break
// inside a field would be written as an escape.
TEST_F(CommandsTest, ListWritesTsvWithEscapesAndMarks) {
    Result r = Yastor({"list", dir.Host("HTMLS.ZKB")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(
        header,
        "Record\tMarked\tFileName\tTargetUrl\tAuthor\tTopic\tProjectLink\tDifficulty\tApproach\t"
        "DeleteMark");
    // The two tabs in a row are the empty Marked column of an unmarked record; the marked second
    // record has an asterisk there.
    EXPECT_EQ(first.substr(0, 9), "1\t\tA.HTM\t");
    EXPECT_NE(first.find("\tM\xC3\xBCller\t"), std::string::npos);
    // In the listing a backslash is doubled, while quotes stay as they are: the field C:\T comes
    // out as C:\\T.
    EXPECT_NE(first.find("\tCaf\xC3\xA9 \"x\" C:\\\\T\t"), std::string::npos);
    // The last 11 characters are the tab and value of ProjectLink 1, Difficulty 1 and Approach 2,
    // then a tab and the four digits 0000 of an unset DeleteMark.
    EXPECT_EQ(first.substr(first.size() - 11), "\t1\t1\t2\t0000");
    EXPECT_EQ(second.substr(0, 4), "2\t*\t");
    EXPECT_NE(second.find("\tTab\\there\t"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

// Needs jq on the PATH and a shell for std::system; without them the command's status is not 0 and
// the test stops there.
TEST_F(CommandsTest, ListJsonParsesAndRoundTripsTheTexts) {
    Result r = Yastor({"list", "--format", "json", dir.Host("HTMLS.ZKB")});
    ASSERT_EQ(r.status, 0) << r.err;
    testsupport::WriteFile(dir.Host("out.json"), r.out);
    // jq is a real JSON parser: each line must parse, and the texts come back.
    std::string cmd = "jq -r '[.Record, .Marked, .Author, .Topic] | @tsv' < " +
                      dir.Host("out.json") + " > " + dir.Host("decoded.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The doubled backslash and the \t in the expected text are made by jq's own @tsv filter,
    // which escapes the decoded strings. They do not show how the JSON itself spells them.
    EXPECT_EQ(testsupport::ReadFile(dir.Host("decoded.txt")),
              "1\tfalse\tM\xC3\xBCller\tCaf\xC3\xA9 \"x\" C:\\\\T\n"
              "2\ttrue\tTab\\there\t<v2> & more\n");
}

TEST_F(CommandsTest, AHostNameWithABackslashIsOneFile) {
    // Read as a DOS path the name would lead to ..\OUT.TXT beside the directory.
    testsupport::MakeDir(dir.Host("Z"));
    // Z was made so that the DOS reading would lead somewhere: down into Z, up twice, and out to
    // OUT.TXT next to the test directory. The check at the end looks for exactly that file.
    const std::string name = "Z\\..\\..\\OUT.TXT";
    // The working directory belongs to the whole process and stays changed after the test, so a
    // test that uses relative names sets it for itself.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    Result r = Yastor({"export", "HTMLS.ZKB", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Yastor({"export", "HTMLS.ZKB", "-"}).out, testsupport::ReadFile(dir.Host(name)));
    EXPECT_FALSE(testsupport::Exists(dir.Host("../OUT.TXT")));
}

// Standard input that hands out its bytes a piece at a time and notes, at
// each piece, how much the export had written by then.
// Another program puts a new file under a record file's name (written beside
// it, renamed over it) after the command found the file, just before a file
// is opened. list, check and fill read only the file they found; the listing's
// import does not replace a record file that is no longer the one it found,
// and puts its records beside it.
struct ReplacedWhenOpened {
    static inline std::string opened;  // the host path whose open sets it off
    static inline std::string victim;  // the host path replaced, once
    // Stands in for the host's open. At the first open of the awaited path it writes another file
    // and renames it over the victim, then goes on to the real open, so the caller gets the new
    // file if it was opening the victim. Other paths pass straight through.
    static int Open(const char* path, int flags, mode_t mode) {
        if (!victim.empty() && path == opened) {
            testsupport::WriteFile(victim + ".other", ProjectBytes(9, "Theirs"));
            std::rename((victim + ".other").c_str(), victim.c_str());
            // Emptying the name makes the swap happen once, and lets a test tell afterwards that
            // the awaited open really took place.
            victim.clear();
        }
        return ::open(path, flags, mode);
    }
    // Installs the hook for the whole process. The caller has to call ResetHostOps after the
    // command and before its next step, or later opens still go through the hook. The awaited path
    // and the replaced file may differ, as they do in the import case.
    static void Arm(const std::string& whenOpened, const std::string& file) {
        opened = whenOpened;
        victim = file;
        platform::Host().open = Open;
    }
};

TEST_F(CommandsTest, ARecordFileReplacedAfterItWasFoundIsNotTakenForIt) {
    // check says a file it could not read with status 2.
    for (const auto& [command, status] :
         {std::pair{"list", platform::ExitRunError}, std::pair{"check", platform::ExitUsage}}) {
        SCOPED_TRACE(command);
        ReplacedWhenOpened::Arm(dir.Host("Projects.ZKB"), dir.Host("Projects.ZKB"));
        // Only one file is involved here: its own opening sets off its replacement. The command
        // must notice that what it opened is not what it had found, and must print nothing of the
        // project named Theirs.
        const Result r = Yastor({command, "--projects", dir.Host("Projects.ZKB")});
        platform::ResetHostOps();
        EXPECT_TRUE(ReplacedWhenOpened::victim.empty()) << "the file was never opened";
        EXPECT_EQ(r.status, status);
        EXPECT_NE(r.err.find("file replaced by another program"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Theirs"), std::string::npos) << r.out;
        // Puts the original back for the second round of the loop, and for the listing that is
        // taken further down.
        testsupport::WriteFile(dir.Host("Projects.ZKB"), ProjectBytes(1, "Formats"));
    }
    // fill rebuilds only the file it found: the one put under its name
    // before it was opened is left as it is.
    ReplacedWhenOpened::Arm(dir.Host("HTMLS.ZKB"), dir.Host("HTMLS.ZKB"));
    // The replacement holds a project record under the essay file's name. If fill had rebuilt it,
    // the bytes compared below would have changed.
    const Result filled = Yastor({"fill", dir.Host("HTMLS.ZKB")});
    platform::ResetHostOps();
    EXPECT_EQ(filled.status, platform::ExitRunError);
    EXPECT_NE(filled.err.find("file replaced by another program"), std::string::npos) << filled.err;
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), ProjectBytes(9, "Theirs"));

    const Result listed = Yastor({"list", "--projects", dir.Host("Projects.ZKB")});
    ASSERT_EQ(listed.status, 0) << listed.err;
    testsupport::WriteFile(dir.Host("p.tsv"), listed.out);
    // Here the opening of the listing sets off the replacement of the record file, so the swap
    // falls between finding the target and putting the new version in its place.
    ReplacedWhenOpened::Arm(dir.Host("p.tsv"), dir.Host("Projects.ZKB"));
    const Result r = Yastor(
        {"import", "--projects", "--format", "tsv", dir.Host("p.tsv"), dir.Host("Projects.ZKB")});
    platform::ResetHostOps();
    EXPECT_TRUE(ReplacedWhenOpened::victim.empty()) << "the listing was never opened";
    // The import still succeeds: the other program's file keeps the name, and the imported records
    // go to Projects.ZKB.NEW. They equal the original record byte for byte, so the listing lost
    // nothing on the way out and back.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::ReadFile(dir.Host("Projects.ZKB")), ProjectBytes(9, "Theirs"));
    EXPECT_EQ(testsupport::ReadFile(dir.Host("Projects.ZKB.NEW")), ProjectBytes(1, "Formats"));
}

// An input buffer that serves a string in pieces of a chosen size and notes the length of the
// output each time more is asked for. It keeps a reference to the output stream, which must
// outlive it, and the piece size must be above 0 for the reading to advance.
struct PacedInput : std::streambuf {
    std::string bytes;
    size_t piece, given = 0;
    const std::ostringstream& out;
    std::vector<size_t> written;  // out's size when each piece was asked for
    PacedInput(std::string b, size_t p, const std::ostringstream& o)
        : bytes(std::move(b)), piece(p), out(o) {}
    int_type underflow() override {
        // The length is noted before the end is tested for, so the last entry tells how much had
        // been written when the input had nothing more to give.
        written.push_back(out.str().size());
        if (given >= bytes.size()) return traits_type::eof();
        const size_t n = std::min(piece, bytes.size() - given);
        // The read area points straight into the bytes member, without a copy, so that string must
        // not change while the stream is being read.
        setg(bytes.data() + given, bytes.data() + given, bytes.data() + given + n);
        given += n;
        // The offset given has already moved on by n, so given - n is the first byte of the new
        // piece. underflow has to return that byte without consuming it.
        return traits_type::to_int_type(bytes[given - n]);
    }
};

// A record file on standard input is exported as it comes, its first lines
// out before its end is read, without a temporary file; the text is the
// file's own, the part of a record at the end left out.
TEST_F(CommandsTest, ExportFromStandardInputIsAStream) {
    std::string records;
    // Every seventh record is marked, beginning with the first, so the stream is compared with the
    // file export on marked records too.
    for (int i = 0; i < 2000; ++i)
        records += EssayBytes("E" + std::to_string(i) + ".HTM", "A", "T", 1, 1, 1, i % 7 == 0);
    testsupport::WriteFile(dir.Host("BIG.ZKB"), records);
    const Result fromFile = Yastor({"export", dir.Host("BIG.ZKB"), "-"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;

    const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    // A directory that does not exist makes any attempt to create a temporary file there fail,
    // which would show in the status or the text.
    setenv("TMPDIR", "/nonexistent", 1);
    std::ostringstream out, err;
    // A piece holds 50 records, 7600 bytes. The 2000 records make 40 full pieces, and the 7 bytes
    // of "partial" come as a 41st that is too short for a record. The text must equal that of the
    // file without this tail.
    PacedInput paced(records + "partial", 152 * 50, out);
    std::istream in(&paced);
    // Called directly instead of through Yastor, so that the test can pass its own paced stream as
    // standard input.
    const int status = shell::RunSubcommand({"export", "-", "-"}, in, out, err);
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_EQ(status, 0) << err.str();
    // The comparison is made inside EXPECT_TRUE, so a failure does not print both long texts.
    EXPECT_TRUE(out.str() == fromFile.out);
    ASSERT_FALSE(paced.written.empty());
    EXPECT_GT(paced.written.back(), 0u) << "nothing written before the input ended";
    // Some of the text must still be unwritten when the input ends. With the check above this
    // places the first output before the end and the last output after it.
    EXPECT_LT(paced.written.back(), fromFile.out.size());
}

TEST_F(CommandsTest, ListsProjects) {
    Result r = Yastor({"list", "--projects", dir.Host("Projects.ZKB")});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Record\tMarked\tNumber\tName\tDeleteMark\n1\t\t1\tFormats\t0000\n");
}

// The link of record 1 resolves and record 2 has link 0, so nothing is reported. Findings go to
// standard output and the -v summary to standard error, which is why the first stays empty.
TEST_F(CommandsTest, CheckFindsNothingInASoundCatalogue) {
    Result r = Yastor({"check", "-v", dir.Host("HTMLS.ZKB")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "yastor check: 0 findings in 1 files\n");
}

// Each case carries one fault and is otherwise sound, because the whole output is compared and a
// second finding would break the match. The links used are 0 or 1 except where the link is the
// fault.
TEST_F(CommandsTest, CheckFindsEachKindOfDamage) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string finding;
    };
    std::string longAuthor = EssayBytes("L.HTM", "x", "y", 0);
    // Writes directly over the length byte, which SetText is not used for here. The offset follows
    // from the record layout and has to move with it if the fields before Author change.
    longAuthor[74] = 40;  // the Author length byte, capacity 20
    const Case cases[] = {
        {"part of a record", EssayBytes("A.HTM", "a", "b", 0) + "xyz",
         "size 155 bytes is not a whole number of 152-byte records (3 bytes after record 1)"},
        {"length beyond capacity", longAuthor,
         "record 1: Author length 40 exceeds its capacity 20"},
        {"difficulty", EssayBytes("A.HTM", "a", "b", 0, 4),
         "record 1: Difficulty 4 is not one of 0 to 3"},
        {"approach", EssayBytes("A.HTM", "a", "b", 0, 0, -1),
         "record 1: Approach -1 is not one of 0 to 3"},
        {"negative link", EssayBytes("A.HTM", "a", "b", -3),
         "record 1: ProjectLink -3 is negative"},
        {"link to no project", EssayBytes("A.HTM", "a", "b", 7),
         "record 1: ProjectLink 7 names no project in " + dir.Host("Projects.ZKB")},
        {"duplicate name", EssayBytes("A.HTM", "a", "b", 0) + EssayBytes("A.HTM", "c", "d", 1),
         "record 2: FileName A.HTM repeats record 1"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir.Host("HTMLS.ZKB"), c.bytes);
        Result r = Yastor({"check", dir.Host("HTMLS.ZKB")});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, dir.Host("HTMLS.ZKB") + ": " + c.finding + "\n") << c.what;
    }
}

TEST_F(CommandsTest, CheckMarkedRecordsCountNeitherAsLinksNorAsDuplicates) {
    // The second record has two faults, a repeated name and a link to project 9 that does not
    // exist. Its mark alone keeps both from being reported.
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), EssayBytes("A.HTM", "a", "b", 1) +
                                                      EssayBytes("A.HTM", "a", "b", 9, 1, 2, true));
    EXPECT_EQ(Yastor({"check", dir.Host("HTMLS.ZKB")}).out, "");
}

TEST_F(CommandsTest, CheckStatusesAndAMissingProjectFile) {
    // Without Projects.ZKB beside them the links go unchecked: one line.
    std::remove(dir.Host("Projects.ZKB").c_str());
    const std::string essays = EssayBytes("A.HTM", "a", "b", 1) + EssayBytes("B.HTM", "a", "b", 2) +
                               EssayBytes("C.HTM", "a", "b", 0);
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), essays);
    Result r = Yastor({"check", dir.Host("HTMLS.ZKB")});
    EXPECT_EQ(r.status, 1);
    // The links 1 and 2 count and the link 0 of C.HTM does not, hence 2 records. They are gathered
    // into one finding instead of one line for each.
    EXPECT_EQ(r.out, dir.Host("HTMLS.ZKB") + ": no project file " + dir.Host("Projects.ZKB") +
                         ": the project links of 2 records name no project\n");
    // Standard input; a file that cannot be read is status 2 even beside findings.
    r = Yastor({"check", "--project-file", dir.Host("HTMLS.ZKB"), "-"}, essays);
    EXPECT_EQ(r.status, 1);
    // The 22 characters reach just into the word ProjectLink: enough to show that standard input
    // is named "-" and that the first record's link is the finding. An essay file serves as the
    // project file here.
    EXPECT_EQ(r.out.substr(0, 22), "-: record 1: ProjectLi");
    // HTMLS.ZKB still has its finding, which alone would give 1; the unreadable second file raises
    // the status to 2.
    r = Yastor({"check", dir.Host("HTMLS.ZKB"), dir.Host("NONE.ZKB")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "yastor check: " + dir.Host("NONE.ZKB") + ": file not found\n");
    // With no record that links to a project, a missing project file is no finding and the status
    // is 0.
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), EssayBytes("C.HTM", "a", "b", 0));
    EXPECT_EQ(Yastor({"check", dir.Host("HTMLS.ZKB")}).status, 0);
}

TEST_F(CommandsTest, CheckProjectsAndAnotherProjectFile) {
    testsupport::WriteFile(dir.Host("P2.ZKB"), ProjectBytes(1, "a") + ProjectBytes(1, "b"));
    Result r = Yastor({"check", "--projects", dir.Host("P2.ZKB")});
    EXPECT_EQ(r.out, dir.Host("P2.ZKB") + ": record 2: Number 1 repeats record 1\n");
    testsupport::WriteFile(dir.Host("P3.ZKB"), ProjectBytes(2, "two"));
    // Projects.ZKB beside the essays does hold number 1. The finding shows that the file named by
    // --project-file is used instead of it, not in addition.
    r = Yastor({"check", "--project-file", dir.Host("P3.ZKB"), dir.Host("HTMLS.ZKB")});
    EXPECT_EQ(r.out, dir.Host("HTMLS.ZKB") + ": record 1: ProjectLink 1 names no project in " +
                         dir.Host("P3.ZKB") + "\n");
}

// Status 2 stands for arguments that are refused. For a file that cannot be read the commands
// differ: list gives 1, while check gives 2 because its 1 already means findings.
TEST_F(CommandsTest, BadArgumentsAndFilesThatCannotBeRead) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    const Case cases[] = {
        {{"list", "--format", "xml"}, 2, "yastor list: unknown format xml (tsv or json)\nusage:"},
        {{"list", "--format=xml"}, 2, "yastor list: unknown format xml"},
        {{"list", "--trim=yes"}, 2, "yastor list: --trim takes no value"},
        {{"list", "--fields", "FileName,Autor"}, 2, "yastor list: no field Autor (the fields: "},
        {{"import", "--format", "csv"}, 2, "yastor import: unknown format csv (fixed, json"},
        {{"list", "--nope"}, 2, "yastor list: unknown option --nope\nusage:"},
        {{"list", "a", "b"}, 2, "yastor list: only one record file may be given"},
        {{"check", "--project-file"}, 2, "yastor check: --project-file needs a value"},
        {{"list", dir.Host("MISSING.ZKB")},
         1,
         "yastor list: " + dir.Host("MISSING.ZKB") + ": file not found"},
        {{"check", dir.path}, 2, "yastor check: " + dir.path + ": is a directory"},
        {{"list", "/dev/null"}, 1, "yastor list: /dev/null: is not a regular file"},
    };
    for (const Case& c : cases) {
        Result r = Yastor(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        // Only the beginning is compared, as long as the expected text, so the usage text and the
        // list of fields may grow without touching these cases.
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << c.args[1];
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace

namespace {

// The same catalogue in two directories: one worked on through the screens by
// a key script, the other by the subcommands; the files must come out equal.
struct ScreensAgainstCommands : ::testing::Test {
    TempDir screens, commands;
    void SetUp() override {
        std::string essays;
        // Ann appears twice, and the topics and projects repeat as well. Sorting by those keys
        // therefore also compares how the two ways order records with equal keys.
        const char* authors[] = {"Zed", "M\x81ller", "Ann", "Bob \"B\"", "Ann"};
        // The names run downwards from E9.HTM to E5.HTM, so the sort by name has to move records.
        // The links alternate between 1 and 2, and only the fourth record, E6.HTM, is marked.
        for (int i = 0; i < 5; ++i)
            essays +=
                EssayBytes("E" + std::to_string(9 - i) + ".HTM", authors[i],
                           "Caf\x82 " + std::to_string(i % 3), static_cast<int16_t>(i % 2 + 1),
                           static_cast<int16_t>(i % 4), static_cast<int16_t>(i % 3), i == 3);
        // Number 2 stands before 1, so that the sort of the projects changes the file.
        const std::string projects = ProjectBytes(2, "Two") + ProjectBytes(1, "One");
        for (TempDir* d : {&screens, &commands}) {
            testsupport::WriteFile(d->Host("HTMLS.ZKB"), essays);
            testsupport::WriteFile(d->Host("Projects.ZKB"), projects);
        }
    }
    // Runs the program in the screens directory with one Enter ahead of the given keys. The
    // program leaves by the exception thrown when the script has no more keys, so a script has to
    // end at a point where the program waits for input. Afterwards the process stands in the
    // commands directory, ready for relative names.
    void Screens(const std::string& keys) {
        testsupport::Keys("Enter " + keys);
        EXPECT_THROW(shell::RunProgram(&screens.path), platform::ScriptExhausted);
        ASSERT_EQ(chdir(commands.path.c_str()), 0);
    }
    // Runs a subcommand that is expected to succeed, inside the commands directory, so that its
    // default and relative file names are found there.
    void Command(const std::vector<std::string>& args) {
        ASSERT_EQ(chdir(commands.path.c_str()), 0);
        Result r = Yastor(args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Compares one file of the two directories byte by byte. The check for an empty text comes
    // first, since two empty results would otherwise pass as equal.
    void ExpectSame(const std::string& file) {
        const std::string a = testsupport::ReadFile(screens.Host(file));
        EXPECT_FALSE(a.empty()) << file;
        EXPECT_TRUE(a == testsupport::ReadFile(commands.Host(file))) << file;
    }
};

TEST_F(ScreensAgainstCommands, ExportWritesTheSameText) {
    // One key script does both exports, so the two commands that follow answer to a single run of
    // the screens.
    Screens("F4 F1 Enter Enter F5 F1 Enter Enter");
    Command({"export"});
    Command({"export", "--projects"});
    ExpectSame("HTMLS.Txt");
    ExpectSame("Projects.Txt");
    Result piped = Yastor({"export", "HTMLS.ZKB", "-"});
    EXPECT_TRUE(piped.out == testsupport::ReadFile(screens.Host("HTMLS.Txt")));
}

TEST_F(ScreensAgainstCommands, ImportMakesTheSameRecordFile) {
    // LF and CR LF lines, a line longer than 255 characters, a "ü" in CP437.
    const std::string text = "NEW.HTM                             M\x81ller  x\r\n" +
                             std::string(300, 'L') + "\nLAST.HTM\n";
    for (TempDir* d : {&screens, &commands}) testsupport::WriteFile(d->Host("HTMLS.TXT"), text);
    Screens("F4 F2 Enter Enter");
    Command({"import"});
    ExpectSame("HTMLS.ZKB");
    // One record for each line whatever its ending or length: the 300 characters of the second
    // line neither spill into another record nor drop the line.
    EXPECT_EQ(testsupport::SizeOf(commands.Host("HTMLS.ZKB")), 3 * records::EssaySize);
    // Emptied in the commands directory only, so the piped import starts from nothing and must
    // still arrive at the file the screens made.
    testsupport::WriteFile(commands.Host("HTMLS.ZKB"), "");
    Result piped = Yastor({"import", "-v", "-", "HTMLS.ZKB"}, text);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The emptied catalogue was no catalogue: it is no backup either.
    EXPECT_EQ(piped.err,
              "yastor import: 3 Records Imported To HTMLS.ZKB; No Backup Of An Empty File\n");
    ExpectSame("HTMLS.ZKB");
}

TEST_F(ScreensAgainstCommands, RetrievalAndRoadMapsGiveTheSameFiles) {
    // The screens and the commands run at different moments. A fixed clock gives both pages the
    // same stamp; it stays set until it is cleared at the end of the test.
    platform::SetFixedClock({1997, 1, 5, 0, 15, 7, 0, 0});  // the page's date stamp
    for (TempDir* d : {&screens, &commands})
        for (const char* name :
             {"E5.HTM", "E6.HTM", "e7.htm", "E8.HTM", "E9.HTM", "NEW.HTM", "Other.HTM"})
            testsupport::WriteFile(d->Host(name), "<HTML></HTML>");
    Screens("F7 Enter Enter");
    ASSERT_EQ(chdir(commands.path.c_str()), 0);
    // Five of the seven files seem to be catalogued, but e7.htm counts as new beside the record
    // E7.HTM: retrieval compares names with their case. With NEW.HTM and Other.HTM that makes 3.
    Result r = Yastor({"retrieve"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");  // e7.htm, NEW.HTM, Other.HTM
    ExpectSame("HTMLS.ZKB");
    // The names appended by the first run are now in the catalogue, so a second run finds nothing
    // new.
    EXPECT_EQ(Yastor({"retrieve"}).out, "0\n");

    // The order of this list matters: entry k goes with the key F(k+2) on the screen and with
    // MapPageNames[k], so topic is F5 and the fourth page.
    const char* const keys[] = {"name", "author", "project", "topic"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(keys[k]);
        Screens("F8 F" + std::to_string(k + 2) + " Enter Enter Enter");
        Command({"roadmap", "--by", keys[k]});
        // The directory a link may name is the only difference allowed.
        std::string a = testsupport::ReadFile(screens.Host(shell::MapPageNames[k]));
        std::string b = testsupport::ReadFile(commands.Host(shell::MapPageNames[k]));
        for (auto [page, d] : {std::pair{&a, &screens}, std::pair{&b, &commands}}) {
            // The first two characters of the DOS path are dropped because a link may spell the
            // drive with a colon or a bar. What remains is the same in both spellings and is
            // replaced by DIR in each page.
            const std::string path = d->Dos().substr(2);  // behind "C:" or "C|"
            for (size_t at = page->find(path); at != std::string::npos; at = page->find(path))
                page->replace(at, path.size(), "DIR");
        }
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
    }
    // The loop has just written the author page, so --no-clobber has a file to refuse.
    EXPECT_EQ(Yastor({"roadmap", "--by", "author", "--no-clobber"}).status, 1);
    platform::ClearFixedClock();
}

// The sorts build on each other: each starts from the order the last one left, in both directories
// alike. Records with equal keys can thus show a difference in how ties are kept.
TEST_F(ScreensAgainstCommands, SortOrdersTheSameWayByEveryKey) {
    const char* const keys[] = {"name", "author", "project", "topic"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(keys[k]);
        Screens("F6 F" + std::to_string(k + 2) + " Enter");
        Command({"sort", "--by", keys[k]});
        ExpectSame("HTMLS.ZKB");
        if (k == 0) {
            // Three bytes stand before the first record's name, the two of the DeleteMark and the
            // length of the FileName. The lowest name, E5.HTM, was the last record at the start.
            EXPECT_EQ(testsupport::ReadFile(commands.Host("HTMLS.ZKB")).substr(3, 6), "E5.HTM");
        }
    }
    Screens("F6 F6 Enter");
    Command({"sort", "--projects"});
    ExpectSame("Projects.ZKB");
}

// Status 1 is for files that are missing or cannot be written, 2 for arguments refused as such: a
// sort key that does not fit, "-" for both sides of an import, or a wildcard as a target. The
// checks for existence make sure that a refusal leaves no empty file behind.
TEST_F(ScreensAgainstCommands, RefusedArgumentsWriteNothing) {
    ASSERT_EQ(chdir(commands.path.c_str()), 0);
    EXPECT_EQ(Yastor({"sort", "--by", "author", "MISSING.ZKB"}).status, 1);
    EXPECT_FALSE(testsupport::Exists(commands.Host("MISSING.ZKB")));
    EXPECT_EQ(Yastor({"export", "NONE.ZKB", "OUT.TXT"}).status, 1);
    EXPECT_FALSE(testsupport::Exists(commands.Host("OUT.TXT")));
    EXPECT_EQ(Yastor({"sort", "--by", "author", "--projects"}).status, 2);
    EXPECT_EQ(Yastor({"sort", "--by", "size"}).status, 2);
    // Taken ahead of the imports, whose default target is this file, so the comparison at the end
    // covers every attempt that follows it.
    const std::string before = testsupport::ReadFile(commands.Host("HTMLS.ZKB"));
    EXPECT_EQ(Yastor({"import", "NONE.TXT"}).status, 1);
    EXPECT_EQ(Yastor({"import", "-", "-"}).status, 2);
    EXPECT_EQ(Yastor({"import", "HTMLS.ZKB", "."}).status, 1);
    EXPECT_EQ(Yastor({"import", "HTMLS.ZKB", "*.ZKB"}).status, 2);
    EXPECT_EQ(Yastor({"export", "HTMLS.ZKB", "?.TXT"}).status, 2);
    EXPECT_FALSE(testsupport::Exists(commands.Host("?.TXT")));
    EXPECT_FALSE(testsupport::Exists(commands.Host("*.ZKB")));
    EXPECT_EQ(testsupport::ReadFile(commands.Host("HTMLS.ZKB")), before);
}

}  // namespace

namespace {

// The subcommands take the shell's names as the shell gave them: a name typed
// is found exactly (never another file in another case), only a default is
// found in any case, and every line names files as the shell spelled them.
struct ShellNames : ::testing::Test {
    TempDir dir;
    // B.HTM stands before A.HTM, so a sort has something to change, and the two authors come in
    // the reverse order as well.
    std::string essays = EssayBytes("B.HTM", "Zed", "x", 0) + EssayBytes("A.HTM", "Ann", "x", 0);
    void SetUp() override {
        testsupport::WriteFile(dir.Host("HTMLS.ZKB"), essays);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
};

// Needs a file system that tells README from readme. The file in the other case is written first,
// and must keep its text when the command makes the name exactly as typed.
TEST_F(ShellNames, ANameTypedIsMadeAsGivenBesideAnotherCase) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* precious;  // a file whose name differs only in case
        const char* made;
    };
    testsupport::WriteFile(dir.Host("t.txt"), "NEW.HTM\r\n");
    const Case cases[] = {
        {"export", {"export", "-v", "HTMLS.ZKB", "readme"}, "README", "readme"},
        {"import", {"import", "t.txt", "notes.zkb"}, "Notes.ZKB", "notes.zkb"},
        {"roadmap",
         {"roadmap", "--by", "name", "HTMLS.ZKB", "index.htm"},
         "INDEX.HTM",
         "index.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(dir.Host(c.precious), "precious\n");
        Result r = Yastor(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testsupport::ReadFile(dir.Host(c.precious)), "precious\n");
        EXPECT_TRUE(testsupport::Exists(dir.Host(c.made)));
        // Only the export case has -v as its second argument; its summary must show the target in
        // the spelling that was typed.
        if (c.args[1] == "-v") {
            EXPECT_EQ(r.err, "yastor export: 2 records from HTMLS.ZKB to readme\n");
        }
    }
}

TEST_F(ShellNames, OnlyADefaultIsFoundInAnyCase) {
    // From here on the catalogue exists only in lower case. The same name fails when typed and is
    // found when it is the default, and the summary then still shows the default's own spelling.
    ASSERT_EQ(rename(dir.Host("HTMLS.ZKB").c_str(), dir.Host("htmls.zkb").c_str()), 0);
    Result typed = Yastor({"list", "HTMLS.ZKB"});
    EXPECT_EQ(typed.status, 1);
    EXPECT_EQ(typed.err, "yastor list: HTMLS.ZKB: file not found\n");
    Result byDefault = Yastor({"list", "-v"});
    EXPECT_EQ(byDefault.status, 0) << byDefault.err;
    EXPECT_EQ(byDefault.err, "yastor list: 2 records from HTMLS.ZKB\n");
}

// In messages, valid UTF-8 such as the bytes C3 BC passes unchanged, while control bytes and bytes
// that are not UTF-8 are written as \x and two hex digits. An escape sequence in a file name thus
// reaches the terminal as plain text.
TEST_F(ShellNames, LinesNameFilesAsTheShellSpelledThem) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"export", "HTMLS.ZKB", "/no/dir \xC3\xBC/x.txt"},
         "yastor export: /no/dir \xC3\xBC/x.txt: path not found\n"},
        {{"export", "HTMLS.ZKB", "/no/\x01x/y.txt"},
         "yastor export: /no/\\x01x/y.txt: path not found\n"},
        {{"export", "HTMLS.ZKB", "/no/\xFF\x1B[2J/y.txt"},
         "yastor export: /no/\\xFF\\x1B[2J/y.txt: path not found\n"},
        {{"list", "caf\xC3\xA9 \x07.zkb"}, "yastor list: caf\xC3\xA9 \\x07.zkb: file not found\n"},
    };
    for (const Case& c : cases) {
        Result r = Yastor(c.args);
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.err, c.err);
    }
    // A backslash is part of a name, and the file is made under it.
    Result r = Yastor({"export", "-v", "HTMLS.ZKB", "x\\y.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "yastor export: 2 records from HTMLS.ZKB to x\\y.txt\n");
    EXPECT_TRUE(testsupport::Exists(dir.Host("x\\y.txt")));

    const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    // With an unusable temporary directory both commands below can succeed only by working without
    // one. The old value is put back before the checks, so a failed check cannot leave the setting
    // behind.
    setenv("TMPDIR", "/nonexistent", 1);
    // Neither an export to standard output nor a fixed-column import from
    // standard input needs a temporary file.
    Result exported = Yastor({"export", "HTMLS.ZKB", "-"});
    r = Yastor({"import", "-", "NEW.ZKB"}, "x\r\n");
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The single input line "x" makes exactly one record.
    EXPECT_EQ(testsupport::SizeOf(dir.Host("NEW.ZKB")), records::EssaySize);
}

TEST_F(ShellNames, RetrieveNamesItsDirectoryAndFileAsGiven) {
    testsupport::MakeDir(dir.Host("new \xC3\xBC"));
    testsupport::WriteFile(dir.Host("new \xC3\xBC/C.HTM"), "<HTML></HTML>");
    // The directory comes before the record file. The count goes to standard output for use by
    // scripts, the sentence of -v to standard error.
    Result r = Yastor({"retrieve", "-v", "new \xC3\xBC", "HTMLS.ZKB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, "yastor retrieve: 1 Record Appended To HTMLS.ZKB\n");
}

// A record file that is a link into a directory whose name is not ASCII: the
// new version is made beside the file the link leads to and renamed there.
TEST_F(ShellNames, ARecordFileLinkedIntoCafeIsRebuilt) {
    testsupport::MakeDir(dir.Host("Caf\xC3\xA9"));
    ASSERT_EQ(rename(dir.Host("HTMLS.ZKB").c_str(), dir.Host("Caf\xC3\xA9/HTMLS.ZKB").c_str()), 0);
    // The link's text is relative and is resolved from the directory that holds the link, not from
    // the working directory.
    ASSERT_EQ(symlink("Caf\xC3\xA9/HTMLS.ZKB", dir.Host("HTMLS.ZKB").c_str()), 0);
    Result r = Yastor({"sort", "--by", "author", "HTMLS.ZKB"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The file behind the link has the new order, Ann before Zed. Had the sort renamed its result
    // over the link instead, this file would still hold the old order.
    EXPECT_EQ(testsupport::ReadFile(dir.Host("Caf\xC3\xA9/HTMLS.ZKB")),
              EssayBytes("A.HTM", "Ann", "x", 0) + EssayBytes("B.HTM", "Zed", "x", 0));
    r = Yastor({"export", "HTMLS.ZKB", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Yastor({"import", "out.txt", "HTMLS.ZKB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::SizeOf(dir.Host("Caf\xC3\xA9/HTMLS.ZKB")), 2 * records::EssaySize);
    // The backup also lies in the directory of the real file, not beside the link.
    EXPECT_TRUE(testsupport::Exists(dir.Host("Caf\xC3\xA9/HTMLS.ZKB.BAK")));
    char target[256] = {};
    // readlink writes no terminating zero. The zeroed array and the length of one less than its
    // size leave one in place for the string comparison.
    ASSERT_GT(readlink(dir.Host("HTMLS.ZKB").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "Caf\xC3\xA9/HTMLS.ZKB");  // still the link
}

}  // namespace

namespace {

// A process id that is surely gone: a child's, once it has been waited for.
long GoneProcess() {
    pid_t child = fork();
    // _exit ends the child at once, without the exit handlers and buffered output it inherited
    // from the test program.
    if (child == 0) _exit(0);
    int status = 0;
    // Until it is waited for, an ended child still holds its process id and would look alive to a
    // check. Only after this call is the id free.
    waitpid(child, &status, 0);
    return child;
}

TEST_F(CommandsTest, CheckNamesTheWorkFilesOfProcessesThatAreGone) {
    const std::string gone = std::to_string(GoneProcess());
    const std::string alive = std::to_string(getpid());
    // Of the five names only the first two may be reported. The third belongs to this running
    // process, and the last two do not have the form of a tilde, a process id, a dash and a
    // number: "x~1-" lacks the number.
    for (const std::string& name :
         {"HTMLS.ZKB~" + gone + "-1", "HTMLS.ZKB.BAK~" + gone + "-2", "$.UDF~" + alive + "-1",
          std::string("notes~draft"), std::string("x~1-")})
        testsupport::WriteFile(dir.Host(name), "");
    Result r = Yastor({"check", dir.Host("HTMLS.ZKB")});
    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    std::vector<std::string> named;
    // Keeps only the lines about work files, so the comparison does not depend on other findings.
    for (std::string line; std::getline(lines, line);)
        if (line.find("work file") != std::string::npos) named.push_back(line);
    const std::string tail =
        ": a work file left by process " + gone + ", which is gone: it may be removed";
    // The expected order is that of the names, not of their creation: after HTMLS.ZKB the dot of
    // .BAK sorts before the tilde.
    EXPECT_EQ(named, (std::vector<std::string>{dir.Host("HTMLS.ZKB.BAK~" + gone + "-2") + tail,
                                               dir.Host("HTMLS.ZKB~" + gone + "-1") + tail}));
}

// The stream under standard error, counting the calls that reach it (one
// write each).
struct CountingBuffer : std::stringbuf {
    int calls = 0;
    // Counts one call for each block handed down and then stores it as usual. A character put
    // singly into free buffer space would not pass through here, so the count relies on lines
    // being sent as blocks.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        ++calls;
        return std::stringbuf::xsputn(text, count);
    }
};

TEST(WholeLines, EachErrorLineReachesStandardErrorInOneWrite) {
    CountingBuffer under;
    {
        shell::WholeLineBuffer lines(&under);
        std::ostream err(&lines);
        // With unitbuf each << ends in a flush. The line buffer has to hold back an unfinished
        // line in spite of these flushes, or the six pieces below would make six writes.
        err << std::unitbuf;  // as std::cerr: a flush after every piece
        // A run-time error line as the subcommands write it, in pieces.
        err << "yastor import: "
            << "HTMLS.ZKB"
            << ": " << 5 << " file access denied"
            << "\n";
        EXPECT_EQ(under.calls, 1);
        err << "second" << '\n' << "unended";
        // The newline completes "second" and sends it as the second write; "unended" stays in the
        // buffer.
        EXPECT_EQ(under.calls, 2);
    }
    // Leaving the inner block destroyed the line buffer, which passed on what it still held. The
    // stream beneath is declared outside the block because it must outlive that.
    EXPECT_EQ(under.calls, 3) << "the unended line goes out at the end";
    EXPECT_EQ(under.str(), "yastor import: HTMLS.ZKB: 5 file access denied\nsecond\nunended");
}

// A working directory whose path is longer than the host takes whole: the
// road map and the retrieval run there as sort and export do.
TEST_F(ShellNames, RoadMapAndRetrieveRunInA4500ByteDirectory) {
    // Each level adds 200 characters and a slash, so 23 levels add 4623 bytes to the path. Making
    // and entering them one at a time keeps every single call on a short relative name.
    const std::string step(200, 'd');
    int depth = 0;
    for (; depth < 23; ++depth) {
        ASSERT_EQ(mkdir(step.c_str(), 0700), 0);
        ASSERT_EQ(chdir(step.c_str()), 0);
    }
    // From here on the files are named relative to the working directory, since their full paths
    // would be too long to open.
    testsupport::WriteFile("HTMLS.ZKB", essays);
    testsupport::WriteFile("A.HTM", "<HTML></HTML>");
    testsupport::WriteFile("C.HTM", "<HTML></HTML>");
    Result r = Yastor({"roadmap", "-v", "--by", "name"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A.HTM is there and B.HTM is not, hence one dead link among the two essays mapped.
    EXPECT_EQ(r.err, "yastor roadmap: 1 Link Finds No File; 2 Essays Mapped Into 1Yastor.HTM\n");
    EXPECT_TRUE(testsupport::Exists("1Yastor.HTM"));
    r = Yastor({"retrieve"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");  // C.HTM
    // rmdir removes only empty directories, so the files go first, among them the backup that the
    // retrieval left and the page.
    for (const char* name : {"HTMLS.ZKB", "HTMLS.ZKB.BAK", "A.HTM", "C.HTM", "1Yastor.HTM"})
        unlink(name);
    // Climbs back one level at a time and removes the directory just left, so the temporary
    // directory's own cleanup does not meet the overlong path.
    for (; depth > 0; --depth) {
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(step.c_str()), 0) << depth;
    }
}

}  // namespace
