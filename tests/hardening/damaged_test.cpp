// Damaged and hostile inputs: record files with length bytes over capacity,
// trailing partial records, 0, 1 and 151 bytes; project numbers at the ends
// of the 16-bit range; names with blanks, quotes, non-ASCII bytes and more
// than 35 characters, links that loop, directories that cannot be read, and a
// directory of 10,000 HTM files. Nothing may crash, and no record is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "hardening.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "roadmap/roadmap.h"
#include "shell/shell.h"
#include "sort/sort.h"
#include "textconv/textconv.h"

namespace {

using hardening::RecordSet;
using records::FileKind;
using testsupport::ReadFile;
using testsupport::WriteFile;

class DamagedTest : public ::testing::Test {
   protected:
    void SetUp() override {
        hardening::FreshState(dir);
        platform::SetFixedClock({1997, 1, 5, 0, 15, 7, 0, 0});
    }
    void TearDown() override {
        hardening::CloseEverything();
        platform::ClearFixedClock();
    }
    // Runs op on the keys; the keys must all be used and suffice.
    void WithKeys(const std::string& keys, const std::function<void()>& op) {
        testsupport::Keys(keys);
        try {
            op();
        } catch (const platform::ScriptExhausted&) {
            ADD_FAILURE() << "more keys wanted after: " << keys << "\n"
                          << testsupport::ScreenDump();
        }
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u) << keys;
    }
    size_t Lines(const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ++n;
        return n;
    }

    testsupport::TempDir dir;
    std::string essays = dir.Host("HTMLS.ZKB");
};

struct DamagedFile {
    const char* label;
    std::string bytes;
};

std::vector<DamagedFile> DamagedFiles() {
    std::string two = hardening::EssayBytes("ONE.HTM", "ANN", "ALPHA", 3) +
                      hardening::EssayBytes("TWO.HTM", "BOB", "BETA", -1);
    return {
        {"empty", ""},
        {"one byte", "\x05"},
        {"151 bytes", two.substr(0, 151)},
        {"length bytes over capacity", std::string(3 * 152, '\xFF')},
        {"trailing partial record", two + two.substr(0, 100)},
        {"one record and a partial one", two.substr(0, 152 + 151)},
    };
}

TEST_F(DamagedTest, DamagedEssayFilesAreBrowsedExportedSortedAndMapped) {
    for (const DamagedFile& c : DamagedFiles()) {
        SCOPED_TRACE(c.label);
        const size_t whole = c.bytes.size() / 152;
        const auto records = RecordSet(c.bytes, 152);

        // Browsing every record and leaving without a mark changes nothing.
        WriteFile(essays, c.bytes);
        std::string browse = whole == 0 ? "X" : "N N N N X";
        WithKeys(browse, [&] { entry::DataEntryScreen(dir.Dos("HTMLS.ZKB"), FileKind::Essays); });
        if (whole > 0) {
            EXPECT_TRUE(ReadFile(essays) == c.bytes);
        }

        // One text line per whole record.
        WriteFile(essays, c.bytes);
        WithKeys("Enter Enter", [&] {
            textconv::ExportToText(dir.Dos("HTMLS.ZKB"), dir.Dos("HTMLS.TXT"), FileKind::Essays);
        });
        if (whole > 0) {
            EXPECT_EQ(Lines(ReadFile(dir.Host("HTMLS.TXT"))), whole);
        }
        std::remove(dir.Host("HTMLS.TXT").c_str());

        // Every key keeps every whole record.
        for (uint8_t key = sort::KeyFileName; key <= sort::KeyTopic; ++key) {
            WriteFile(essays, c.bytes);
            sort::SortKey = key;
            sort::SortFile(dir.Dos("HTMLS.ZKB"));
            EXPECT_TRUE(RecordSet(ReadFile(essays), 152) == records) << "key " << int(key);
        }

        // A road map of every whole record.
        if (whole > 0) {
            WriteFile(essays, c.bytes);
            std::remove(dir.Host("MAP.HTM").c_str());
            WithKeys("Enter Enter Enter",
                     [&] { roadmap::WriteRoadMap(dir.Dos("HTMLS.ZKB"), dir.Dos("MAP.HTM"), 3); });
            EXPECT_TRUE(testsupport::Exists(dir.Host("MAP.HTM")));
            EXPECT_TRUE(RecordSet(ReadFile(essays), 152) == records);
        }
        EXPECT_FALSE(hardening::AnyChannelOpen());
    }
}

