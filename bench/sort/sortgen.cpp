// Benchmark helper for bench/sort_bench.sh.
//
//   sortgen gen COUNT DIR     writes DIR/HTMLS.ZKB (COUNT essay records of 152
//                             bytes) and DIR/HTMLS.txt (the same records as
//                             150-character fixed-column lines: file name 1-35,
//                             author 37-56, topic 58-107, ...)
//   sortgen memsort IN OUT    reads the record file IN, sorts it in memory by
//                             author then topic (std::sort, same comparison as
//                             the program: unsigned bytes, joined fields) and
//                             writes OUT
//   sortgen check IN SORTED   exit 0 when SORTED holds the records of IN, each
//                             once, in non-decreasing author/topic order
//
// Standalone on purpose: it builds with one compiler call and needs nothing
// from the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

#pragma pack(push, 1)
// Records are written and read as raw bytes of this struct, so its field order and sizes are the
// file format. In a text field the first byte is the length and the characters follow, so
// author[21] holds at most 20 of them.
struct Essay {
    uint8_t deleteMark[2];
    uint8_t fileName[36];
    uint8_t targetUrl[36];
    uint8_t author[21];
    uint8_t topic[51];
    uint8_t projectLink[2];
    uint8_t difficulty[2];
    uint8_t approach[2];
};
#pragma pack(pop)
static_assert(sizeof(Essay) == 152);

// Cuts text to N - 1 characters and leaves the bytes after them alone, so the caller must start
// from a zeroed record.
template <size_t N>
void SetText(uint8_t (&field)[N], const std::string& text) {
    size_t len = std::min(text.size(), N - 1);
    field[0] = static_cast<uint8_t>(len);
    std::memcpy(field + 1, text.data(), len);
}

// The length byte is capped at N - 1, which keeps a damaged one from reading into the next field.
template <size_t N>
std::string Text(const uint8_t (&field)[N]) {
    return std::string(reinterpret_cast<const char*>(field + 1), std::min<size_t>(field[0], N - 1));
}

// Cuts as well as pads, so a column has exactly this width whatever the text.
std::string Pad(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// Both bounds are included: 3 and 8 give rng() % 6, hence 3 to 8 letters. Each call advances the
// shared generator, so an added or dropped call changes everything generated after it.
std::string Word(std::mt19937& rng, int minLen, int maxLen) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int len = minLen + static_cast<int>(rng() % (maxLen - minLen + 1));
    std::string w;
    for (int i = 0; i < len; ++i) w += letters[rng() % 52];
    return w;
}

int Generate(long count, const std::string& dir) {
    // The fixed seed makes repeated runs of one build produce the same data.
    std::mt19937 rng(20240501);
    // Authors repeat (a few hundred writers), topics mostly differ.
    std::vector<std::string> authors;
    for (int i = 0; i < 400; ++i) authors.push_back(Word(rng, 3, 8) + " " + Word(rng, 3, 10));
    FILE* zkb = std::fopen((dir + "/HTMLS.ZKB").c_str(), "wb");
    FILE* txt = std::fopen((dir + "/HTMLS.txt").c_str(), "wb");
    if (!zkb || !txt) {
        std::perror("sortgen");
        return 1;
    }
    for (long n = 0; n < count; ++n) {
        Essay e{};
        SetText(e.fileName, "ESSAY" + std::to_string(n) + ".HTM");
        // The longest address is 7 + 12 + 9 + 8 = 36 characters, one more than the field holds, so
        // SetText drops its last letter.
        SetText(e.targetUrl, "http://" + Word(rng, 4, 12) + ".example/" + Word(rng, 2, 8));
        SetText(e.author, authors[rng() % authors.size()]);
        SetText(e.topic, Word(rng, 4, 12) + " " + Word(rng, 3, 20) + " " + Word(rng, 2, 10));
        int16_t link = static_cast<int16_t>(rng() % 100);
        // The value is at most 99, so the low byte holds it all and the high byte stays zero.
        e.projectLink[0] = static_cast<uint8_t>(link);
        e.difficulty[0] = static_cast<uint8_t>(rng() % 4);
        e.approach[0] = static_cast<uint8_t>(rng() % 4);
        std::fwrite(&e, sizeof e, 1, zkb);
        char num[8];
        std::snprintf(num, sizeof num, "%2d", link);
        // Fields are read back from the record, so both files carry the same cuts. The widths add
        // up to 150 before the newline.
        std::string line = Pad(Text(e.fileName), 35) + " " + Pad(Text(e.author), 20) + " " +
                           Pad(Text(e.topic), 50) + " " + num + " " +
                           std::to_string(e.difficulty[0]) + " " + std::to_string(e.approach[0]) +
                           " " + Pad(Text(e.targetUrl), 35) + "\n";
        std::fwrite(line.data(), 1, line.size(), txt);
    }
    std::fclose(zkb);
    std::fclose(txt);
    return 0;
}

