// The page's bytes become UTF-8 here (byte-order mark, declared charset or
// a guess, see htmlhead.h), and libxml2 parses that UTF-8 with the page's
// own declaration ignored, so one decision about the bytes holds throughout.
//
// libxml2 is loaded the first time a page is read (dlopen), not linked: with
// the Unicode library it brings it would add more than a megabyte to every
// run of the program, which must stay under 8 MB, and only the fill reads
// pages.
#include "platform/htmlhead.h"

#include <dlfcn.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/codepage.h"

namespace platform {

namespace {

constexpr char32_t Replacement = 0xFFFD;

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Position of needle in hay ignoring ASCII case, from `from`; npos if none.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && Lower(hay[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool WellFormedUtf8(std::string_view bytes) {
    char32_t cp;
    size_t length;
    for (size_t at = 0; at < bytes.size(); at += length) {
        if (static_cast<uint8_t>(bytes[at]) < 0x80) {
            length = 1;
            continue;
        }
        if (!NextUtf8(bytes, at, cp, length)) return false;
    }
    return true;
}

// AppendUtf8 writes characters below U+10000; the rest (emoji, rare CJK)
// are written here.
void AppendAny(std::string& out, char32_t cp) {
    if (cp < 0x10000) return AppendUtf8(out, cp);
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

// Well-formed UTF-8 stays; each byte that starts no character becomes U+FFFD.
std::string CleanUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t b = static_cast<uint8_t>(bytes[at]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++at;
            continue;
        }
        // Four-byte characters (beyond NextUtf8's plane) pass when well formed.
        if (b >= 0xF0 && b <= 0xF4 && at + 3 < bytes.size()) {
            const uint8_t c1 = bytes[at + 1], c2 = bytes[at + 2], c3 = bytes[at + 3];
            const bool cont = (c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80 && (c3 & 0xC0) == 0x80;
            const char32_t cp = (char32_t{b & 0x07u} << 18) | (char32_t{c1 & 0x3Fu} << 12) |
                                (char32_t{c2 & 0x3Fu} << 6) | (c3 & 0x3Fu);
            if (cont && cp >= 0x10000 && cp <= 0x10FFFF) {
                out.append(bytes.substr(at, 4));
                at += 4;
                continue;
            }
        }
        char32_t cp;
        size_t length;
        if (NextUtf8(bytes, at, cp, length)) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            AppendUtf8(out, Replacement);
            ++at;
        }
    }
    return out;
}

// Windows-1252's 0x80..0x9F; 0 where it defines none.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string FromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else if (b < 0xA0) {
            const char16_t cp = Windows1252High[b - 0x80];
            AppendUtf8(out, cp != 0 ? cp : Replacement);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t at) -> char32_t {
        const uint8_t a = bytes[at], b = bytes[at + 1];
        return bigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
    };
    size_t at = 0;
    while (at + 1 < bytes.size()) {
        char32_t cp = unit(at);
        at += 2;
        if (cp >= 0xD800 && cp <= 0xDBFF && at + 1 < bytes.size()) {
            const char32_t low = unit(at);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = Replacement;
        AppendAny(out, cp);
    }
    return out;
}

// Any other charset the C library knows, through iconv; a byte it cannot
// convert becomes U+FFFD and the conversion goes on after it. False when the
// library does not know the charset.
bool FromCharset(const std::string& charset, std::string_view bytes, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    std::string chunk(4096, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* to = chunk.data();
        size_t toLeft = chunk.size();
        const size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(chunk.data(), chunk.size() - toLeft);
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ (a byte the charset lacks) or EINVAL (cut at the end).
        AppendUtf8(out, Replacement);
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return true;
}

// The label a <meta> declares (charset=... in the tag), lower case; empty
// when no meta tag declares one.
std::string DeclaredLabel(std::string_view bytes) {
    size_t at = 0;
    while ((at = FindNoCase(bytes, "<meta", at)) != std::string_view::npos) {
        size_t end = bytes.find('>', at);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view tag = bytes.substr(at, end - at);
        size_t c = FindNoCase(tag, "charset", 0);
        if (c != std::string_view::npos) {
            c += 7;
            while (c < tag.size() && IsSpace(tag[c])) ++c;
            if (c < tag.size() && tag[c] == '=') {
                ++c;
                while (c < tag.size() && (IsSpace(tag[c]) || tag[c] == '"' || tag[c] == '\'')) ++c;
                size_t e = c;
                while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) ||
                                          std::strchr("-_.:", tag[e]) != nullptr))
                    ++e;
                if (e > c) return LowerCase(tag.substr(c, e - c));
            }
        }
        at = end;
    }
    return "";
}

// A declared label as the charset the bytes are read in; empty for a label
// that names no charset this reader knows.
std::string CharsetOfLabel(const std::string& label) {
    static const char* const utf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8",
                                       // a page read byte by byte cannot be UTF-16
                                       "utf-16", "utf-16le", "utf-16be"};
    static const char* const windows1252[] = {
        "windows-1252", "cp1252", "x-cp1252",   "iso-8859-1", "iso8859-1",
        "iso_8859-1",   "latin1", "l1",         "us-ascii",   "ascii",
        "cp819",        "ibm819", "iso-ir-100", "iso88591",   "csisolatin1"};
    for (const char* name : utf8)
        if (label == name) return "UTF-8";
    for (const char* name : windows1252)
        if (label == name) return "WINDOWS-1252";
    std::string upper;
    for (char c : label) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    iconv_t cd = iconv_open("UTF-8", upper.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    iconv_close(cd);
    return upper;
}

