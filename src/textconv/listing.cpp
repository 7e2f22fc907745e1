// The listing formats: writing a record as a TSV or JSON line, and the
// parser that reads such lines back into records.
//
// Reading: FeedListing cuts the bytes into whole records (TSV: a line up
// to LF; JSON: an object, found by its braces outside strings), keeps a
// piece that is not whole in `pending`, and hands each whole one to
// TsvRecord or JsonRecord, which decode every cell or member into a
// FieldValues and Assemble makes the record's bytes of those.
#include "textconv/listing.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"

namespace textconv {

using records::FileKind;

namespace {

// Indexed by half a byte, so the listing writes lower-case hex; HexValue takes both cases when
// reading it back.
const char* const Hex = "0123456789abcdef";

// ---- Writing -------------------------------------------------------------------

// What each code-page-437 byte of a text becomes in a listing: its UTF-8
// form, escaped as the format needs. Bytes below 32 and 127 are the control
// characters they are (not the screen's glyphs), for the escaping to name.
struct TextEscapes {
    // Indexed by the stored byte, so AppendText needs one lookup and no decision per byte.
    std::string ofByte[256];
    // Derived from ofByte in MakeEscapes; it lets AppendText copy a whole run without looking at
    // the strings.
    bool plain[256];  // the byte stands for itself
};

// Builds the table by trying the cases from the special to the general, with the byte itself as
// the last resort. The quote is escaped for JSON alone, since a TSV cell has no quotes around it.
// TsvText and JsonReader::Escape undo what is chosen here, so a new escape needs a matching case
// there.
TextEscapes MakeEscapes(bool json) {
    TextEscapes e;
    for (int c = 0; c < 256; ++c) {
        std::string& to = e.ofByte[c];
        // The upper half goes out as real characters, not as escapes. These take several bytes in
        // UTF-8, so `plain` comes out false for them and they break a run.
        if (c >= 0x80) {
            platform::AppendUtf8(to, platform::Cp437ToUnicode(static_cast<uint8_t>(c)));
        } else if (c == '\\') {
            to = "\\\\";
        } else if (json && c == '"') {
            to = "\\\"";
        } else if (c == '\t' || c == '\r' || c == '\n') {
            to = c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            to = std::string(json ? "\\u00" : "\\x") + Hex[c >> 4] + Hex[c & 15];
        } else {
            to = static_cast<char>(c);
        }
        // Taken from the finished string, so the flag cannot disagree with the escape chosen
        // above.
        e.plain[c] = to.size() == 1 && to[0] == static_cast<char>(c);
    }
    return e;
}

// Both tables are built at the first call and kept until the program ends, so the reference
// returned stays valid.
const TextEscapes& EscapesOf(ListingFormat format) {
    static const TextEscapes tsv = MakeEscapes(false);
    static const TextEscapes json = MakeEscapes(true);
    return format == ListingFormat::Json ? json : tsv;
}

// Low byte first, the reverse of what Assemble stores: FE FF gives 0xFFFE, which is -2. Reading
// byte by byte asks for no alignment of the field within the record.
int16_t NumberAt(const uint8_t* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

// Twenty characters hold the longest 64-bit value with its sign, so to_chars cannot run out of
// room and its error code is not looked at.
void AppendNumber(std::string& out, long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A text field's bytes escaped; runs of plain bytes go in whole.
void AppendText(std::string& out, const uint8_t* at, size_t textSize, bool trim,
                const TextEscapes& escapes) {
    // textSize counts the length byte as well, so the text has room for textSize - 1 bytes. In a
    // field of 36 bytes a length byte of 200 is read as 35, and nothing behind the field is
    // touched.
    size_t length = std::min<size_t>(at[0], textSize - 1);  // a damaged length byte
    // The text starts at at[1], so at[length] is its last byte. Blanks inside or in front stay,
    // and a text of blanks alone comes out empty.
    if (trim)
        while (length > 0 && at[length] == ' ') --length;
    // One pass appends a run of plain bytes, possibly empty, and then the one escaped byte that
    // ended it. That byte moves `end` on, so the loop advances even when two escaped bytes follow
    // each other.
    for (size_t i = 1; i <= length;) {
        size_t end = i;
        while (end <= length && escapes.plain[at[end]]) ++end;
        out.append(reinterpret_cast<const char*>(at + i), end - i);
        if (end <= length) out += escapes.ofByte[at[end++]];
        i = end;
    }
}

// Relies on the mark being the first two bytes of a record of either kind, which is also where
// Assemble puts it.
bool IsMarkedAt(const uint8_t* record) {
    const uint8_t mark[2] = {record[0], record[1]};
    return records::IsMarked(mark);
}

// ---- Reading -------------------------------------------------------------------

// The most columns a record kind lists.
constexpr size_t MaxColumns = 16;

// The values a line or object gave, by column (the ListedColumns entries);
// the texts are the parser's, whose storage serves record after record.
struct FieldValues {
    // Set by TakeValue. Assemble reads it to tell a missing column from one that was given as
    // empty or zero.
    std::array<bool, MaxColumns> given{};
    // Points into the parser's `texts`, set by EmptyValues; it goes stale if that vector is
    // resized while a record is being read.
    std::string* text = nullptr;  // code page 437
    std::array<long, MaxColumns> number{};
    bool marked = false;
    // The two stored bytes as the listing gave them. They count only when `given` is set for the
    // DeleteMark column.
    uint8_t deleteMark[2] = {0, 0};
};

// The column of a name, -1 for none.
int ColumnIndex(FileKind kind, std::string_view name, size_t hint = 0) {
    // The name lists are built once per kind. Their views point into the column names of the
    // static tables, so they stay valid for the whole run.
    static const auto namesOf = [](FileKind k) {
        std::vector<std::string_view> names;
        for (const ListedColumn& column : ListedColumns(k)) names.emplace_back(column.name);
        return names;
    };
    static const std::vector<std::string_view> essay = namesOf(FileKind::Essays),
                                               project = namesOf(FileKind::Projects);
    // The index returned is one into ListedColumns(kind), because the names were collected in that
    // order.
    const std::vector<std::string_view>& names = kind == FileKind::Essays ? essay : project;
    // The column named where `hint` says first (a listing's own order).
    if (hint < names.size() && name == names[hint]) return static_cast<int>(hint);
    // Reached when the hint misses, as with members in another order or a hint one past the last
    // column. The names must match exactly, case included.
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

// At most 40 bytes are quoted, so that a long cell or name does not swamp the message.
std::string QuotedName(std::string_view name) {
    return "\"" + platform::Cp437ToUtf8(std::string(name.substr(0, 40))) + "\"";
}

// Four digits at least, as in U+20AC, and more where the character needs them; the longest form
// still fits the buffer.
std::string NoFormOf(uint32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return std::string("the character ") + name + " has no code-page-437 form";
}

// Appends the code-page-437 form of a piece of UTF-8 text, or says which
// character has none.
bool AppendCp437(std::string& to, std::string_view utf8, std::string& error) {
    // ASCII runs and single longer characters take turns here. After a failure `to` keeps what was
    // converted before the bad character, so a caller must give up the text, as the callers here
    // do.
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<uint8_t>(utf8[i]) < 0x80) {
            // A run of ASCII goes as it is.
            size_t end = i + 1;
            while (end < utf8.size() && static_cast<uint8_t>(utf8[end]) < 0x80) ++end;
            to.append(utf8.data() + i, end - i);
            i = end;
            continue;
        }
        // NextUtf8 sets both the character and the number of bytes it took; that length is what
        // moves `i` on below.
        char32_t cp = 0;
        size_t length = 1;
        if (!platform::NextUtf8(utf8, i, cp, length)) {
            error = "a byte that is not UTF-8";
            return false;
        }
        // Zero can stand for "no form" because character 0 itself is ASCII and went through the
        // run above.
        const uint8_t cp437 = platform::UnicodeToCp437(cp);
        if (cp437 == 0) {
            error = NoFormOf(cp);
            return false;
        }
        to += static_cast<char>(cp437);
        i += length;
    }
    return true;
}

// Returns -1 for anything that is no hex digit, which the callers test before they use a value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// All four digits are checked before the mark is written, so a bad text leaves it as it was.
// "012a" gives 01 2A, a one-character text holding '*', which is the mark Assemble writes too.
bool ParseDeleteMark(std::string_view text, uint8_t (&mark)[2]) {
    if (text.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (HexValue(text[i]) < 0) return false;
    mark[0] = static_cast<uint8_t>(HexValue(text[0]) * 16 + HexValue(text[1]));
    mark[1] = static_cast<uint8_t>(HexValue(text[2]) * 16 + HexValue(text[3]));
    return true;
}

// A 16-bit number in decimal, an optional minus sign first.
bool ParseInt16(std::string_view text, long& value) {
    if (text.empty()) return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // No plus sign is taken, in keeping with AppendNumber, which writes none.
    if (*begin == '+') return false;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr == end refuses trailing characters, as in "12x". The range needs its own test because
    // `value` is a long: "32768" parses without an error and is refused here.
    return ec == std::errc() && ptr == end && value >= -32768 && value <= 32767;
}

// Takes a value for a column; false (with the cause) for a repeated column,
// a text over its capacity, a bad mark.
bool TakeValue(FieldValues& v, const ListedColumn& column, size_t index, std::string& error) {
    // A TSV header with a repeated name is refused earlier, so this catches a JSON member that
    // comes twice. The second value has already replaced the first by now, but the failure drops
    // the whole record.
    if (v.given[index]) {
        error = std::string(column.name) + " is given twice";
        return false;
    }
    v.given[index] = true;
    // Measured after decoding, one byte per character, however many bytes the UTF-8 form took.
    // Assemble copies the texts without a check of its own, so every text has to pass here first.
    if (column.kind == ColumnKind::Text && v.text[index].size() > column.textSize - 1) {
        error = std::string(column.name) + " holds " + std::to_string(v.text[index].size()) +
                " characters, more than its " + std::to_string(column.textSize - 1);
        return false;
    }
    return true;
}

// The record of the values: a blank record, the mark, every field. False
// (with the cause) when a column the record needs is missing.
bool Assemble(FileKind kind, const FieldValues& v, std::string& out, std::string& error) {
    const std::vector<ListedColumn>& columns = ListedColumns(kind);
    for (size_t i = 0; i < columns.size(); ++i) {
        // Record is only a position in the listing, and DeleteMark can be rebuilt from Marked, so
        // these two may be absent. Marked itself is required.
        const ColumnKind k = columns[i].kind;
        if (!v.given[i] && k != ColumnKind::Record && k != ColumnKind::DeleteMark) {
            error = std::string("no ") + columns[i].name;
            return false;
        }
    }
    // `out` may already hold earlier records, so this one goes behind them. It grows only after
    // the check above, so a refused record adds no bytes. The zero fill gives the empty mark and
    // clears the space behind short texts.
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(records::RecordSize(kind)), '\0');
    auto* record = reinterpret_cast<uint8_t*>(out.data() + at);
    // The stored mark stays where it says what Marked says; otherwise Marked
    // decides (a listing edited to mark a record leaves DeleteMark behind).
    const int markIndex = ColumnIndex(kind, "DeleteMark");
    // Keeps an unusual stored mark byte for byte as long as it agrees with Marked. With DeleteMark
    // 012a and Marked false the two disagree, neither branch runs, and the record keeps the two
    // zero bytes of an unmarked one.
    if (v.given[static_cast<size_t>(markIndex)] && IsMarkedAt(v.deleteMark) == v.marked) {
        record[0] = v.deleteMark[0];
        record[1] = v.deleteMark[1];
    } else if (v.marked) {
        // A length byte of 1 and then the character, the form a mark has when only Marked asked
        // for it.
        record[0] = 1;
        record[1] = '*';
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        uint8_t* field = record + columns[i].offset;
        if (columns[i].kind == ColumnKind::Text) {
            // TakeValue has held the size to the field's capacity, so the copy stays inside the
            // field.
            field[0] = static_cast<uint8_t>(v.text[i].size());
            std::memcpy(field + 1, v.text[i].data(), v.text[i].size());
        } else if (columns[i].kind == ColumnKind::Number) {
            // The value was checked to fit 16 bits when it was read, so the casts lose nothing. -2
            // becomes 0xFFFE and is stored as FE FF, which NumberAt turns back into -2.
            const auto value = static_cast<uint16_t>(static_cast<int16_t>(v.number[i]));
            field[0] = static_cast<uint8_t>(value & 0xFF);
            field[1] = static_cast<uint8_t>(value >> 8);
        }
    }
    return true;
}

// No value given yet; the parser's texts emptied, their storage kept.
FieldValues EmptyValues(ListingParser& p) {
    const size_t n = ListedColumns(p.kind).size();
    // FieldValues has fixed arrays of MaxColumns entries; the longer list has ten columns now.
    // Whoever adds columns beyond sixteen must raise MaxColumns, as a build without asserts does
    // not check it.
    assert(n <= MaxColumns);
    // Resizes at the first record only; after that the count matches and the strings are merely
    // cleared.
    if (p.texts.size() != n) p.texts.assign(n, std::string());
    for (std::string& text : p.texts) text.clear();
    FieldValues v;
    v.text = p.texts.data();
    return v;
}

// ---- TSV -------------------------------------------------------------------

// A cell's text in code page 437: the escapes the listing writes give their
// bytes (\xHH the stored byte HH), the rest is UTF-8.
bool TsvText(std::string_view cell, std::string& text, std::string& error) {
    text.clear();
    // `start` is where the text not yet converted begins. In a\tb, with the tab as an escape, the
    // backslash converts "a", the tab is added, `start` moves to 3 and the last call converts "b".
    size_t start = 0;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') continue;
        if (!AppendCp437(text, cell.substr(start, i - start), error)) return false;
        // A backslash at the very end gets '\0' here, which matches no escape and so ends in the
        // error below.
        const char next = i + 1 < cell.size() ? cell[i + 1] : '\0';
        if (next == 't' || next == 'r' || next == 'n' || next == '\\') {
            text += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
            i += 1;
        } else if (next == 'x' && i + 3 < cell.size() && HexValue(cell[i + 2]) >= 0 &&
                   HexValue(cell[i + 3]) >= 0) {
            // The byte goes in as stored, with no conversion: \x80 gives byte 0x80 itself, not the
            // code-page form of character U+0080.
            text += static_cast<char>(HexValue(cell[i + 2]) * 16 + HexValue(cell[i + 3]));
            i += 3;
        } else {
            error = "a backslash that starts none of \\t \\r \\n \\\\ \\xHH";
            return false;
        }
        // `i` stands on the last character of the escape here. For that reason the second
        // backslash of a pair is not taken as the start of another escape.
        start = i + 1;
    }
    return AppendCp437(text, cell.substr(start), error);
}

// Gives one cell more than there are tabs, so an empty line makes one empty cell. Splitting before
// unescaping works because a tab within a text is written as \t. The cells are views into `line`
// and last no longer than it does.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return cells;
        start = tab + 1;
    }
}

