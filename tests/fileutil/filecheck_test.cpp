// Path texts and file checks on a real temporary tree: case-insensitive
// look-up, empty files removed, point-names counted when named, directories
// not counted,
// renames only onto a free name, directory tests and IoStatus.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/hostops.h"
#include "platform/runerror.h"
#include "testsupport.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

bool RunningAsRoot() {
    return geteuid() == 0;
}  // root ignores file permissions

TEST(PathTexts, BackslashesExtensionAndParts) {
    struct Case {
        std::string path, stripped, added;
    };
    const Case cases[] = {
        {"C:\\", "C:\\", "C:\\"},
        {"C:", "C:", "C:"},
        {"\\", "\\", "\\"},
        {"", "", ""},
        {"C:\\ESSAYS\\", "C:\\ESSAYS", "C:\\ESSAYS\\"},
        {"C:\\ESSAYS", "C:\\ESSAYS", "C:\\ESSAYS\\"},
        // Short relative directories get their separator too, or a file name
        // would be glued onto the directory name.
        {"..", "..", "..\\"},
        {"AB\\", "AB", "AB\\"},
        {"A:\\", "A:\\", "A:\\"},
    };
    for (const Case& c : cases) {
        std::string s = c.path, a = c.path;
        fileutil::StripTrailingBackslash(s);
        fileutil::AddTrailingBackslash(a);
        EXPECT_EQ(s, c.stripped) << c.path;
        EXPECT_EQ(a, c.added) << c.path;
    }
    // A long path is never cut: it gets its separator like any other.
    std::string full = "C:\\" + std::string(300, 'X');
    fileutil::AddTrailingBackslash(full);
    EXPECT_EQ(full, "C:\\" + std::string(300, 'X') + "\\");
    EXPECT_EQ(fileutil::StripExtension(full + "NAME.ZKB"), full + "NAME");

    EXPECT_EQ(fileutil::StripExtension("C:\\DATA\\HTMLS.ZKB"), "C:\\DATA\\HTMLS");
    EXPECT_EQ(fileutil::StripExtension("HTMLS.ZKB"), "HTMLS");
    EXPECT_EQ(fileutil::StripExtension("C:\\A.B\\NOEXT"), "C:\\A.B\\NOEXT");
    EXPECT_EQ(fileutil::StripExtension("C:\\X\\ARCH.TAR.GZ"), "C:\\X\\ARCH.TAR");
    EXPECT_EQ(fileutil::DirectoryPart("C:\\ESSAYS\\*.HTM"), "C:\\ESSAYS\\");
    EXPECT_EQ(fileutil::NamePart("C:\\ESSAYS\\*.HTM"), "*.HTM");
    EXPECT_EQ(fileutil::DirectoryPart("C:X.TXT"), "C:");
    EXPECT_EQ(fileutil::NamePart("C:X.TXT"), "X.TXT");
    EXPECT_EQ(fileutil::DirectoryPart("HTMLS.ZKB"), "");
    EXPECT_EQ(fileutil::NamePart("HTMLS.ZKB"), "HTMLS.ZKB");
}

// A tree with a mixed-case directory and file, a hidden file, a
// subdirectory, an empty file and a read-only file.
struct CheckTree : ::testing::Test {
    testsupport::TempDir tmp;
    std::string dir;  // DOS path of Essays, typed in capitals

    void SetUp() override {
        platform::ResetHostOps();
        testsupport::MakeDir(tmp.Host("Essays/SubDir"));
        WriteFile(tmp.Host("Essays/MixedCase.Txt"), "text");
        WriteFile(tmp.Host("Essays/.hidden"), "secret");
        WriteFile(tmp.Host("Essays/Empty.Txt"), "");
        WriteFile(tmp.Host("Essays/ReadOnly.Txt"), "locked");
        chmod(tmp.Host("Essays/ReadOnly.Txt").c_str(), 0444);
        dir = tmp.Dos() + "\\ESSAYS\\";
    }
    void TearDown() override { platform::ResetHostOps(); }
};

