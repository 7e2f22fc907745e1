// The sort engine: geometry, key order, sorting against a reference at budgets
// from all-in-memory to one record a page, the work-file boundary, the record
// limit, and work-file failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/hostops.h"
#include "platform/screen.h"
#include "records/records.h"
#include "sort/sort.h"
#include "testsupport.h"
#include "transfer/progress.h"

using records::EssayRecord;
using records::FileKind;
using records::ProjectRecord;

namespace {

// The budget that leaves exactly three pages. The geometry test keeps 2000 bytes and two records
// out of the pages, so 3072 - 2000 - 2 * 152 = 768 = 3 * 256. A page of 256 bytes holds one essay
// of 152, so a fourth essay already needs the work file.
constexpr uint32_t TinyMemory = 3072;    // 3 pages of 256 bytes: one essay a page
// Three pages of 5632 bytes hold 111 essays together. The tests that want a work file use more
// records than that, and the boundary test uses 111 and 112.
constexpr uint32_t SmallMemory = 20000;  // 3 pages of 37 essays

std::string Bytes(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// Fields not named here stay zero, so two essays built from the same arguments are equal byte for
// byte and tests can compare whole records.
EssayRecord Essay(const std::string& file, const std::string& author, const std::string& topic,
                  int16_t link) {
    EssayRecord r{};
    records::SetText(r.FileName, file);
    records::SetText(r.Author, author);
    records::SetText(r.Topic, topic);
    records::SetInt(r.ProjectLink, link);
    return r;
}

ProjectRecord Project(int16_t number, const std::string& name) {
    ProjectRecord r{};
    records::SetInt(r.Number, number);
    records::SetText(r.Name, name);
    return r;
}

template <class R>
std::string Join(const std::vector<R>& rs) {
    std::string out;
    for (const R& r : rs) out += Bytes(&r, sizeof r);
    return out;
}

// Cuts the bytes into whole records. A tail shorter than one record is left out, and empty input
// gives an empty vector.
std::vector<std::string> Split(const std::string& bytes, size_t size) {
    std::vector<std::string> out;
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        out.push_back(bytes.substr(at, size));
    return out;
}

// Orders by the key in sort::SortKey at the time of the call, so the key must be set before this
// is used as a comparator and must not change during the sort. Run leaves it at the key of its
// last sort.
bool Less(const std::string& a, const std::string& b) {
    return sort::RecordLess(reinterpret_cast<const uint8_t*>(a.data()),
                            reinterpret_cast<const uint8_t*>(b.data()));
}

// Random essays with many repeated keys, capitals and small letters, trailing
// blanks, bytes above 127, negative and 3-digit links, junk behind the texts
// and now and then a length byte above its field's capacity.
std::vector<EssayRecord> RandomEssays(size_t count, unsigned seed) {
    // The literal holding \x84 is split in two because a hex escape takes in every hex digit that
    // follows, and the b and e of "ber.htm" would become part of it.
    static const char* const names[] = {"a.htm",
                                        "A.HTM",
                                        "Zeta.htm",
                                        "zeta.htm",
                                        "b.htm ",
                                        "b.htm",
                                        "\x84"
                                        "ber.htm",
                                        "",
                                        "Crack01.htm"};
    static const char* const authors[] = {"Ann", "AnnB", "ann", "Bob", "Bob ", "", "Zed", "\x99t"};
    static const char* const topics[] = {"a",         "Bx",          "", "Topic one",
                                         "topic one", "Topic one  ", "x"};
    static const int16_t links[] = {5, -1, 100, 12, 20, 0, -300, 999, 5};
    // A fixed seed gives the same records on every run, so a failing case can be repeated.
    std::mt19937 rng(seed);
    auto pick = [&](auto& table) { return table[rng() % std::size(table)]; };
    std::vector<EssayRecord> out;
    for (size_t i = 0; i < count; ++i) {
        EssayRecord r{};
        uint8_t* raw = reinterpret_cast<uint8_t*>(&r);
        // The whole record is filled with random bytes before the fields are set. The other order
        // would wipe out the texts; this one leaves noise in the bytes that the fields set below
        // do not write, and a key that read them would sort wrongly.
        for (size_t b = 0; b < sizeof r; ++b) raw[b] = static_cast<uint8_t>(rng());
        std::string file = pick(names);
        if (rng() % 3 == 0) file += std::to_string(rng() % 7);
        records::SetText(r.FileName, file);
        records::SetText(r.Author, pick(authors));
        records::SetText(r.Topic, pick(topics));
        records::SetInt(r.ProjectLink, pick(links));
        if (rng() % 40 == 0) r.Author[0] = 0xFF;  // damaged: counts as 20 characters
        // One more than the 35 characters the field holds, the smallest length that is out of
        // range.
        if (rng() % 40 == 0) r.FileName[0] = 36;
        records::SetText(r.DeleteMark, rng() % 10 == 0 ? "*" : "");
        out.push_back(r);
    }
    return out;
}

std::vector<ProjectRecord> RandomProjects(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<ProjectRecord> out;
    // Numbers run from -100 to 99, so 500 projects repeat many of them. About one in twenty is
    // raised by 32000 to between 31900 and 32099, still within int16_t. The remainder is made an
    // int before 100 is taken off, since an unsigned value below 100 would wrap. The index in the
    // name tells projects with equal numbers apart.
    for (size_t i = 0; i < count; ++i)
        out.push_back(Project(static_cast<int16_t>(static_cast<int>(rng() % 200) - 100 +
                                                   (rng() % 20 == 0 ? 32000 : 0)),
                              "p" + std::to_string(i)));
    return out;
}

// The engine's quicksort written plainly over whole records held as strings:
// the middle record as pivot, the same scans and swaps, the parts in turn. The
// engine finds its records in pages, through a work file or in memory, on one
// thread or several; whichever way, its order must be this one, equal keys
// included.
std::string ReferenceQuicksort(const std::string& input, size_t size) {
    std::vector<std::string> v;
    for (size_t at = 0; at < input.size(); at += size) v.push_back(input.substr(at, size));
    // Looks the record up in v at each call, because a swap can change which bytes stand at an
    // index. Keys are compared through sort::SortKey, so the caller must have set the key the
    // engine sorted by.
    auto rec = [&](int32_t n) { return reinterpret_cast<const uint8_t*>(v[n].data()); };
    struct Range {
        int32_t low, high;
    };
    // Ranges include both ends. Empty input gives 0 to -1 and a single record 0 to 0; both are
    // dropped by the low >= high test before any record is touched.
    std::vector<Range> todo = {{0, static_cast<int32_t>(v.size()) - 1}};
    while (!todo.empty()) {
        Range r = todo.back();
        todo.pop_back();
        if (r.low >= r.high) continue;
        int32_t i = r.low, j = r.high;
        // A copy, not a reference: the swaps below can move the middle record, and the pivot has
        // to stay the same for the whole pass.
        const std::string middle = v[(r.low + r.high) / 2];
        sort::PreparedKey pivot;
        sort::PrepareKey(reinterpret_cast<const uint8_t*>(middle.data()), pivot);
        // Both scans stop at a key equal to the pivot, so equal records are swapped too and the
        // result is not stable. With keys 3 1 2 the pivot is 1: i stays at 0, j comes down to 1,
        // the swap gives 1 3 2, and i = 1, j = 0 end the pass. The range 1 to 2 is then sorted to
        // 2 3.
        do {
            while (i < r.high && sort::CompareToKey(rec(i), pivot) < 0) ++i;
            while (j > r.low && sort::CompareToKey(rec(j), pivot) > 0) --j;
            if (i <= j) {
                if (i != j) std::swap(v[i], v[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // The scans have crossed, so low to j and i to high do not overlap. The right part is
        // pushed last and taken first, but since neither part touches the other's records, the
        // order of the two cannot change the result.
        todo.push_back({r.low, j});
        todo.push_back({i, r.high});
    }
    std::string out;
    for (const std::string& r : v) out += r;
    return out;
}

// A record file in a fresh directory, opened with its copy file created, and
// the engine run on it the way the driver does.
class SortEngineTest : public ::testing::Test {
   protected:
    // Declared before source and copy because their initializers call it, and members are
    // initialized in the order of declaration.
    testsupport::TempDir dir;
    std::string source = dir.Dos("DATA.ZKB");
    std::string copy = dir.Dos("DATA.$S$");
    std::string copyHost;  // the last run's copy file (a name of its own after copy)

    void SetUp() override {
        platform::ResetScreen();
        platform::ResetBeepCount();
        platform::ResetHostOps();
        fileutil::WorkDirectory = dir.Dos() + "\\";
    }
    void TearDown() override { platform::ResetHostOps(); }

    // Writes the input as DATA.ZKB, sorts it into a new copy file and returns the engine's result.
    // The key also chooses the record kind: projects for KeyProjectNumber, essays for the others.
    // A cache of 0, the default, leaves the engine with the pages of its memory budget alone.
    int16_t Run(const std::string& bytes, uint8_t key, uint32_t memory, uint32_t cache = 0) {
        sort::SortKey = key;
        FileKind kind = key == sort::KeyProjectNumber ? FileKind::Projects : FileKind::Essays;
        testsupport::WriteFile(dir.Host("DATA.ZKB"), bytes);
        platform::RemoveUnfinishedFiles();  // the last run's copy, and off the list
        console::MessageWindow("Reading Records");
        transfer::ResetCounters();
        records::OpenRecordFile(source, kind);
        records::CreateCopyFile(copy, kind);
        // The copy's actual name is asked for, since it may differ from the one requested. Cutting
        // off the directory and its separator leaves the bare name that dir.Host takes.
        copyHost = dir.Host(records::CopyFileOf(kind).name.Text().substr(dir.Dos().size() + 1));
        int16_t result = sort::SortRecords(records::RecordSize(kind), memory, cache);
        // Both files are closed whatever the result, so a test can read the copy of a failed sort
        // through Copy and call Run again.
        records::CloseRecordFile(kind);
        records::CloseCopyFile(kind);
        return result;
    }
    std::string Copy() { return testsupport::ReadFile(copyHost); }
    bool WorkFileLeft() { return !testsupport::WorkFiles(dir.path, "$.WRK").empty(); }

    // The copy holds exactly the input's records, in non-decreasing key order,
    // with the keys of a stable reference sort.
    void ExpectSortedCopy(const std::string& input, size_t size) {
        // The engine may order equal keys differently from a stable sort, so positions are
        // compared by key alone: neither record less than the other. Sorting both sides by their
        // raw bytes afterwards shows that the same records are there. Call it with sort::SortKey
        // still at the key of the run.
        std::vector<std::string> in = Split(input, size), out = Split(Copy(), size);
        ASSERT_EQ(out.size(), in.size());
        std::vector<std::string> ref = in;
        std::stable_sort(ref.begin(), ref.end(), Less);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_FALSE(Less(out[i], ref[i]) || Less(ref[i], out[i])) << "key differs at " << i;
            if (i > 0) {
                ASSERT_FALSE(Less(out[i], out[i - 1])) << "out of order at " << i;
            }
        }
        std::sort(in.begin(), in.end());
        std::sort(out.begin(), out.end());
        EXPECT_TRUE(in == out) << "records lost, added or changed";
    }
};

}  // namespace

TEST(SortGeometry, DividesTheBudgetIntoPages) {
    struct Case {
        uint32_t memory;
        int itemSize;
        int pages, blocks, bytes, perPage;
    } cases[] = {
        {400000, 152, 7, 440, 56320, 370},
        {400000, 35, 7, 444, 56832, 1623},
        {20000, 152, 3, 44, 5632, 37},
        {20015, 152, 3, 44, 5632, 37},  // taken in multiples of 16
        {sort::SortMemory, 152, 10, 508, 65024, 427},
        {TinyMemory, 152, 3, 2, 256, 1},
        {8000000, 152, 11, 508, 65024, 427},  // no more pages than slots
    };
    // A block is 128 bytes. At 20000 bytes the 44 blocks make a page of 5632, which holds 37
    // essays in 5624 bytes; the 8 bytes left over stay unused, as a record is not divided between
    // pages.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.memory << " bytes, records of " << c.itemSize);
        sort::SortGeometry g = sort::ComputeGeometry(c.itemSize, c.memory);
        EXPECT_EQ(g.result, 0);
        EXPECT_EQ(g.pageCount, c.pages);
        EXPECT_EQ(g.blocksPerPage, c.blocks);
        EXPECT_EQ(g.pageBytes, c.bytes);
        EXPECT_EQ(g.recordsPerPage, c.perPage);
        // Pages and two spare records must fit in the budget less 2000 bytes. For 20000 that is 3
        // * 5632 + 304 = 17200 against 18000; for TinyMemory both sides come to 1072.
        EXPECT_LE(g.pageCount * g.pageBytes + 2 * c.itemSize, static_cast<int>(c.memory) - 2000);
    }
    // Result 8 stands for a record size that cannot be sorted, 3 for too little memory. In the
    // 2688 case, 2688 - 2000 - 304 leaves 384 bytes, or 128 for each of three pages, which is less
    // than one essay.
    EXPECT_EQ(sort::ComputeGeometry(0, 400000).result, 8);
    EXPECT_EQ(sort::ComputeGeometry(1, 400000).result, 8);
    EXPECT_EQ(sort::ComputeGeometry(152, 2300).result, 3);  // nothing left for pages
    EXPECT_EQ(sort::ComputeGeometry(152, 2688).result, 3);  // a page smaller than a record
}

TEST_F(SortEngineTest, BadSizeOrTooLittleMemoryReadsNothing) {
    std::string input = Join(RandomEssays(5, 1));
    struct Case {
        int itemSize;
        uint32_t memory;
        int16_t result;
    } cases[] = {{0, sort::SortMemory, 8},
                 {1, sort::SortMemory, 8},
                 {35, sort::SortMemory, 8},
                 {152, 2688, 3}};
    // The files are opened here and not through Run, because Run takes the record size from the
    // kind and could not pass a wrong one. Size 35 is valid for projects, but is refused while the
    // open file holds essays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemSize);
        sort::SortKey = sort::KeyAuthor;
        testsupport::WriteFile(dir.Host("DATA.ZKB"), input);
        transfer::ResetCounters();
        records::OpenRecordFile(source, FileKind::Essays);
        records::CreateCopyFile(copy, FileKind::Essays);
        EXPECT_EQ(sort::SortRecords(c.itemSize, c.memory), c.result);
        // The counter still at 0 and the file not at its end show that the size and memory are
        // checked before the first record is read.
        EXPECT_EQ(transfer::RecordNumber, 0);
        EXPECT_FALSE(records::AtEndOfFile(FileKind::Essays));
        records::CloseRecordFile(FileKind::Essays);
        records::CloseCopyFile(FileKind::Essays);
        EXPECT_EQ(Copy(), "");
        EXPECT_FALSE(WorkFileLeft());
    }
    EXPECT_EQ(testsupport::ScreenDump().find("Wait!"), std::string::npos);
}

TEST_F(SortEngineTest, KeyOrders) {
    // Links as 2-character text, then the topic: " 5" "-1" "100" "12" "20".
    std::vector<EssayRecord> links = {Essay("e", "", "t", 20), Essay("d", "", "t", 12),
                                      Essay("a", "", "t", 5), Essay("c", "", "t", 100),
                                      Essay("b", "", "t", -1)};
    ASSERT_EQ(Run(Join(links), sort::KeyProject, sort::SortMemory), 0);
    // The file names are letters given in the expected order, so the sorted names read as a plain
    // string. A link of 100 counts as "10" and so comes before 12, and the blank in " 5" puts it
    // before "-1".
    std::string names;
    for (const std::string& r : Split(Copy(), 152))
        names += records::GetText(reinterpret_cast<const EssayRecord*>(r.data())->FileName);
    EXPECT_EQ(names, "abcde");

    std::vector<ProjectRecord> projects = {Project(3, "c"), Project(-2, "b"), Project(0, "x"),
                                           Project(-300, "a"), Project(32767, "z")};
    // Project numbers compare as signed values, not as text: -300, -2, 0, 3, 32767 gives the names
    // a, b, x, c, z.
    ASSERT_EQ(Run(Join(projects), sort::KeyProjectNumber, TinyMemory), 0);
    std::string order;
    for (const std::string& r : Split(Copy(), 35))
        order += records::GetText(reinterpret_cast<const ProjectRecord*>(r.data())->Name);
    EXPECT_EQ(order, "abxcz");
}

namespace {

const uint8_t* Raw(const void* r) {
    return static_cast<const uint8_t*>(r);
}

// low sorts strictly before high, by RecordLess and by the pivot comparison.
void ExpectOrder(const void* low, const void* high) {
    sort::PreparedKey lowKey, highKey;
    sort::PrepareKey(Raw(low), lowKey);
    sort::PrepareKey(Raw(high), highKey);
    EXPECT_TRUE(sort::RecordLess(Raw(low), Raw(high)));
    EXPECT_FALSE(sort::RecordLess(Raw(high), Raw(low)));
    EXPECT_FALSE(sort::RecordLess(Raw(low), Raw(low)));
    EXPECT_LT(sort::CompareToKey(Raw(low), highKey), 0);
    EXPECT_GT(sort::CompareToKey(Raw(high), lowKey), 0);
    EXPECT_EQ(sort::CompareToKey(Raw(low), lowKey), 0);
}

// Only b is turned into a prepared key, so a test that needs both directions calls this twice with
// the arguments exchanged.
void ExpectEqualKeys(const void* a, const void* b) {
    sort::PreparedKey bKey;
    sort::PrepareKey(Raw(b), bKey);
    EXPECT_FALSE(sort::RecordLess(Raw(a), Raw(b)) || sort::RecordLess(Raw(b), Raw(a)));
    EXPECT_EQ(sort::CompareToKey(Raw(a), bKey), 0);
}

}  // namespace

TEST(SortKeys, CompareBytesWithoutFoldingOrTrimming) {
    struct Case {
        uint8_t key;
        EssayRecord low, high;
    } cases[] = {
        {sort::KeyAuthor, Essay("", "AnnB", "a", 0), Essay("", "Ann", "Bx", 0)},  // AnnBa < AnnBx
        {sort::KeyAuthor, Essay("", "Ann", "Ba", 0), Essay("", "AnnB", "b", 0)},
        {sort::KeyAuthor, Essay("", "Ann", "", 0), Essay("", "Ann", "a", 0)},
        {sort::KeyAuthor, Essay("", "Ann", "", 0), Essay("", "", "Anna", 0)},
        {sort::KeyFileName, Essay("Zeta.htm", "", "", 0), Essay("alpha.htm", "", "", 0)},
        {sort::KeyFileName, Essay("abc", "", "", 0), Essay("abc ", "", "", 0)},
        {sort::KeyFileName, Essay("z", "", "", 0), Essay("\x84", "", "", 0)},  // unsigned bytes
        {sort::KeyTopic, Essay("", "", "Topic", 0), Essay("", "", "topic", 0)},
        {sort::KeyProject, Essay("", "", "z", 5), Essay("", "", "a", -1)},
        {sort::KeyProject, Essay("", "", "z", -1), Essay("", "", "a", 100)},
        {sort::KeyProject, Essay("", "", "z", 100), Essay("", "", "a", 12)},
        {sort::KeyProject, Essay("", "", "z", 12), Essay("", "", "a", 20)},
        {sort::KeyProject, Essay("", "", "", -32768), Essay("", "", "", 32767)},  // "-3" < "32"
        {sort::KeyProject, Essay("", "", "b", 12), Essay("", "", "c", 12)},
    };
    // Where one key is the start of another, the shorter comes first: "Ann" before "Anna", "abc"
    // before "abc ". Capitals come before small letters, as Z is 0x5A and a is 0x61. In the first
    // four project cases the topics run the other way, so the link has to decide before the topic
    // is looked at.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "key " << int(c.key) << " " << records::GetText(c.high.FileName)
                     << records::GetText(c.high.Author) << records::GetText(c.high.Topic));
        sort::SortKey = c.key;
        ExpectOrder(&c.low, &c.high);
    }