// Fixes the order of the cells for the whole listing: columnOf[c] is the column that cell c
// belongs to. The columns may come in any order, but all except Record and DeleteMark must be
// there.
bool TsvHeader(ListingParser& p, std::string_view line, std::string& error) {
    const std::vector<ListedColumn>& columns = ListedColumns(p.kind);
    std::vector<bool> seen(columns.size(), false);
    for (std::string_view name : SplitTabs(line)) {
        const int index = ColumnIndex(p.kind, name);
        if (index < 0) {
            error = "the header names " + QuotedName(name) + ", which is no column";
            return false;
        }
        if (seen[static_cast<size_t>(index)]) {
            error = "the header names " + std::string(name) + " twice";
            return false;
        }
        seen[static_cast<size_t>(index)] = true;
        p.columnOf.push_back(index);
    }
    for (size_t i = 0; i < columns.size(); ++i)
        if (!seen[i] && columns[i].kind != ColumnKind::Record &&
            columns[i].kind != ColumnKind::DeleteMark) {
            error = std::string("the header names no ") + columns[i].name;
            return false;
        }
    // Set only after every check, so the next line is read as a record only behind a complete
    // header.
    p.haveHeader = true;
    return true;
}

bool TsvRecord(ListingParser& p, std::string_view line, std::string& out, std::string& error) {
    const std::vector<std::string_view> cells = SplitTabs(line);
    // Guards the lookup in columnOf below. It also refuses a blank line among the records: that is
    // one cell, and a valid header names several columns.
    if (cells.size() != p.columnOf.size()) {
        error = std::to_string(cells.size()) + " cells where the header names " +
                std::to_string(p.columnOf.size());
        return false;
    }
    const std::vector<ListedColumn>& columns = ListedColumns(p.kind);
    FieldValues v = EmptyValues(p);
    for (size_t c = 0; c < cells.size(); ++c) {
        const auto index = static_cast<size_t>(p.columnOf[c]);
        const ListedColumn& column = columns[index];
        const std::string_view cell = cells[c];
        switch (column.kind) {
            case ColumnKind::Record:
                // Only its place in the listing: any count will do.
                if (cell.empty() || !std::all_of(cell.begin(), cell.end(),
                                                 [](char ch) { return ch >= '0' && ch <= '9'; })) {
                    error = "Record " + QuotedName(cell) + " is not a number";
                    return false;
                }
                break;
            case ColumnKind::Number:
                if (!ParseInt16(cell, v.number[index])) {
                    error = std::string(column.name) + " " + QuotedName(cell) +
                            " is not a number from -32768 to 32767";
                    return false;
                }
                break;
            case ColumnKind::Marked:
                // Takes just the two forms AppendListingRecord writes for TSV, so a word such as
                // "true" is refused rather than read as unmarked.
                if (cell != "*" && !cell.empty()) {
                    error = "Marked " + QuotedName(cell) + " is neither * nor empty";
                    return false;
                }
                v.marked = cell == "*";
                break;
            case ColumnKind::DeleteMark:
                if (!ParseDeleteMark(cell, v.deleteMark)) {
                    error = "DeleteMark " + QuotedName(cell) + " is not four hex digits";
                    return false;
                }
                break;
            case ColumnKind::Text:
                if (!TsvText(cell, v.text[index], error)) {
                    // Puts the column's name in front of the cause TsvText left in `error`.
                    error = std::string(column.name) + ": " + error;
                    return false;
                }
                break;
        }
        // Comes after decoding because the capacity check looks at the finished text.
        if (!TakeValue(v, column, index, error)) return false;
    }
    return Assemble(p.kind, v, out, error);
}

