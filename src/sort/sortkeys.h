// The sort keys inside the sort library: KeyOf says once, for each SortKey,
// what a record's key is; PrepareKeyOf and CompareToKeyOf are compiled from it
// for one key at a time, so the quicksort, compiled per key as well, has its
// comparison inlined. sort.h's PrepareKey, CompareToKey and RecordLess choose
// the key at run time and call these.
//
// A key is a number or a text. Texts compare byte by byte as unsigned
// characters over the shorter length, then the shorter text is the lower; no
// case folding, no trimming. A key made of several fields is the fields joined
// without a separator. A length byte above a field's capacity counts as the
// capacity.
//
// The quicksort compares many records with one pivot, so the pivot's key is
// joined once into the fixed buffer of a PreparedKey and each record's fields
// are compared with it piece by piece, without a joined copy of their own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "records/records.h"
#include "sort/sort.h"

namespace sort::keys {

struct Piece {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

template <size_t N>
inline Piece TextPiece(const uint8_t (&field)[N]) {
    size_t len = field[0] > N - 1 ? N - 1 : field[0];
    return Piece{field + 1, len};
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

// A record's key: the text first followed by second, or number for a
// numeric key.
struct Key {
    Piece first, second;
    int16_t number = 0;
};

// The one definition of each key. The digits of a project link are written to
// link, which the key then points to. Any other SortKey is no key: every
// record has the empty text and so equals every other.
template <uint8_t K>
inline Key KeyOf(const uint8_t* record, uint8_t (&link)[8]) {
    Key key;
    if constexpr (K == KeyFileName) {
        key.first = TextPiece(Essay(record).FileName);
    } else if constexpr (K == KeyAuthor) {
        key.first = TextPiece(Essay(record).Author);
        key.second = TextPiece(Essay(record).Topic);
    } else if constexpr (K == KeyProject) {
        key.first = Piece{link, FormatLink(records::GetInt(Essay(record).ProjectLink), link)};
        key.second = TextPiece(Essay(record).Topic);
    } else if constexpr (K == KeyTopic) {
        key.first = TextPiece(Essay(record).Topic);
    } else if constexpr (K == KeyProjectNumber) {
        key.number = records::GetInt(Project(record).Number);
    }
    return key;
}

// <0, 0 or >0 over n bytes. Keys are short and records of one range often
// share a long prefix (the same author), so the bytes go eight at a time,
// without a library call. It pays: on the sort benchmark (32,767 essays by
// author) the quicksort runs 82.9 million instructions with this loop and 88.3
// million with memcmp (81.5 against 92.8 million by file name), and the whole
// process takes 33.4 against 35.6 ms (median of 41 runs).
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

// The text a[0] a[1] against the contiguous text b. Comparing the record's
// pieces where they lie, rather than joining them first as PrepareKey does,
// pays: on the sort benchmark the quicksort runs 82.9 against 119.9 million
// instructions, and the whole process takes 33.4 against 44.3 ms.
inline int CompareTwoToOne(Piece a0, Piece a1, const uint8_t* b, size_t bLength) {
    size_t n = a0.length < bLength ? a0.length : bLength;
    if (int c = CompareBytes(a0.bytes, b, n)) return c;
    if (a0.length >= bLength) return CompareLengths(a0.length + a1.length, bLength);
    size_t rest = bLength - a0.length;
    n = a1.length < rest ? a1.length : rest;
    if (int c = CompareBytes(a1.bytes, b + a0.length, n)) return c;
    return CompareLengths(a0.length + a1.length, bLength);
}

// Calls op with SortKey as a compile-time constant, so each key's comparison
// is compiled on its own.
template <class Op>
inline auto WithSortKey(Op op) {
    switch (SortKey) {
        case KeyFileName:
            return op(std::integral_constant<uint8_t, KeyFileName>{});
        case KeyAuthor:
            return op(std::integral_constant<uint8_t, KeyAuthor>{});
        case KeyProject:
            return op(std::integral_constant<uint8_t, KeyProject>{});
        case KeyTopic:
            return op(std::integral_constant<uint8_t, KeyTopic>{});
        case KeyProjectNumber:
            return op(std::integral_constant<uint8_t, KeyProjectNumber>{});
        default:
            return op(std::integral_constant<uint8_t, 0>{});
    }
}

template <uint8_t K>
inline void PrepareKeyOf(const uint8_t* record, PreparedKey& out) {
    uint8_t link[8];
    Key key = KeyOf<K>(record, link);
    out.number = key.number;
    out.length = 0;
    for (Piece p : {key.first, key.second}) {
        if (p.length == 0) continue;
        std::memcpy(out.text + out.length, p.bytes, p.length);
        out.length = static_cast<uint16_t>(out.length + p.length);
    }
}

template <uint8_t K>
inline int CompareToKeyOf(const uint8_t* record, const PreparedKey& prepared) {
    uint8_t link[8];
    Key key = KeyOf<K>(record, link);
    if constexpr (K == KeyProjectNumber)
        return key.number < prepared.number ? -1 : (key.number > prepared.number ? 1 : 0);
    else
        return CompareTwoToOne(key.first, key.second, prepared.text, prepared.length);
}

}  // namespace sort::keys
