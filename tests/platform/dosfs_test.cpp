// The DOS view of the file system on real temporary trees: path mapping,
// case-insensitive look-up, directory searches and attributes, file handles,
// and host failures injected through the table of hostops.h.
#include "platform/dosfs.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/hostops.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/signals.h"
#include "testsupport.h"

using namespace platform;
using testsupport::TempDir;

namespace {

struct DosFs : testing::Test {
    TempDir tmp;
    void TearDown() override { ResetHostOps(); }
};

std::vector<std::string> Names(const std::vector<DosSearchEntry>& found) {
    std::vector<std::string> names;
    for (const DosSearchEntry& e : found) names.push_back(e.name);
    return names;
}

// ---- the pure mapping ----

TEST(DosPath, SplitsDriveRootAndComponents) {
    struct Case {
        const char* path;
        char drive;
        bool absolute;
        std::vector<std::string> components;
    } cases[] = {
        {"C:\\HOME\\ANN\\HTMLS.ZKB", 'C', true, {"HOME", "ANN", "HTMLS.ZKB"}},
        {"c:/home/ann/", 'C', true, {"home", "ann"}},
        {"C:", 'C', false, {}},
        {"C:\\", 'C', true, {}},
        {"C:SUB\\X.TXT", 'C', false, {"SUB", "X.TXT"}},
        {"a:\\", 'A', true, {}},
        {"\\TMP\\\\X", 0, true, {"TMP", "X"}},
        {"..\\DATA\\.", 0, false, {"..", "DATA", "."}},
        {"HTMLS.ZKB", 0, false, {"HTMLS.ZKB"}},
        {"", 0, false, {}},
        {"1:X", 0, false, {"1:X"}},
    };
    for (const Case& c : cases) {
        DosPathParts parts = SplitDosPath(c.path);
        EXPECT_EQ(parts.drive, c.drive) << c.path;
        EXPECT_EQ(parts.absolute, c.absolute) << c.path;
        EXPECT_EQ(parts.components, c.components) << c.path;
    }
}

TEST(DosPath, WildcardsMatchTheWholeNameIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "a.htm", true},
        {"*.*", "README", true},
        {"*.*", ".hidden", true},
        {"*", "a.b.c", true},
        {"*.HTM", "a.htm", true},
        {"*.HTM", "a.html", false},
        {"*.HTM", "htm", false},
        {"A?.TXT", "ab.txt", true},
        {"A?.TXT", "a.txt", false},
        {"A?.TXT", "abc.txt", false},
        {"HTMLS.ZKB", "HTMLS.zkb", true},
        {"HTMLS.*", "htmls", true},
        {"HTMLS.*", "htmls.zkb", true},
        {"X*Y", "xabcy", true},
        {"X*Y", "xabcyz", false},
        {"*A*A*", "banana", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// ---- resolution ----

TEST_F(DosFs, ResolvesEachComponentIgnoringCaseExactFirst) {
    testsupport::MakeDir(tmp.Host("Home/Ann"));
    testsupport::WriteFile(tmp.Host("Home/Ann/HTMLS.zkb"), "x");
    for (const char* name : {"a.txt", "A.TXT", "A.txt"}) testsupport::WriteFile(tmp.Host(name), "");

    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {tmp.Dos("HOME\\ANN\\HTMLS.ZKB"), tmp.Host("Home/Ann/HTMLS.zkb")},
        {tmp.Dos("home/ann/htmls.zkb"), tmp.Host("Home/Ann/HTMLS.zkb")},
        {tmp.Dos("A.txt"), tmp.Host("A.txt")},                          // exact wins
        {tmp.Dos("HOME\\ANN\\New.Zkb"), tmp.Host("Home/Ann/New.Zkb")},  // kept as typed
        {tmp.Dos("HOME\\ANN\\..\\ANN\\."), tmp.Host("Home/Ann/../Ann/.")},
    };
    for (const Case& c : cases) {
        std::string host;
        ASSERT_EQ(ResolvePath(c.dos, host), 0) << c.dos;
        EXPECT_EQ(host, c.host) << c.dos;
    }

    std::string host = "unchanged";
    EXPECT_EQ(ResolvePath(tmp.Dos("NOPE\\X.TXT"), host), ErrPathNotFound);
    EXPECT_EQ(ResolvePath(tmp.Dos("A.TXT\\X.TXT"), host), ErrPathNotFound);
    EXPECT_EQ(ResolvePath("D:\\", host), ErrPathNotFound);
    EXPECT_EQ(ResolvePath("A:X.TXT", host), ErrPathNotFound);
    EXPECT_EQ(ResolvePath(tmp.Dos("a.TXT"), host), ErrAmbiguousName);  // no guess among three
    EXPECT_EQ(host, "unchanged");
}

// Names that differ only in case: the exact name wins, another case is taken
// only when it is the one such name, several are refused; a found host name
// is only ever itself, and a new file never lands beside another case.
// ---- located files ----

// One look tells what is there; each open checks it is still that file.
TEST_F(DosFs, ALocatedFileKnowsWhatItFoundAndOpensOnlyThat) {
    testsupport::WriteFile(tmp.Host("Data.ZKB"), "old");
    std::filesystem::create_directory(tmp.Host("Sub"));
    testsupport::WriteFile(tmp.Host("a\\b"), "x");

    LocatedFile file;
    ASSERT_EQ(Locate(tmp.Dos("DATA.ZKB"), file), 0);  // typed: found in its other case
    EXPECT_EQ(file.host, tmp.Host("Data.ZKB"));
    EXPECT_TRUE(file.exists && file.regular && file.writable);
    EXPECT_EQ(file.entry.size, 3);
    struct stat info {};
    ASSERT_EQ(stat(tmp.Host("Data.ZKB").c_str(), &info), 0);
    EXPECT_EQ(file.device, static_cast<uint64_t>(info.st_dev));
    EXPECT_EQ(file.inode, static_cast<uint64_t>(info.st_ino));

    LocatedFile dir, twin, exact, missing;
    ASSERT_EQ(Locate(tmp.Dos("sub"), dir), 0);
    EXPECT_TRUE(dir.exists && !dir.regular);
    // A host path is found only as given: "data.zkb" is a twin, not the file.
    ASSERT_EQ(LocateHostPath(tmp.Host("data.zkb"), twin), 0);
    EXPECT_TRUE(!twin.exists && twin.otherCase);
    ASSERT_EQ(LocateHostPath(tmp.Host("a\\b"), exact), 0);  // one name, backslash and all
    EXPECT_TRUE(exact.exists && exact.regular);
    EXPECT_EQ(Locate(tmp.Dos("NoDir\\X"), missing), ErrPathNotFound);

    DosFile opened;
    ASSERT_EQ(OpenLocated(opened, exact, OpenMode::Read), 0);
    CloseFile(opened);
    EXPECT_EQ(OpenLocated(opened, twin, OpenMode::Create), ErrFileExists);
    EXPECT_EQ(OpenLocated(opened, twin, OpenMode::Read), ErrFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(tmp.Host("data.zkb")));

    // Another program puts a new file under the name: no open of the old
    // look reaches it, and Create does not empty it.
    testsupport::WriteFile(tmp.Host("other"), "theirs");
    ASSERT_EQ(rename(tmp.Host("other").c_str(), tmp.Host("Data.ZKB").c_str()), 0);
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::Create}) {
        EXPECT_EQ(OpenLocated(opened, file, mode), ErrFileChanged);
        EXPECT_FALSE(opened.IsOpen());
    }
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Data.ZKB")), "theirs");
    // Looked at again, it is that file, and Create empties it.
    ASSERT_EQ(Locate(tmp.Dos("DATA.ZKB"), file), 0);
    ASSERT_EQ(OpenLocated(opened, file, OpenMode::Create), 0);
    CloseFile(opened);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Data.ZKB")), "");
    // Gone altogether: not found.
    ASSERT_EQ(unlink(tmp.Host("Data.ZKB").c_str()), 0);
    EXPECT_EQ(OpenLocated(opened, file, OpenMode::Read), ErrFileNotFound);

    testsupport::WriteFile(tmp.Host("x.txt"), "");
    testsupport::WriteFile(tmp.Host("X.TXT"), "");
    testsupport::WriteFile(tmp.Host("X.txt"), "");
    EXPECT_EQ(Locate(tmp.Dos("x.Txt"), missing), ErrAmbiguousName);
}