// ---- JSON ------------------------------------------------------------------

// The bytes that end a run of a JSON string's ordinary bytes: the quote, the
// backslash and the control bytes (which a string may not hold).
constexpr std::array<bool, 256> StringStop = [] {
    std::array<bool, 256> stop{};
    for (int c = 0; c < 0x20; ++c) stop[static_cast<size_t>(c)] = true;
    stop['"'] = stop['\\'] = true;
    return stop;
}();

// The bytes of a string that the object scanner must see: the quote, the
// backslash and the LF (it counts lines).
constexpr std::array<bool, 256> ScanStop = [] {
    std::array<bool, 256> stop{};
    stop['"'] = stop['\\'] = stop['\n'] = true;
    return stop;
}();

// A recursive-descent reader of one object, whose values are strings,
// integers and booleans.
struct JsonReader {
    // The object from its opening brace on; `at` counts from there, so JsonRecord can hand it back
    // as the place of an error.
    std::string_view s;
    size_t at = 0;
    std::string error;

    void SkipSpace() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n'))
            ++at;
    }
    // Keeps the first cause, which is the most exact one; returning false lets a caller fail in a
    // single statement.
    bool Fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }
    // Skips blanks first but does not step over a wrong character, so an error is placed at the
    // byte that caused it.
    bool Expect(char c) {
        SkipSpace();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return Fail(std::string("expected '") + c + "'");
    }
    // Four hex digits of a \u escape.
    bool Hex4(uint32_t& value) {
        // Tested before any digit is read, so the loop below stays inside the object. `at` moves
        // only once all four digits are good.
        if (at + 4 > s.size()) return Fail("a \\u escape cut short");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = HexValue(s[at + i]);
            if (h < 0) return Fail("a \\u escape without four hex digits");
            value = value * 16 + static_cast<uint32_t>(h);
        }
        at += 4;
        return true;
    }
    // A string in code page 437 (`raw` keeps it as UTF-8 for member names).
    bool String(std::string& out, bool raw) {
        if (!Expect('"')) return false;
        out.clear();
        // Ordinary bytes are not copied one at a time: they gather from `start` on and go in as a
        // piece at the next quote or backslash.
        size_t start = at;
        bool ascii = true;  // the piece since `start` holds only ASCII
        for (;;) {
            // The ordinary bytes in one step.
            while (at < s.size() && !StringStop[static_cast<uint8_t>(s[at])]) {
                // An ASCII piece is the same in UTF-8 and in code page 437, so it can skip the
                // conversion. The flag is set anew for each piece.
                ascii &= static_cast<uint8_t>(s[at]) < 0x80;
                ++at;
            }
            if (at >= s.size()) return Fail("a string left open");
            const char c = s[at];
            if (c == '"' || c == '\\') {
                const std::string_view piece = s.substr(start, at - start);
                if (raw || ascii) {
                    out += piece;
                } else if (!AppendCp437(out, piece, error)) {
                    return false;
                }
                ascii = true;
                ++at;
                if (c == '"') return true;
                if (!Escape(out, raw)) return false;
                // The next piece begins behind the escape, whose character Escape has already
                // added.
                start = at;
                continue;
            }
            if (static_cast<uint8_t>(c) < 0x20) return Fail("a control byte inside a string");
            ++at;
        }
    }
    bool Escape(std::string& out, bool raw) {
        if (at >= s.size()) return Fail("a string left open");
        const char c = s[at++];
        // The two strings go together by position: 'n' is at index 5 in the first, and index 5 of
        // the second is the LF. A change to one needs the same change to the other.
        const char* const simple = "\"\\/bfnrt";
        const char* const meaning = "\"\\/\b\f\n\r\t";
        // strchr also finds the terminating zero of its string, so a zero byte after the backslash
        // has to be excluded by hand.
        if (const char* p = std::strchr(simple, c); p != nullptr && c != '\0') {
            out += meaning[p - simple];
            return true;
        }
        if (c != 'u') return Fail(std::string("an unknown escape \\") + c);
        uint32_t cp = 0;
        if (!Hex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF && at + 6 <= s.size() && s[at] == '\\' &&
            s[at + 1] == 'u') {
            at += 2;
            uint32_t low = 0;
            if (!Hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (raw) {
            if (cp < 0x10000) platform::AppendUtf8(out, static_cast<char32_t>(cp));
            return true;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            return true;
        }
        // Half of a surrogate pair is no character by itself, so it gets the same refusal as a
        // character the code page lacks.
        const uint8_t cp437 =
            cp >= 0xD800 && cp <= 0xDFFF ? 0 : platform::UnicodeToCp437(static_cast<char32_t>(cp));
        if (cp437 == 0) return Fail(NoFormOf(cp));
        out += static_cast<char>(cp437);
        return true;
    }
    // What kind of value starts here, for the messages.
    const char* ValueKind() {
        // Judges by the first byte alone and takes nothing but the blanks before it. Whatever
        // starts none of the known kinds is called a number, and for a number column Integer then
        // refuses it.
        SkipSpace();
        if (at >= s.size()) return "nothing";
        switch (s[at]) {
            case '"':
                return "a string";
            case '{':
                return "an object";
            case '[':
                return "an array";
            case 't':
            case 'f':
                return "a boolean";
            case 'n':
                return "null";
            default:
                return "a number";
        }
    }
    bool Word(std::string_view word) {
        // substr stops at the end of the object, so a word cut short just compares unequal. What
        // follows the word is not looked at here: after "truex" the reader fails on the 'x', where
        // it expects a comma.
        if (s.substr(at, word.size()) != word) return Fail("a value that is not JSON");
        at += word.size();
        return true;
    }
    bool Boolean(bool& value) {
        SkipSpace();
        // The comma expression stores the value and then yields true. Without it, a correctly read
        // false would look like a failure one line further down.
        if (at < s.size() && s[at] == 't') return Word("true") && (value = true, true);
        if (at < s.size() && s[at] == 'f') return Word("false") && (value = false, true);
        return Fail("not a boolean");
    }
    // An integer: JSON's number form without a fraction or exponent.
    bool Integer(std::string_view name, long& value, bool wide) {
        SkipSpace();
        const size_t start = at;
        // Collects the sign and digits first. A lone minus gets this far and fails in from_chars,
        // which finds no digit behind it.
        if (at < s.size() && s[at] == '-') ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        const std::string_view digits = s.substr(start, at - start);
        // Without this test 1.5 would be read as 1 and fail later with a vaguer message. It also
        // refuses 1.0 and 1e3, whole as they are.
        const bool fraction = at < s.size() && (s[at] == '.' || s[at] == 'e' || s[at] == 'E');
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // `wide` is set for the Record column, whose value is a position in the listing and may
        // pass 32767; it still has to fit a long.
        if (fraction || digits.empty() || ec != std::errc() ||
            ptr != digits.data() + digits.size() || (!wide && (value < -32768 || value > 32767)))
            return Fail(std::string(name) + " is not a whole number from -32768 to 32767");
        return true;
    }
};

bool JsonRecord(ListingParser& p, std::string_view object, std::string& out, std::string& error,
                size_t& errorOffset) {
    const std::vector<ListedColumn>& columns = ListedColumns(p.kind);
    FieldValues v = EmptyValues(p);
    JsonReader r;
    r.s = object;
    // An empty `what` means that the reader has already noted the cause. The offset is where
    // reading stopped, which TakeJsonObject turns into a line.
    const auto fail = [&](const std::string& what) {
        error = what.empty() ? r.error : what;
        errorOffset = r.at;
        return false;
    };
    if (!r.Expect('{')) return fail("");
    r.SkipSpace();
    bool first = true;
    // The hint for ColumnIndex: an object in the listing's own order finds each name at the first
    // comparison.
    size_t next = 0;  // the column after the last one named
    while (r.at < object.size() && object[r.at] != '}') {
        // The comma is taken before the name, so a trailing comma as in {"Number":1,} is refused:
        // the reader then expects a quote and finds the brace.
        if (!first && !r.Expect(',')) return fail("");
        first = false;
        std::string name;
        // The name is kept as UTF-8 and not converted, so one with characters outside the code
        // page is reported as an unknown field, not as a bad character.
        if (!r.String(name, true) || !r.Expect(':')) return fail("");
        const int index = ColumnIndex(p.kind, name, next);
        if (index < 0) return fail(QuotedName(name) + " is no field of the record");
        next = static_cast<size_t>(index) + 1;
        const ListedColumn& column = columns[static_cast<size_t>(index)];
        // Found before the value is read, so that a value of the wrong kind is left unread and can
        // be named in the message.
        const std::string_view kind = r.ValueKind();
        bool ok = false;
        switch (column.kind) {
            case ColumnKind::Record:
            case ColumnKind::Number:
                ok = kind == "a number" &&
                     r.Integer(column.name, v.number[static_cast<size_t>(index)],
                               column.kind == ColumnKind::Record);
                break;
            case ColumnKind::Marked:
                ok = kind == "a boolean" && r.Boolean(v.marked);
                break;
            case ColumnKind::DeleteMark: {
                std::string text;
                ok = kind == "a string" && r.String(text, true);
                if (ok && !ParseDeleteMark(text, v.deleteMark))
                    return fail("DeleteMark " + QuotedName(text) + " is not four hex digits");
                break;
            }
            case ColumnKind::Text:
                ok = kind == "a string" && r.String(v.text[static_cast<size_t>(index)], false);
                break;
        }
        if (!ok) {
            // Either the reader failed inside the value and left a cause, or the kind did not
            // match and nothing was read; only the second case goes on to the message below.
            if (!r.error.empty()) return fail(std::string(column.name) + ": " + r.error);
            const char* wanted =
                column.kind == ColumnKind::Marked ? "a boolean"
                : column.kind == ColumnKind::Text || column.kind == ColumnKind::DeleteMark
                    ? "a string"
                    : "a number";
            return fail(std::string(column.name) + " is " + std::string(kind) + ", not " + wanted);
        }
        if (!TakeValue(v, column, static_cast<size_t>(index), error)) return fail(error);
        r.SkipSpace();
    }
    if (!r.Expect('}')) return fail("");
    // What Assemble can still find is a missing column. That belongs to the object as a whole, so
    // it is reported on the line of its opening brace.
    errorOffset = 0;
    return Assemble(p.kind, v, out, error);
}

// ---- Cutting the bytes into records -------------------------------------------

bool Failed(ListingParser& p, size_t line, const std::string& what) {
    // A filled `error` is also the parser's stopped state: FeedListing and FinishListing return
    // false from then on.
    p.error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// A whole TSV line (its LF gone, a CR before it too).
bool TakeTsvLine(ListingParser& p, std::string_view line, std::string& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string error;
    // The first line is the header, whatever it holds; it adds no bytes to `out` and is not
    // counted as a record.
    if (!p.haveHeader) {
        if (!TsvHeader(p, line, error)) return Failed(p, p.pendingLine, error);
        return true;
    }
    // Tested before the line is read, so exactly MaxListingRecords records pass and the next one
    // is refused.
    if (p.records >= MaxListingRecords)
        return Failed(p, p.pendingLine,
                      "more than " + std::to_string(MaxListingRecords) + " records");
    if (!TsvRecord(p, line, out, error)) return Failed(p, p.pendingLine, error);
    ++p.records;
    return true;
}

bool TakeJsonObject(ListingParser& p, std::string_view object, std::string& out) {
    if (p.records >= MaxListingRecords)
        return Failed(p, p.pendingLine,
                      "more than " + std::to_string(MaxListingRecords) + " records");
    std::string error;
    size_t offset = 0;
    if (!JsonRecord(p, object, out, error, offset)) {
        const size_t line = p.pendingLine + static_cast<size_t>(std::count(
                                                object.begin(), object.begin() + offset, '\n'));
        return Failed(p, line, error);
    }
    ++p.records;
    return true;
}

bool FeedTsv(ListingParser& p, std::string_view bytes, std::string& out) {
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lf);
        // Counts what earlier calls left together with the new piece, so a line that never ends is
        // refused instead of growing in memory.
        if (p.pending.size() + piece.size() > MaxListingRecordBytes)
            return Failed(p, p.pendingLine,
                          "longer than " + std::to_string(MaxListingRecordBytes) + " bytes");
        if (lf == std::string_view::npos) {
            // The LF has not come yet, so the line waits for the next call, or for FinishListing
            // if it was the last.
            p.pending += piece;
            return true;
        }
        bool ok;
        if (p.pending.empty()) {
            // A line that lies whole in `bytes` is read in place, without a copy.
            ok = TakeTsvLine(p, piece, out);
        } else {
            p.pending += piece;
            ok = TakeTsvLine(p, p.pending, out);
            // Cleared only after the call, which reads from a view of this very string.
            p.pending.clear();
        }
        if (!ok) return false;
        bytes.remove_prefix(lf + 1);
        // Each LF ends a record, since one inside a text is written as \n; both counters therefore
        // move on together.
        p.pendingLine = ++p.line;
    }
    return true;
}

