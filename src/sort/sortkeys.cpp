// The sort keys: RecordLess compares two records by SortKey; PrepareKey and
// CompareToKey do the same for the quicksort's pivot.
//
// Texts compare byte by byte as unsigned characters over the shorter length,
// then the shorter text is the lower; no case folding, no trimming. A key made
// of several fields is compared as the fields joined without a separator, piece
// by piece, so no key text is built on the heap; the only joined copy is the
// prepared pivot key, in a fixed buffer. A length byte above a field's capacity
// counts as the capacity.
#include <bit>
#include <cstddef>
#include <cstdint>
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
inline Piece TextPiece(const uint8_t (&field)[N]) {
    size_t len = field[0] > N - 1 ? N - 1 : field[0];
    return Piece{field + 1, len};
}

// <0, 0 or >0 over n bytes. Keys are short and records of one range often
// share a long prefix (the same author), so the bytes go eight at a time,
// without a library call.
inline int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            // The first differing byte decides; find it from the low end,
            // which is the first byte in memory on a little-endian host.
            size_t at = i;
            if constexpr (std::endian::native == std::endian::little) {
                at += static_cast<size_t>(std::countr_zero(x ^ y) / 8);
            } else {
                while (a[at] == b[at]) ++at;
            }
            return a[at] < b[at] ? -1 : 1;
        }
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

