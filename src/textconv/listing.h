// The listing formats of record files, both ways: `yastor list` writes them,
// `yastor import --format` reads them back.
//
// Escaped TSV: a header row naming the columns, then one line per record,
// cells separated by tabs. JSON Lines: one object per record. Texts are the
// record's code-page-437 bytes in UTF-8; control bytes are escaped (TSV:
// \t \r \n, \\ for the backslash, \xHH for every other byte 0x00..0x1F and
// 0x7F; JSON: \t \r \n \" \\ and \u00HH), so a listing line never holds a
// raw control byte. Numbers are decimal. Columns, in listing order: Record
// (its number in the file, from 1), Marked (TSV "*" or empty, JSON a
// boolean), the record's fields, DeleteMark (the delete mark's two stored
// bytes as four hex digits).
//
// Reading back is a pure parser, fed bytes in pieces of any size:
// InitListingParser, FeedListing for each piece, FinishListing at the end.
// Each whole record comes out as its stored bytes: a blank record with every
// field set, so no byte behind a text's length is kept. The first error
// stops the parser; its text names the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs.h"
#include "records/records.h"
#include "sort/sort.h"

namespace textconv {

enum class ListingFormat { Tsv, Json };

enum class ColumnKind : uint8_t { Record, Marked, DeleteMark, Text, Number };

// A column of a listing: for a field its offset in the record and, for a
// text, its size with the length byte.
struct ListedColumn {
    const char* name;
    ColumnKind kind;
    size_t offset;
    size_t textSize;
};

// Every column of a kind's listing, in listing order.
const std::vector<ListedColumn>& ListedColumns(records::FileKind kind);

// What `yastor list` writes: the format, the columns chosen, and whether
// trailing blanks of the texts are left off.
struct ListingLayout {
    ListingFormat format = ListingFormat::Tsv;
    std::vector<ListedColumn> columns;
    bool trim = false;
};

// The layout of the columns named in `names` (comma-separated, in the order
// given; empty: every column). False, with the cause in `error`, for a name
// that is no column or comes twice.
bool MakeListingLayout(records::FileKind kind, ListingFormat format, std::string_view names,
                       bool trim, ListingLayout& layout, std::string& error);

// The TSV header row with its line end; nothing for JSON.
void AppendListingHeader(std::string& out, const ListingLayout& layout);
// One record's line with its line end; `number` is its place in the file.
void AppendListingRecord(std::string& out, const ListingLayout& layout, const uint8_t* record,
                         size_t number);

// ---- Reading a listing back ---------------------------------------------------

// The most records a listing may bring: what the sort and road maps take.
constexpr size_t MaxListingRecords = sort::MaxSortRecords;
// The most bytes one record's line (TSV) or object (JSON) may take.
constexpr size_t MaxListingRecordBytes = 1 << 20;

struct ListingParser {
    records::FileKind kind = records::FileKind::Essays;
    ListingFormat format = ListingFormat::Tsv;
    std::string pending;        // the bytes of the line or object not yet whole
    size_t line = 1;            // the line of the next byte fed
    size_t pendingLine = 1;     // the line where `pending` begins
    bool haveHeader = false;    // TSV: the header row has been read
    std::vector<int> columnOf;  // TSV: the ListedColumns entry of each cell, -1 Record
    int depth = 0;              // JSON: nesting of the pending object
    bool inString = false;      // JSON: inside a string of the pending object
    bool escaped = false;       // JSON: after a backslash in that string
    size_t records = 0;         // records given out
    // The texts of the record being read, by column; their storage is kept
    // from record to record.
    std::vector<std::string> texts;
    std::string error;  // the first error, naming its line; empty while sound
};

void InitListingParser(ListingParser& p, records::FileKind kind, ListingFormat format);
// Appends the stored bytes of every record the bytes complete to `out`.
// False once an error was found (p.error says which); later calls add
// nothing.
bool FeedListing(ListingParser& p, std::string_view bytes, std::string& out);
// The end of the listing: a last line without its line end is a record
// still; an object left open or a TSV without its header row is an error.
bool FinishListing(ListingParser& p, std::string& out);

}  // namespace textconv

namespace textconv {

// ---- Importing a listing --------------------------------------------------------

// ImportListing's answer for a listing the parser refused (beside
// ImportFile's answers in textconv.h).
constexpr int ListingRefused = -4;

// Reads a listing through `read` (which fills the buffer it is given and
// returns how many bytes it put there, 0 at the end; a failing read raises
// the run-time error) into a new record file, put in the place of the record
// file found (`record`, named `recordShown` on the screen), the old one kept
// as its backup, only once every record is in; one another program put under
// its name since it was found is kept and the new one goes beside it. 0 (the count
// on the result line); or why nothing was changed: ListingRefused (`error`
// says why and where), ErrAccessDenied for a record file that may only be
// read, ErrLockViolation when another instance holds it (both on the result
// line, as textconv::ImportFile reports them), EmptyTextRefused for a
// listing without a record, which would empty the catalogue, unless
// allowEmpty.
int ImportListing(const std::function<size_t(char*, size_t)>& read, const std::string& sourceName,
                  const platform::LocatedFile& record, const std::string& recordShown,
                  records::FileKind kind, ListingFormat format, bool allowEmpty,
                  std::string& error);

}  // namespace textconv