bool FeedJson(ListingParser& p, std::string_view bytes, std::string& out) {
    // When an object is still open from an earlier call, its continuation begins at byte 0, hence
    // the starting value. `depth`, `inString` and `escaped` live in the parser for the same
    // reason: the bytes may be cut anywhere, even behind a backslash.
    size_t start = 0;  // of the piece of `bytes` that belongs to the pending object
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (p.depth == 0) {
            if (c == '\n') ++p.line;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            // Between records only white space may stand. A comma or an array around the records
            // is refused, since the listing is one object after another.
            if (c != '{') return Failed(p, p.line, "expected a record, an object in { }");
            start = i;
            // Remembers the line of the opening brace while p.line runs on through the object;
            // errors count from here.
            p.pendingLine = p.line;
            p.depth = 1;
            continue;
        }
        if (c == '\n') ++p.line;
        if (p.inString) {
            if (p.escaped) {
                p.escaped = false;
            } else if (c == '\\') {
                p.escaped = true;
            } else if (c == '"') {
                p.inString = false;
            } else {
                // The ordinary bytes that follow in one step, up to what
                // ends the string, escapes or counts as a line.
                size_t j = i + 1;
                while (j < bytes.size() && !ScanStop[static_cast<uint8_t>(bytes[j])]) ++j;
                // The loop's own ++i then lands on `j`, so the byte that stopped the run is
                // examined in its turn.
                i = j - 1;
            }
            continue;
        }
        if (c == '"') {
            p.inString = true;
        } else if (c == '{' || c == '[') {
            // Braces and brackets share one depth, so something like {] is cut out as an object
            // too; JsonRecord is what refuses it.
            ++p.depth;
        } else if ((c == '}' || c == ']') && --p.depth == 0) {
            const std::string_view piece = bytes.substr(start, i + 1 - start);
            bool ok;
            // As with TSV, an object that lies whole in `bytes` is read in place, and one begun
            // earlier is joined first.
            if (p.pending.empty()) {
                ok = TakeJsonObject(p, piece, out);
            } else {
                p.pending += piece;
                ok = TakeJsonObject(p, p.pending, out);
                p.pending.clear();
            }
            if (!ok) return false;
        }
        if (p.depth > 0 && p.pending.size() + (i - start) > MaxListingRecordBytes)
            return Failed(
                p, p.pendingLine,
                "a record longer than " + std::to_string(MaxListingRecordBytes) + " bytes");
    }
    // Keeps the open object from its brace on, or all of `bytes` if it began in an earlier call.
    if (p.depth > 0) p.pending += bytes.substr(start);
    return true;
}

}  // namespace

