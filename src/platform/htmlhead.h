// What an HTML page says about itself: its title, first heading and author,
// read with libxml2's HTML parser (which takes broken markup, unclosed and
// misnested tags as browsers do). libxml2 is a host library like ncurses, so
// only this file's source includes it; it is loaded on first use.
//
// The bytes are read in the page's own character set: a byte-order mark
// first (UTF-8, UTF-16), else the charset a <meta> declares (charset= or an
// http-equiv content type), else UTF-8 when the bytes are well-formed UTF-8
// and Windows-1252 when they are not. As browsers do, the labels ISO-8859-1,
// Latin-1 and US-ASCII are read as Windows-1252, its superset. Malformed
// UTF-8 becomes U+FFFD, as do the five bytes Windows-1252 leaves undefined, so
// a bad byte never hides the rest of the page.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct HtmlHead {
    // Each in UTF-8 as the page has it: entities and character references
    // decoded, white space as written. Empty when the page has none.
    std::string title;      // the text of the first <title>
    std::string heading;    // the text of the first <h1>
    std::string author;     // <meta name="author">, else dc.creator or dcterms.creator
    std::string charset;    // what the bytes were read as: "UTF-8", "WINDOWS-1252", ...
    bool parsed = false;    // false when the parser made nothing of the bytes
    bool available = true;  // false when libxml2 could not be loaded
};

// Parses the bytes (the opening of a page; the caller bounds them).
HtmlHead ReadHtmlHead(std::string_view bytes);

// The character set the bytes are read in (above), in capitals; exposed for
// the tests.
std::string HtmlCharset(std::string_view bytes);

}  // namespace platform
