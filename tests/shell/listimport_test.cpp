// yastor list and yastor import --format both ways on real files: every byte
// in every field comes back through each format, standard readers (Python's
// csv, jq) read the listing, a jq edit goes back into a catalogue, and a
// refused listing replaces nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "records/records.h"
#include "runsubcommand.h"
#include "shell/shell.h"
#include "testsupport.h"

namespace {

using testsupport::TempDir;

using shelltest::Result;
using shelltest::Yastor;

// Records holding, between them, every byte 0x00..0xFF in every text field,
// full to their capacity, with marks of both kinds.
std::string EveryByteEssays() {
    std::string all;
    // Sixteen records, with start running from 0 to 240. Neighbours begin 16 values apart, so a
    // field of 16 or more characters meets every byte over the whole set: Author, 20 long, holds
    // 0x05 to 0x18 in the first record and 0x15 to 0x28 in the second.
    for (int start = 0; start < 256; start += 16) {
        // Zeroed first, because the tests compare whole records byte for byte, including the bytes
        // no text covers.
        records::EssayRecord r{};
        auto fill = [&](auto& field, int from) {
            // Byte 0 holds the length and the text starts at byte 1, so the capacity is one less
            // than the array's size.
            const size_t n = sizeof field - 1;
            field[0] = static_cast<uint8_t>(n);
            for (size_t i = 0; i < n; ++i) field[1 + i] = static_cast<uint8_t>((from + i) % 256);
        };
        fill(r.FileName, start);
        fill(r.TargetUrl, start + 3);
        fill(r.Author, start + 5);
        fill(r.Topic, start + 7);
        // Goes from -12800 to 11200, so links of both signs make the trip and fit in 16 bits.
        records::SetInt(r.ProjectLink, static_cast<int16_t>(start * 100 - 12800));
        records::SetInt(r.Difficulty, static_cast<int16_t>(start % 4));
        records::SetInt(r.Approach, -1);
        if (start % 32 == 0) records::SetText(r.DeleteMark, "*");
        all.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return all;
}

// The text of a field as a reader should get it back: UTF-8, control bytes
// as themselves.
std::string Expected(const uint8_t* field) {
    std::string text;
    // The counter is an int: a one-byte counter could never pass a length of 255, and the loop
    // would not end.
    for (int i = 1; i <= field[0]; ++i) {
        // ASCII is the same single byte in UTF-8; higher bytes go through code page 437, so 0x81
        // becomes ü, the two bytes C3 BC.
        if (field[i] < 0x80)
            text += static_cast<char>(field[i]);
        else
            platform::AppendUtf8(text, platform::Cp437ToUnicode(field[i]));
    }
    return text;
}

// Each test starts in its own directory with the every-byte catalogue as HTMLS.ZKB. The directory
// is made current so that the subcommands, which run in this process, find relative and default
// names there.
struct ListImportTest : ::testing::Test {
    TempDir dir;
    std::string essays = EveryByteEssays();
    void SetUp() override {
        testsupport::WriteFile(dir.Host("HTMLS.ZKB"), essays);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    // Gives back the status of std::system, 0 on success. A cd that fails also gives a non-zero
    // status, as && then skips the command.
    int Run(const std::string& command) {
        return std::system(("cd " + testsupport::ShellQuote(dir.path) + " && " + command).c_str());
    }
};

TEST_F(ListImportTest, EveryByteComesBackThroughBothFormats) {
    for (const char* format : {"tsv", "json"}) {
        Result listed = Yastor({"list", "--format", format, "HTMLS.ZKB"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        // Writes to NEW.ZKB, so HTMLS.ZKB stays the source for both formats; the json pass imports
        // over the file the tsv pass left.
        Result imported =
            Yastor({"import", "--format=" + std::string(format), "-", "NEW.ZKB"}, listed.out);
        ASSERT_EQ(imported.status, 0) << imported.err;
        // Compared inside EXPECT_TRUE so that a mismatch prints the format's name and not the raw
        // records.
        EXPECT_TRUE(testsupport::ReadFile(dir.Host("NEW.ZKB")) == essays) << format;
        // A record file on standard input lists the same.
        EXPECT_EQ(Yastor({"list", "--format", format, "-"}, essays).out, listed.out);
    }
}

TEST_F(ListImportTest, StandardReadersParseTheListing) {
    testsupport::WriteFile(dir.Host("list.tsv"), Yastor({"list"}).out);
    testsupport::WriteFile(dir.Host("list.json"), Yastor({"list", "--format", "json"}).out);
    // Python's csv with QUOTE_NONE splits every line into its ten cells, a
    // field opening with '"' included; its own unicode_escape undoes the
    // escapes. jq decodes the JSON.
    const std::string python =
        "import csv, sys\n"
        "rows = list(csv.reader(open('list.tsv', newline='', encoding='utf-8'), "
        "delimiter='\\t', quoting=csv.QUOTE_NONE))\n"
        "assert all(len(r) == 10 for r in rows), [len(r) for r in rows]\n"
        "out = open('python.txt', 'w', encoding='utf-8', newline='')\n"
        "for r in rows[1:]:\n"
        "    for c in (2, 3, 4, 5):\n"
        "        out.write(r[c].encode('utf-8').decode('unicode_escape')"
        ".encode('latin-1').decode('utf-8') + '\\0')\n";
    // unicode_escape reads its input as Latin-1, so the UTF-8 bytes C3 BC of ü come out as two
    // characters; encoding these as Latin-1 restores the bytes, and the last decode gives ü again.
    testsupport::WriteFile(dir.Host("read.py"), python);
    ASSERT_EQ(Run("python3 read.py"), 0);
    // With -j jq writes raw strings and no newlines, so its output has the form of python.txt:
    // each field followed by a NUL.
    ASSERT_EQ(Run("jq -j '.FileName, \"\\u0000\", .TargetUrl, \"\\u0000\", .Author, "
                  "\"\\u0000\", .Topic, \"\\u0000\"' list.json > jq.txt"),
              0);
    std::string expected;
    // Steps by EssaySize but copies sizeof r, which works as long as the two are equal.
    for (size_t at = 0; at < essays.size(); at += records::EssaySize) {
        records::EssayRecord r;
        std::memcpy(&r, essays.data() + at, sizeof r);
        // The order must match cells 2 to 5 in the script and the jq filter. The NUL is added as a
        // char, since adding the literal "\0" would append nothing.
        for (const uint8_t* field : {r.FileName, r.TargetUrl, r.Author, r.Topic})
            expected += Expected(field) + '\0';
    }
    EXPECT_TRUE(testsupport::ReadFile(dir.Host("python.txt")) == expected);
    EXPECT_TRUE(testsupport::ReadFile(dir.Host("jq.txt")) == expected);
}

TEST_F(ListImportTest, AJqEditGoesBackIntoTheCatalogue) {
    std::string plain;
    for (const char* name : {"A.HTM", "B.HTM", "C.HTM"}) {
        records::EssayRecord r{};
        // The three blanks are there for --trim to drop; the last listing, made without it, shows
        // the names stored back without them.
        records::SetText(r.FileName, std::string(name) + "   ");
        // B.HTM gets another author so that the jq select drops it. 0x81 is ü in code page 437.
        records::SetText(r.Author, name[0] == 'B' ? "Ann" : "M\x81ller");
        plain.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), plain);
    testsupport::WriteFile(dir.Host("list.json"),
                           Yastor({"list", "--format", "json", "--trim"}).out);
    // jq without -c pretty-prints each object over several lines.
    ASSERT_EQ(Run("jq 'select(.Author == \"Müller\") | .Topic = \"Café\" | "
                  ".Marked = (.FileName == \"C.HTM\")' list.json > edited.json"),
              0);
    // No target is named, so the records go to HTMLS.ZKB, as the message confirms.
    Result r = Yastor({"import", "--format", "json", "-v", "edited.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, 48), "yastor import: 2 Records Imported To HTMLS.ZKB; ");
    // A JSON true in Marked comes back as the mark "*", a false as an empty cell.
    EXPECT_EQ(Yastor({"list", "--fields", "Marked,FileName,Author,Topic"}).out,
              "Marked\tFileName\tAuthor\tTopic\n"
              "\tA.HTM\tM\xC3\xBCller\tCaf\xC3\xA9\n"
              "*\tC.HTM\tM\xC3\xBCller\tCaf\xC3\xA9\n");
    EXPECT_TRUE(testsupport::ReadFile(dir.Host("HTMLS.ZKB.BAK")) == plain);
}

TEST_F(ListImportTest, ARefusedListingReplacesNothing) {
    const std::string listing = Yastor({"list", "--format", "json"}).out;
    std::string tooLong = listing;
    const size_t second = tooLong.find('\n') + 1;
    tooLong.insert(tooLong.find("\"Author\":\"", second) + 10, std::string(20, 'x'));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {"a text over its capacity",
         {"import", "--format", "json", "-"},
         tooLong,
         "yastor import: standard input: line 2: Author holds 40 characters, more than its 20; "
         "nothing imported\n"},
        {"a TSV listing read as JSON",
         {"import", "--format", "json", "-"},
         Yastor({"list"}).out,
         "yastor import: standard input: line 1: expected a record"},
        {"a JSON listing read as TSV",
         {"import", "--format", "tsv", "-"},
         listing,
         "yastor import: standard input: line 1: the header names"},
        {"no record (a failed pipeline)",
         {"import", "--format", "json", "-"},
         "",
         "yastor import: -: no record to import: HTMLS.ZKB not changed (--allow-empty"},
        {"the record file itself",
         {"import", "--format", "tsv", "HTMLS.ZKB", "HTMLS.ZKB"},
         "",
         "yastor import: HTMLS.ZKB is the text file itself\n"},
    };
    for (const Case& c : cases) {
        Result r = Yastor(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.what;
        // Compares the start of the message, as long as the case gives it, so some cases can leave
        // out the wording that follows.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.what;
        EXPECT_TRUE(testsupport::ReadFile(dir.Host("HTMLS.ZKB")) == essays) << c.what;
        // The directory must hold nothing else: neither a .BAK nor a half-written file may stay
        // behind. The cases share this directory, so a leftover would also fail those after it.
        EXPECT_EQ(testsupport::Names(dir.path), std::vector<std::string>{"HTMLS.ZKB"}) << c.what;
    }
}

TEST_F(ListImportTest, HelpAndValuesAfterAnEqualsSign) {
    Result r = Yastor({"list", "-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 18), "usage: yastor list");
    r = Yastor({"list", "--fields=Record,FileName", "--format=json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Keys come in the order --fields gives them, and Record is an unquoted number counted from 1.
    // The 24 characters end just before the name's own text.
    EXPECT_EQ(r.out.substr(0, 24), "{\"Record\":1,\"FileName\":\"");
}

}  // namespace