TEST_F(DamagedTest, ProjectNumbersAtTheEndsOfTheRange) {
    const std::string file = hardening::ProjectBytes(32767, "TOP") +
                             hardening::ProjectBytes(5, "MIDDLE") +
                             hardening::ProjectBytes(-32768, "BOTTOM");
    WriteFile(dir.Host("PROJECTS.ZKB"), file);
    sort::SortKey = sort::KeyProjectNumber;
    sort::SortFile(dir.Dos("PROJECTS.ZKB"));
    std::string sorted = ReadFile(dir.Host("PROJECTS.ZKB"));
    ASSERT_EQ(sorted.size(), file.size());
    EXPECT_EQ(sorted.substr(0, 35), file.substr(70, 35));
    EXPECT_EQ(sorted.substr(70, 35), file.substr(0, 35));

    // Export writes the wide numbers whole; the form shows the first record.
    WithKeys("Enter Enter", [&] {
        textconv::ExportToText(dir.Dos("PROJECTS.ZKB"), dir.Dos("P.TXT"), FileKind::Projects);
    });
    std::string text = ReadFile(dir.Host("P.TXT"));
    EXPECT_NE(text.find("-32768 BOTTOM"), std::string::npos) << text;
    EXPECT_NE(text.find("32767 TOP"), std::string::npos) << text;
    WithKeys("X", [&] { entry::DataEntryScreen(dir.Dos("PROJECTS.ZKB"), FileKind::Projects); });
    EXPECT_NE(testsupport::ScreenDump().find("BOTTOM"), std::string::npos);
}

// Names with blanks, quotes, non-ASCII bytes and of 35, 36 and 70
// characters, a dangling link and a loop of links, among plain HTM files.
TEST_F(DamagedTest, RetrievalOfHostileNames) {
    const std::string htm = dir.Host("HTM DIR \"q\" caf\xc3\xa9");
    testsupport::MakeDir(htm);
    const std::vector<std::string> good = {"with blank.htm", "quote\"d.htm", "caf\xc3\xa9.htm",
                                           std::string(31, 'a') + ".htm"};
    const std::vector<std::string> tooLong = {std::string(32, 'b') + ".htm",
                                              std::string(66, 'c') + ".htm"};
    // No code-page-437 form: a euro sign, a byte that is no UTF-8.
    const std::vector<std::string> noForm = {"\xe2\x82\xac.htm", "bad\xff.htm"};
    for (const std::string& n : good) WriteFile(htm + "/" + n, "<HTML>");
    for (const std::string& n : tooLong) WriteFile(htm + "/" + n, "<HTML>");
    for (const std::string& n : noForm) WriteFile(htm + "/" + n, "<HTML>");
    ASSERT_EQ(symlink("loop2.htm", (htm + "/loop1.htm").c_str()), 0);
    ASSERT_EQ(symlink("loop1.htm", (htm + "/loop2.htm").c_str()), 0);
    ASSERT_EQ(symlink("gone.htm", (htm + "/dangling.htm").c_str()), 0);

    std::string pattern = testsupport::DosPath(htm) + "\\*.HTM";
    auto retrieve = [&] { roadmap::RetrieveEssays(pattern, dir.Dos("HTMLS.ZKB")); };
    // Each skipped long name waits for no key; the second run finds nothing new.
    WithKeys("Enter Enter", retrieve);
    std::string first = ReadFile(essays);
    std::vector<std::string> names;
    for (size_t at = 0; at + 152 <= first.size(); at += 152) {
        names.push_back(first.substr(at + 3, static_cast<uint8_t>(first[at + 2])));
    }
    std::vector<std::string> want = good;
    want[2] = "caf\x82.htm";  // stored in code page 437
    for (std::string& n : want) n.resize(35, ' ');
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    WithKeys("Enter Enter", retrieve);
    EXPECT_TRUE(ReadFile(essays) == first);
}