TEST_F(DosFs, NamesDifferingOnlyInCase) {
    testsupport::WriteFile(tmp.Host("HTMLS.ZKB"), "upper");
    testsupport::WriteFile(tmp.Host("htmls.zkb"), "lower");
    testsupport::WriteFile(tmp.Host("Only.Txt"), "only");
    testsupport::MakeDir(tmp.Host("Sub"));
    testsupport::MakeDir(tmp.Host("SUB"));
    testsupport::WriteFile(tmp.Host("Sub/X.TXT"), "x");
    struct Case {
        std::string what;
        FileName path;
        int read;  // OpenFile for reading
        std::string bytes;
        int create;  // OpenFile to create (run on a copy of the tree's names)
    } cases[] = {
        {"exact upper", tmp.Dos("HTMLS.ZKB"), 0, "upper", 0},
        {"exact lower", tmp.Dos("htmls.zkb"), 0, "lower", 0},
        {"two others", tmp.Dos("Htmls.Zkb"), ErrAmbiguousName, "", ErrAmbiguousName},
        {"one other", tmp.Dos("ONLY.TXT"), 0, "only", 0},
        {"directory of two", tmp.Dos("sub\\X.TXT"), ErrAmbiguousName, "", ErrAmbiguousName},
        {"found name", FileName::Host(tmp.Host("Only.Txt")), 0, "only", 0},
        {"found name, other case", FileName::Host(tmp.Host("only.txt")), ErrFileNotFound, "",
         ErrFileExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DosFile file;
        ASSERT_EQ(OpenFile(file, c.path, OpenMode::Read), c.read);
        if (c.read == 0) {
            char buffer[16];
            size_t got = 0;
            ASSERT_EQ(ReadFile(file, buffer, sizeof buffer, got), 0);
            EXPECT_EQ(std::string(buffer, got), c.bytes);
            CloseFile(file);
        }
        EXPECT_EQ(TakenInOtherCase(c.path), c.create == ErrFileExists);
    }
    // Creation last, as it empties what it opens.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DosFile file;
        ASSERT_EQ(OpenFile(file, c.path, OpenMode::Create), c.create);
        if (c.create == 0) CloseFile(file);
    }
    EXPECT_FALSE(testsupport::Exists(tmp.Host("only.txt")));
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Sub/X.TXT")), "x");
}

// Code page 437 inside, UTF-8 outside: a UTF-8 host name is listed by its
// code-page-437 form and found again from it; a name made from code page
// 437 is UTF-8 on the host; a name without a form is listed by its bytes.
TEST_F(DosFs, Utf8HostNamesReadAsCodePage437) {
    testsupport::MakeDir(tmp.Host("Caf\xC3\xA9"));
    testsupport::WriteFile(tmp.Host("Caf\xC3\xA9/M\xC3\xBCller.htm"), "m");
    testsupport::WriteFile(tmp.Host("Caf\xC3\xA9/\xE2\x82\xAC.htm"), "euro");
    testsupport::WriteFile(tmp.Host("Caf\xC3\xA9/bad\xFF.htm"), "bad");
    const std::string dir = tmp.Dos() + "\\CAF\x82";  // typed: capitals but for the e acute

    std::vector<DosSearchEntry> found;
    ASSERT_EQ(FindFiles(dir + "\\*.HTM", AttrArchive, found), 0);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "M\xC3\xBCller.htm");
    EXPECT_EQ(found[0].dosName, "M\x81ller.htm");
    EXPECT_EQ(found[1].name, "bad\xFF.htm");
    EXPECT_EQ(found[1].dosName, "");
    EXPECT_EQ(found[2].name, "\xE2\x82\xAC.htm");
    EXPECT_EQ(found[2].dosName, "");
    EXPECT_EQ(ShownName(found[0].name), "M\x81ller.htm");
    EXPECT_EQ(ShownName(found[1].name), "bad\xFF.htm");  // its bytes

    // A pattern in code page 437 matches the form; a plain name opens the file.
    ASSERT_EQ(FindFiles(dir + "\\M\x81*.*", AttrArchive, found), 0);
    EXPECT_EQ(Names(found), std::vector<std::string>{"M\xC3\xBCller.htm"});
    DosFile file;
    ASSERT_EQ(OpenFile(file, dir + "\\M\x81LLER.HTM", OpenMode::Read), 0);
    CloseFile(file);

    // Created from code page 437: UTF-8 on the host, the name as typed.
    ASSERT_EQ(OpenFile(file, dir + "\\\x99L \xAB.TXT", OpenMode::Create), 0);
    CloseFile(file);
    EXPECT_TRUE(testsupport::Exists(tmp.Host("Caf\xC3\xA9/\xC3\x96L \xC2\xBD.TXT")));
    DosFile unique;
    ASSERT_EQ(CreateUniqueFile(unique, dir + "\\\x82T\xC9"), 0);
    CloseFile(unique);
    EXPECT_EQ(unique.name.Text().rfind(dir + "\\\x82T\xC9~", 0), 0u) << unique.name.Text();
    EXPECT_EQ(EraseFile(unique.name), 0);

    // Names without a form: listed, opened and erased by their bytes.
    for (const std::string& name : {std::string("\xE2\x82\xAC.htm"), std::string("bad\xFF.htm")}) {
        SCOPED_TRACE(name);
        const FileName path = FileName::Host(tmp.Host("Caf\xC3\xA9/" + name));
        ASSERT_EQ(OpenFile(file, path, OpenMode::Read), 0);
        CloseFile(file);
        EXPECT_EQ(EraseFile(path), 0);
        EXPECT_FALSE(testsupport::Exists(tmp.Host("Caf\xC3\xA9/" + name)));
    }

    // The current directory reads in code page 437 and leads back.
    ASSERT_EQ(ChangeDir(dir), 0);
    std::string current;
    ASSERT_EQ(GetCurrentDir(current), 0);
    EXPECT_EQ(current, tmp.Dos() + "\\Caf\x82");
    ASSERT_EQ(ChangeDir(current), 0);
    // A run-time error line is for a UTF-8 terminal: the host's spelling.
    EXPECT_EQ(RunError(2, dir + "\\\x99L").message,
              "Runtime error 2: file not found: " + tmp.Dos() + "\\CAF\xC3\xA9\\\xC3\x96L");
}

