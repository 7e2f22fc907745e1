// The listing formats both ways: what a record's line looks like, the
// parser's refusals (one table), and the round trip of every byte in every
// field through both formats, fed whole and a byte at a time.
#include "textconv/listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/records.h"

using records::EssayRecord;
using records::FileKind;
using records::ProjectRecord;
using textconv::ListingFormat;

namespace {

// Copies the object's raw bytes with an explicit size, so the zero bytes inside a record survive.
// The result is what Listing takes and what Parse gives back, which lets whole records be compared
// as strings.
std::string Bytes(const void* record, size_t size) {
    return std::string(static_cast<const char*>(record), size);
}

// Formats records that stand back to back in one string: the header first, then a line for each
// record. With `fields` empty the layout takes the kind's full set of columns. A refused layout
// fails the test through EXPECT_TRUE but does not stop the function.
std::string Listing(FileKind kind, ListingFormat format, const std::string& records,
                    const std::string& fields = "", bool trim = false) {
    textconv::ListingLayout layout;
    std::string error;
    EXPECT_TRUE(textconv::MakeListingLayout(kind, format, fields, trim, layout, error)) << error;
    std::string out;
    textconv::AppendListingHeader(out, layout);
    const size_t size = static_cast<size_t>(records::RecordSize(kind));
    // `records` must hold a whole number of records, since a shorter tail would still be read at
    // full record size. The record number passed on is i + 1, so listings count from 1.
    for (size_t i = 0; i * size < records.size(); ++i)
        textconv::AppendListingRecord(
            out, layout, reinterpret_cast<const uint8_t*>(records.data() + i * size), i + 1);
    return out;
}

// Parses a listing fed in pieces of `piece` bytes (0: whole); the records'
// bytes, or the error.
std::string Parse(FileKind kind, ListingFormat format, const std::string& text, std::string& error,
                  size_t piece = 0) {
    textconv::ListingParser p;
    textconv::InitListingParser(p, kind, format);
    std::string out;
    bool ok = true;
    // A piece longer than the text makes the loop below run once, as substr cuts the length to
    // what is there.
    if (piece == 0) piece = text.size() + 1;
    // Feeding stops at the first refusal, so no later piece reaches a parser that has already
    // failed.
    for (size_t at = 0; ok && at < text.size(); at += piece)
        ok = textconv::FeedListing(p, std::string_view(text).substr(at, piece), out);
    // FinishListing runs only if every piece was accepted. It also takes a last line that has no
    // line end, and for an empty text it is the only call that can refuse, as in the "no header"
    // case.
    if (ok) ok = textconv::FinishListing(p, out);
    // Copied on success as well, so a message left in the caller's string by an earlier call is
    // replaced.
    error = p.error;
    return out;
}

// Value initialisation zeroes the whole record first, so DeleteMark stays 00 00 unless a test sets
// it.
EssayRecord Essay(const std::string& name, const std::string& author, int16_t link) {
    EssayRecord r{};
    records::SetText(r.FileName, name);
    records::SetText(r.TargetUrl, "http://x/");
    records::SetText(r.Author, author);
    // The two trailing spaces tell trimmed output from untrimmed: without trim the cell is "Topic
    // ", with it "Topic".
    records::SetText(r.Topic, "Topic  ");
    records::SetInt(r.ProjectLink, link);
    records::SetInt(r.Difficulty, 2);
    records::SetInt(r.Approach, -3);
    return r;
}

TEST(Listing, LinesOfBothFormats) {
    // Byte 0x81 is u with diaeresis in code page 437 and must come out as the UTF-8 bytes C3 BC.
    // The control byte, tab and backslash each need an escape.
    EssayRecord a = Essay("A.HTM", "M\x81ller\x01\t\\", 7);
    EssayRecord b = Essay("B.HTM", "\"q\"\x7f", 0);
    // SetText writes a length byte and then the text, so DeleteMark becomes 01 2A. The listing
    // shows this both as the mark and as the hex cell 012a.
    records::SetText(b.DeleteMark, "*");
    const std::string both = Bytes(&a, sizeof a) + Bytes(&b, sizeof b);
    EXPECT_EQ(Listing(FileKind::Essays, ListingFormat::Tsv, both),
              "Record\tMarked\tFileName\tTargetUrl\tAuthor\tTopic\tProjectLink\tDifficulty\t"
              "Approach\tDeleteMark\n"
              "1\t\tA.HTM\thttp://x/\tM\xC3\xBCller\\x01\\t\\\\\tTopic  \t7\t2\t-3\t0000\n"
              "2\t*\tB.HTM\thttp://x/\t\"q\"\\x7f\tTopic  \t0\t2\t-3\t012a\n");
    EXPECT_EQ(Listing(FileKind::Essays, ListingFormat::Json, both, "FileName,Marked,Author", true),
              "{\"FileName\":\"A.HTM\",\"Marked\":false,"
              "\"Author\":\"M\xC3\xBCller\\u0001\\t\\\\\"}\n"
              "{\"FileName\":\"B.HTM\",\"Marked\":true,\"Author\":\"\\\"q\\\"\\u007f\"}\n");
    EXPECT_EQ(Listing(FileKind::Essays, ListingFormat::Tsv, both, "Topic", true),
              "Topic\nTopic\nTopic\n");
    textconv::ListingLayout layout;
    std::string error;
    EXPECT_FALSE(textconv::MakeListingLayout(FileKind::Essays, ListingFormat::Tsv, "FileName,Nme",
                                             false, layout, error));
    // Only the start of the field list is matched, so the rest of the message may vary.
    EXPECT_NE(error.find("no field Nme (the fields: Record,Marked,FileName,"), std::string::npos);
    EXPECT_FALSE(textconv::MakeListingLayout(FileKind::Projects, ListingFormat::Tsv, "Name,Name",
                                             false, layout, error));
    EXPECT_EQ(error, "the field Name is named twice");
}

// Every byte in every text field, and bytes behind a text's length that
// the round trip does not keep (they are no part of the record's content).
std::string EveryByteRecords(FileKind kind) {
    std::string all;
    if (kind == FileKind::Essays) {
        // With steps of 20, consecutive records leave no gap in the byte values as long as each
        // field holds at least 20 bytes.
        for (int start = 0; start < 256; start += 20) {
            EssayRecord r{};
            // Taking the field by reference keeps its array type, so sizeof gives the full size:
            // one length byte and n text bytes. Values wrap past 255, so from 240 the byte at i =
            // 16 is 0. Each text is filled to capacity, leaving no stale bytes that would upset
            // the whole-record comparison.
            auto fill = [&](auto& field, int from) {
                const size_t n = sizeof field - 1;
                field[0] = static_cast<uint8_t>(n);
                for (size_t i = 0; i < n; ++i) field[1 + i] = static_cast<uint8_t>(from + i);
            };
            fill(r.FileName, start);
            fill(r.TargetUrl, start + 35);
            fill(r.Author, start + 70);
            fill(r.Topic, start + 90);
            // ProjectLink starts at the lowest 16-bit value and Difficulty holds the highest, so
            // both ends of the range make the round trip.
            records::SetInt(r.ProjectLink, static_cast<int16_t>(-32768 + start));
            records::SetInt(r.Difficulty, 32767);
            records::SetInt(r.Approach, static_cast<int16_t>(start));
            r.DeleteMark[0] = static_cast<uint8_t>(start);
            // Marked and unmarked records alternate. In an unmarked one the second byte is 255 -
            // start, for example 235 for start 20. It is never '*', and only the DeleteMark column
            // can carry it back.
            r.DeleteMark[1] = start % 40 == 0 ? '*' : static_cast<uint8_t>(255 - start);
            all += Bytes(&r, sizeof r);
        }
    } else {
        // Nine names of 30 bytes cover every value. The last starts at 240 and wraps round to 0 to
        // 13.
        for (int start = 0; start < 256; start += 30) {
            ProjectRecord r{};
            r.Name[0] = 30;
            for (int i = 0; i < 30; ++i) r.Name[1 + i] = static_cast<uint8_t>(start + i);
            records::SetInt(r.Number, static_cast<int16_t>(start - 100));
            r.DeleteMark[0] = 1;
            r.DeleteMark[1] = start % 60 == 0 ? '*' : 0;
            all += Bytes(&r, sizeof r);
        }
    }
    return all;
}

TEST(Listing, EveryByteOfEveryFieldComesBack) {
    for (FileKind kind : {FileKind::Essays, FileKind::Projects}) {
        const std::string records = EveryByteRecords(kind);
        for (ListingFormat format : {ListingFormat::Tsv, ListingFormat::Json}) {
            const std::string text = Listing(kind, format, records);
            // Only the line ends and TSV's cell separators are raw control bytes.
            for (unsigned char c : text)
                ASSERT_TRUE(c >= 0x20 || c == '\n' || (c == '\t' && format == ListingFormat::Tsv))
                    << "a raw control byte " << int(c);
            // Pieces of one byte cut inside each escape and each multi-byte UTF-8 character, so
            // the parser has to carry its state from one call to the next.
            for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
                std::string error;
                EXPECT_EQ(Parse(kind, format, text, error, piece), records)
                    << (format == ListingFormat::Json ? "json" : "tsv") << " in pieces of "
                    << piece;
                EXPECT_EQ(error, "");
            }
        }
    }
    // A shortened text's old bytes are not part of what comes back.
    EssayRecord r = Essay("LONGER.HTM", "A", 1);
    records::SetText(r.FileName, "S");
    std::string error;
    const std::string back =
        Parse(FileKind::Essays, ListingFormat::Json,
              Listing(FileKind::Essays, ListingFormat::Json, Bytes(&r, sizeof r)), error);
    ASSERT_EQ(back.size(), sizeof r) << error;
    // The bytes are the two of DeleteMark, the length 1 and the S. The explicit count 4 is needed
    // because the literal begins with zero bytes. Index 4, checked next, is where the O of
    // LONGER.HTM stood.
    EXPECT_EQ(back.substr(0, 4), std::string("\0\0\1S", 4));
    EXPECT_EQ(back[4], '\0');
}