TEST_F(CheckTree, FileExistsCountsOnlyNormalNonEmptyFiles) {
    EXPECT_TRUE(fileutil::FileExists(dir + "MIXEDCASE.TXT"));
    EXPECT_TRUE(fileutil::FileExists(dir + "mixedcase.txt"));
    EXPECT_TRUE(fileutil::FileExists(dir + "READONLY.TXT"));
    // A point-name is hidden from searches, not from its own name.
    EXPECT_TRUE(fileutil::FileExists(dir + ".HIDDEN"));
    EXPECT_TRUE(fileutil::FileExists(dir + ".hidden"));
    EXPECT_FALSE(fileutil::FileExists(dir + "SUBDIR"));
    EXPECT_FALSE(fileutil::FileExists(dir + "MISSING.TXT"));
    EXPECT_FALSE(fileutil::FileExists(tmp.Dos() + "\\NODIR\\X.TXT"));
    EXPECT_TRUE(Exists(tmp.Host("Essays/.hidden")));
    EXPECT_TRUE(Exists(tmp.Host("Essays/SubDir")));

    // A pattern is no file name: nothing matches and nothing is erased.
    EXPECT_FALSE(fileutil::FileExists(dir + "*.TXT"));
    EXPECT_FALSE(fileutil::FileExists(dir + "EMPTY.TX?"));
    EXPECT_TRUE(Exists(tmp.Host("Essays/Empty.Txt")));

    // The empty file counts as absent and is gone afterwards.
    EXPECT_FALSE(fileutil::FileExists(dir + "EMPTY.TXT"));
    EXPECT_FALSE(Exists(tmp.Host("Essays/Empty.Txt")));
}

TEST_F(CheckTree, ReadOnlyFileIsNormalAndCannotBeErased) {
    // Root writes every file: there the host is made to refuse the write test.
    if (RunningAsRoot()) platform::FailHostCall(platform::HostCall::Access, 1, EACCES, 0);
    platform::DosSearchEntry info;
    ASSERT_EQ(platform::GetFileInfo(dir + "READONLY.TXT", info), 0);
    EXPECT_TRUE(info.attr & platform::AttrReadOnly);
    ASSERT_TRUE(fileutil::FindNormalFile(dir + "READONLY.TXT", info));
    EXPECT_TRUE(fileutil::FileExists(dir + "READONLY.TXT"));
    try {
        fileutil::EraseIfExists(dir + "READONLY.TXT");
        FAIL() << "erasing a read-only file must stop";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrAccessDenied);
    }
    EXPECT_EQ(ReadFile(tmp.Host("Essays/ReadOnly.Txt")), "locked");
}

TEST_F(CheckTree, EraseFailureIsTheRunTimeError) {
    platform::FailHostCall(platform::HostCall::Unlink, 1, EACCES);
    try {
        fileutil::EraseIfExists(dir + "MIXEDCASE.TXT");
        FAIL() << "a failed erase must stop";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrAccessDenied);
    }
    EXPECT_TRUE(Exists(tmp.Host("Essays/MixedCase.Txt")));
}

TEST_F(CheckTree, EraseIfExists) {
    fileutil::EraseIfExists(dir + "MIXEDCASE.TXT");
    EXPECT_FALSE(Exists(tmp.Host("Essays/MixedCase.Txt")));
    fileutil::EraseIfExists(dir + "MIXEDCASE.TXT");  // absent: nothing
    fileutil::EraseIfExists(dir + "SUBDIR");         // not a normal file
    EXPECT_TRUE(Exists(tmp.Host("Essays/SubDir")));
    fileutil::EraseIfExists(dir + ".HIDDEN");  // named: a file like any other
    EXPECT_FALSE(Exists(tmp.Host("Essays/.hidden")));
}

