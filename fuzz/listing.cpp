// Fuzzes the listing parser with arbitrary bytes. The first byte picks the
// record kind, the format and the size of the pieces the rest is fed in.
// Checks that feeding in pieces gives what feeding it whole gives (records
// and error alike), that only whole records come out, and that the records
// read, listed again and read back, come out the same.
#include "textconv/listing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/records.h"

namespace {

bool Parse(records::FileKind kind, textconv::ListingFormat format, std::string_view text,
           size_t piece, std::string& out, std::string& error) {
    textconv::ListingParser p;
    textconv::InitListingParser(p, kind, format);
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += piece)
        ok = textconv::FeedListing(p, text.substr(at, piece), out);
    if (ok) ok = textconv::FinishListing(p, out);
    error = p.error;
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto kind = data[0] & 1 ? records::FileKind::Projects : records::FileKind::Essays;
    const auto format = data[0] & 2 ? textconv::ListingFormat::Json : textconv::ListingFormat::Tsv;
    const size_t piece = 1 + (data[0] >> 2);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string whole, pieces, wholeError, piecesError;
    const bool ok = Parse(kind, format, text, text.size() + 1, whole, wholeError);
    Parse(kind, format, text, piece, pieces, piecesError);
    const size_t recordSize = static_cast<size_t>(records::RecordSize(kind));
    if (whole.size() % recordSize != 0 || whole.size() / recordSize > textconv::MaxListingRecords)
        abort();
    if (whole != pieces || wholeError != piecesError || ok != wholeError.empty()) abort();
    if (!ok) return 0;
    textconv::ListingLayout layout;
    std::string error, listed, again;
    if (!textconv::MakeListingLayout(kind, format, "", false, layout, error)) abort();
    textconv::AppendListingHeader(listed, layout);
    for (size_t i = 0; i * recordSize < whole.size(); ++i)
        textconv::AppendListingRecord(
            listed, layout, reinterpret_cast<const uint8_t*>(whole.data() + i * recordSize), i + 1);
    if (!Parse(kind, format, listed, listed.size() + 1, again, error) || again != whole) abort();
    return 0;
}