// libxml2 reports what it recovers from on standard error unless told not to.
void Silence(void*, const char*, ...) {}
void SilenceStructured(void*, xmlErrorPtr) {}

// The libxml2 calls this file makes, taken from the library once loaded.
struct Xml {
    decltype(&htmlReadMemory) readMemory = nullptr;
    decltype(&xmlFreeDoc) freeDoc = nullptr;
    decltype(&xmlGetProp) getProp = nullptr;
    decltype(&xmlNodeGetContent) nodeGetContent = nullptr;
    xmlFreeFunc* free = nullptr;  // the library's deallocator, a variable
};

template <typename T>
bool Take(void* library, const char* name, T& to) {
    to = reinterpret_cast<T>(dlsym(library, name));
    return to != nullptr;
}

// Null when the library cannot be loaded.
const Xml* LoadXml() {
    static Xml xml;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libxml2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        decltype(&xmlInitParser) init = nullptr;
        decltype(&xmlSetGenericErrorFunc) generic = nullptr;
        decltype(&xmlSetStructuredErrorFunc) structured = nullptr;
        if (!Take(library, "xmlInitParser", init) ||
            !Take(library, "xmlSetGenericErrorFunc", generic) ||
            !Take(library, "xmlSetStructuredErrorFunc", structured) ||
            !Take(library, "htmlReadMemory", xml.readMemory) ||
            !Take(library, "xmlFreeDoc", xml.freeDoc) ||
            !Take(library, "xmlGetProp", xml.getProp) ||
            !Take(library, "xmlNodeGetContent", xml.nodeGetContent) ||
            !Take(library, "xmlFree", xml.free))
            return;
        init();
        generic(nullptr, Silence);
        structured(nullptr, SilenceStructured);
        loaded = true;
    });
    return loaded ? &xml : nullptr;
}

bool NameIs(const xmlNode* node, const char* name) {
    return node->name != nullptr &&
           LowerCase(reinterpret_cast<const char*>(node->name)) == std::string_view(name);
}

std::string Attribute(const Xml& xml, xmlNode* node, const char* name) {
    xmlChar* value = xml.getProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return "";
    std::string text(reinterpret_cast<const char*>(value));
    (*xml.free)(value);
    return text;
}

std::string TextOf(const Xml& xml, xmlNode* node) {
    xmlChar* content = xml.nodeGetContent(node);
    if (content == nullptr) return "";
    std::string text(reinterpret_cast<const char*>(content));
    (*xml.free)(content);
    return text;
}

}  // namespace

std::string HtmlCharset(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
    if (bytes.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (bytes.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
    const std::string declared = DeclaredLabel(bytes);
    if (!declared.empty()) {
        std::string charset = CharsetOfLabel(declared);
        if (!charset.empty()) return charset;
    }
    return WellFormedUtf8(bytes) ? "UTF-8" : "WINDOWS-1252";
}

HtmlHead ReadHtmlHead(std::string_view bytes) {
    HtmlHead head;
    head.charset = HtmlCharset(bytes);
    std::string utf8;
    if (head.charset == "UTF-8") {
        utf8 = CleanUtf8(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes);
    } else if (head.charset == "UTF-16LE" || head.charset == "UTF-16BE") {
        utf8 = FromUtf16(bytes.substr(2), head.charset == "UTF-16BE");
    } else if (head.charset == "WINDOWS-1252") {
        utf8 = FromWindows1252(bytes);
    } else if (!FromCharset(head.charset, bytes, utf8)) {
        utf8 = CleanUtf8(bytes);
    }
    // NUL ends libxml2's reading of a text node early; a page has none.
    for (char& c : utf8)
        if (c == '\0') c = ' ';
    if (utf8.empty()) return head;

    const Xml* loaded = LoadXml();
    if (loaded == nullptr) {
        head.available = false;
        return head;
    }
    const Xml& xml = *loaded;
    htmlDocPtr doc =
        xml.readMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC);
    if (doc == nullptr) return head;
    head.parsed = true;
    bool haveTitle = false, haveHeading = false, haveAuthor = false;
    std::string creator;
    // Every element in document order, without recursion (a page may nest
    // deeply).
    xmlNode* node = doc->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            if (!haveTitle && NameIs(node, "title")) {
                head.title = TextOf(xml, node);
                haveTitle = true;
            } else if (!haveHeading && NameIs(node, "h1")) {
                head.heading = TextOf(xml, node);
                haveHeading = true;
            } else if (!haveAuthor && NameIs(node, "meta")) {
                const std::string name = LowerCase(Attribute(xml, node, "name"));
                if (name == "author") {
                    head.author = Attribute(xml, node, "content");
                    haveAuthor = true;
                } else if (creator.empty() && (name == "dc.creator" || name == "dcterms.creator" ||
                                               name == "dc:creator")) {
                    creator = Attribute(xml, node, "content");
                }
            }
        }
        if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == reinterpret_cast<xmlNode*>(doc)) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    if (!haveAuthor) head.author = creator;
    xml.freeDoc(doc);
    return head;
}

}  // namespace platform