    // Long keys that differ at one place only, wherever it lies, by a byte
    // above 127 against a letter: key 3 over author then topic, key 5 over the
    // topic.
    struct Long {
        uint8_t key;
        size_t authorPart, length;
    } longs[] = {{sort::KeyAuthor, 20, 70}, {sort::KeyTopic, 0, 50}};
    // For the author key, places 0 to 19 fall in the author and 20 to 69 in the topic; place 25
    // changes topic[5]. Every place is tried, so a comparison that skipped or misread a byte
    // anywhere in the key is caught.
    for (const Long& l : longs) {
        sort::SortKey = l.key;
        for (size_t at = 0; at < l.length; ++at) {
            SCOPED_TRACE(testing::Message() << "key " << int(l.key) << " differs at " << at);
            std::string author(20, 'a'), topic(50, 'a');
            // Built before the change below, so low keeps the plain text and high differs from it
            // in one byte. Taken as a signed char, 0x90 would be negative and sort before 'a',
            // turning the order round.
            EssayRecord low = Essay("", author, topic, 0);
            if (at < l.authorPart) {
                author[at] = '\x90';
            } else {
                topic[at - l.authorPart] = '\x90';
            }
            EssayRecord high = Essay("", author, topic, 0);
            ExpectOrder(&low, &high);
        }
    }