TEST_F(CheckTree, RenameIfFree) {
    struct Case {
        const char* name;
        const char* oldBytes;  // nullptr: no old file
        const char* newBytes;  // nullptr: no new file
        bool oldAfter;
        const char* newAfter;  // nullptr: no new file afterwards
    };
    const Case cases[] = {
        {"free name", "old", nullptr, false, "old"},
        {"new name taken", "old", "new", true, "new"},
        {"empty old file", "", nullptr, false, nullptr},
        {"empty file under the new name", "old", "", false, "old"},
        {"old file missing", nullptr, "new", false, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(tmp.Host("Essays/Old.Dat").c_str());
        unlink(tmp.Host("Essays/NEW.DAT").c_str());
        if (c.oldBytes) WriteFile(tmp.Host("Essays/Old.Dat"), c.oldBytes);
        if (c.newBytes) WriteFile(tmp.Host("Essays/NEW.DAT"), c.newBytes);
        fileutil::RenameIfFree(dir + "NEW.DAT", dir + "OLD.DAT");
        EXPECT_EQ(Exists(tmp.Host("Essays/Old.Dat")), c.oldAfter);
        EXPECT_EQ(Exists(tmp.Host("Essays/NEW.DAT")), c.newAfter != nullptr);
        if (c.newAfter) {
            EXPECT_EQ(ReadFile(tmp.Host("Essays/NEW.DAT")), c.newAfter);
        }
        if (c.oldAfter) {
            EXPECT_EQ(ReadFile(tmp.Host("Essays/Old.Dat")), c.oldBytes);
        }
    }
}

TEST_F(CheckTree, DirExistsMovesThereAndAddsTheBackslash) {
    std::string root = "C:\\";
    EXPECT_TRUE(fileutil::DirExists(root));
    EXPECT_EQ(root, "C:\\");
    EXPECT_EQ(fileutil::CurrentDirectory(), "C:\\");

    std::string nested = tmp.Dos() + "\\ESSAYS\\subdir";
    EXPECT_TRUE(fileutil::DirExists(nested));
    EXPECT_EQ(nested, tmp.Dos() + "\\ESSAYS\\subdir\\");
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos("Essays\\SubDir"));

    std::string up = "..";
    EXPECT_TRUE(fileutil::DirExists(up));
    EXPECT_EQ(up, "..\\");
    EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos("Essays"));

    const std::string bad[] = {tmp.Dos() + "\\MISSING\\", dir + "MIXEDCASE.TXT", "A:\\", "D:", ""};
    for (const std::string& b : bad) {
        std::string path = b;
        EXPECT_FALSE(fileutil::DirExists(path)) << b;
        EXPECT_EQ(fileutil::CurrentDirectory(), tmp.Dos("Essays")) << b;
        EXPECT_EQ(fileutil::IoStatus(), 0) << "DirExists takes the status itself";
    }
}

TEST_F(CheckTree, DirectoryThatMayNotBeEntered) {
    chmod(tmp.Host("Essays/SubDir").c_str(), 0);
    // Root enters every directory: there the host refuses the change itself.
    if (RunningAsRoot()) platform::FailHostCall(platform::HostCall::Chdir, 1, EACCES, 0);
    std::string path = dir + "SUBDIR";
    std::string before = fileutil::CurrentDirectory();
    EXPECT_FALSE(fileutil::DirExists(path));
    EXPECT_EQ(fileutil::CurrentDirectory(), before);
    chmod(tmp.Host("Essays/SubDir").c_str(), 0755);
}

TEST_F(CheckTree, IoStatusIsTakenOnce) {
    fileutil::ChangeDirectoryNoStop(tmp.Dos() + "\\MISSING");
    EXPECT_NE(fileutil::IoStatus(), 0);
    EXPECT_EQ(fileutil::IoStatus(), 0);
    fileutil::ChangeDirectoryNoStop(dir);
    EXPECT_EQ(fileutil::IoStatus(), 0);
    // Any failure code reads as non-zero, even one above 255.
    fileutil::SetIoStatus(256);
    EXPECT_NE(fileutil::IoStatus(), 0);
}

TEST_F(CheckTree, RealDirectoryResolvesSpellingsAndRestores) {
    std::string before = fileutil::CurrentDirectory();
    std::string a, b;
    ASSERT_TRUE(fileutil::RealDirectory(tmp.Dos() + "\\ESSAYS\\", a));
    ASSERT_TRUE(fileutil::RealDirectory(tmp.Dos() + "\\essays\\SUBDIR\\..", b));
    EXPECT_EQ(a, tmp.Dos("Essays"));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(fileutil::RealDirectory(tmp.Dos() + "\\NONE", a));
    EXPECT_EQ(fileutil::CurrentDirectory(), before);
}

}  // namespace
