// Long names, deep directories, blanks and patterns through the whole program
// on real temporary directories: every name and path is used whole, and a name
// no file should have is refused with a message before anything is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hardening.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::Typed;
using testsupport::WriteFile;

// Seven Enters: every field of the essay form, completing the record.
const std::string Enters7 = " Enter Enter Enter Enter Enter Enter Enter ";
// Adds one essay named NEW.HTM at the data entry screen, then leaves it.
const std::string AddOne = "A \"new.htm\"" + Enters7 + "Esc X";

struct NamesTest : ::testing::Test {
    testsupport::TempDir dir;
    std::vector<std::string> screens;  // the screen at every key wait

    void SetUp() override {
        hardening::FreshState(dir);
        platform::SetBeforeKeyWait([this] { screens.push_back(platform::ScreenText()); });
    }
    void TearDown() override {
        platform::SetBeforeKeyWait(nullptr);
        hardening::CloseEverything();
    }

    // Runs the whole program in start (a host path) on keys that end it.
    void Run(const std::string& start, const std::string& keys) {
        const std::string arg = start;
        testsupport::Keys(keys);
        int status = -1;
        try {
            status = shell::RunProgram(&arg);
        } catch (const platform::ScriptExhausted&) {
            ADD_FAILURE() << keys << "\n" << testsupport::ScreenDump();
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u) << keys;
    }
    bool Shown(const std::string& text) const {
        for (const std::string& s : screens)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
};

// Every file under root, as paths relative to it.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(NamesTest, DataEntryInADeepDirectoryNamedOnTheCommandLine) {
    // Three levels of 90 characters: the essay file's full name is past 67
    // characters and past 255. Started there, data entry adds to that file.
    const std::string deep =
        dir.Host(std::string(90, 'a') + "/" + std::string(90, 'b') + "/" + std::string(90, 'c'));
    fs::create_directories(deep);
    WriteFile(deep + "/HTMLS.ZKB", hardening::Catalogue(1));
    WriteFile(deep + "/PROJECTS.ZKB", hardening::ProjectBytes(0, "NONE"));
    const std::vector<std::string> before = Tree(dir.path);
    Run(deep, "Enter F2 Enter " + AddOne + " F1");
    EXPECT_EQ(testsupport::SizeOf(deep + "/HTMLS.ZKB"), 2 * 152);
    EXPECT_NE(ReadFile(deep + "/HTMLS.ZKB").find("\x07NEW.HTM"), std::string::npos);
    EXPECT_EQ(Tree(dir.path), before);  // no other file anywhere
}

TEST_F(NamesTest, LongNameTypedAtEditDataFileOpensThatFile) {
    WriteFile(dir.Host("catalogue-2026.zkb"), hardening::Catalogue(1));
    WriteFile(dir.Host("PROJECTS.ZKB"), hardening::ProjectBytes(0, "NONE"));
    Run(dir.path, "Enter F2 F4 \"CATALOGUE-2026.ZKB\" Enter " + AddOne + " F1");
    EXPECT_EQ(testsupport::SizeOf(dir.Host("catalogue-2026.zkb")), 2 * 152);
    EXPECT_EQ(Tree(dir.path), (std::vector<std::string>{"PROJECTS.ZKB", "catalogue-2026.zkb"}));
}

TEST_F(NamesTest, DirectoryWithABlankTypedAtTheEndOfALongDirectory) {
    // "\My Essays" typed after the offered directory makes it wider than its
    // field; the blank is kept and the file inside is opened.
    const std::string essays = dir.Host("My Essays");
    testsupport::MakeDir(essays);
    WriteFile(essays + "/HTMLS.ZKB", hardening::Catalogue(1));
    WriteFile(dir.Host("PROJECTS.ZKB"), hardening::ProjectBytes(0, "NONE"));
    Run(dir.path, "Enter F2 Up End " + Typed("\\my essays") + " Enter Enter " + AddOne + " F1");
    EXPECT_EQ(testsupport::SizeOf(essays + "/HTMLS.ZKB"), 2 * 152);
    EXPECT_EQ(Tree(dir.path),
              (std::vector<std::string>{"My Essays", "My Essays/HTMLS.ZKB", "PROJECTS.ZKB"}));
}