// Author directly followed by topic, compared as unsigned bytes without
// building the joined text.
struct Key {
    // These point into the Essay itself, so a Key is valid only while that record stays in place.
    const uint8_t* part[2];
    size_t len[2];
};

Key KeyOf(const Essay& e) {
    return Key{{e.author + 1, e.topic + 1},
               {std::min<size_t>(e.author[0], 20), std::min<size_t>(e.topic[0], 50)}};
}

// Compares the longest run that lies within one part on both sides, then advances both. Author
// "AB" with topic "C" against "A" with "BC" takes three one-byte steps and ends equal. Used-up and
// empty parts are skipped first, so n is at least 1 and the loop always advances.
bool AuthorLess(const Essay& a, const Essay& b) {
    Key ka = KeyOf(a), kb = KeyOf(b);
    int ai = 0, bi = 0;
    size_t ao = 0, bo = 0;
    for (;;) {
        while (ai < 2 && ao == ka.len[ai]) ++ai, ao = 0;
        while (bi < 2 && bo == kb.len[bi]) ++bi, bo = 0;
        // A key that runs out first is the smaller; when both run out the result is false, as
        // std::sort requires for equal keys.
        if (ai == 2 || bi == 2) return ai == 2 && bi != 2;
        size_t n = std::min(ka.len[ai] - ao, kb.len[bi] - bo);
        int c = std::memcmp(ka.part[ai] + ao, kb.part[bi] + bo, n);
        if (c != 0) return c < 0;
        ao += n;
        bo += n;
    }
}

// Records with equal keys may come out in any order, which Check accepts.
int MemSort(const std::string& in, const std::string& out) {
    FILE* f = std::fopen(in.c_str(), "rb");
    if (!f) {
        std::perror("sortgen");
        return 1;
    }
    std::vector<Essay> records;
    Essay e;
    while (std::fread(&e, sizeof e, 1, f) == 1) records.push_back(e);
    std::fclose(f);
    std::sort(records.begin(), records.end(), AuthorLess);
    FILE* o = std::fopen(out.c_str(), "wb");
    if (!o) {
        std::perror("sortgen");
        return 1;
    }
    std::fwrite(records.data(), sizeof(Essay), records.size(), o);
    std::fclose(o);
    return 0;
}

std::vector<Essay> ReadAll(const std::string& name) {
    std::vector<Essay> records;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        Essay e;
        while (std::fread(&e, sizeof e, 1, f) == 1) records.push_back(e);
        std::fclose(f);
    }
    return records;
}

int Check(const std::string& in, const std::string& sorted) {
    std::vector<Essay> a = ReadAll(in), b = ReadAll(sorted);
    // Order must be tested before the byte sorts below rearrange b.
    for (size_t i = 1; i < b.size(); ++i)
        if (AuthorLess(b[i], b[i - 1])) {
            std::fprintf(stderr, "sortgen: out of order at record %zu\n", i + 1);
            return 1;
        }
    // Ordering by all 152 bytes brings equal collections into identical sequences, so a lost or
    // doubled record shows up.
    auto bytes = [](const Essay& x, const Essay& y) { return std::memcmp(&x, &y, sizeof x) < 0; };
    std::sort(a.begin(), a.end(), bytes);
    std::sort(b.begin(), b.end(), bytes);
    // The sizes are compared first, so memcmp never runs past the shorter array.
    if (a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Essay)) != 0) {
        std::fprintf(stderr, "sortgen: the records differ (%zu in, %zu out)\n", a.size(), b.size());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "gen") return Generate(std::atol(argv[2]), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "memsort") return MemSort(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "check") return Check(argv[2], argv[3]);
    std::fprintf(stderr, "usage: sortgen gen COUNT DIR | memsort IN OUT | check IN SORTED\n");
    // Status 2 marks a wrong command line, apart from the 1 of a failed operation.
    return 2;
}