TEST(DosPaths, HostPathsAndArgumentsInCodePage437) {
    struct Case {
        const char* what;
        std::string host;
        std::string dos;
    };
    const Case cases[] = {
        {"absolute UTF-8", "/tmp/Caf\xC3\xA9/a.htm", "C:\\tmp\\Caf\x82\\a.htm"},
        {"root", "/", "C:\\"},
        {"relative", "sub/M\xC3\xBCller", "sub\\M\x81ller"},
        {"no form: its bytes", "/x/\xE2\x82\xAC", "C:\\x\\\xE2\x82\xAC"},
        {"a backslash in a name: for a person only", "/x/a\\b", "C:\\x\\a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DosPathOfHost(c.host), c.dos);
    }
    EXPECT_EQ(HostSpelling("C:\\TMP\\Caf\x82"), "C:\\TMP\\Caf\xC3\xA9");
}

// A found host name is carried whole: a backslash, a colon, a wildcard or a
// byte no one types is part of the name, never a path of its own.
TEST_F(DosFs, HostNamesAreNeverParsedAsPaths) {
    testsupport::MakeDir(tmp.Host("D/Z"));
    testsupport::WriteFile(tmp.Host("VICTIM.TXT"), "victim");
    const std::string names[] = {
        "Z\\..\\..\\VICTIM.TXT", "a*b?.txt",        "c:d.txt",  "\x01mark",
        "tab\tnl\n.txt",         "caf\xC3\xA9.txt", "\xFF\x80", "trailing\\",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testsupport::WriteFile(tmp.Host("D/" + name), "inside " + name);
        const FileName path = FileName::Host(tmp.Host("D/" + name));
        EXPECT_EQ(ShownFileName(path), tmp.Dos("D") + "\\" + ShownName(name));
        std::string host;
        ASSERT_EQ(ResolvePath(path, host), 0);
        EXPECT_EQ(host, tmp.Host("D/" + name));
        std::vector<DosSearchEntry> found;
        ASSERT_EQ(FindFiles(path, AttrArchive, found), 0);
        EXPECT_EQ(Names(found), std::vector<std::string>{name});
        DosFile file;
        ASSERT_EQ(OpenFile(file, path, OpenMode::ReadWrite), 0);
        ASSERT_EQ(WriteFile(file, "written", 7), 0);
        CloseFile(file);
        EXPECT_EQ(testsupport::ReadFile(tmp.Host("D/" + name)).substr(0, 7), "written");
        ASSERT_EQ(EraseFile(path), 0);
        EXPECT_FALSE(testsupport::Exists(tmp.Host("D/" + name)));
    }
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("VICTIM.TXT")), "victim");
    EXPECT_TRUE(testsupport::Exists(tmp.Host("D/Z")));
    // A host path given whole (a command's argument) keeps such a name too.
    testsupport::WriteFile(tmp.Host("D/" + names[0]), "again");
    std::string host;
    ASSERT_EQ(ResolvePath(FileName::Host(tmp.Host("D/" + names[0])), host), 0);
    EXPECT_EQ(host, tmp.Host("D/" + names[0]));
    EXPECT_EQ(DosPathOfHost("/a/b.txt"), "C:\\a\\b.txt");
    EXPECT_EQ(DosPathOfHost("rel/x"), "rel\\x");
    // A run-time error names the file as it is.
    RunError error(ErrAccessDenied, DosPathOfHost("/X/a\\b"));
    EXPECT_EQ(error.message, "Runtime error 5: file access denied: C:\\X\\a\\b");
}

// A directory whose path DOS text cannot carry (a backslash in a name) is
// offered from where it is: ".", which leads to it and not to B\S.
TEST_F(DosFs, ACurrentDirectoryWithABackslashIsOfferedAsDot) {
    testsupport::MakeDir(tmp.Host("B\\S"));
    testsupport::MakeDir(tmp.Host("B"));
    testsupport::MakeDir(tmp.Host("B/S"));
    testsupport::WriteFile(tmp.Host("B\\S/here.txt"), "here");
    ASSERT_EQ(chdir(tmp.Host("B\\S").c_str()), 0);
    std::string dos;
    ASSERT_EQ(GetCurrentDir(dos), 0);
    EXPECT_EQ(dos, ".");
    ASSERT_EQ(ChangeDir(dos), 0);
    DosSearchEntry info;
    ASSERT_EQ(GetFileInfo(dos + "\\HERE.TXT", info), 0);
    EXPECT_EQ(info.size, 4);
    ASSERT_EQ(ChangeDir(tmp.Dos()), 0);
}

// A directory whose name has no code-page-437 form reads as its bytes, with
// no mark, and that text leads back to it: a typed name whose code-page-437
// spelling names nothing is found by its bytes.
TEST_F(DosFs, ADirectoryWithoutACodePage437FormReadsAsItsBytes) {
    for (const std::string& name : {std::string("\xE2\x82\xAC x"), std::string("bad\xFF")}) {
        SCOPED_TRACE(name);
        testsupport::MakeDir(tmp.Host(name));
        testsupport::WriteFile(tmp.Host(name + "/here.txt"), "here");
        ASSERT_EQ(ChangeDir(FileName::Host(tmp.Host(name))), 0);
        std::string dos;
        ASSERT_EQ(GetCurrentDir(dos), 0);
        EXPECT_EQ(dos, tmp.Dos() + "\\" + name);
        ASSERT_EQ(ChangeDir(tmp.Dos()), 0);
        ASSERT_EQ(ChangeDir(dos), 0);
        DosSearchEntry info;
        ASSERT_EQ(GetFileInfo(dos + "\\HERE.TXT", info), 0);
        EXPECT_EQ(info.size, 4);
        DosFile file;
        ASSERT_EQ(OpenFile(file, dos + "\\new.txt", OpenMode::Create), 0);
        CloseFile(file);
        EXPECT_TRUE(testsupport::Exists(tmp.Host(name + "/new.txt")));
        ASSERT_EQ(ChangeDir(tmp.Dos()), 0);
    }
}

TEST_F(DosFs, AnExactPathCostsOneStatAndNoScan) {
    testsupport::MakeDir(tmp.Host("a/b/c"));
    testsupport::WriteFile(tmp.Host("a/b/c/d.txt"), "x");
    ResetHostOps();
    std::string host;
    ASSERT_EQ(ResolvePath(tmp.Dos("a\\b\\c\\d.txt"), host), 0);
    EXPECT_EQ(HostCallCount(HostCall::Stat), 1);
    EXPECT_EQ(HostCallCount(HostCall::Opendir), 0);
}

// A name typed in another case, or new, costs one scan of its directory,
// when it is looked up; the file found is then named exactly, and its new
// version, the rename over it and a later open scan nothing again.
TEST_F(DosFs, AFoundFileIsLookedForInAnotherCaseOnce) {
    testsupport::WriteFile(tmp.Host("Essay.Htm"), "old");
    for (const char* typed : {"ESSAY.HTM", "PAGE.HTM"}) {
        SCOPED_TRACE(typed);
        ResetHostOps();
        LocatedFile found;
        ASSERT_EQ(Locate(tmp.Dos(typed), found), 0);
        EXPECT_EQ(HostCallCount(HostCall::Opendir), 1);
        const FileName exact(found);
        DosFile file;
        ASSERT_EQ(CreateNewVersion(file, exact), 0);
        ASSERT_EQ(WriteFile(file, "new", 3), 0);
        ASSERT_EQ(CloseFile(file), 0);
        ASSERT_EQ(ReplaceFile(file.name, exact), 0);
        ASSERT_EQ(OpenFile(file, exact, OpenMode::Read), 0);
        ASSERT_EQ(CloseFile(file), 0);
        EXPECT_EQ(HostCallCount(HostCall::Opendir), 1);
    }
    EXPECT_EQ(testsupport::Names(tmp.path), (std::vector<std::string>{"Essay.Htm", "PAGE.HTM"}));
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Essay.Htm")), "new");
}

