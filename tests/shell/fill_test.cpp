// yastor fill on a catalogue and a folder of pages the test makes: which
// fields are filled, byte for byte in code page 437, what is counted by
// reason, and the files that must not be read (a pipe, a device, a huge file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "records/records.h"
#include "runsubcommand.h"
#include "shell/shell.h"
#include "testsupport.h"

namespace {

using testsupport::TempDir;

// Builds one catalogue record as raw bytes, so that a catalogue is just these strings joined. The
// record starts zeroed, which gives the fields not set here the same bytes on each run, and marked
// puts a "*" in DeleteMark.
std::string Record(const std::string& file, const std::string& author = "",
                   const std::string& topic = "", bool marked = false) {
    records::EssayRecord r{};
    if (marked) records::SetText(r.DeleteMark, "*");
    records::SetText(r.FileName, file);
    records::SetText(r.Author, author);
    records::SetText(r.Topic, topic);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Copies record i out of the catalogue's bytes rather than casting into the string, whose data
// need not be aligned for the struct. Nothing checks i: the bytes must hold at least i + 1
// records.
records::EssayRecord At(const std::string& bytes, size_t i) {
    records::EssayRecord r;
    std::memcpy(&r, bytes.data() + i * sizeof r, sizeof r);
    return r;
}

using shelltest::Result;
using shelltest::Yastor;

// Gives each test its own folder of pages and a catalogue that names them. The catalogue member
// keeps the bytes first written, for comparison with the file, its backup and the records that
// must stay as they were.
struct FillTest : ::testing::Test {
    TempDir dir;
    std::string catalogue;
    void SetUp() override {
        testsupport::MakeDir(dir.Host("site"));
        auto page = [&](const std::string& name, const std::string& bytes) {
            testsupport::WriteFile(dir.Host("site/" + name), bytes);
        };
        // The literal is broken before "Caf" because C, a and f are hex digits and would be read
        // as part of the \x9C escape.
        page("utf8.htm",
             "<meta charset=utf-8><meta name=author content=\"J\xC3\xB6rg B\xC3\xA4r\">"
             "<title>\xE2\x80\x9C"
             "Caf\xC3\xA9\xE2\x80\x9D \xE2\x80\x94 a talk</title>");
        // With no charset declared, the bytes have to decide: 0xEF followed by "v" is not valid
        // UTF-8.
        page("cp1252.htm",
             "<title>Na\xEFve \x93quotes\x94</title><meta name=DC.creator content=Ed>");
        page("cjk.htm", "<title>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</title>");
        page("none.htm", "<p>no title");
        page("set.htm", "<title>New topic</title><meta name=author content=New>");
        // The length is given because the first byte is a NUL, which would otherwise end the
        // string at once.
        page("garbage.htm", std::string("\x00\xFF\x13\x8F<<<&&&;\x00", 11));
        page("long.htm", "<title>" + std::string(9990, 'x') + " end</title>");
        // Opening a pipe that has no writer would normally block, and /dev/zero never ends, so
        // reading either could hang the run.
        mkfifo(dir.Host("site/fifo.htm").c_str(), 0600);
        std::filesystem::create_symlink("/dev/zero", dir.Host("site/zero.htm"));
        // 100 MB, a hole but for its title: only the opening is read.
        {
            testsupport::WriteFile(dir.Host("site/huge.htm"), "<title>Huge</title>");
            EXPECT_EQ(truncate(dir.Host("site/huge.htm").c_str(), 100 << 20), 0);
        }
        // The tests find records by their place here, 0 to 11, so a new one belongs at the end.
        // The last repeats utf8.htm but is marked, which shows that the mark alone keeps it from
        // being filled.
        catalogue = Record("utf8.htm") + Record("CP1252.HTM") + Record("cjk.htm") +
                    Record("none.htm") + Record("set.htm", "Old", "Old topic") +
                    Record("garbage.htm") + Record("long.htm") + Record("fifo.htm") +
                    Record("zero.htm") + Record("huge.htm") + Record("missing.htm") +
                    Record("utf8.htm", "", "", true);
        testsupport::WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
    }
    std::string File() const { return dir.Host("HTMLS.ZKB"); }
};

TEST_F(FillTest, FillsEmptyFieldsAndCountsWhatItCouldNot) {
    Result r = Yastor({"fill", "-v", "--essays", dir.Host("site"), File()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = testsupport::ReadFile(File());
    // Stops the test on a wrong size, before At could read past the end.
    ASSERT_EQ(after.size(), catalogue.size());
    // utf8.htm: quotes and dash transliterated, é and ö, ä in code page 437.
    EXPECT_EQ(records::GetText(At(after, 0).Topic), "\"Caf\x82\" - a talk");
    EXPECT_EQ(records::GetText(At(after, 0).Author), "J\x94rg B\x84r");
    EXPECT_EQ(records::GetText(At(after, 0).TargetUrl), "");  // never filled
    // Found in another case; Windows-1252 without a declaration; dc.creator.
    EXPECT_EQ(records::GetText(At(after, 1).Topic), "Na\x8Bve \"quotes\"");
    EXPECT_EQ(records::GetText(At(after, 1).Author), "Ed");
    EXPECT_EQ(records::GetText(At(after, 2).Topic), "");  // CJK: not fillable
    EXPECT_EQ(records::GetText(At(after, 3).Topic), "");
    EXPECT_EQ(records::GetText(At(after, 4).Topic), "Old topic");  // not empty: kept
    EXPECT_EQ(records::GetText(At(after, 4).Author), "Old");
    EXPECT_EQ(records::GetText(At(after, 5).Topic), "");
    EXPECT_EQ(records::GetText(At(after, 6).Topic), std::string(50, 'x'));  // one long word
    EXPECT_EQ(records::GetText(At(after, 9).Topic), "Huge");
    EXPECT_EQ(records::GetText(At(after, 11).Topic), "");  // marked for deletion
    // The pipe, the device and the missing page leave their records unchanged to the byte. Offsets
    // use 152 as the record length, so record 7 starts at byte 1064.
    for (size_t i : {7u, 8u, 10u})
        EXPECT_EQ(after.substr(i * 152, 152), catalogue.substr(i * 152, 152));
    EXPECT_EQ(testsupport::ReadFile(File() + ".BAK"), catalogue);  // the old one kept
    // Topics go to records 0, 1, 6 and 9, authors to 0 and 1; the cut one is long.htm.
    EXPECT_NE(r.err.find("4 Records Filled (4 Topics, 2 Authors, 1 Cut At A Word)"),
              std::string::npos)
        << r.err;
    // No title is none.htm and garbage.htm; no author is those two with cjk.htm, long.htm and
    // huge.htm.
    EXPECT_NE(r.err.find("No Essay File: 1; Not A Regular File: 2; No Title: 2; No Author: 5"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Not In Code Page 437: 1"), std::string::npos) << r.err;
    // The listing is in UTF-8, though the record holds the same é as the single byte 0x82.
    EXPECT_NE(r.out.find("utf8.htm\tTopic: \"Caf\xC3\xA9\" - a talk\tAuthor: J\xC3\xB6rg"),
              std::string::npos)
        << r.out;

    // A second run finds nothing left to fill and leaves the file alone.
    Result again = Yastor({"fill", "--essays", dir.Host("site"), File()});
    EXPECT_EQ(again.out, "0\n");
    EXPECT_EQ(testsupport::ReadFile(File()), after);
}

TEST_F(FillTest, DryRunChangesNothingAndForceReplaces) {
    // The dry run must come first, as the forced one rewrites the same catalogue. It announces the
    // same four records that a real run fills.
    Result dry = Yastor({"fill", "-n", "--essays", dir.Host("site"), File()});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(testsupport::ReadFile(File()), catalogue);
    EXPECT_FALSE(std::filesystem::exists(File() + ".BAK"));
    EXPECT_NE(dry.err.find("4 Records To Fill"), std::string::npos) << dry.err;
    Result forced = Yastor({"fill", "--force", "--essays", dir.Host("site"), File()});
    ASSERT_EQ(forced.status, 0) << forced.err;
    const std::string after = testsupport::ReadFile(File());
    EXPECT_EQ(records::GetText(At(after, 4).Topic), "New topic");
    EXPECT_EQ(records::GetText(At(after, 4).Author), "New");
}

TEST_F(FillTest, EssaysBesideTheCatalogueNeedNoFolderNamed) {
    testsupport::WriteFile(dir.Host("beside.htm"), "<title>Beside</title>");
    // Replaces the fixture's catalogue with a single record whose page lies in the catalogue's own
    // folder, not in site.
    testsupport::WriteFile(File(), Record("beside.htm"));
    Result r = Yastor({"fill", File()});
    EXPECT_EQ(r.out, "1\n") << r.err;
    EXPECT_EQ(records::GetText(At(testsupport::ReadFile(File()), 0).Topic), "Beside");
    EXPECT_EQ(Yastor({"fill", "--essays", dir.Host("nowhere"), File()}).status, 1);
}

}  // namespace