    // The same joined text from different fields is the same key; only the
    // text within the length counts, and a length above the capacity is the
    // capacity.
    sort::SortKey = sort::KeyAuthor;
    // "Ann" + "Bx" and "AnnB" + "x" both join to "AnnBx".
    EssayRecord split1 = Essay("", "Ann", "Bx", 0), split2 = Essay("", "AnnB", "x", 0);
    ExpectEqualKeys(&split1, &split2);
    ExpectEqualKeys(&split2, &split1);
    sort::SortKey = sort::KeyFileName;
    EssayRecord full = Essay(std::string(35, 'x'), "", "", 0), damaged = full;
    // A length of 200 has to count as 35, the field's capacity. TargetUrl is filled with another
    // letter so that a key which read on into it would no longer equal the undamaged one.
    damaged.FileName[0] = 200;
    std::memset(damaged.TargetUrl, 'y', sizeof damaged.TargetUrl);
    EssayRecord shortName = Essay("ab", "", "", 0), junk = shortName;
    // Byte 0 is the length, here 2, and the text lies in bytes 1 and 2. Byte 5 is behind the text
    // and must not count.
    junk.FileName[5] = 'q';
    ExpectEqualKeys(&full, &damaged);
    ExpectEqualKeys(&damaged, &full);
    ExpectEqualKeys(&shortName, &junk);