TEST_F(DosFs, RelativeNamesStartAtTheCurrentDirectory) {
    testsupport::MakeDir(tmp.Host("Sub"));
    testsupport::WriteFile(tmp.Host("Sub/File.Txt"), "abc");
    ASSERT_EQ(ChangeDir(tmp.Dos()), 0);
    DosSearchEntry info;
    ASSERT_EQ(GetFileInfo("SUB\\FILE.TXT", info), 0);
    EXPECT_EQ(info.name, "File.Txt");
    EXPECT_EQ(info.size, 3);
    ASSERT_EQ(GetFileInfo("C:sub/file.txt", info), 0);
    ASSERT_EQ(ChangeDir("SUB"), 0);
    ASSERT_EQ(GetFileInfo("..\\sub\\.\\FILE.TXT", info), 0);
    EXPECT_EQ(GetFileInfo("MISSING.TXT", info), ErrFileNotFound);
    EXPECT_EQ(GetFileInfo("MISSING\\X.TXT", info), ErrPathNotFound);
}

// ---- current directory ----

TEST_F(DosFs, CurrentDirectoryRoundTripsInRealCase) {
    testsupport::MakeDir(tmp.Host("Data/Essays"));
    testsupport::WriteFile(tmp.Host("Data/plain.txt"), "");
    std::string dir;

    ASSERT_EQ(ChangeDir(tmp.Dos("DATA\\ESSAYS\\")), 0);  // trailing backslash allowed
    ASSERT_EQ(GetCurrentDir(dir), 0);
    EXPECT_EQ(dir, tmp.Dos("Data\\Essays"));

    EXPECT_EQ(ChangeDir("C:"), 0);  // a bare drive keeps the directory
    ASSERT_EQ(GetCurrentDir(dir), 0);
    EXPECT_EQ(dir, tmp.Dos("Data\\Essays"));

    ASSERT_EQ(ChangeDir(".."), 0);
    ASSERT_EQ(GetCurrentDir(dir), 0);
    EXPECT_EQ(dir, tmp.Dos("Data"));

    struct Refused {
        std::string path;
        int code;
    } refused[] = {
        {"D:", ErrPathNotFound},      {"A:\\", ErrPathNotFound},      {"", ErrPathNotFound},
        {"NOWHERE", ErrPathNotFound}, {"PLAIN.TXT", ErrPathNotFound},
    };
    for (const Refused& r : refused) EXPECT_EQ(ChangeDir(r.path), r.code) << r.path;
    ASSERT_EQ(GetCurrentDir(dir), 0);
    EXPECT_EQ(dir, tmp.Dos("Data"));

    ASSERT_EQ(ChangeDir("C:\\"), 0);
    ASSERT_EQ(GetCurrentDir(dir), 0);
    EXPECT_EQ(dir, "C:\\");
}

TEST_F(DosFs, ChangeDirReportsARefusedDirectory) {
    testsupport::MakeDir(tmp.Host("Locked"));
    FailHostCall(HostCall::Chdir, 1, EACCES);
    EXPECT_EQ(ChangeDir(tmp.Dos("LOCKED")), ErrAccessDenied);
}

TEST(DosDrives, OnlyDriveCHasFreeSpace) {
    EXPECT_GE(DiskFree(0), 0);
    EXPECT_GE(DiskFree(3), 0);
    for (int drive : {1, 2, 4, 26, 27, -1}) EXPECT_EQ(DiskFree(drive), -1) << drive;
}

// ---- directory search ----

// Any path whose name ends in "ro.txt" counts as not writable.
int AccessDeniedForRo(const char* path, int how) {
    size_t n = std::strlen(path);
    if ((how & W_OK) && n >= 6 && std::strcmp(path + n - 6, "ro.txt") == 0) {
        errno = EACCES;
        return -1;
    }
    return RealHostOps().access(path, how);
}

TEST_F(DosFs, SearchAttributesAndTheMaskRule) {
    testsupport::WriteFile(tmp.Host("plain.txt"), "12345");
    testsupport::WriteFile(tmp.Host("ro.txt"), "");
    testsupport::WriteFile(tmp.Host(".hidden"), "");
    testsupport::MakeDir(tmp.Host("sub"));
    ASSERT_EQ(mkfifo(tmp.Host("pipe").c_str(), 0600), 0);
    Host().access = AccessDeniedForRo;

    std::vector<DosSearchEntry> found;
    ASSERT_EQ(FindFiles(tmp.Dos("*.*"), AttrAnyFile, found), 0);
    std::vector<std::string> all = {".", "..", ".hidden", "pipe", "plain.txt", "ro.txt", "sub"};
    ASSERT_EQ(Names(found), all);
    uint8_t attrs[] = {0x10, 0x10, 0x22, 0x04, 0x20, 0x21, 0x10};
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].attr, attrs[i]) << found[i].name;
    EXPECT_EQ(found[4].size, 5);

    struct Case {
        uint8_t mask;
        std::vector<std::string> names;
    } cases[] = {
        {AttrArchive, {"plain.txt", "ro.txt"}},
        {0, {"plain.txt", "ro.txt"}},
        {AttrDirectory, {".", "..", "plain.txt", "ro.txt", "sub"}},
        {AttrHidden, {".hidden", "plain.txt", "ro.txt"}},
        {AttrSystem, {"pipe", "plain.txt", "ro.txt"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(FindFiles(tmp.Dos("*.*"), c.mask, found), 0);
        EXPECT_EQ(Names(found), c.names) << int(c.mask);
    }

    // A plain name finds only a normal file, as the file checks need.
    EXPECT_EQ(FindFiles(tmp.Dos("PLAIN.TXT"), AttrArchive, found), 0);
    EXPECT_EQ(Names(found), std::vector<std::string>{"plain.txt"});
    EXPECT_EQ(FindFiles(tmp.Dos(".HIDDEN"), AttrArchive, found), ErrNoMoreFiles);
    EXPECT_EQ(FindFiles(tmp.Dos("SUB"), AttrArchive, found), ErrNoMoreFiles);
    EXPECT_EQ(FindFiles(tmp.Dos("*.HTM"), AttrArchive, found), ErrNoMoreFiles);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(FindFiles(tmp.Dos("NOPE\\*.*"), AttrArchive, found), ErrPathNotFound);
}

TEST_F(DosFs, SearchSortsByNameAndSkipsBrokenLinks) {
    for (const char* name : {"b.htm", "B.HTM", "a.htm", "_x.htm", "Z.htm"})
        testsupport::WriteFile(tmp.Host(name), "");
    namespace fs = std::filesystem;
    fs::create_symlink(tmp.Host("gone"), tmp.Host("dangling.htm"));
    fs::create_symlink(tmp.Host("loop2.htm"), tmp.Host("loop1.htm"));
    fs::create_symlink(tmp.Host("loop1.htm"), tmp.Host("loop2.htm"));
    fs::create_symlink(tmp.Host("a.htm"), tmp.Host("link.htm"));

    std::vector<DosSearchEntry> found;
    ASSERT_EQ(FindFiles(tmp.Dos("*.HTM"), AttrArchive, found), 0);
    std::vector<std::string> expected = {"B.HTM", "Z.htm", "_x.htm", "a.htm", "b.htm", "link.htm"};
    EXPECT_EQ(Names(found), expected);
}

TEST_F(DosFs, TheRootHasNoDotEntries) {
    std::vector<DosSearchEntry> found;
    ASSERT_EQ(FindFiles("C:\\*.*", AttrDirectory, found), 0);
    for (const DosSearchEntry& e : found) {
        EXPECT_NE(e.name, ".");
        EXPECT_NE(e.name, "..");
    }
}

TEST_F(DosFs, AnUnreadableDirectoryIsAccessDenied) {
    testsupport::MakeDir(tmp.Host("closed"));
    std::vector<DosSearchEntry> found;
    FailHostCall(HostCall::Opendir, 1, EACCES);
    EXPECT_EQ(FindFiles(tmp.Dos("closed\\*.*"), AttrAnyFile, found), ErrAccessDenied);
}

TEST_F(DosFs, ADirectoryWithoutReadPermissionIsAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not deny root";
    testsupport::MakeDir(tmp.Host("closed"));
    std::vector<DosSearchEntry> found;
    ASSERT_EQ(chmod(tmp.Host("closed").c_str(), 0), 0);
    EXPECT_EQ(FindFiles(tmp.Dos("closed\\*.*"), AttrAnyFile, found), ErrAccessDenied);
}

// ---- dates ----

TEST(DosTime, PacksDateHighAndTimeLow) {
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t packed;
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x00210000},
        {2024, 5, 17, 13, 45, 30,
         (44u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u},
        {2107, 12, 31, 23, 59, 58, 0xFF9FBF7D},
        {1970, 6, 15, 12, 0, 0, 0x00210000},  // before 1980: 1980-01-01
        {1979, 12, 31, 23, 59, 59, 0x00210000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackDosTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.packed) << c.y;
}

TEST_F(DosFs, FileTimesSetAndReported) {
    testsupport::WriteFile(tmp.Host("t.txt"), "");
    uint32_t when = PackDosTime(2001, 2, 3, 4, 5, 6);
    ASSERT_EQ(SetFileTime(tmp.Dos("T.TXT"), when), 0);
    DosSearchEntry info;
    ASSERT_EQ(GetFileInfo(tmp.Dos("T.TXT"), info), 0);
    EXPECT_EQ(info.time, when);
    std::vector<DosSearchEntry> found;
    ASSERT_EQ(FindFiles(tmp.Dos("*.TXT"), AttrArchive, found), 0);
    EXPECT_EQ(found[0].time, when);

    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("T.TXT"), OpenMode::ReadWrite), 0);
    ASSERT_EQ(WriteFile(file, "abc", 3), 0);
    uint32_t later = PackDosTime(2010, 10, 10, 10, 10, 10);
    ASSERT_EQ(SetOpenFileTime(file, later), 0);
    ASSERT_EQ(CloseFile(file), 0);
    ASSERT_EQ(GetFileInfo(tmp.Dos("T.TXT"), info), 0);
    EXPECT_EQ(info.time, later);

    // A file from before 1980 shows 1980-01-01.
    struct timespec epoch[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tmp.Host("t.txt").c_str(), epoch, 0), 0);
    ASSERT_EQ(GetFileInfo(tmp.Dos("T.TXT"), info), 0);
    EXPECT_EQ(info.time, 0x00210000u);

    EXPECT_EQ(SetFileTime(tmp.Dos("NONE.TXT"), when), ErrFileNotFound);
}

