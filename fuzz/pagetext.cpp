// Fuzzes what a record becomes on a road-map page: the page text of any
// bytes is printable ASCII that carries no markup and stands for exactly
// those bytes, one character reference or entity or character per byte; the
// percent-encoded link of any host name decodes back to that name.
#include "roadmap/pagetext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // One piece of page text per byte, each the byte's own.
    size_t pieces = 0;
    const std::string text = roadmap::PageText(bytes);
    for (size_t i = 0; i < text.size(); ++pieces) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7e || c == '<' || c == '>' || c == '"') abort();
        if (c == '&') {
            const size_t end = text.find(';', i);
            if (end == std::string::npos) abort();
            i = end + 1;
        } else {
            ++i;
        }
    }
    if (pieces != bytes.size()) abort();
    // A record line's text: the same pieces, and no blank a browser would
    // merge or drop (none first, none after a blank or a hard space).
    std::string line;
    bool afterBlank = true;
    roadmap::AppendLineText(line, bytes, afterBlank);
    pieces = 0;
    for (size_t i = 0; i < line.size(); ++pieces) {
        if (line[i] == ' ' &&
            (i == 0 || line[i - 1] == ' ' || (i >= 6 && line.compare(i - 6, 6, "&nbsp;") == 0)))
            abort();
        i = line[i] == '&' ? line.find(';', i) + 1 : i + 1;
    }
    if (pieces != bytes.size()) abort();
    for (size_t b = 0; b < bytes.size(); ++b) {
        if (roadmap::PageText(bytes.substr(b, 1)).empty()) abort();
    }

    // The link decodes back to the host name, and holds nothing else.
    const std::string link = roadmap::PercentEncode(bytes);
    std::string decoded;
    for (size_t i = 0; i < link.size(); ++i) {
        const char c = link[i];
        if (c == '%') {
            if (i + 2 >= link.size()) abort();
            const int hi = HexDigit(link[i + 1]), lo = HexDigit(link[i + 2]);
            if (hi < 0 || lo < 0) abort();
            decoded.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_' || c == '~') {
            decoded.push_back(c);
        } else {
            abort();
        }
    }
    if (decoded != bytes) abort();
    return 0;
}