    sort::SortKey = sort::KeyProjectNumber;
    // The names run against the numbers, so only the number can give this order.
    ProjectRecord neg = Project(-5, "z"), pos = Project(3, "a");
    ExpectOrder(&neg, &pos);
}

TEST_F(SortEngineTest, SortsLikeTheReferenceAtEveryBudget) {
    const std::vector<EssayRecord> random = RandomEssays(600, 7);
    std::vector<EssayRecord> equal(300, Essay("same", "same", "same", 1));
    // Marks records that otherwise are all alike, so that one lost and another doubled would be
    // noticed. The mark is one byte and starts again at 0 with record 256.
    for (size_t i = 0; i < equal.size(); ++i) equal[i].TargetUrl[1] = static_cast<uint8_t>(i);
    const uint32_t budgets[] = {sort::SortMemory, SmallMemory, TinyMemory};
    for (uint8_t key = sort::KeyFileName; key <= sort::KeyTopic; ++key) {
        std::vector<EssayRecord> ordered = random, reversed;
        // RecordLess reads the key from here, so it must be set before ordered is sorted; Run sets
        // it only later.
        sort::SortKey = key;
        std::stable_sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) {
            return sort::RecordLess(reinterpret_cast<const uint8_t*>(&a),
                                    reinterpret_cast<const uint8_t*>(&b));
        });
        reversed.assign(ordered.rbegin(), ordered.rend());
        const std::vector<EssayRecord>* inputs[] = {&random, &reversed, &equal};
        for (uint32_t memory : budgets) {
            for (const auto* data : inputs) {
                SCOPED_TRACE(testing::Message() << "key " << int(key) << ", " << memory
                                                << " bytes, " << data->size() << " records");
                std::string input = Join(*data);
                ASSERT_EQ(Run(input, key, memory), 0);
                ExpectSortedCopy(input, 152);
                EXPECT_FALSE(WorkFileLeft());
                // The full memory holds 10 pages of 427 essays, more than the 600 used here. The
                // small budgets hold 111 and 3, fewer than the 300 of the smallest input, so both
                // must go through the work file.
                EXPECT_EQ(sort::LastSortStats.workFileCreated, memory != sort::SortMemory);
                if (memory != sort::SortMemory) {
                    EXPECT_GT(sort::LastSortStats.pagesRead, 0);
                }
            }
        }
    }
    for (uint32_t memory : budgets) {
        SCOPED_TRACE(memory);
        std::string input = Join(RandomProjects(500, 3));
        ASSERT_EQ(Run(input, sort::KeyProjectNumber, memory), 0);
        ExpectSortedCopy(input, 35);
        EXPECT_FALSE(WorkFileLeft());
    }
}

