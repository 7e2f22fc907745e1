// What a record becomes on a road-map page: its texts as HTML-safe ASCII and
// its link as the percent-encoded host name found in the page's directory.
#include "roadmap/pagetext.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

TEST(PageText, EveryByteBecomesSafeAscii) {
    struct Case {
        const char* what;
        std::string cp437, page;
    } cases[] = {
        {"plain text stays", "Jones 1997-01", "Jones 1997-01"},
        {"markup characters", "Calc <v2> & \"x\" 'y'", "Calc &lt;v2&gt; &amp; &quot;x&quot; 'y'"},
        {"umlaut and accent", "M\x81ller Caf\x82", "M&#252;ller Caf&#233;"},
        {"control bytes show their PC glyphs", "\x01\x1f\x7f", "&#9786;&#9660;&#8962;"},
        {"NUL is a blank", std::string("a\0b", 3), "a b"},
        {"line drawing and the last byte", "\xc4\xff", "&#9472;&#160;"},
        {"an entity typed as text stays text", "&nbsp;", "&amp;nbsp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(roadmap::PageText(c.cp437), c.page);
    }
    // Whatever the bytes, the page text is printable ASCII without markup.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (unsigned char c : roadmap::PageText(all)) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
        EXPECT_TRUE(c != '<' && c != '>' && c != '"') << c;
    }
}

TEST(PageText, LinksNameTheHostFileRelativeToThePage) {
    testsupport::TempDir dir;
    for (const char* name :
         {"NotePad.HTM", "AB.HTM", "Ab.htm", "exact.htm", "EXACT.HTM", "M\xc3\xbcller.htm",
          "Caf\xc3\xa9.htm", "My Essay #1.htm", ".hidden.htm"}) {
        testsupport::WriteFile(dir.Host(name), "<HTML>");
    }
    testsupport::MakeDir(dir.Host("Sub"));
    roadmap::EssayDirectory directory;
    roadmap::LoadEssayDirectory(dir.Dos(), directory);

    struct Case {
        const char* what;
        std::string stored, href;
    } cases[] = {
        {"found in another case", "notepad.htm", "NotePad.HTM"},
        {"two case variants and no exact name: none", "ab.HTM", "ab.HTM"},
        {"one of two case variants exactly", "Ab.htm", "Ab.htm"},
        {"the exact name first", "exact.htm", "exact.htm"},
        {"code page 437 name of a UTF-8 host file", "m\x81ller.htm", "M%C3%BCller.htm"},
        {"UTF-8 bytes stored as found", "Caf\xc3\xa9.htm", "Caf%C3%A9.htm"},
        {"blank and #", "MY ESSAY #1.HTM", "My%20Essay%20%231.htm"},
        {"hidden files are found too", ".HIDDEN.HTM", ".hidden.htm"},
        {"a directory entry like any other", "sub", "Sub"},
        {"missing: the stored name converted", "Caf\x82 100%?.htm", "Caf%C3%A9%20100%25%3F.htm"},
        {"missing: backslash and colon", "a\\b:c.htm", "a%5Cb%3Ac.htm"},
        {"missing: markup characters", "x&y\"<z>.htm", "x%26y%22%3Cz%3E.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(roadmap::LinkTarget(directory, c.stored), c.href);
    }

    // A directory that cannot be read links every name as stored.
    roadmap::LoadEssayDirectory(dir.Dos("MISSING"), directory);
    EXPECT_EQ(roadmap::LinkTarget(directory, "notepad.htm"), "notepad.htm");
}

TEST(PageText, RoadMapsAreKnownByTheirHead) {
    const std::string marker = roadmap::RoadMapMarker;
    struct Case {
        const char* what;
        std::string opening;
        bool page;
    } cases[] = {
        {"a page's head", "<!DOCTYPE x>\r\n<HTML>\r\n<HEAD>\r\n" + marker + "\r\n</HEAD>", true},
        {"a page written before the document type",
         "<HTML>\r\n<HEAD>\r\n   <TITLE>1YASTOR</TITLE>\r\n" + marker + "\r\n</HEAD>", true},
        {"an essay without a head", "<HTML>\r\n<BODY>\r\n" + marker + "\r\n</BODY>", false},
        {"an essay quoting the marker in its body",
         "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\n" + marker + "\r\n</BODY>", false},
        {"the marker inside a line", "<HTML>\r\n<HEAD>\r\nsee " + marker + "\r\n</HEAD>", false},
        {"an ordinary essay", "<HTML>\r\n<HEAD>\r\n<TITLE>1YASTOR</TITLE>\r\n</HEAD>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(roadmap::IsRoadMapHead(c.opening), c.page);
    }
}

}  // namespace
