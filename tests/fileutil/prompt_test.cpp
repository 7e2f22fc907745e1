// The path prompt driven by scripted keys: what it offers, how its fields
// are navigated, and what the two wrappers answer, on a real temporary tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "testsupport.h"

namespace {

using testsupport::At;
using testsupport::Exists;
using testsupport::Keys;

// Screen rows of the prompt window: its interior starts at column 11, row 11.
constexpr int DirRow = 14, NameRow = 15, FieldCol = 30;

struct Prompt : ::testing::Test {
    testsupport::TempDir tmp;
    std::vector<std::string> screens;  // the screen at every key wait

    void SetUp() override {
        platform::ResetScreen();
        platform::ResetBeepCount();
        console::ResetConsoleState();
        testsupport::MakeDir(tmp.Host("MixedCase/Sub"));
        testsupport::WriteFile(tmp.Host("MixedCase/Essay.Htm"), "<html>");
        testsupport::WriteFile(tmp.Host("MixedCase/Empty.Htm"), "");
        testsupport::WriteFile(tmp.Host("MixedCase/.Hidden.Htm"), "x");
        fileutil::ChangeDirectoryOrStop(tmp.Dos());
        fileutil::HomeDirectory = tmp.Dos();
        fileutil::WorkDirectory.clear();
        platform::SetBeforeKeyWait([this] { screens.push_back(platform::ScreenText()); });
    }
    void TearDown() override { platform::SetBeforeKeyWait(nullptr); }

    // A field's text on the first screen the user saw.
    std::string Offered(int row, int width) {
        EXPECT_FALSE(screens.empty());
        return screens.empty() ? "" : screens.front().substr((row - 1) * 81 + FieldCol - 1, width);
    }
};

std::string Padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

TEST_F(Prompt, BareNameOffersHomeAndEnterAcceptsBoth) {
    std::string fileSpec = "HTMLS.ZKB";
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptFileSpec("HTML Data File", fileSpec));
    EXPECT_EQ(fileSpec, tmp.Dos() + "\\HTMLS.ZKB");
    EXPECT_EQ(Offered(DirRow, 35), Padded(tmp.Dos(), 35));
    EXPECT_EQ(Offered(NameRow, 12), Padded("HTMLS.ZKB", 12));
    EXPECT_EQ(fileutil::WorkDirectory, tmp.Dos() + "\\");
    EXPECT_EQ(fileutil::FileNamePart, "HTMLS.ZKB");
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    // The window was cleared afterwards.
    EXPECT_EQ(testsupport::Row(DirRow), std::string(80, ' '));
}

TEST_F(Prompt, WindowTextsAndDirectoryWithPattern) {
    std::string fileSpec = tmp.Dos("MixedCase") + "\\*.HTM";
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptFileSpec("Read From", fileSpec));
    EXPECT_EQ(fileSpec, tmp.Dos("MixedCase") + "\\*.HTM");
    EXPECT_EQ(Offered(DirRow, 35), Padded(tmp.Dos("MixedCase"), 35));
    EXPECT_EQ(Offered(NameRow, 12), Padded("*.HTM", 12));
    const std::string& first = screens.front();
    auto row = [&](int r) { return first.substr((r - 1) * 81, 80); };
    const std::string shown = "Directory On   " + tmp.Dos("MixedCase");
    EXPECT_EQ(row(11).substr(14, shown.size()), shown);
    EXPECT_EQ(row(12).substr(14, 34), "Enter Drive And Paths\\FileName.Ext");
    EXPECT_EQ(row(13).substr(14, 9), "Read From");
    EXPECT_EQ(row(14).substr(14, 15), "Drive:\\Paths  [");
    EXPECT_EQ(row(15).substr(14, 15), "FileName.Ext  [");
    EXPECT_EQ(row(15).substr(41, 1), "]");
}

TEST_F(Prompt, DriveRootIsOfferedWithItsBackslash) {
    std::string fileSpec = "C:\\X.TXT";
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptFileSpec("File", fileSpec));
    EXPECT_EQ(Offered(DirRow, 4), "C:\\ ");
    EXPECT_EQ(fileSpec, "C:\\X.TXT");
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());
}