TEST_F(SortEngineTest, ShowsTheSequenceAndHandlesTinyFiles) {
    for (size_t count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        platform::ResetBeepCount();
        std::string input = Join(RandomEssays(count, 11));
        ASSERT_EQ(Run(input, sort::KeyAuthor, TinyMemory), 0);
        if (count == 1) {
            EXPECT_EQ(Copy(), input);
        }
        ExpectSortedCopy(input, 152);
        // The counter has counted the records read as well, so the engine must start it again for
        // the writing phase to end at count, not twice that.
        EXPECT_EQ(transfer::RecordNumber, static_cast<int32_t>(count));  // records written
        EXPECT_EQ(platform::BeepCount(), 1);
        EXPECT_NE(testsupport::Row(12).find("Writing Records"), std::string::npos);
    }
}

TEST_F(SortEngineTest, WorkFileOnlyWhenTheRecordsOutgrowThePages) {
    // 20,000 bytes hold 3 pages of 37 essays.
    const size_t inMemory = 3 * 37;
    std::string input = Join(RandomEssays(inMemory + 1, 5));
    std::string fits = input.substr(0, inMemory * 152);

    // A work directory where nothing can be created shows whether the engine
    // tried to make its work file.
    fileutil::WorkDirectory = dir.Dos("MISSING") + "\\";
    // Success in a directory that does not exist proves that no work file was attempted for 111
    // records. One record more must fail with SortCreateFailed.
    EXPECT_EQ(Run(fits, sort::KeyTopic, SmallMemory), 0);
    ExpectSortedCopy(fits, 152);
    EXPECT_FALSE(sort::LastSortStats.workFileCreated);
    EXPECT_EQ(Run(input, sort::KeyTopic, SmallMemory), sort::SortCreateFailed);

    fileutil::WorkDirectory = dir.Dos() + "\\";
    EXPECT_EQ(Run(input, sort::KeyTopic, SmallMemory), 0);
    ExpectSortedCopy(input, 152);
    EXPECT_TRUE(sort::LastSortStats.workFileCreated);
    EXPECT_FALSE(WorkFileLeft());
}

