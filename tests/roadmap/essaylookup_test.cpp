// Where a stored name finds its essay: the folders in order, a name with a
// folder in it component by component, the case rule of the DOS layer, one
// directory read per folder, and the relative links from a page's folder.
#include "roadmap/essaylookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dosfs.h"
#include "testsupport.h"

namespace {

using roadmap::EssayLookup;
using roadmap::FoundEssay;

// From the page's folder: the link a stored name gets, "" when it finds no file.
std::string LinkOf(EssayLookup& lookup, const std::string& stored) {
    const FoundEssay e = lookup.Find(stored);
    return e.found ? roadmap::RelativeLink(lookup.FolderHostPath(0), e.hostPath) : "";
}

TEST(EssayLookup, FindsNamesAsTheDosLayerDoesComponentByComponent) {
    testsupport::TempDir dir;
    testsupport::MakeDir(dir.Host("cat"));
    testsupport::MakeDir(dir.Host("cat/sub"));
    testsupport::MakeDir(dir.Host("cat/Twin"));
    testsupport::MakeDir(dir.Host("cat/TWIN"));
    testsupport::MakeDir(dir.Host("other"));
    for (const char* name :
         {"cat/NotePad.HTM", "cat/AB.HTM", "cat/Ab.htm", "cat/exact.htm", "cat/EXACT.HTM",
          "cat/M\xc3\xbcller.htm", "cat/Caf\xc3\xa9.htm", "cat/My Essay #1.htm", "cat/.hidden.htm",
          "cat/back\\slash.htm", "cat/sub/Inner.htm", "cat/Twin/t.htm", "cat/TWIN/t.htm",
          "other/Outer.htm", "cat/sub/\xe6\x97\xa5.htm"}) {
        testsupport::WriteFile(dir.Host(name), "<HTML>");
    }
    EssayLookup lookup({dir.Dos("cat")});

    struct Case {
        const char* what;
        std::string stored, link;
        bool byHostBytes;
    } cases[] = {
        {"found in another case", "notepad.htm", "NotePad.HTM", false},
        {"two case variants and no exact name: none", "ab.HTM", "", false},
        {"one of two case variants exactly", "Ab.htm", "Ab.htm", false},
        {"the exact name first", "exact.htm", "exact.htm", false},
        {"code page 437 name of a UTF-8 host file", "m\x81ller.htm", "M%C3%BCller.htm", false},
        {"UTF-8 bytes stored as found", "Caf\xc3\xa9.htm", "Caf%C3%A9.htm", true},
        {"blank and #", "MY ESSAY #1.HTM", "My%20Essay%20%231.htm", false},
        {"hidden files are found too", ".HIDDEN.HTM", ".hidden.htm", false},
        {"a host name holding a backslash, exactly", "back\\slash.htm", "back%5Cslash.htm", false},
        {"a folder by backslash", "sub\\Inner.htm", "sub/Inner.htm", false},
        {"a folder by slash", "sub/Inner.htm", "sub/Inner.htm", false},
        {"each component in another case", "SUB\\inner.HTM", "sub/Inner.htm", false},
        {"doubled separators", "sub\\\\Inner.htm", "sub/Inner.htm", false},
        {"up and across", "..\\other\\Outer.htm", "../other/Outer.htm", false},
        {"a component in two cases: none", "twin\\t.htm", "", false},
        {"one of them exactly", "Twin\\t.htm", "Twin/t.htm", false},
        {"a component as the host's bytes", "sub\\\xe6\x97\xa5.htm", "sub/%E6%97%A5.htm", true},
        {"missing", "Caf\x82 100%?.htm", "", false},
        {"missing folder", "nosuch\\Inner.htm", "", false},
        {"a file is no folder", "exact.htm\\x", "", false},
        {"empty", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FoundEssay e = lookup.Find(c.stored);
        EXPECT_EQ(LinkOf(lookup, c.stored), c.link);
        if (e.found) {
            EXPECT_EQ(e.byHostBytes, c.byHostBytes);
            EXPECT_TRUE(testsupport::Exists(e.hostPath)) << e.hostPath;
        }
    }
    // Where several differ only in case it says why nothing was found.
    EXPECT_TRUE(lookup.Find("ab.HTM").ambiguous);
    EXPECT_TRUE(lookup.Find("twin\\t.htm").ambiguous);
    EXPECT_FALSE(lookup.Find("missing.htm").ambiguous);
    // The host name of a name found by its bytes, with the separator stored.
    EXPECT_EQ(lookup.Find("SUB\\\xe6\x97\xa5.htm").hostName, "sub\\\xe6\x97\xa5.htm");
}

TEST(EssayLookup, LooksInTheFoldersInOrderReadingEachOnce) {
    testsupport::TempDir dir;
    for (const char* folder : {"site", "site/maps", "store", "extra"}) {
        testsupport::MakeDir(dir.Host(folder));
    }
    testsupport::WriteFile(dir.Host("site/maps/Both.htm"), "page's own");
    testsupport::WriteFile(dir.Host("site/Both.htm"), "beside the catalogue");
    testsupport::WriteFile(dir.Host("site/Data.htm"), "x");
    testsupport::WriteFile(dir.Host("extra/Far.htm"), "x");
    testsupport::WriteFile(dir.Host("store/HTMLS.ZKB"), "");
    // The record file is a link: its folder is the one it is named in.
    std::filesystem::create_symlink("../store/HTMLS.ZKB", dir.Host("site/HTMLS.ZKB"));

    const std::vector<platform::FileName> folders = roadmap::MapEssayFolders(
        dir.Dos("site\\maps\\"), dir.Dos("site\\HTMLS.ZKB"), {dir.Dos("extra"), dir.Dos("gone")});
    EssayLookup lookup(folders);
    ASSERT_EQ(lookup.FolderCount(), 4u);
    EXPECT_EQ(lookup.FolderHostPath(1), dir.Host("site"));
    EXPECT_EQ(lookup.FolderHostPath(3), "");

    struct Case {
        const char* stored;
        std::string link;
        size_t folder;
    } cases[] = {
        {"both.htm", "Both.htm", 0},
        {"DATA.HTM", "../Data.htm", 1},
        {"far.htm", "../../extra/Far.htm", 2},
        {"none.htm", "", 0},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.stored);
            EXPECT_EQ(LinkOf(lookup, c.stored), c.link);
            if (!c.link.empty()) {
                EXPECT_EQ(lookup.Find(c.stored).folder, c.folder);
            }
        }
    }
    // One read of each folder that exists, however many names were looked up.
    EXPECT_EQ(lookup.Scans(), 3);