// ---- files by name ----

TEST_F(DosFs, CreateKeepsTheTypedNameAndReopensIgnoringCase) {
    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("New.Txt"), OpenMode::Create), 0);
    EXPECT_EQ(file.name, tmp.Dos("New.Txt"));
    ASSERT_EQ(WriteFile(file, "hello", 5), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("New.Txt")), "hello");

    ASSERT_EQ(OpenFile(file, tmp.Dos("NEW.TXT"), OpenMode::Read), 0);
    char buffer[16];
    size_t got = 0;
    ASSERT_EQ(ReadFile(file, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "hello");
    ASSERT_EQ(ReadFile(file, buffer, sizeof buffer, got), 0);  // at the end: nothing, no error
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(CloseFile(file), ErrFileNotOpen);
    EXPECT_EQ(ReadFile(file, buffer, 1, got), ErrFileNotOpen);
    EXPECT_EQ(WriteFile(file, buffer, 1), ErrFileNotOpen);

    // Create empties an existing file, found under any case.
    ASSERT_EQ(OpenFile(file, tmp.Dos("new.txt"), OpenMode::Create), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(testsupport::SizeOf(tmp.Host("New.Txt")), 0);
    EXPECT_FALSE(testsupport::Exists(tmp.Host("new.txt")));
}

TEST_F(DosFs, OpenRefusesWhatIsNoFile) {
    testsupport::MakeDir(tmp.Host("dir"));
    ASSERT_EQ(mkfifo(tmp.Host("pipe").c_str(), 0600), 0);
    DosFile file;
    struct Case {
        std::string name;
        OpenMode mode;
        int code;
    } cases[] = {
        {tmp.Dos("MISSING.TXT"), OpenMode::Read, ErrFileNotFound},
        {tmp.Dos("MISSING.TXT"), OpenMode::ReadWrite, ErrFileNotFound},
        {tmp.Dos("NODIR\\X.TXT"), OpenMode::Create, ErrPathNotFound},
        {"D:\\X.TXT", OpenMode::Create, ErrPathNotFound},
        {tmp.Dos("DIR"), OpenMode::Read, ErrAccessDenied},
        {tmp.Dos("DIR"), OpenMode::Create, ErrAccessDenied},
        {tmp.Dos("PIPE"), OpenMode::Read, ErrAccessDenied},  // never hangs on a pipe
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenFile(file, c.name, c.mode), c.code) << c.name;
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(DosFs, PositionsSizesAndTruncation) {
    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("R.DAT"), OpenMode::Create), 0);
    ASSERT_EQ(WriteFile(file, "0123456789", 10), 0);
    int64_t at = -1, size = -1;
    ASSERT_EQ(FilePosition(file, at), 0);
    EXPECT_EQ(at, 10);
    ASSERT_EQ(WriteAt(file, 2, "ab", 2), 0);
    char buffer[8];
    size_t got = 0;
    ASSERT_EQ(ReadAt(file, 1, buffer, 4, got), 0);
    EXPECT_EQ(std::string(buffer, got), "1ab4");
    ASSERT_EQ(ReadAt(file, 20, buffer, 4, got), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(FilePosition(file, at), 0);
    EXPECT_EQ(at, 10);  // ReadAt and WriteAt leave the position alone
    ASSERT_EQ(SeekFile(file, 6), 0);
    ASSERT_EQ(TruncateFile(file), 0);
    ASSERT_EQ(FileSize(file, size), 0);
    EXPECT_EQ(size, 6);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("R.DAT")), "01ab45");

    ASSERT_EQ(OpenFile(file, tmp.Dos("R.DAT"), OpenMode::Read), 0);
    EXPECT_EQ(TruncateFile(file), ErrAccessDenied);
    EXPECT_EQ(SeekFile(file, -1), ErrReadError);
    ASSERT_EQ(CloseFile(file), 0);
}