TEST_F(SortEngineTest, AtMost32767Records) {
    std::vector<EssayRecord> many = RandomEssays(sort::MaxSortRecords, 9);
    std::string input = Join(many);
    // At 427 essays a page, 32767 records take 77 pages against 10 in memory, so the largest
    // allowed sort is also a long run through the work file.
    ASSERT_EQ(Run(input, sort::KeyAuthor, sort::SortMemory), 0);
    ExpectSortedCopy(input, 152);
    EXPECT_FALSE(WorkFileLeft());

    input += Bytes(&many[0], 152);
    EXPECT_EQ(Run(input, sort::KeyAuthor, sort::SortMemory), sort::SortTooManyRecords);
    EXPECT_EQ(Copy(), "");
    EXPECT_EQ(transfer::RecordNumber, sort::MaxSortRecords + 1);  // read to the end all the same
    EXPECT_FALSE(WorkFileLeft());
    EXPECT_EQ(testsupport::ReadFile(dir.Host("DATA.ZKB")), input);
}

namespace {

// Page transfers of the work file are the reads and writes of exactly one page;
// the nth of them from now on fails.
size_t gPageBytes = 0;
// How many page transfers are let through before the failures start. A test sets this and clears
// gSeen before each run.
int gPassBefore = 0;
int gSeen = 0;

ssize_t FailingPageWrite(int fd, const void* data, size_t count, off_t offset) {
    // The size is tested first, so transfers of another size go through without being counted.
    // With gPassBefore at 2 the calls see gSeen as 0, 1, 2: two pass and the third fails, as does
    // each page write after it.
    if (count == gPageBytes && gSeen++ >= gPassBefore) {
        errno = ENOSPC;
        return -1;
    }
    return platform::RealHostOps().pwrite(fd, data, count, offset);
}

ssize_t FailingPageRead(int fd, void* data, size_t count, off_t offset) {
    if (count == gPageBytes && gSeen++ >= gPassBefore) {
        errno = EIO;
        return -1;
    }
    return platform::RealHostOps().pread(fd, data, count, offset);
}

}  // namespace