TEST(Listing, WhatOtherToolsWriteIsReadToo) {
    std::string error;
    // jq's pretty print spreads an object over lines; a listing edited to
    // mark a record leaves DeleteMark as it was; \u escapes of characters
    // above 127 and a surrogate pair name Unicode characters.
    const std::string pretty =
        "{\n  \"Marked\": true,\n  \"Number\": 5,\n  \"Name\": \"\\u00e9/\\/\",\n"
        "  \"DeleteMark\": \"0000\"\n}\n\n{\"Record\":99999,\"Marked\":false,\"Number\":-1,"
        "\"Name\":\"x\",\"DeleteMark\":\"012A\"}";
    const std::string out = Parse(FileKind::Projects, ListingFormat::Json, pretty, error);
    ASSERT_EQ(error, "");
    // Must be an ASSERT, since substr at 35 throws if the output is shorter than that.
    ASSERT_EQ(out.size(), 2u * records::ProjectSize);
    // Marked wins where it disagrees with DeleteMark: true with 0000 gives 01 2A, and in the
    // second record false with 012A gives 00 00. Number follows, low byte first, then the name's
    // length and text. The Record value 99999 is accepted and has no effect on the bytes.
    EXPECT_EQ(out.substr(0, 8), std::string("\1*\5\0\3\x82//", 8));
    EXPECT_EQ(out.substr(35, 5), std::string("\0\0\xff\xff\1", 5));
    // TSV columns in any order, CR LF line ends, no DeleteMark or Record.
    const std::string tsv = "Name\tNumber\tMarked\r\nCaf\xC3\xA9\\x1a\t3\t*\r\n\\\\\t4\t";
    const std::string back = Parse(FileKind::Projects, ListingFormat::Tsv, tsv, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(back.size(), 2u * records::ProjectSize);
    EXPECT_EQ(back.substr(0, 10), std::string("\1*\3\0\5Caf\x82\x1a", 10));
    EXPECT_EQ(back.substr(35, 6), std::string("\0\0\4\0\1\\", 6));
    // No records at all: JSON may be empty, TSV holds its header.
    EXPECT_EQ(Parse(FileKind::Essays, ListingFormat::Json, " \n", error), "");
    EXPECT_EQ(error, "");
}

TEST(Listing, RefusalsNameTheLine) {
    const std::string head = "Marked\tNumber\tName\n";
    // In the code-page case 29 x and two accented letters take 33 bytes of UTF-8 but count as 31
    // characters, one over the limit. An object left open is reported at the line where it began,
    // while a wrong value is reported at its own line.
    struct Case {
        const char* what;
        ListingFormat format;
        std::string text;
        // The beginning of the expected message, so an entry may stop before wording it does not
        // check.
        const char* error;
    } cases[] = {
        {"text over its capacity", ListingFormat::Tsv, head + "\t1\t" + std::string(31, 'x'),
         "line 2: Name holds 31 characters, more than its 30"},
        {"UTF-8 counts as its code-page-437 bytes", ListingFormat::Tsv,
         head + "\t1\t" + std::string(29, 'x') + "\xC3\xA9\xC3\xA9",
         "line 2: Name holds 31 characters, more than its 30"},
        {"a character code page 437 lacks", ListingFormat::Tsv, head + "\t1\tA\n\t2\t\xE2\x82\xAC",
         "line 3: Name: the character U+20AC has no code-page-437 form"},
        {"not UTF-8", ListingFormat::Tsv, head + "\t1\t\xFF",
         "line 2: Name: a byte that is not UTF-8"},
        {"an escape the listing never writes", ListingFormat::Tsv, head + "\t1\ta\\q",
         "line 2: Name: a backslash that starts none of"},
        {"a cut \\x escape", ListingFormat::Tsv, head + "\t1\t\\x4", "line 2: Name: a backslash"},
        {"cells missing", ListingFormat::Tsv, head + "\t1",
         "line 2: 2 cells where the header names 3"},
        {"a number out of range", ListingFormat::Tsv, head + "\t32768\tA",
         "line 2: Number \"32768\" is not a number from -32768 to 32767"},
        {"an empty number", ListingFormat::Tsv, head + "\t\tA",
         "line 2: Number \"\" is not a number"},
        {"a bad mark", ListingFormat::Tsv, head + "x\t1\tA", "line 2: Marked \"x\" is neither"},
        {"a header without a column", ListingFormat::Tsv, "Marked\tName\n",
         "line 1: the header names no Number"},
        {"a header with an unknown column", ListingFormat::Tsv, "Marked\tNumber\tName\tNotes\n",
         "line 1: the header names \"Notes\", which is no column"},
        {"no header", ListingFormat::Tsv, "", "line 1: no header row"},
        {"a bad DeleteMark", ListingFormat::Tsv, "Marked\tNumber\tName\tDeleteMark\n\t1\tA\t01",
         "line 2: DeleteMark \"01\" is not four hex digits"},
        {"a missing key", ListingFormat::Json, "{\"Marked\":false,\"Number\":1}\n",
         "line 1: no Name"},
        {"an unknown key", ListingFormat::Json,
         "{\"Marked\":false,\"Number\":1,\"Name\":\"\",\"Nmae\":\"\"}",
         "line 1: \"Nmae\" is no field"},
        {"a key twice", ListingFormat::Json,
         "{\"Marked\":false,\"Number\":1,\"Name\":\"\",\"Number\":2}",
         "line 1: Number is given twice"},
        {"a string for a number", ListingFormat::Json,
         "{\"Marked\":false,\n\"Number\":\"1\",\"Name\":\"\"}",
         "line 2: Number is a string, not a number"},
        {"a fraction", ListingFormat::Json, "{\"Marked\":false,\"Number\":1.5,\"Name\":\"\"}",
         "line 1: Number: Number is not a whole number"},
        {"null for a text", ListingFormat::Json, "{\"Marked\":false,\"Number\":1,\"Name\":null}",
         "line 1: Name is null, not a string"},
        {"a number for Marked", ListingFormat::Json, "{\"Marked\":1,\"Number\":1,\"Name\":\"\"}",
         "line 1: Marked is a number, not a boolean"},
        {"an array for a text", ListingFormat::Json,
         "{\"Marked\":false,\"Number\":1,\"Name\":[\"}\"]}",
         "line 1: Name is an array, not a string"},
        {"a raw control byte in a string", ListingFormat::Json,
         "{\"Marked\":false,\"Number\":1,\"Name\":\"a\tb\"}",
         "line 1: Name: a control byte inside a string"},
        {"\\u of a character code page 437 lacks", ListingFormat::Json,
         "{\"Marked\":false,\"Number\":1,\"Name\":\"\\u20ac\"}",
         "line 1: Name: the character U+20AC has no code-page-437 form"},
        {"a character beyond the BMP", ListingFormat::Json,
         "{\"Marked\":false,\"Number\":1,\"Name\":\"\\ud83d\\ude00\"}",
         "line 1: Name: the character U+1F600 has no code-page-437 form"},
        {"a missing comma", ListingFormat::Json, "{\"Marked\":false \"Number\":1,\"Name\":\"\"}",
         "line 1: expected ','"},
        {"an object left open", ListingFormat::Json, "{\"Marked\":false,\n\"Number\":1",
         "line 1: a record left open"},
        {"an array of records", ListingFormat::Json, "[{\"Marked\":false}]",
         "line 1: expected a record"},
        {"TSV fed as JSON", ListingFormat::Json, head, "line 1: expected a record"},
    };
    for (const Case& c : cases) {
        std::string error;
        for (size_t piece : {size_t{0}, size_t{1}}) {
            EXPECT_EQ(Parse(FileKind::Projects, c.format, c.text, error, piece).size() %
                          records::ProjectSize,
                      0u);
            EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error)
                << c.what << " in pieces of " << piece;
        }
    }
}

TEST(Listing, MoreRecordsThanAFileHoldsAreRefused) {
    std::string text;
    const std::string line = "{\"Marked\":false,\"Number\":1,\"Name\":\"\"}\n";
    for (size_t i = 0; i <= textconv::MaxListingRecords; ++i) text += line;
    std::string error;
    Parse(FileKind::Projects, ListingFormat::Json, text, error);
    EXPECT_EQ(error, "line 32768: more than 32767 records");
}

}  // namespace