TEST_F(DosFs, EraseTakesRegularFilesOnly) {
    testsupport::WriteFile(tmp.Host("Gone.txt"), "x");
    testsupport::WriteFile(tmp.Host("ro.txt"), "x");
    testsupport::MakeDir(tmp.Host("dir"));
    Host().access = AccessDeniedForRo;
    EXPECT_EQ(EraseFile(tmp.Dos("GONE.TXT")), 0);
    EXPECT_FALSE(testsupport::Exists(tmp.Host("Gone.txt")));
    EXPECT_EQ(EraseFile(tmp.Dos("GONE.TXT")), ErrFileNotFound);
    EXPECT_EQ(EraseFile(tmp.Dos("NODIR\\GONE.TXT")), ErrPathNotFound);
    EXPECT_EQ(EraseFile(tmp.Dos("DIR")), ErrAccessDenied);
    EXPECT_EQ(EraseFile(tmp.Dos("RO.TXT")), ErrAccessDenied);
    EXPECT_TRUE(testsupport::Exists(tmp.Host("ro.txt")));
    EXPECT_TRUE(testsupport::Exists(tmp.Host("dir")));
}

TEST_F(DosFs, RenameNeverReplacesButChangesCase) {
    testsupport::WriteFile(tmp.Host("old.txt"), "old");
    testsupport::WriteFile(tmp.Host("Taken.txt"), "taken");

    EXPECT_EQ(RenameFile(tmp.Dos("OLD.TXT"), tmp.Dos("TAKEN.TXT")), ErrAccessDenied);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("old.txt")), "old");
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Taken.txt")), "taken");

    ASSERT_EQ(RenameFile(tmp.Dos("old.txt"), tmp.Dos("OLD.TXT")), 0);  // case only
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("OLD.TXT")), "old");
    EXPECT_FALSE(testsupport::Exists(tmp.Host("old.txt")));

    testsupport::MakeDir(tmp.Host("Sub"));
    ASSERT_EQ(RenameFile(tmp.Dos("OLD.TXT"), tmp.Dos("SUB\\New.txt")), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Sub/New.txt")), "old");

    EXPECT_EQ(RenameFile(tmp.Dos("OLD.TXT"), tmp.Dos("X.TXT")), ErrFileNotFound);
    EXPECT_EQ(RenameFile(tmp.Dos("TAKEN.TXT"), tmp.Dos("NODIR\\X.TXT")), ErrPathNotFound);

    // Where the file system cannot refuse a replacement itself, the check is by hand.
    Host().renameNoReplace = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    testsupport::WriteFile(tmp.Host("other.txt"), "other");
    EXPECT_EQ(RenameFile(tmp.Dos("OTHER.TXT"), tmp.Dos("TAKEN.TXT")), ErrAccessDenied);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Taken.txt")), "taken");
    ASSERT_EQ(RenameFile(tmp.Dos("OTHER.TXT"), tmp.Dos("Free.txt")), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Free.txt")), "other");
}

TEST_F(DosFs, ReplacePutsTheNewVersionInPlace) {
    testsupport::WriteFile(tmp.Host("Data.zkb"), "old");
    testsupport::WriteFile(tmp.Host("data.$s$"), "new");
    ASSERT_EQ(ReplaceFile(tmp.Dos("DATA.$S$"), tmp.Dos("DATA.ZKB")), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Data.zkb")), "new");
    EXPECT_FALSE(testsupport::Exists(tmp.Host("data.$s$")));
    EXPECT_EQ(ReplaceFile(tmp.Dos("DATA.$S$"), tmp.Dos("DATA.ZKB")), ErrFileNotFound);
    // No target yet: it takes the name as typed.
    testsupport::WriteFile(tmp.Host("a.tmp"), "a");
    ASSERT_EQ(ReplaceFile(tmp.Dos("A.TMP"), tmp.Dos("Fresh.Zkb")), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("Fresh.Zkb")), "a");
}

// ---- host failures become DOS codes ----

TEST_F(DosFs, OpenFailuresMapToDosCodes) {
    testsupport::WriteFile(tmp.Host("f.txt"), "");
    struct Case {
        int error;
        int code;
    } cases[] = {
        {ENOENT, ErrFileNotFound}, {ENOTDIR, ErrPathNotFound}, {EACCES, ErrAccessDenied},
        {EPERM, ErrAccessDenied},  {EROFS, ErrAccessDenied},   {EISDIR, ErrAccessDenied},
        {EMFILE, ErrTooManyFiles}, {ENFILE, ErrTooManyFiles},  {ENOMEM, ErrOutOfMemory},
        {ENOSPC, ErrWriteError},
    };
    for (const Case& c : cases) {
        ResetHostOps();
        FailHostCall(HostCall::Open, 1, c.error);
        DosFile file;
        EXPECT_EQ(OpenFile(file, tmp.Dos("F.TXT"), OpenMode::ReadWrite), c.code) << c.error;
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(DosFs, WriteFailuresAreWriteErrors) {
    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("W.DAT"), OpenMode::Create), 0);
    // The third write finds the disk full.
    FailHostCall(HostCall::Write, 3, ENOSPC);
    EXPECT_EQ(WriteFile(file, "a", 1), 0);
    EXPECT_EQ(WriteFile(file, "b", 1), 0);
    EXPECT_EQ(WriteFile(file, "c", 1), ErrWriteError);
    EXPECT_EQ(WriteFile(file, "d", 1), 0);
    for (int error : {EDQUOT, EFBIG, EIO}) {
        FailHostCall(HostCall::Write, 1, error);
        EXPECT_EQ(WriteFile(file, "e", 1), ErrWriteError) << error;
    }
    FailHostCall(HostCall::Pwrite, 1, ENOSPC);
    EXPECT_EQ(WriteAt(file, 0, "f", 1), ErrWriteError);
    // An interrupted write is tried again.
    FailHostCall(HostCall::Write, 1, EINTR);
    EXPECT_EQ(WriteFile(file, "g", 1), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("W.DAT")), "abdg");
}

TEST_F(DosFs, ShortWritesGoOnUntilAllIsWritten) {
    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("S.DAT"), OpenMode::Create), 0);
    Host().write = [](int fd, const void* data, size_t count) {
        return RealHostOps().write(fd, data, count > 3 ? 3 : count);
    };
    ASSERT_EQ(WriteFile(file, "0123456789", 10), 0);
    Host().write = [](int, const void*, size_t) -> ssize_t { return 0; };
    EXPECT_EQ(WriteFile(file, "x", 1), ErrWriteError);
    ResetHostOps();
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(testsupport::ReadFile(tmp.Host("S.DAT")), "0123456789");
}

TEST_F(DosFs, ReadFailuresAreReadErrors) {
    testsupport::WriteFile(tmp.Host("r.dat"), "abcdef");
    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("R.DAT"), OpenMode::Read), 0);
    char buffer[8];
    size_t got = 99;
    FailHostCall(HostCall::Read, 1, EIO);
    EXPECT_EQ(ReadFile(file, buffer, 2, got), ErrReadError);
    EXPECT_EQ(got, 0u);
    FailHostCall(HostCall::Read, 1, EINTR);
    ASSERT_EQ(ReadFile(file, buffer, 2, got), 0);
    EXPECT_EQ(std::string(buffer, got), "ab");
    FailHostCall(HostCall::Pread, 1, EIO);
    EXPECT_EQ(ReadAt(file, 0, buffer, 2, got), ErrReadError);
    FailHostCall(HostCall::Read, 1, EBADF);
    EXPECT_EQ(ReadFile(file, buffer, 2, got), ErrInvalidHandle);
    ASSERT_EQ(CloseFile(file), 0);
}