TEST_F(SortEngineTest, WorkFileFailuresEndTheSortWithTheirResult) {
    std::string input = Join(RandomEssays(400, 13));
    // A run without failures gives the sorted bytes to compare with and the number of page
    // transfers. The same input, key and budget repeat the same transfers, so pagesRead - 1 let
    // through makes exactly the last read fail.
    ASSERT_EQ(Run(input, sort::KeyFileName, SmallMemory), 0);
    const std::string sorted = Copy();
    const sort::SortStats clean = sort::LastSortStats;
    ASSERT_GT(clean.pagesRead, 2);
    // The page size at SmallMemory, 44 blocks of 128 bytes. It must match the engine's geometry,
    // or the replacement calls would not recognize a page transfer.
    gPageBytes = 5632;

    struct Case {
        bool write;
        int passBefore;
        int16_t result;
    } cases[] = {
        {true, 0, 10},                       // first filler page, in the read phase
        {true, clean.pagesWritten / 2, 10},  // while sorting
        {true, clean.pagesWritten - 1, 10},  // the last eviction
        {false, 0, 11},                      // first page brought back
        {false, clean.pagesRead - 1, 11},    // the last page brought back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << c.passBefore);
        platform::ResetHostOps();
        gPassBefore = c.passBefore;
        gSeen = 0;
        if (c.write)
            platform::Host().pwrite = FailingPageWrite;
        else
            platform::Host().pread = FailingPageRead;
        EXPECT_EQ(Run(input, sort::KeyFileName, SmallMemory), c.result);
        // The real calls are put back before the results are read, so that the checks themselves
        // cannot meet the failure.
        platform::ResetHostOps();
        std::string partial = Copy();
        EXPECT_LT(partial.size(), sorted.size());
        // A failed sort may leave some records in the copy, but they must be the first ones of the
        // finished order: records are written from the front, in sequence.
        EXPECT_EQ(partial, sorted.substr(0, partial.size()));  // only records already written
        EXPECT_FALSE(WorkFileLeft());
        EXPECT_EQ(testsupport::ReadFile(dir.Host("DATA.ZKB")), input);
    }

    platform::ResetHostOps();
    testsupport::WriteFile(dir.Host("DATA.ZKB"), input);
    records::OpenRecordFile(source, FileKind::Essays);
    records::CreateCopyFile(copy, FileKind::Essays);
    copyHost =
        dir.Host(records::CopyFileOf(FileKind::Essays).name.Text().substr(dir.Dos().size() + 1));
    transfer::ResetCounters();
    // Armed only after the record file and the copy are open, so that the next open by the host is
    // the work file's and not one of theirs.
    platform::FailHostCall(platform::HostCall::Open, 1, EACCES);  // the work file
    EXPECT_EQ(sort::SortRecords(152, SmallMemory), sort::SortCreateFailed);
    // All 400 records are counted although the work file fails once the pages are full: the engine
    // still reads the input to its end.
    EXPECT_EQ(transfer::RecordNumber, 400);
    records::CloseRecordFile(FileKind::Essays);
    records::CloseCopyFile(FileKind::Essays);
    EXPECT_EQ(Copy(), "");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("DATA.ZKB")), input);
}

