// Field texts from essay pages: character sets, entities, white space, code
// page 437 and its transliterations, cuts at a word; and `fill` on a real
// folder of pages the test makes.
#include "roadmap/fill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/htmlhead.h"
#include "platform/screen.h"
#include "records/records.h"
#include "testsupport.h"

using roadmap::FieldOutcome;
using testsupport::TempDir;

namespace {

// One page and the facts expected from it. The author has no expected outcome of its own, so a
// page without an author is simply one whose author text is empty.
struct PageCase {
    const char* what;
    // A std::string and not a C string, because the UTF-16 page and the binary one hold zero
    // bytes, at which a C string would end.
    std::string bytes;
    // NoText is for a page where neither title nor heading gives any text, NotCp437 for a text
    // with a character that has neither a code page 437 byte nor a transliteration.
    FieldOutcome topicOutcome;
    std::string topic;  // code page 437 bytes
    std::string author;
};

// Puts the byte order mark FF FE first, then follows each character with a zero high byte, so "<t"
// becomes FF FE 3C 00 74 00. This holds for ASCII only: a byte from 80 up would not be its own
// UTF-16 code unit.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A blank title gives way to the first heading, but a title that cannot be written in code page
// 437 does not: the CJK page has the heading "Latin" and still ends as NotCp437 with no topic.
TEST(FactsOfPage, CharsetsEntitiesAndBrokenMarkup) {
    // Some literals are split in the middle of a word because a \x escape takes every hex digit
    // that follows: "\x9F" "e" written as one literal would read as the single escape \x9Fe, too
    // large for a char.
    const std::vector<PageCase> cases = {
        {"UTF-8 declared", "<meta charset=utf-8><title>Caf\xC3\xA9 \xC3\xBC</title>",
         FieldOutcome::Filled, "Caf\x82 \x81", ""},
        {"UTF-8 undeclared",
         "<title>Stra\xC3\x9F"
         "e</title><meta name=author content=\"J\xC3\xB6rg\">",
         FieldOutcome::Filled,
         "Stra\xE1"
         "e",
         "J\x94rg"},
        {"Windows-1252 declared",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
         "<title>\x93Quoted\x94 caf\xE9 \x85</title>",
         FieldOutcome::Filled, "\"Quoted\" caf\x82 ...", ""},
        {"Windows-1252 undeclared, undefined byte", "<title>caf\xE9 \x81 \x96 x</title><h1>no</h1>",
         FieldOutcome::NotCp437, "", ""},
        {"Windows-1252 undeclared", "<title>caf\xE9 \x96 na\xEFve</title>", FieldOutcome::Filled,
         "caf\x82 - na\x8Bve", ""},
        {"ISO-8859-1 declared, read as Windows-1252",
         "<meta charset=\"ISO-8859-1\"><title>\x93"
         "A\x94 \xFC</title>",
         FieldOutcome::Filled, "\"A\" \x81", ""},
        {"ISO-8859-2 declared",
         "<meta charset=iso-8859-2><title>\xA9koda \xE8"
         "as</title>",
         FieldOutcome::Filled, "Skoda cas", ""},
        {"BOM beats the declaration",
         "\xEF\xBB\xBF<meta charset=windows-1252><title>\xC3\xA9t\xC3\xA9</title>",
         FieldOutcome::Filled, "\x82t\x82", ""},
        {"UTF-16 with its BOM", Utf16Le("<title>Sixteen</title>"), FieldOutcome::Filled, "Sixteen",
         ""},
        {"entities",
         "<title>Fish &amp; chips &eacute;&#233;&#xBD; &ldquo;q&rdquo;&nbsp;&mdash;</title>",
         FieldOutcome::Filled, "Fish & chips \x82\x82\xAB \"q\" -", ""},
        {"white space", "<title>\n\t  Two   lines\r\n  here  </title>", FieldOutcome::Filled,
         "Two lines here", ""},
        {"no title, a heading", "<body><h1>The <em>Heading</em></h1><h1>Second</h1>",
         FieldOutcome::Filled, "The Heading", ""},
        {"empty title, a heading", "<title>  </title><h1>Heading</h1>", FieldOutcome::Filled,
         "Heading", ""},
        {"no title at all", "<p>text only", FieldOutcome::NoText, "", ""},
        {"CJK title", "<title>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</title><h1>Latin</h1>",
         FieldOutcome::NotCp437, "", ""},
        {"mixed script", "<title>Essay \xD0\x96</title>", FieldOutcome::NotCp437, "", ""},
        {"emoji", "<title>Fun \xF0\x9F\x98\x80</title>", FieldOutcome::NotCp437, "", ""},
        {"invalid UTF-8 under a declaration", "<meta charset=utf-8><title>bad \xC3 byte</title>",
         FieldOutcome::NotCp437, "", ""},
        {"transliterated letters",
         "<title>\xC5\x81\xC3\xB3"
         "d\xC5\xBA \xC5\x92uvre</title>",
         FieldOutcome::Filled,
         "L\xA2"
         "dz OEuvre",
         ""},
        {"unclosed and misnested tags",
         "<html><head><title>Broken <b>bold <i>mixed</b> end</title></head><body><div><p>",
         FieldOutcome::Filled, "Broken bold mixed end", ""},
        {"dc.creator", "<title>T</title><meta name=\"DC.Creator\" content=\" Ann  Lee \">",
         FieldOutcome::Filled, "T", "Ann Lee"},
        {"author beats dc.creator",
         "<meta name=dc.creator content=Second><meta name=AUTHOR content=First><title>T</title>",
         FieldOutcome::Filled, "T", "First"},
        {"binary garbage", std::string("\x00\x01\xFF\xFE\x00<\x00ti", 10) + "\x9D\x00\x7F",
         FieldOutcome::NoText, "", ""},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const roadmap::PageFacts facts = roadmap::FactsOfPage(c.bytes);
        EXPECT_EQ(facts.topic.outcome, c.topicOutcome);
        // Compared for failed outcomes too, where the text must be empty: "Essay" followed by a
        // Cyrillic letter must not leave "Essay" behind as a partial topic.
        EXPECT_EQ(facts.topic.cp437, c.topic);
        EXPECT_EQ(facts.author.cp437, c.author);
    }
}

// A known label decides, under the name the decoder is to use: Latin1 turns into WINDOWS-1252,
// while iso-8859-15 keeps its own. Without one the bytes decide: plain ASCII is valid UTF-8, but
// E9 opens a three-byte sequence, and the "<" after it cannot continue one.
TEST(FactsOfPage, CharsetDecision) {
    EXPECT_EQ(platform::HtmlCharset("<title>plain</title>"), "UTF-8");
    EXPECT_EQ(platform::HtmlCharset("<title>caf\xE9</title>"), "WINDOWS-1252");
    EXPECT_EQ(platform::HtmlCharset("<META CHARSET='Latin1'>"), "WINDOWS-1252");
    EXPECT_EQ(platform::HtmlCharset("<meta charset=iso-8859-15>"), "ISO-8859-15");
    // A label nobody knows: the bytes decide.
    EXPECT_EQ(platform::HtmlCharset("<meta charset=x-nothing><p>\xE9"), "WINDOWS-1252");
}

// A field takes the text whole, or cut at the last blank that leaves a word
// whole; a word longer than the field is cut where the field ends.
TEST(FieldFromPage, CutsAtAWordBoundary) {
    // The text goes in as UTF-8, and the field comes out in code page 437.
    struct Cut {
        std::string text;
        // Counts bytes of text with no place kept for a terminator: "exactly ten" has 11
        // characters and fits 11 uncut. It is measured after conversion: the curly quotes take
        // three bytes each in UTF-8 but one in the field, so a "quoted" fills exactly 10.
        size_t capacity;
        std::string field;
        // True when any of the text was left out, whether the cut fell at a blank or inside a word
        // too long for the field.
        bool cut;
    };
    const std::vector<Cut> cuts = {
        {"exactly ten", 11, "exactly ten", false},
        {"two words here", 9, "two words", true},   // the blank right after the field
        {"two words here", 12, "two words", true},  // inside "here"
        {"Averyveryverylongword rest", 10, "Averyveryv", true},
        {"a \xE2\x80\x9Cquoted\xE2\x80\x9D word", 10, "a \"quoted\"", true},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.text);
        const roadmap::FieldText f = roadmap::FieldFromPage(c.text, c.capacity);
        EXPECT_EQ(f.outcome, FieldOutcome::Filled);
        EXPECT_EQ(f.cp437, c.field);
        EXPECT_EQ(f.cut, c.cut);
    }
    // A title of 10,000 characters fills the 50 of a Topic.
    std::string words;
    while (words.size() < 10000) words += "word ";
    const roadmap::PageFacts facts = roadmap::FactsOfPage("<title>" + words + "</title>");
    // Ten words with the nine blanks between them make 49 characters. The fiftieth would be a
    // blank, which is dropped, so the field ends one short of its size.
    EXPECT_EQ(facts.topic.cp437, std::string("word word word word word word word word word word"));
    EXPECT_TRUE(facts.topic.cut);
}

// The 20,000 rounds leave 40,000 elements open, one inside the other, which a reader that recurses
// once per level might not survive. The title stands before them and must still win over the
// heading at the bottom.
TEST(FactsOfPage, DeepNestingAndLongPagesAreRead) {
    std::string deep = "<title>Deep</title><body>";
    for (int i = 0; i < 20000; ++i) deep += "<div><span>";
    deep += "<h1>x</h1>";
    EXPECT_EQ(roadmap::FactsOfPage(deep).topic.cp437, "Deep");
    // The title past the bounded head is never seen.
    std::string late(roadmap::EssayHeadBytes, ' ');
    // The blanks fill the head to its last byte, so the tag begins at the first byte beyond it.
    // Sizing them by the constant keeps the title just outside when the bound changes.
    late += "<title>Late</title>";
    EXPECT_EQ(roadmap::FactsOfPage(late).topic.outcome, FieldOutcome::NoText);
}

}  // namespace