// The order here is the default order of a listing and also the index used by FieldValues,
// ColumnIndex and the header's columnOf. The tables are static, so references to them and to their
// names stay valid.
const std::vector<ListedColumn>& ListedColumns(FileKind kind) {
    using records::EssayRecord;
    using records::ProjectRecord;
    // Offsets and sizes come from the record struct and so follow a change to it. A text's size
    // includes its length byte. Marked and DeleteMark carry offset 0, as both are read from the
    // start of the record.
    static const std::vector<ListedColumn> essay = {
        {"Record", ColumnKind::Record, 0, 0},
        {"Marked", ColumnKind::Marked, 0, 0},
        {"FileName", ColumnKind::Text, offsetof(EssayRecord, FileName),
         sizeof(EssayRecord::FileName)},
        {"TargetUrl", ColumnKind::Text, offsetof(EssayRecord, TargetUrl),
         sizeof(EssayRecord::TargetUrl)},
        {"Author", ColumnKind::Text, offsetof(EssayRecord, Author), sizeof(EssayRecord::Author)},
        {"Topic", ColumnKind::Text, offsetof(EssayRecord, Topic), sizeof(EssayRecord::Topic)},
        {"ProjectLink", ColumnKind::Number, offsetof(EssayRecord, ProjectLink), 0},
        {"Difficulty", ColumnKind::Number, offsetof(EssayRecord, Difficulty), 0},
        {"Approach", ColumnKind::Number, offsetof(EssayRecord, Approach), 0},
        {"DeleteMark", ColumnKind::DeleteMark, 0, 0}};
    static const std::vector<ListedColumn> project = {
        {"Record", ColumnKind::Record, 0, 0},
        {"Marked", ColumnKind::Marked, 0, 0},
        {"Number", ColumnKind::Number, offsetof(ProjectRecord, Number), 0},
        {"Name", ColumnKind::Text, offsetof(ProjectRecord, Name), sizeof(ProjectRecord::Name)},
        {"DeleteMark", ColumnKind::DeleteMark, 0, 0}};
    return kind == FileKind::Essays ? essay : project;
}