TEST_F(NamesTest, MassCopyOfLongNames) {
    // Names of 250 characters are copied whole, each to its own copy.
    testsupport::MakeDir(dir.Host("From"));
    testsupport::MakeDir(dir.Host("To"));
    const std::string a = std::string(246, 'a') + ".HTM", b = std::string(246, 'b') + ".HTM";
    WriteFile(dir.Host("From/" + a), "first");
    WriteFile(dir.Host("From/" + b), "second");
    Run(dir.Host("From"),
        "Enter Alt+C F4 \"*.HTM\" Enter F4 " + Typed(dir.Dos("To")) + " Enter F1");
    EXPECT_EQ(ReadFile(dir.Host("To/" + a)), "first");
    EXPECT_EQ(ReadFile(dir.Host("To/" + b)), "second");
    EXPECT_TRUE(Shown("2 Files Copied To")) << testsupport::ScreenDump();
}

TEST_F(NamesTest, ARecordFileOfTheLongestNameIsSortedMappedExportedAndImported) {
    // 255 characters: every work file made beside it (the sorted copy, the
    // road map's copy, the import's new file) still fits the host.
    const std::string name = std::string(251, 'n') + ".ZKB";
    const std::string original = hardening::Catalogue(40);
    WriteFile(dir.Host(name), original);
    const std::string typed = Typed(name);
    Run(dir.path, "Enter F6 F3 F4 " + typed + " Enter F1" +  // sort by author
                      " F8 F3 F4 " + typed + " Enter F4 \"MAP.HTM\" Enter Enter F1" +  // road map
                      " F4 F1 F4 " + typed + " Enter Enter" +     // export to HTMLS.Txt
                      " F4 F2 Enter F4 " + typed + " Enter F1");  // and import it back
    EXPECT_EQ(testsupport::SizeOf(dir.Host(name)), 40 * 152);
    EXPECT_TRUE(Shown("40 Records, ")) << testsupport::ScreenDump();  // sorted
    EXPECT_TRUE(Shown("40 Essays Mapped Into")) << testsupport::ScreenDump();
    EXPECT_TRUE(Shown("40 Records Imported To")) << testsupport::ScreenDump();
    EXPECT_EQ(Tree(dir.path), (std::vector<std::string>{"HTMLS.Txt", "MAP.HTM", name}));
}

TEST_F(NamesTest, PatternsWhereAFileWouldBeMadeAreRefused) {
    WriteFile(dir.Host("HTMLS.ZKB"), hardening::Catalogue(3));
    struct Case {
        const char* what;
        std::string keys;
        const char* message;
    } cases[] = {
        {"Edit Data File", "Enter F2 F4 \"*.ZKB\" Enter Enter F1",
         "Name With * Or ?, Refused: *.ZKB"},
        {"export target", "Enter F4 F1 Enter F4 \"*.TXT\" Enter Enter F1",
         "Name With * Or ?, Refused: *.TXT"},
        {"page name", "Enter F8 F2 Enter F4 \"?.HTM\" Enter Enter Enter F1 F1",
         "Name With * Or ?, Refused: ?.HTM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screens.clear();
        hardening::FreshState(dir);
        Run(dir.path, c.keys);
        EXPECT_TRUE(Shown(c.message)) << testsupport::ScreenDump();
        EXPECT_EQ(Tree(dir.path), std::vector<std::string>{"HTMLS.ZKB"});
        EXPECT_EQ(ReadFile(dir.Host("HTMLS.ZKB")), hardening::Catalogue(3));
    }
}

}  // namespace
