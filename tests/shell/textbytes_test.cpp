// What a fixed-column text cannot carry, through the subcommands: names and
// fields holding CR, LF, Ctrl-Z or NUL go round export and import as many
// records as they left, the changes named on standard error; an import that
// cannot take its whole text replaces nothing and exits 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.h"
#include "runsubcommand.h"
#include "shell/shell.h"
#include "testsupport.h"

namespace {

using testsupport::TempDir;

using shelltest::Result;
using shelltest::Yastor;

std::string Essay(const std::string& name, const std::string& author, const std::string& topic,
                  const std::string& url) {
    records::EssayRecord r{};
    records::SetText(r.FileName, name);
    records::SetText(r.Author, author);
    records::SetText(r.Topic, topic);
    records::SetText(r.TargetUrl, url);
    records::SetInt(r.ProjectLink, 3);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

struct TextBytes : ::testing::Test {
    TempDir dir;
    void SetUp() override { ASSERT_EQ(chdir(dir.path.c_str()), 0); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        const std::string bytes = testsupport::ReadFile(dir.Host("HTMLS.ZKB"));
        for (size_t at = 0; at + records::EssaySize <= bytes.size(); at += records::EssaySize) {
            records::EssayRecord r;
            std::memcpy(&r, bytes.data() + at, sizeof r);
            std::string name = records::GetText(r.FileName);
            name.erase(name.find_last_not_of(' ') + 1);
            names.push_back(name);
        }
        return names;
    }
};

// The issue's own run: names with a Ctrl-Z, an LF and a CR are skipped by
// the retrieval and counted; records that hold those bytes (an earlier
// system's catalogue could) and NUL come back as many as they went.
TEST_F(TextBytes, RetrieveExportImportKeepsEveryRecord) {
    std::string catalogue;
    const char held[] = {'\r', '\n', '\x1a', '\0'};
    for (int field = 0; field < 4; ++field) {
        for (char b : held) {
            std::string t[4] = {"N.HTM", "Ann", "Topic", "url"};
            t[field] = std::string("A") + b + "B";
            catalogue += Essay(t[0], t[1], t[2], t[3]);
        }
    }
    testsupport::WriteFile(dir.Host("HTMLS.ZKB"), catalogue);
    for (const char* name : {"A\x1a"
                             "B.HTM",
                             "C\nD.HTM", "E\rF.HTM", "G.HTM"})
        testsupport::WriteFile(dir.Host(name), "<HTML></HTML>");

    Result retrieved = Yastor({"retrieve", "-v"});
    EXPECT_EQ(retrieved.out, "1\n");  // G.HTM
    EXPECT_NE(retrieved.err.find("CR/LF/Ctrl-Z, Skipped: 3"), std::string::npos) << retrieved.err;

    Result exported = Yastor({"export", "-v"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    // One line for each record written with the substitute, then the count
    // of records (not of lines).
    std::vector<std::string> lines;
    std::istringstream errLines(exported.err);
    for (std::string line; std::getline(errLines, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 13u) << exported.err;
    EXPECT_EQ(lines[0], "yastor export: record 1 of HTMLS.ZKB: CR in FileName written as ?");
    EXPECT_EQ(lines[5], "yastor export: record 7 of HTMLS.ZKB: Ctrl-Z in Author written as ?");
    EXPECT_EQ(lines[12], "yastor export: 17 records from HTMLS.ZKB to HTMLS.Txt");

    Result imported = Yastor({"import", "-v"});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err.substr(0, 35), "yastor import: 17 Records Imported ");
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[0], "A?B");
    EXPECT_EQ(names[2], "A?B");
    EXPECT_EQ(names[3], std::string("A\0B", 3));
    EXPECT_EQ(names[4], "N.HTM");
    EXPECT_EQ(names[16], "G.HTM");
}

// Nothing is replaced by an import that stops at a Ctrl-Z with text behind
// it, or that would pass 32,767 records; from a file and from a pipe alike.
TEST_F(TextBytes, AnImportThatCannotTakeItsWholeTextExitsOne) {
    const std::string old = Essay("OLD.HTM", "A", "T", "u");
    std::string many;
    for (int i = 0; i < 32768; ++i) many += "x\n";
    struct {
        std::string text, error;
    } cases[] = {
        {"ONE.HTM\r\nTWO.HTM\r\n\x1a\r\nTHREE.HTM\r\n",
         "Stopped At Ctrl-Z In Line 3; More Follows: Nothing Imported"},
        {many, "Text Holds 32768 Records, Over 32767: Nothing Imported"},
    };
    for (const auto& c : cases) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(c.error + (piped ? ", piped" : ""));
            testsupport::WriteFile(dir.Host("HTMLS.ZKB"), old);
            testsupport::WriteFile(dir.Host("IN.TXT"), c.text);
            Result r = piped ? Yastor({"import", "-", "HTMLS.ZKB"}, c.text)
                             : Yastor({"import", "IN.TXT", "HTMLS.ZKB"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "yastor import: " + std::string(piped ? "standard input" : "IN.TXT") +
                                 ": " + c.error + "\n");
            EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), old);
            EXPECT_FALSE(testsupport::Exists(dir.Host("HTMLS.ZKB.BAK")));
        }
    }
    // From a pipe the text is read no further than the first byte behind
    // the Ctrl-Z that shows it goes on.
    std::istringstream pipe("ONE.HTM\r\n\x1a\r\nX" + std::string(1 << 20, 'y'));
    std::ostringstream out, err;
    EXPECT_EQ(shell::RunSubcommand({"import", "-", "HTMLS.ZKB"}, pipe, out, err), 1);
    EXPECT_EQ(err.str(),
              "yastor import: standard input: Stopped At Ctrl-Z In Line 2; More "
              "Follows: Nothing Imported\n");
    EXPECT_FALSE(pipe.eof());
    EXPECT_LE(pipe.tellg(), 65536);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("HTMLS.ZKB")), old);

    // A DOS text's closing Ctrl-Z is no refusal.
    testsupport::WriteFile(dir.Host("IN.TXT"), "ONE.HTM\r\n\x1a");
    EXPECT_EQ(Yastor({"import", "IN.TXT", "HTMLS.ZKB"}).status, 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"ONE.HTM"});
}

}  // namespace