bool MakeListingLayout(FileKind kind, ListingFormat format, std::string_view names, bool trim,
                       ListingLayout& layout, std::string& error) {
    layout = ListingLayout{format, {}, trim};
    // No names means all the columns, in the order of the table.
    if (names.empty()) {
        layout.columns = ListedColumns(kind);
        return true;
    }
    std::vector<bool> chosen(ListedColumns(kind).size(), false);
    size_t start = 0;
    for (;;) {
        const size_t comma = names.find(',', start);
        // An empty piece, as in "Author,,Topic" or behind a last comma, is looked up like a name
        // and refused as no field.
        const std::string_view name =
            names.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const int index = ColumnIndex(kind, name);
        if (index < 0) {
            std::string all;
            for (const ListedColumn& c : ListedColumns(kind))
                all += (all.empty() ? "" : ",") + std::string(c.name);
            error = "no field " + std::string(name) + " (the fields: " + all + ")";
            return false;
        }
        if (chosen[static_cast<size_t>(index)]) {
            error = "the field " + std::string(name) + " is named twice";
            return false;
        }
        chosen[static_cast<size_t>(index)] = true;
        // The columns come out in the order they were named. A selection that leaves out more than
        // Record and DeleteMark can be written, but TsvHeader and Assemble will not read it back.
        layout.columns.push_back(ListedColumns(kind)[static_cast<size_t>(index)]);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

void AppendListingHeader(std::string& out, const ListingLayout& layout) {
    // A JSON listing needs no header, as each object names its own members.
    if (layout.format == ListingFormat::Json) return;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        if (i > 0) out += '\t';
        out += layout.columns[i].name;
    }
    out += '\n';
}

void AppendListingRecord(std::string& out, const ListingLayout& layout, const uint8_t* record,
                         size_t number) {
    const bool json = layout.format == ListingFormat::Json;
    const TextEscapes& escapes = EscapesOf(layout.format);
    if (json) out += '{';
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const ListedColumn& column = layout.columns[i];
        if (json) {
            out += i > 0 ? ",\"" : "\"";
            out += column.name;
            out += "\":";
        } else if (i > 0) {
            out += '\t';
        }
        switch (column.kind) {
            case ColumnKind::Record:
                // The caller's number, not anything stored in the record; on reading it is checked
                // and then dropped.
                AppendNumber(out, static_cast<long>(number));
                break;
            case ColumnKind::Marked:
                // In TSV an unmarked record gets an empty cell, which TsvRecord reads back as
                // false.
                if (json)
                    out += IsMarkedAt(record) ? "true" : "false";
                else if (IsMarkedAt(record))
                    out += '*';
                break;
            case ColumnKind::DeleteMark:
                if (json) out += '"';
                // Written as stored, whether or not the bytes count as a mark, so that Assemble
                // can restore them exactly.
                for (int b = 0; b < 2; ++b) {
                    out += Hex[record[b] >> 4];
                    out += Hex[record[b] & 15];
                }
                if (json) out += '"';
                break;
            case ColumnKind::Number:
                AppendNumber(out, NumberAt(record + column.offset));
                break;
            case ColumnKind::Text:
                if (json) out += '"';
                AppendText(out, record + column.offset, column.textSize, layout.trim, escapes);
                if (json) out += '"';
                break;
        }
    }
    // The escapes keep every LF out of the texts, so this one ends the record and a record takes
    // exactly one line.
    out += json ? "}\n" : "\n";
}