TEST_F(Prompt, TypedLowerCaseShowsInCapitalsAndFindsMixedCaseDirectory) {
    std::string fileSpec = "OLD.TXT";
    // Up leaves the name field for the path field; F4 clears it.
    Keys("Up F4 \"mixedcase\\sub\" Enter F4 \"essay.htm\" Enter");
    EXPECT_TRUE(fileutil::PromptFileSpec("File", fileSpec));
    EXPECT_EQ(fileSpec, "MIXEDCASE\\SUB\\ESSAY.HTM");
    ASSERT_GE(screens.size(), 2u);
    const std::string& last = screens.back();
    EXPECT_EQ(last.substr((DirRow - 1) * 81 + FieldCol - 1, 13), "MIXEDCASE\\SUB");
    EXPECT_EQ(last.substr((NameRow - 1) * 81 + FieldCol - 1, 9), "ESSAY.HTM");
    std::string dir = fileutil::WorkDirectory;
    std::string real;
    ASSERT_TRUE(fileutil::RealDirectory(dir, real));
    EXPECT_EQ(real, tmp.Dos("MixedCase\\Sub"));
}

TEST_F(Prompt, WithCapitalsOffTheNameKeepsItsCase) {
    std::string fileSpec = "OLD.TXT";
    Keys("Ctrl+B F4 \"new.Txt\" Enter");
    EXPECT_TRUE(fileutil::PromptFileSpec("File", fileSpec));
    EXPECT_EQ(fileSpec, tmp.Dos() + "\\new.Txt");
}

TEST_F(Prompt, FieldsTakeBlanksAndEveryPrintableCharacter) {
    fileutil::WorkDirectory = "C:\\";
    fileutil::FileNamePart = "";
    Keys("\"a b\" Space \"~{}\" Enter");
    fileutil::PathPrompt("File", 'Y');
    EXPECT_EQ(fileutil::FileNamePart, "A B ~{}");
}

TEST_F(Prompt, NavigationEndsOnlyOnEnterInNameFieldOrEsc) {
    struct Case {
        const char* keys;
        char mode;
        const char* dir;
        const char* name;
    };
    // Every script ends exactly where the prompt must end; a prompt that
    // ends early leaves keys, one that ends late runs out of them.
    const Case cases[] = {
        {"Down End \"1\" Enter End \"2\" Enter", 'Y', "C:\\D1", "N2"},
        {"Up End \"1\" Down PgUp PgDn End \"2\" Enter", 'Y', "C:\\D1", "N2"},
        {"Esc", 'Y', "C:\\D", "N"},
        {"Up End \"x\" Esc", 'Y', "C:\\DX", "N"},
        {"F4 \"typed\" Esc", 'Y', "C:\\D", "TYPED"},
        {"Down Up PgDn PgUp \"q\" Enter", 'N', "Q:\\D", "N"},
        {"End \"z\" Esc", 'N', "C:\\DZ", "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fileutil::WorkDirectory = "C:\\D\\";
        fileutil::FileNamePart = "N";
        Keys(c.keys);
        fileutil::PathPrompt("File", c.mode);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        EXPECT_EQ(fileutil::WorkDirectory, c.dir);
        EXPECT_EQ(fileutil::FileNamePart, c.name);
    }
}

TEST_F(Prompt, LongTextsScrollInTheirFieldsAndStayWhole) {
    // A directory wider than its field is offered from its start; edited at
    // its end it scrolls so the cursor stays in view, and nothing is cut.
    const std::string longDir = "C:\\" + std::string(48, 'D');  // 51 characters
    fileutil::WorkDirectory = longDir;
    fileutil::FileNamePart = "A.TXT";
    Keys("Enter");
    fileutil::PathPrompt("File", 'Y');
    EXPECT_EQ(Offered(DirRow, 36), longDir.substr(0, 35) + "]");
    EXPECT_EQ(fileutil::WorkDirectory, longDir);

    screens.clear();
    Keys("Up End \"\\SUB\" Enter Home F4 \"catalogue-2026.zkb\" Enter");
    fileutil::PathPrompt("File", 'Y');
    EXPECT_EQ(fileutil::WorkDirectory, longDir + "\\SUB");
    EXPECT_EQ(fileutil::FileNamePart, "CATALOGUE-2026.ZKB");
    EXPECT_EQ(platform::BeepCount(), 0);
    // Just before each Enter the field shows the end of its text and a blank
    // for the cursor (the screen before the directory's Enter is the 22nd
    // from the last: the name field took 21 keys).
    ASSERT_GE(screens.size(), 22u);
    const std::string shownDir = (longDir + "\\SUB").substr(21) + " ]";
    EXPECT_EQ(screens[screens.size() - 22].substr((DirRow - 1) * 81 + FieldCol - 1, 36), shownDir);
    EXPECT_EQ(screens.back().substr((NameRow - 1) * 81 + FieldCol - 1, 13), "UE-2026.ZKB ]");
    // Once left, each field shows its start again.
    EXPECT_EQ(At(FieldCol, NameRow, 13), "CATALOGUE-20]");
    EXPECT_EQ(At(FieldCol, DirRow, 36), longDir.substr(0, 35) + "]");
}

TEST_F(Prompt, BadAnswersGiveFalseAndChangeNothing) {
    testsupport::WriteFile(tmp.Host("AFile"), "x");
    struct Case {
        std::string fileSpec;
        const char* keys;
    };
    const Case cases[] = {
        {tmp.Dos() + "\\MISSING\\X.TXT", "Enter"},
        {tmp.Dos() + "\\AFILE\\X.TXT", "Enter"},
        {"D:\\X.TXT", "Enter"},
        {"A:\\X.TXT", "Enter"},
        {tmp.Dos() + "\\X.TXT", "F4 Enter"},                    // empty name
        {tmp.Dos() + "\\X.TXT", "Up F4 Enter Enter"},           // empty directory
        {tmp.Dos() + "\\X.TXT", "Up F4 \"q:\\\" Enter Enter"},  // no such drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSpec + " / " + c.keys);
        std::string fileSpec = c.fileSpec;
        Keys(c.keys);
        EXPECT_FALSE(fileutil::PromptFileSpec("File", fileSpec));
        EXPECT_EQ(fileSpec, c.fileSpec);
        EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    }
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("AFile")), "x");
}