TEST_F(DosFs, HostTableCountsAndRestores) {
    testsupport::WriteFile(tmp.Host("c.txt"), "");
    FailHostCall(HostCall::Stat, 1, EIO, 0);  // every stat from now on
    DosSearchEntry info;
    EXPECT_NE(GetFileInfo(tmp.Dos("C.TXT"), info), 0);
    EXPECT_NE(GetFileInfo(tmp.Dos("C.TXT"), info), 0);
    EXPECT_GE(HostCallCount(HostCall::Stat), 2);
    ResetHostOps();
    EXPECT_EQ(HostCallCount(HostCall::Stat), 0);
    EXPECT_EQ(GetFileInfo(tmp.Dos("C.TXT"), info), 0);
}

TEST(DosRunError, CarriesCodeAndFile) {
    try {
        RaiseRunError(ErrWriteError, "C:\\DATA\\HTMLS.ZKB");
        FAIL() << "no RunError";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code, 101);
        EXPECT_EQ(e.file, "C:\\DATA\\HTMLS.ZKB");
        EXPECT_NE(std::string(e.what()).find("101"), std::string::npos);
    }
}

// ---- files of the program's own, and file identity ----

// Whatever already carries the base name (a file, a link to a victim, a
// dangling link) is neither followed nor emptied: the new file is another,
// empty one of its own name.
TEST_F(DosFs, AUniqueFileNeverOpensWhatCarriesItsName) {
    testsupport::WriteFile(tmp.Host("victim.txt"), "precious");
    struct Case {
        const char* what;
        const char* plant;  // symlink target, or nullptr for a plain file
    } cases[] = {
        {"a file of another run", nullptr},
        {"a link to a victim", "victim.txt"},
        {"a dangling link", "nowhere.txt"},
    };
    for (const Case& c : cases) {
        const std::string base = tmp.Host("$.WRK");
        std::remove(base.c_str());
        if (c.plant != nullptr) {
            ASSERT_EQ(symlink(c.plant, base.c_str()), 0);
        } else {
            testsupport::WriteFile(base, "theirs");
        }
        DosFile file;
        ASSERT_EQ(CreateUniqueFile(file, tmp.Dos("$.WRK")), 0) << c.what;
        ASSERT_EQ(WriteFile(file, "mine", 4), 0);
        ASSERT_EQ(CloseFile(file), 0);
        EXPECT_EQ(file.name.Text().rfind(tmp.Dos("$.WRK~"), 0), 0u) << file.name.Text();
        const std::string made = tmp.Host(file.name.Text().substr(tmp.Dos().size() + 1));
        EXPECT_EQ(testsupport::ReadFile(made), "mine");
        EXPECT_EQ(testsupport::ReadFile(tmp.Host("victim.txt")), "precious") << c.what;
        EXPECT_FALSE(testsupport::Exists(tmp.Host("nowhere.txt"))) << c.what;
        if (c.plant == nullptr) {
            EXPECT_EQ(testsupport::ReadFile(base), "theirs");
        }
        std::remove(made.c_str());
    }
}