void InitListingParser(ListingParser& p, FileKind kind, ListingFormat format) {
    // Resets everything, including an earlier error and a half-read record, so a parser can be
    // used again for another listing.
    p = ListingParser{};
    p.kind = kind;
    p.format = format;
}

bool FeedListing(ListingParser& p, std::string_view bytes, std::string& out) {
    // Once a record has failed, nothing more is taken. The records finished before it stay in
    // `out`, so the caller must look at the result before using them.
    if (!p.error.empty()) return false;
    return p.format == ListingFormat::Tsv ? FeedTsv(p, bytes, out) : FeedJson(p, bytes, out);
}

// To be called once after the last FeedListing: it takes a last TSV line without an LF and notices
// a record that was cut off. An empty JSON listing passes with no records, while an empty TSV one
// fails for want of a header.
bool FinishListing(ListingParser& p, std::string& out) {
    if (!p.error.empty()) return false;
    if (p.format == ListingFormat::Json) {
        if (p.depth > 0) return Failed(p, p.pendingLine, "a record left open");
        return true;
    }
    if (!p.pending.empty()) {
        // Moved into a local string because TakeTsvLine works on a view, which must not point into
        // `pending` while that is cleared.
        const std::string line = std::move(p.pending);
        p.pending.clear();
        if (!TakeTsvLine(p, line, out)) return false;
    }
    if (!p.haveHeader) return Failed(p, p.line, "no header row");
    return true;
}

}  // namespace textconv