TEST_F(DamagedTest, UnreadableHtmDirectoryAppendsNothing) {
    testsupport::MakeDir(dir.Host("HTM"));
    WriteFile(dir.Host("HTM/ONE.HTM"), "<HTML>");
    const std::string catalogue = hardening::Catalogue(3);
    WriteFile(essays, catalogue);
    // Only the HTM directory refuses to be read (root ignores the modes).
    static std::string refused;
    refused = dir.Host("HTM");
    platform::Host().opendir = [](const char* path) -> DIR* {
        if (refused == path || refused + "/" == path) {
            errno = EACCES;
            return nullptr;
        }
        return platform::RealHostOps().opendir(path);
    };
    int code = 0;
    try {
        WithKeys("Enter Enter",
                 [&] { roadmap::RetrieveEssays(dir.Dos("HTM\\*.HTM"), dir.Dos("HTMLS.ZKB")); });
    } catch (const platform::RunError& e) {
        code = e.code;
    }
    platform::ResetHostOps();
    EXPECT_TRUE(code == 0 || code == platform::ErrAccessDenied) << code;
    EXPECT_TRUE(ReadFile(essays) == catalogue);
}

// A folder of as many essays as a catalogue holds is catalogued whole, a
// second run finds them all known, and one file more finds the table full.
TEST_F(DamagedTest, AFolderOfAWholeCatalogueIsRetrievedToTheTablesEnd) {
    testsupport::MakeDir(dir.Host("HTM"));
    for (int i = 0; i < records::KnownNamesCapacity; ++i)
        WriteFile(dir.Host("HTM/E" + std::to_string(i) + ".HTM"), "");
    WithKeys("Enter Enter",
             [&] { roadmap::RetrieveEssays(dir.Dos("HTM\\*.HTM"), dir.Dos("HTMLS.ZKB")); });
    EXPECT_EQ(testsupport::SizeOf(essays), records::KnownNamesCapacity * 152);
    EXPECT_EQ(console::PendingResult(), "32767 Records Appended To " + dir.Dos("HTMLS.ZKB"));

    const std::string whole = ReadFile(essays);
    WriteFile(dir.Host("HTM/ONE.MORE.HTM"), "");
    WithKeys("Enter Enter Enter",
             [&] { roadmap::RetrieveEssays(dir.Dos("HTM\\*.HTM"), dir.Dos("HTMLS.ZKB")); });
    EXPECT_TRUE(ReadFile(essays) == whole);
    EXPECT_NE(testsupport::ScreenDump().find("Table Full: 32767 Names"), std::string::npos);
}

// The whole program, started on directories whose names have blanks, quotes
// and non-ASCII bytes, or which make the essay file's full name long (past
// 67 characters, past 255): sort the essay file by author.
TEST_F(DamagedTest, WholeProgramInHostileDirectories) {
    for (const std::string& name :
         {std::string("a dir with \"quotes\" and caf\xc3\xa9"),
          std::string(62 - dir.path.size(), 'd'), std::string(250, 'e')}) {
        SCOPED_TRACE(name);
        const std::string sub = dir.Host(name);
        testsupport::MakeDir(sub);
        const std::string original = hardening::Catalogue(50);
        WriteFile(sub + "/HTMLS.ZKB", original);
        hardening::FreshState(dir);
        const std::string arg = sub;  // as a command line gives it: the host path in UTF-8
        testsupport::Keys("Enter F6 F3 Enter F1 F1");
        int status = -1;
        try {
            status = shell::RunProgram(&arg);
        } catch (const platform::ScriptExhausted&) {
            ADD_FAILURE() << testsupport::ScreenDump();
        }
        EXPECT_EQ(status, 0);
        std::string sorted = ReadFile(sub + "/HTMLS.ZKB");
        EXPECT_TRUE(RecordSet(sorted, 152) == RecordSet(original, 152));
        EXPECT_FALSE(sorted == original) << "not sorted";
    }
}

}  // namespace