    // The names a look read already serve the folder they were read in,
    // and only that one: the page's folder is not read again.
    platform::LocatedFile page;
    ASSERT_EQ(platform::Locate(dir.Dos("site\\maps\\NEW.HTM"), page), 0);
    ASSERT_NE(page.folder, nullptr);
    EssayLookup handed(folders);
    handed.TakeListing(page.folder);
    for (const Case& c : cases) EXPECT_EQ(LinkOf(handed, c.stored), c.link) << c.stored;
    EXPECT_EQ(handed.Scans(), 2);
    platform::LocatedFile elsewhere;
    ASSERT_EQ(platform::Locate(dir.Dos("store\\NEW.HTM"), elsewhere), 0);
    EssayLookup notThere(folders);
    notThere.TakeListing(elsewhere.folder);
    for (const Case& c : cases) EXPECT_EQ(LinkOf(notThere, c.stored), c.link) << c.stored;
    EXPECT_EQ(notThere.Scans(), 3);

    // A folder named twice is one folder.
    EssayLookup same({dir.Dos("site"), dir.Dos("site\\maps\\.."), dir.Dos("SITE")});
    EXPECT_EQ(same.FolderCount(), 1u);
}

TEST(EssayLookup, RelativeLinksGoUpAndDownByName) {
    struct Case {
        const char *from, *to, *link;
    } cases[] = {
        {"/cat", "/cat/a.htm", "a.htm"},
        {"/cat", "/cat/essays/a.htm", "essays/a.htm"},
        {"/cat/maps", "/cat/a.htm", "../a.htm"},
        {"/cat/maps/deep", "/cat/essays/a b.htm", "../../essays/a%20b.htm"},
        {"/", "/a.htm", "a.htm"},
        {"/x", "/y/z/%.htm", "../y/z/%25.htm"},
        {"/cat/a.htm", "/cat/a.htm/b", "b"},
        {"", "/cat/a b.htm", "/cat/a%20b.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(roadmap::RelativeLink(c.from, c.to), c.link);
    }
}

}  // namespace