TEST_F(Prompt, LongPathsAndNamesAreAnsweredWhole) {
    // Two directories of 120 characters and a name of 250: nothing is cut.
    const std::string dir = std::string(120, 'L') + "\\" + std::string(120, 'M');
    testsupport::MakeDir(tmp.Host(std::string(120, 'L') + "/" + std::string(120, 'M')));
    const std::string name = std::string(246, 'N') + ".TXT";
    std::string fileSpec = tmp.Dos() + "\\" + dir + "\\" + name;
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptFileSpec("File", fileSpec));
    EXPECT_EQ(fileSpec, tmp.Dos() + "\\" + dir + "\\" + name);
    EXPECT_EQ(fileutil::FileNamePart, name);
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());
}

TEST_F(Prompt, NamesTheHostCannotHoldAreRefusedWithAMessage) {
    // A name of 256 characters: the message names it, a key ends it, the
    // answer is false and fileSpec stays as it was.
    const std::string name(256, 'N');
    const std::string start = tmp.Dos() + "\\" + name;
    std::string fileSpec = start;
    Keys("Enter Enter");
    EXPECT_FALSE(fileutil::PromptFileSpec("Edit Data File", fileSpec));
    EXPECT_EQ(fileSpec, start);
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    ASSERT_GE(screens.size(), 2u);
    EXPECT_NE(screens.back().find("Name Too Long, Refused: NNNN"), std::string::npos)
        << screens.back();
    EXPECT_NE(screens.back().find("Edit Data File"), std::string::npos);

    // The same at a prompt for an existing file.
    screens.clear();
    Keys("Enter Enter");
    EXPECT_FALSE(fileutil::PromptExistingFile("Sort Data File", fileSpec));
    EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
    ASSERT_GE(screens.size(), 2u);
    EXPECT_NE(screens.back().find("Name Too Long, Refused: NNNN"), std::string::npos)
        << screens.back();
}

TEST_F(Prompt, OutputFileRefusesAPatternWithAMessage) {
    for (const char* name : {"*.ZKB", "?.HTM", "A*"}) {
        SCOPED_TRACE(name);
        screens.clear();
        const std::string start = tmp.Dos() + "\\HTMLS.ZKB";
        std::string fileSpec = start;
        Keys(std::string("F4 \"") + name + "\" Enter Enter");
        EXPECT_FALSE(fileutil::PromptOutputFile("Edit Data File", fileSpec));
        EXPECT_EQ(fileSpec, start);
        EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
        ASSERT_GE(screens.size(), 2u);
        EXPECT_NE(screens.back().find(std::string("Name With * Or ?, Refused: ") + name),
                  std::string::npos)
            << screens.back();
    }
    // A plain name passes as it does at PromptFileSpec.
    std::string fileSpec = tmp.Dos() + "\\HTMLS.ZKB";
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptOutputFile("Edit Data File", fileSpec));
    EXPECT_EQ(fileSpec, tmp.Dos() + "\\HTMLS.ZKB");
}