// The pages beyond the sort's memory are a cache: with or without them the
// quicksort makes the same swaps, so the copy is the same byte for byte, equal
// keys included. Checked on every key at the sizes around each page boundary
// and where the work file starts with the sort's memory alone (10 pages of 427
// essays, or of 1,857 projects); YASTOR_SORT_ORDER_ALL=1 runs every size from
// 1 to 1,000 and every multiple of a page's records, less one and plus one
// (bench/sortorder_bench.sh).
TEST_F(SortEngineTest, TheCacheNeverChangesTheOrder) {
    const bool all = std::getenv("YASTOR_SORT_ORDER_ALL") != nullptr;
    auto sizes = [&](int32_t perPage, int32_t limit) {
        // For essays, 10 * 427 = 4270 is the last size that fits in the sort's memory and 4271 the
        // first that does not. The loop below adds 426 to 428 and 853 to 855.
        std::vector<int32_t> out = {1, 2, 3, 1000, 10 * perPage, 10 * perPage + 1, limit};
        for (int32_t n = perPage; n <= limit + 1; n += perPage)
            if (all || n <= 2 * perPage)
                for (int32_t d : {-1, 0, 1}) out.push_back(n + d);
        if (all)
            for (int32_t n = 1; n <= 1000; ++n) out.push_back(n);
        // Sorting comes first because std::unique drops only neighbouring duplicates, and because
        // the sizes above the limit must stand at the end to be popped.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        while (!out.empty() && out.back() > limit) out.pop_back();
        return out;
    };
    const std::string essays = Join(RandomEssays(sort::MaxSortRecords, 21));
    const std::string projects = Join(RandomProjects(sort::MaxSortRecords, 22));
    for (uint8_t key = sort::KeyFileName; key <= sort::KeyProjectNumber; ++key) {
        const bool isProject = key == sort::KeyProjectNumber;
        const size_t size = isProject ? 35 : 152;
        const std::string& pool = isProject ? projects : essays;
        for (int32_t n : sizes(isProject ? 1857 : 427, sort::MaxSortRecords)) {
            SCOPED_TRACE(testing::Message() << "key " << int(key) << ", " << n << " records");
            // Each size takes the first n records of one pool, so the random records are made once
            // and not for every key and size.
            const std::string input = pool.substr(0, static_cast<size_t>(n) * size);
            ASSERT_EQ(Run(input, key, sort::SortMemory), 0);
            // Kept before the second run, which removes the first copy.
            const std::string paged = Copy();
            ASSERT_EQ(Run(input, key, sort::SortMemory, sort::DefaultSortCacheBytes), 0);
            // The added cache must hold the whole input even at 32767 records, so here the sort
            // never needs a work file.
            EXPECT_FALSE(sort::LastSortStats.workFileCreated);
            ASSERT_EQ(Copy(), paged);
            // The first comparison sets the cached run against the paged one, this one sets both
            // against the plain quicksort. A mistake shared by the two engine runs would pass the
            // first and fail here.
            ASSERT_EQ(paged, ReferenceQuicksort(input, size));
        }
    }
}
