// The sort keys: RecordLess compares two records by SortKey.
//
// Texts compare byte by byte as unsigned characters over the shorter length,
// then the shorter text is the lower; no case folding, no trimming. A key made
// of several fields is compared as the fields joined without a separator, piece
// by piece, so no key text is ever built on the heap. A length byte above a
// field's capacity counts as the capacity.
#include <cstddef>
#include <cstring>

#include "records/records.h"
#include "sort/sort.h"

namespace sort {

uint8_t SortKey = 0;

namespace {

struct Piece {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

template <size_t N>
Piece TextPiece(const uint8_t (&field)[N]) {
    size_t len = field[0] > N - 1 ? N - 1 : field[0];
    return Piece{field + 1, len};
}

// Compares the concatenations a[0] a[1] ... and b[0] b[1] ...; <0, 0 or >0.
int CompareJoined(const Piece* a, int aCount, const Piece* b, int bCount) {
    int ai = 0, bi = 0;
    size_t ao = 0, bo = 0;
    for (;;) {
        while (ai < aCount && ao == a[ai].length) ++ai, ao = 0;
        while (bi < bCount && bo == b[bi].length) ++bi, bo = 0;
        if (ai == aCount || bi == bCount) break;
        size_t take = a[ai].length - ao;
        if (b[bi].length - bo < take) take = b[bi].length - bo;
        int c = std::memcmp(a[ai].bytes + ao, b[bi].bytes + bo, take);
        if (c != 0) return c;
        ao += take;
        bo += take;
    }
    if (ai == aCount) return bi == bCount ? 0 : -1;
    return 1;
}

int CompareText(Piece a, Piece b) {
    return CompareJoined(&a, 1, &b, 1);
}

// A project link as decimal text right-aligned in 2 characters; a longer
// number in full. Returns the length written into out (at most 6).
size_t FormatLink(int16_t value, uint8_t (&out)[8]) {
    uint8_t digits[8];
    size_t n = 0;
    int v = value;
    bool negative = v < 0;
    unsigned magnitude = negative ? static_cast<unsigned>(-v) : static_cast<unsigned>(v);
    do {
        digits[n++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t len = n + (negative ? 1 : 0);
    size_t pos = 0;
    for (; len + pos < 2; ++pos) out[pos] = ' ';
    if (negative) out[pos++] = '-';
    while (n > 0) out[pos++] = digits[--n];
    return pos;
}

const records::EssayRecord& Essay(const uint8_t* p) {
    return *reinterpret_cast<const records::EssayRecord*>(p);
}
const records::ProjectRecord& Project(const uint8_t* p) {
    return *reinterpret_cast<const records::ProjectRecord*>(p);
}

}  // namespace

bool RecordLess(const uint8_t* a, const uint8_t* b) {
    switch (SortKey) {
        case KeyFileName:
            return CompareText(TextPiece(Essay(a).FileName), TextPiece(Essay(b).FileName)) < 0;
        case KeyAuthor: {
            Piece pa[2] = {TextPiece(Essay(a).Author), TextPiece(Essay(a).Topic)};
            Piece pb[2] = {TextPiece(Essay(b).Author), TextPiece(Essay(b).Topic)};
            return CompareJoined(pa, 2, pb, 2) < 0;
        }
        case KeyProject: {
            uint8_t la[8], lb[8];
            Piece pa[2] = {{la, FormatLink(records::GetInt(Essay(a).ProjectLink), la)},
                           TextPiece(Essay(a).Topic)};
            Piece pb[2] = {{lb, FormatLink(records::GetInt(Essay(b).ProjectLink), lb)},
                           TextPiece(Essay(b).Topic)};
            return CompareJoined(pa, 2, pb, 2) < 0;
        }
        case KeyTopic:
            return CompareText(TextPiece(Essay(a).Topic), TextPiece(Essay(b).Topic)) < 0;
        case KeyProjectNumber:
            return records::GetInt(Project(a).Number) < records::GetInt(Project(b).Number);
        default:
            return false;  // no key: every record equal
    }
}

}  // namespace sort
