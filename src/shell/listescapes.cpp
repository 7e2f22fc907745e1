// What `yastor list` makes of a record: each field in TSV or JSON, texts
// in UTF-8 with the escapes each format needs.
#include <algorithm>
#include <charconv>
#include <cstddef>

#include "platform/codepage.h"
#include "records/records.h"
#include "shell/subcommands.h"

namespace shell::commands {

namespace {

// What each code-page-437 byte of a text becomes in a listing: its UTF-8
// form, escaped as the format needs. Bytes below 32 and 127 are the control
// characters they are (not the screen's glyphs), for the escaping to name.

TextEscapes MakeEscapes(bool json) {
    TextEscapes e;
    static const char* const hex = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
        std::string& to = e.ofByte[c];
        if (c >= 0x80) {
            platform::AppendUtf8(to, platform::Cp437ToUnicode(static_cast<uint8_t>(c)));
        } else if (c == '\\') {
            to = "\\\\";
        } else if (json && c == '"') {
            to = "\\\"";
        } else if (c == '\t' || c == '\r' || c == '\n') {
            to = c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\n";
        } else if (json && (c < 0x20 || c == 0x7F)) {
            to = std::string("\\u00") + hex[c >> 4] + hex[c & 15];
        } else {
            to = static_cast<char>(c);
        }
        e.plain[c] = to.size() == 1 && to[0] == static_cast<char>(c);
    }
    return e;
}

}  // namespace

const TextEscapes& TsvEscapes() {
    static const TextEscapes e = MakeEscapes(false);
    return e;
}

const TextEscapes& JsonEscapes() {
    static const TextEscapes e = MakeEscapes(true);
    return e;
}

const std::vector<ListedField>& FieldsOf(FileKind kind) {
    using records::EssayRecord;
    using records::ProjectRecord;
    static const std::vector<ListedField> essay = {
        {"FileName", offsetof(EssayRecord, FileName), sizeof(EssayRecord::FileName)},
        {"TargetUrl", offsetof(EssayRecord, TargetUrl), sizeof(EssayRecord::TargetUrl)},
        {"Author", offsetof(EssayRecord, Author), sizeof(EssayRecord::Author)},
        {"Topic", offsetof(EssayRecord, Topic), sizeof(EssayRecord::Topic)},
        {"ProjectLink", offsetof(EssayRecord, ProjectLink), 0},
        {"Difficulty", offsetof(EssayRecord, Difficulty), 0},
        {"Approach", offsetof(EssayRecord, Approach), 0}};
    static const std::vector<ListedField> project = {
        {"Number", offsetof(ProjectRecord, Number), 0},
        {"Name", offsetof(ProjectRecord, Name), sizeof(ProjectRecord::Name)}};
    return kind == FileKind::Essays ? essay : project;
}

// Appends one field of a record: a text escaped (in quotes for JSON), a
// number in decimal.
void AppendField(std::string& out, const uint8_t* record, const ListedField& f,
                 const TextEscapes& escapes, bool quote) {
    const uint8_t* at = record + f.offset;
    if (f.textSize == 0) {
        const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
        char digits[8];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
        return;
    }
    const size_t length = std::min<size_t>(at[0], f.textSize - 1);  // a damaged length byte
    if (quote) out += '"';
    // Runs of plain bytes go in whole; only the others through the table.
    for (size_t i = 1; i <= length;) {
        size_t end = i;
        while (end <= length && escapes.plain[at[end]]) ++end;
        out.append(reinterpret_cast<const char*>(at + i), end - i);
        if (end <= length) out += escapes.ofByte[at[end++]];
        i = end;
    }
    if (quote) out += '"';
}

bool MarkedAt(const uint8_t* bytes) {
    uint8_t mark[2] = {bytes[0], bytes[1]};
    return records::IsMarked(mark);
}

}  // namespace shell::commands
