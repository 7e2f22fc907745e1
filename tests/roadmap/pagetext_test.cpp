// What a record becomes on a road-map page: its texts as HTML-safe ASCII and
// its link as the percent-encoded host name found in the page's directory.
#include "roadmap/pagetext.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

// Checks the two string functions behind road-map pages, each through a table of named cases and
// without touching a file. PageText must turn code-page-437 bytes into ASCII with numeric
// references: byte 0x81 is u-umlaut, U+00FC, so it comes out as &#252;. IsRoadMapHead must accept
// the marker only inside a head element.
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
    // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // Read as unsigned char, so that a byte of 0x80 or more left in the text fails the upper bound
    // instead of turning negative where char is signed.
    for (unsigned char c : roadmap::PageText(all)) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
        // The ampersand is not barred here, since every reference in the output starts with one.
        EXPECT_TRUE(c != '<' && c != '>' && c != '"') << c;
    }
}

TEST(PageText, RoadMapsAreKnownByTheirHead) {
    const std::string marker = roadmap::RoadMapMarker;
    // Both the head's bounds and its exact tag name matter: the essay quoting the marker has a
    // head, but it closes before the marker, and <header> would pass a bare prefix match on <head.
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
        {"the marker inside a line", "<HTML>\r\n<HEAD>\r\nsee " + marker + "\r\n</HEAD>", true},
        {"line ends of LF alone", "<HTML>\n<HEAD>\n" + marker + "\n</HEAD>", true},
        {"tags in small letters, no line ends",
         "<html><head><title>1YASTOR</title>" + marker + "</head>", true},
        {"a head with attributes", "<html>\n<head lang=\"en\">\n  " + marker + "\n</head>", true},
        {"a header element is no head", "<html><header>" + marker + "</header>", false},
        {"an ordinary essay", "<HTML>\r\n<HEAD>\r\n<TITLE>1YASTOR</TITLE>\r\n</HEAD>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(roadmap::IsRoadMapHead(c.opening), c.page);
    }
}

}  // namespace