TEST_F(DosFs, UniqueNamesDifferAndAClashTakesTheNextSuffix) {
    DosFile a, b;
    ASSERT_EQ(CreateUniqueFile(a, tmp.Dos("X.$S$")), 0);
    // The next name is taken (by a stale file of an earlier run, say): the
    // exclusive creation fails with EEXIST and the one after it is made.
    FailHostCall(HostCall::Open, 1, EEXIST);
    const int opensBefore = HostCallCount(HostCall::Open);
    ASSERT_EQ(CreateUniqueFile(b, tmp.Dos("X.$S$")), 0);
    EXPECT_EQ(HostCallCount(HostCall::Open) - opensBefore, 2);
    EXPECT_NE(a.name, b.name);
    EXPECT_NE(a.name.Text().find(std::to_string(getpid())), std::string::npos) << a.name.Text();
    CloseFile(a);
    CloseFile(b);

    // Other failures are reported, not retried.
    DosFile c;
    FailHostCall(HostCall::Open, 1, EACCES);
    EXPECT_EQ(CreateUniqueFile(c, tmp.Dos("X.$S$")), ErrAccessDenied);
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(CreateUniqueFile(c, tmp.Dos("NOSUCH\\X.$S$")), ErrPathNotFound);

    FileName dir;
    ASSERT_EQ(CreateUniqueDirectory(tmp.Dos("yastor"), dir), 0);
    struct stat info {};
    std::string host = tmp.Host(dir.Text().substr(tmp.Dos().size() + 1));
    ASSERT_EQ(stat(host.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(RemoveDirectory(dir), 0);
    EXPECT_FALSE(testsupport::Exists(host));
}

TEST_F(DosFs, SameFileComparesIdentityAfterLinks) {
    testsupport::MakeDir(tmp.Host("sub"));
    testsupport::WriteFile(tmp.Host("a.txt"), "a");
    testsupport::WriteFile(tmp.Host("b.txt"), "a");
    ASSERT_EQ(link(tmp.Host("a.txt").c_str(), tmp.Host("sub/hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("../a.txt", tmp.Host("sub/soft.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub", tmp.Host("subl").c_str()), 0);
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {tmp.Dos("a.txt"), tmp.Dos("A.TXT"), true},
        {tmp.Dos("a.txt"), tmp.Dos("sub\\hard.txt"), true},
        {tmp.Dos("a.txt"), tmp.Dos("sub\\soft.txt"), true},
        {tmp.Dos("sub\\..\\a.txt"), tmp.Dos("subl\\SOFT.TXT"), true},
        {tmp.Dos("a.txt"), tmp.Dos("b.txt"), false},
        // Not created yet: one directory and one name, whatever the case.
        {tmp.Dos("new.txt"), tmp.Dos("subl\\..\\NEW.TXT"), true},
        {tmp.Dos("sub\\new.txt"), tmp.Dos("subl\\NEW.TXT"), true},
        {tmp.Dos("new.txt"), tmp.Dos("sub\\new.txt"), false},
        {tmp.Dos("new.txt"), tmp.Dos("a.txt"), false},
        {tmp.Dos("nodir\\x"), tmp.Dos("nodir\\x"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(DosFs, NameKindsTellRegularFilesFromTheRest) {
    testsupport::WriteFile(tmp.Host("a.txt"), "a");
    testsupport::MakeDir(tmp.Host("sub"));
    ASSERT_EQ(mkfifo(tmp.Host("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", tmp.Host("topipe").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", tmp.Host("tofile").c_str()), 0);
    ASSERT_EQ(symlink("gone", tmp.Host("dangling").c_str()), 0);
    struct Case {
        std::string name;
        NameKind kind;
    } cases[] = {
        {tmp.Dos("A.TXT"), NameKind::RegularFile}, {tmp.Dos("tofile"), NameKind::RegularFile},
        {tmp.Dos("new.txt"), NameKind::Missing},   {tmp.Dos("dangling"), NameKind::Missing},
        {tmp.Dos("sub"), NameKind::Other},         {tmp.Dos("pipe"), NameKind::Other},
        {tmp.Dos("topipe"), NameKind::Other},      {"C:\\DEV\\NULL", NameKind::Other},
    };
    for (const Case& c : cases) {
        NameKind kind = NameKind::Missing;
        ASSERT_EQ(GetNameKind(c.name, kind), 0) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

}  // namespace

// ---- write locks ----

// Two locks on one file exclude each other whatever name leads to it; a name
// that leads to no file holds nothing; a file made under the name later is
// held through its open handle; letting go frees it.
TEST_F(DosFs, AWriteLockExcludesEveryOtherLockOnTheFile) {
    testsupport::WriteFile(tmp.Host("DATA.ZKB"), "x");
    std::filesystem::create_symlink("DATA.ZKB", tmp.Host("link.zkb"));
    FileLock first, second;
    ASSERT_EQ(LockFile(first, tmp.Dos("data.zkb")), 0);
    EXPECT_TRUE(first.Holds());
    EXPECT_EQ(LockFile(first, tmp.Dos("DATA.ZKB")), 0);  // held already: no refusal
    EXPECT_EQ(first.fds.size(), 1u);
    EXPECT_EQ(LockFile(second, tmp.Dos("DATA.ZKB")), ErrLockViolation);
    EXPECT_EQ(LockFile(second, tmp.Dos("LINK.ZKB")), ErrLockViolation);
    EXPECT_FALSE(second.Holds());
    UnlockFile(first);
    EXPECT_EQ(LockFile(second, tmp.Dos("LINK.ZKB")), 0);
    UnlockFile(second);

    FileLock lock;
    ASSERT_EQ(LockFile(lock, tmp.Dos("NEW.ZKB")), 0);
    EXPECT_FALSE(lock.Holds());
    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("NEW.ZKB"), OpenMode::Create), 0);
    EXPECT_EQ(LockOpenFile(lock, file, tmp.Dos("NEW.ZKB")), 0);
    ASSERT_EQ(CloseFile(file), 0);  // the lock's own handle keeps it
    EXPECT_EQ(LockFile(second, tmp.Dos("NEW.ZKB")), ErrLockViolation);
    UnlockFile(lock);
    EXPECT_EQ(LockFile(second, tmp.Dos("NEW.ZKB")), 0);
    UnlockFile(second);
}

// A holder's rebuild puts a new file under the name between the lock's open
// and its flock: the lock is taken again on the new file. A file opened
// under a name that was replaced since fails the check of LockOpenFile.
TEST_F(DosFs, AWriteLockFollowsTheNameToAReplacedFile) {
    static std::string data, fresh;
    data = tmp.Host("DATA.ZKB");
    fresh = tmp.Host("FRESH");
    testsupport::WriteFile(data, "old");
    // The real entry counts the calls.
    struct ReplaceFirst {
        static int Flock(int fd, int operation) {
            if (HostCallCount(HostCall::Flock) == 0) {
                testsupport::WriteFile(fresh, "new");
                std::rename(fresh.c_str(), data.c_str());
            }
            return RealHostOps().flock(fd, operation);
        }
    };
    Host().flock = ReplaceFirst::Flock;
    FileLock lock;
    ASSERT_EQ(LockFile(lock, tmp.Dos("DATA.ZKB")), 0);
    ASSERT_EQ(lock.fds.size(), 1u);
    struct stat held {
    }, named{};
    ASSERT_EQ(fstat(lock.fds[0], &held), 0);
    ASSERT_EQ(stat(data.c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    ResetHostOps();

    DosFile file;
    ASSERT_EQ(OpenFile(file, tmp.Dos("DATA.ZKB"), OpenMode::ReadWrite), 0);
    testsupport::WriteFile(fresh, "newer");
    std::rename(fresh.c_str(), data.c_str());
    FileLock other;
    EXPECT_EQ(LockOpenFile(other, file, tmp.Dos("DATA.ZKB")), ErrLockViolation);
    CloseFile(file);
    UnlockFile(other);
    UnlockFile(lock);
}

// A file system that keeps no locks (ENOLCK), or emulates them with
// byte-range locks a descriptor may not take (EBADF on NFS and CIFS), leaves
// the file usable, unlocked, and the lock says so.
TEST_F(DosFs, AFileSystemWithoutLocksLeavesTheFileUnlocked) {
    testsupport::WriteFile(tmp.Host("DATA.ZKB"), "x");
    for (int error : {ENOLCK, EBADF}) {
        ResetHostOps();
        FailHostCall(HostCall::Flock, 1, error, 0);
        FileLock lock;
        EXPECT_EQ(LockFile(lock, tmp.Dos("DATA.ZKB")), 0);
        EXPECT_FALSE(lock.Holds());
        EXPECT_TRUE(lock.unlocked);
        FileLock opened;
        DosFile file;
        ASSERT_EQ(OpenFile(file, tmp.Dos("DATA.ZKB"), OpenMode::ReadWrite), 0);
        EXPECT_EQ(LockOpenFile(opened, file, tmp.Dos("DATA.ZKB")), 0);
        EXPECT_FALSE(opened.Holds());
        EXPECT_TRUE(opened.unlocked);
        CloseFile(file);
    }
}

// The lock's own descriptor is open for writing where the user may (an
// emulated flock is a write lock), for reading where the file may only be
// read.
int gLockOpenFlags = -1;
int RememberOpenFlags(const char* path, int flags, mode_t mode) {
    if (std::string(path).find("DATA.ZKB") != std::string::npos && gLockOpenFlags < 0)
        gLockOpenFlags = flags;
    return RealHostOps().open(path, flags, mode);
}

TEST_F(DosFs, TheLockIsTakenThroughADescriptorOpenForWriting) {
    testsupport::WriteFile(tmp.Host("DATA.ZKB"), "x");
    Host().open = RememberOpenFlags;
    gLockOpenFlags = -1;
    FileLock lock;
    EXPECT_EQ(LockFile(lock, tmp.Dos("DATA.ZKB")), 0);
    EXPECT_TRUE(lock.Holds());
    EXPECT_EQ(gLockOpenFlags & O_ACCMODE, O_WRONLY);
    UnlockFile(lock);
    // Where the open for writing is refused, one for reading holds it.
    gLockOpenFlags = -1;
    FailHostCall(HostCall::Open, 1, EACCES);
    EXPECT_EQ(LockFile(lock, tmp.Dos("DATA.ZKB")), 0);
    EXPECT_TRUE(lock.Holds());
    EXPECT_FALSE(lock.unlocked);
    UnlockFile(lock);
}

namespace {

// The one list of unfinished files holds a directory handle and a name for
// each: a work file made in a folder whose path is longer than the host takes
// is noted and removed like any other, and a full list refuses a new work file
// rather than leaving it off.
TEST_F(DosFs, TheUnfinishedListHoldsEveryWorkFileOrRefusesOne) {
    // A folder about 4,600 bytes deep, made and entered a step at a time.
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    const std::string step(200, 'd');
    int depth = 0;
    for (; depth < 23; ++depth) {
        ASSERT_EQ(mkdir(step.c_str(), 0700), 0);
        ASSERT_EQ(chdir(step.c_str()), 0);
    }
    DosFile deep;
    ASSERT_EQ(CreateUniqueFile(deep, "X.$S$"), 0);
    CloseFile(deep);
    const std::string made = deep.name.Text();
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    RemoveTemporaryFilesAsync();  // what an ending signal's handler does
    EXPECT_NE(stat(made.c_str(), &info), 0) << "the work file is left";
    for (; depth > 0; --depth) {
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(step.c_str()), 0);
    }
    RemoveUnfinishedFiles();

    std::vector<std::string> names;
    int code = 0;
    while (code == 0 && names.size() < 1000) {
        DosFile file;
        code = CreateUniqueFile(file, tmp.Dos("W.$S$"));
        if (code == 0) names.push_back(file.name.Text()), CloseFile(file);
    }
    EXPECT_EQ(code, ErrTooManyFiles);
    EXPECT_EQ(RunErrorMeaning(code), "too many open files");
    EXPECT_EQ(testsupport::WorkFiles(tmp.path, "W.$S$").size(), names.size());
    RemoveUnfinishedFiles();
    EXPECT_TRUE(testsupport::WorkFiles(tmp.path, "W.$S$").empty());
}

}  // namespace