inline int CompareLengths(size_t a, size_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The text a[0] a[1] against the contiguous text b.
inline int CompareTwoToOne(Piece a0, Piece a1, const uint8_t* b, size_t bLength) {
    size_t n = a0.length < bLength ? a0.length : bLength;
    if (int c = CompareBytes(a0.bytes, b, n)) return c;
    if (a0.length >= bLength) return CompareLengths(a0.length + a1.length, bLength);
    size_t rest = bLength - a0.length;
    n = a1.length < rest ? a1.length : rest;
    if (int c = CompareBytes(a1.bytes, b + a0.length, n)) return c;
    return CompareLengths(a0.length + a1.length, bLength);
}

// The text a[0] a[1] against b[0] b[1].
inline int CompareTwoToTwo(Piece a0, Piece a1, Piece b0, Piece b1) {
    if (a0.length == b0.length) {
        if (int c = CompareBytes(a0.bytes, b0.bytes, a0.length)) return c;
        size_t n = a1.length < b1.length ? a1.length : b1.length;
        if (int c = CompareBytes(a1.bytes, b1.bytes, n)) return c;
        return CompareLengths(a1.length, b1.length);
    }
    // Unequal first pieces: walk the shorter one's join against the longer.
    bool aShort = a0.length < b0.length;
    Piece s0 = aShort ? a0 : b0, s1 = aShort ? a1 : b1;
    Piece l0 = aShort ? b0 : a0, l1 = aShort ? b1 : a1;
    int sign = aShort ? 1 : -1;
    if (int c = CompareBytes(s0.bytes, l0.bytes, s0.length)) return sign * c;
    // s1 against the rest of l0, then l1.
    size_t rest0 = l0.length - s0.length;
    size_t n = s1.length < rest0 ? s1.length : rest0;
    if (int c = CompareBytes(s1.bytes, l0.bytes + s0.length, n)) return sign * c;
    if (s1.length <= rest0)
        return sign * CompareLengths(s0.length + s1.length, l0.length + l1.length);
    size_t done = rest0;
    n = s1.length - done < l1.length ? s1.length - done : l1.length;
    if (int c = CompareBytes(s1.bytes + done, l1.bytes, n)) return sign * c;
    return sign * CompareLengths(s0.length + s1.length, l0.length + l1.length);
}

// A project link as decimal text right-aligned in 2 characters; a longer
// number in full, a negative one with its "-". Returns the length written
// into out (at most 6).
inline size_t FormatLink(int16_t value, uint8_t* out) {
    if (value >= 0 && value < 100) {
        out[0] = value < 10 ? ' ' : static_cast<uint8_t>('0' + value / 10);
        out[1] = static_cast<uint8_t>('0' + value % 10);
        return 2;
    }
    uint8_t digits[8];
    size_t n = 0;
    int v = value;
    bool negative = v < 0;
    unsigned magnitude = negative ? static_cast<unsigned>(-v) : static_cast<unsigned>(v);
    do {
        digits[n++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Negative numbers and numbers of 3 digits or more fill 2 characters.
    size_t pos = 0;
    if (negative) out[pos++] = '-';
    while (n > 0) out[pos++] = digits[--n];
    return pos;
}

inline const records::EssayRecord& Essay(const uint8_t* p) {
    return *reinterpret_cast<const records::EssayRecord*>(p);
}
inline const records::ProjectRecord& Project(const uint8_t* p) {
    return *reinterpret_cast<const records::ProjectRecord*>(p);
}

}  // namespace

bool RecordLess(const uint8_t* a, const uint8_t* b) {
    switch (SortKey) {
        case KeyFileName: {
            Piece x = TextPiece(Essay(a).FileName), y = TextPiece(Essay(b).FileName);
            return CompareTwoToTwo(x, Piece{}, y, Piece{}) < 0;
        }
        case KeyAuthor:
            return CompareTwoToTwo(TextPiece(Essay(a).Author), TextPiece(Essay(a).Topic),
                                   TextPiece(Essay(b).Author), TextPiece(Essay(b).Topic)) < 0;
        case KeyProject: {
            uint8_t la[8], lb[8];
            Piece pa{la, FormatLink(records::GetInt(Essay(a).ProjectLink), la)};
            Piece pb{lb, FormatLink(records::GetInt(Essay(b).ProjectLink), lb)};
            return CompareTwoToTwo(pa, TextPiece(Essay(a).Topic), pb, TextPiece(Essay(b).Topic)) <
                   0;
        }
        case KeyTopic: {
            Piece x = TextPiece(Essay(a).Topic), y = TextPiece(Essay(b).Topic);
            return CompareTwoToTwo(x, Piece{}, y, Piece{}) < 0;
        }
        case KeyProjectNumber:
            return records::GetInt(Project(a).Number) < records::GetInt(Project(b).Number);
        default:
            return false;  // no key: every record equal
    }
}

void PrepareKey(const uint8_t* record, PreparedKey& key) {
    auto append = [&key](Piece p) {
        std::memcpy(key.text + key.length, p.bytes, p.length);
        key.length = static_cast<uint16_t>(key.length + p.length);
    };
    key.length = 0;
    key.number = 0;
    switch (SortKey) {
        case KeyFileName:
            append(TextPiece(Essay(record).FileName));
            break;
        case KeyAuthor:
            append(TextPiece(Essay(record).Author));
            append(TextPiece(Essay(record).Topic));
            break;
        case KeyProject: {
            uint8_t link[8];
            append(Piece{link, FormatLink(records::GetInt(Essay(record).ProjectLink), link)});
            append(TextPiece(Essay(record).Topic));
            break;
        }
        case KeyTopic:
            append(TextPiece(Essay(record).Topic));
            break;
        case KeyProjectNumber:
            key.number = records::GetInt(Project(record).Number);
            break;
        default:
            break;
    }
}

int CompareToKey(const uint8_t* record, const PreparedKey& key) {
    switch (SortKey) {
        case KeyFileName:
            return CompareTwoToOne(TextPiece(Essay(record).FileName), Piece{}, key.text,
                                   key.length);
        case KeyAuthor:
            return CompareTwoToOne(TextPiece(Essay(record).Author), TextPiece(Essay(record).Topic),
                                   key.text, key.length);
        case KeyProject: {
            uint8_t link[8];
            Piece p{link, FormatLink(records::GetInt(Essay(record).ProjectLink), link)};
            return CompareTwoToOne(p, TextPiece(Essay(record).Topic), key.text, key.length);
        }
        case KeyTopic:
            return CompareTwoToOne(TextPiece(Essay(record).Topic), Piece{}, key.text, key.length);
        case KeyProjectNumber: {
            int16_t n = records::GetInt(Project(record).Number);
            return n < key.number ? -1 : (n > key.number ? 1 : 0);
        }
        default:
            return 0;
    }
}

}  // namespace sort