TEST_F(Prompt, ExistingFileAnswersWithoutTouchingTheDisk) {
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"essay.htm", true}, {"ESSAY.HTM", true}, {"EMPTY.HTM", true},  {".HIDDEN.HTM", true},
        {"SUB", false},      {"*.HTM", false},    {"ESSAY.HT?", false}, {"NONE.HTM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fileSpec = tmp.Dos("MixedCase") + "\\" + c.name;
        Keys("Enter");
        EXPECT_EQ(fileutil::PromptExistingFile("File", fileSpec), c.exists);
        EXPECT_EQ(fileSpec, tmp.Dos("MixedCase") + "\\" + c.name);
    }
    EXPECT_TRUE(Exists(tmp.Host("MixedCase/Empty.Htm")));
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos());

    // The directory is not tested: a missing one gives false.
    std::string fileSpec = tmp.Dos() + "\\NODIR\\ESSAY.HTM";
    Keys("Enter");
    EXPECT_FALSE(fileutil::PromptExistingFile("File", fileSpec));
    EXPECT_EQ(fileSpec, tmp.Dos() + "\\NODIR\\ESSAY.HTM");
}

// Anything but a regular file or a name not made yet is refused at either
// prompt, with a beep and a result naming it; nothing is created or opened.
TEST_F(Prompt, SpecialFilesAreRefusedWithAMessage) {
    ASSERT_EQ(mkfifo(tmp.Host("HTMLS.ZKB").c_str(), 0600), 0);
    ASSERT_EQ(symlink("HTMLS.ZKB", tmp.Host("LINK.ZKB").c_str()), 0);
    testsupport::WriteFile(tmp.Host("PLAIN.ZKB"), "x");
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {tmp.Dos("HTMLS.ZKB"), true}, {tmp.Dos("LINK.ZKB"), true},   {"C:\\DEV\\NULL", true},
        {tmp.Dos("MixedCase"), true}, {tmp.Dos("PLAIN.ZKB"), false}, {tmp.Dos("NEW.ZKB"), false},
    };
    for (const Case& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(c.name +
                         (existing ? " at the existing-file prompt" : " at the name prompt"));
            console::ClearResult();
            platform::ResetBeepCount();
            std::string fileSpec = c.name;
            Keys("Enter");
            bool accepted = existing ? fileutil::PromptExistingFile("File", fileSpec)
                                     : fileutil::PromptFileSpec("File", fileSpec);
            EXPECT_EQ(platform::ScriptKeysLeft(), 0u);
            if (c.refused) {
                EXPECT_FALSE(accepted);
                EXPECT_EQ(console::PendingResult(), "Not A Regular File: " + c.name);
                EXPECT_EQ(platform::BeepCount(), 1);
            } else {
                EXPECT_FALSE(console::ResultPending());
                EXPECT_EQ(accepted, !existing || c.name == tmp.Dos("PLAIN.ZKB"));
            }
        }
    }
    EXPECT_FALSE(Exists(tmp.Host("NEW.ZKB")));
}

// In a working directory longer than the fields hold (4,500 bytes and more,
// past the host's own path limit), the prompt offers it as "." and the
// answer finds its files; the window's first line names it whole.
TEST_F(Prompt, AWorkingDirectoryLongerThanTheFieldIsOfferedAsDot) {
    const std::string part(200, 'd');
    int depth = 0;
    for (; depth < 23; ++depth) {
        ASSERT_EQ(::mkdir(part.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(part.c_str()), 0);
    }
    testsupport::WriteFile("HTMLS.ZKB", std::string(152, ' '));
    fileutil::HomeDirectory = fileutil::CurrentDirectory();
    ASSERT_GT(fileutil::HomeDirectory.size(), 4500u);

    std::string fileSpec = fileutil::HomeDirectory + "\\HTMLS.ZKB";
    platform::LocatedFile found;
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptExistingFile("HTML Data File", fileSpec, found));
    EXPECT_EQ(fileSpec, ".\\HTMLS.ZKB");
    EXPECT_TRUE(found.exists && found.regular);
    EXPECT_EQ(Offered(DirRow, 1), ".");
    EXPECT_NE(screens.front().find("Directory On   C:\\"), std::string::npos);
    fileSpec = "NEW.ZKB";
    Keys("Enter");
    EXPECT_TRUE(fileutil::PromptOutputFile("Write To", fileSpec, found));
    EXPECT_EQ(fileSpec, ".\\NEW.ZKB");
    EXPECT_FALSE(found.exists);

    // The tree goes here: a path this long is past what a removal by name takes.
    ::unlink("HTMLS.ZKB");
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ASSERT_EQ(::rmdir(part.c_str()), 0);
    }
}

}  // namespace
