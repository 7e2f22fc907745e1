// Record layouts, record file access and the heap tables, on real files in a
// temporary directory. Write failures are made through the host call table.
#include "records/records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostops.h"
#include "platform/runerror.h"
#include "testsupport.h"
#include "transfer/progress.h"

using records::FileKind;

namespace {

// Runs f and gives the run-time error code it raised, 0 when none.
template <typename F>
int RunErrorOf(F f) {
    // Only platform::RunError becomes a code; any other exception passes on to the test framework
    // and fails the test. When f makes several calls, the first one that raises ends it, so the
    // code belongs to that call.
    try {
        f();
    } catch (const platform::RunError& e) {
        return e.code;
    }
    return 0;
}

// A project record image with the given number and name, built by hand.
std::string ProjectImage(int16_t number, const std::string& name, bool marked = false) {
    // The layout in bytes: mark at 0 (length, then character), number at 2 and 3, name length at
    // 4, name from 5 to 34, with zeros wherever nothing is put. A name may have at most 30
    // characters, since a longer one would make the string grow past 35 bytes.
    std::string r(35, '\0');
    if (marked) r[0] = 1, r[1] = '*';
    // Low byte first: 300 is 0x012C and gives 2C 01, while -1 gives FF FF.
    r[2] = static_cast<char>(number & 0xFF);
    r[3] = static_cast<char>((number >> 8) & 0xFF);
    r[4] = static_cast<char>(name.size());
    r.replace(5, name.size(), name);
    return r;
}

// The record buffers, open files, tables and counters are globals that outlive a test, so each
// test starts from zeroed buffers and counters and gives back whatever it left open or allocated,
// even when an assertion stopped it halfway.
class RecordsTest : public ::testing::Test {
   protected:
    void SetUp() override {
        transfer::ResetCounters();
        records::ClearBuffer(FileKind::Essays);
        records::ClearBuffer(FileKind::Projects);
    }
    void TearDown() override {
        // The planned host failure is lifted first, because closing a file may still have to write
        // collected records, and an error raised there would skip the rest of the cleanup.
        platform::ResetHostOps();
        for (FileKind k : {FileKind::Essays, FileKind::Projects}) {
            // Closing a file that is not open raises error 103, so each one is asked first.
            // ReleaseTable needs no such question, as it accepts a table that was not allocated.
            if (records::FileOf(k).file.IsOpen()) records::CloseRecordFile(k);
            if (records::CopyFileOf(k).file.IsOpen()) records::CloseCopyFile(k);
            records::ReleaseTable(k);
        }
    }
    // A project file of `count` records numbered 0.. with names "P<n>".
    std::string MakeProjects(const std::string& rel, int count, const std::string& tail = "") {
        std::string bytes;
        // The index is narrowed to the 16-bit number field, so count must not go above 32768. The
        // tail is put after the last whole record, to stand for a partial one.
        for (int i = 0; i < count; ++i) bytes += ProjectImage(i, "P" + std::to_string(i));
        testsupport::WriteFile(dir.Host(rel), bytes + tail);
        return dir.Dos(rel);
    }
    testsupport::TempDir dir;
};

// ---- Layout -----------------------------------------------------------------------

TEST_F(RecordsTest, GoldenBytesOfEssayRecords) {
    std::string name = dir.Dos("HTMLS.ZKB");
    records::CreateRecordFile(name, FileKind::Essays);
    records::SeekEnd(FileKind::Essays);
    // SetUp has cleared the buffer, so this first record must reach the file as 152 zero bytes;
    // stray bytes in the buffer would show up in the comparison below.
    records::AppendRecord(FileKind::Essays);  // a fresh blank buffer

    records::EssayRecord& e = records::EssayBuffer;
    records::SetText(e.DeleteMark, "*");
    records::SetText(e.FileName, "ESSAY.HTM");
    records::SetText(e.TargetUrl, "http://t.example/");
    records::SetText(e.Author, "Ann Author");
    records::SetText(e.Topic, "Unpacking");
    records::SetInt(e.ProjectLink, -2);
    records::SetInt(e.Difficulty, 3);
    // The two bytes differ, so a swapped byte order would show: 0x0102 has to be stored as 02 01.
    records::SetInt(e.Approach, 0x0102);
    records::SeekEnd(FileKind::Essays);
    records::AppendRecord(FileKind::Essays);
    records::CloseRecordFile(FileKind::Essays);

    std::string want(2 * 152, '\0');
    // Offsets are relative to the second record, which starts at byte 152. Each text is a length
    // byte followed by its characters, and the rest of its field stays zero.
    auto text = [&](size_t at, const std::string& s) {
        want[152 + at] = static_cast<char>(s.size());
        want.replace(152 + at + 1, s.size(), s);
    };
    text(0, "*");
    text(2, "ESSAY.HTM");
    text(38, "http://t.example/");
    text(74, "Ann Author");
    text(95, "Unpacking");
    // -2 is 0xFFFE in 16 bits, so FE comes before FF.
    want[152 + 146] = '\xFE', want[152 + 147] = '\xFF';
    want[152 + 148] = 3, want[152 + 149] = 0;
    want[152 + 150] = 2, want[152 + 151] = 1;

    std::string got = testsupport::ReadFile(dir.Host("HTMLS.ZKB"));
    ASSERT_EQ(got.size(), want.size());
    // Comparing byte by byte lets a failure name its place: i = 298 is reported as record 2,
    // offset 146, the project link. The size check above must stop the test first, or got[i] could
    // run past the end.
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(got[i]), static_cast<uint8_t>(want[i]))
            << "record " << i / 152 + 1 << " offset " << i % 152;
    }
}

TEST_F(RecordsTest, GoldenBytesOfProjectRecords) {
    std::string name = dir.Dos("Projects.ZKB");
    records::CreateRecordFile(name, FileKind::Projects);
    records::SetInt(records::ProjectBuffer.Number, -1);
    records::SetText(records::ProjectBuffer.Name, "Crackme Collection");
    records::SeekEnd(FileKind::Projects);
    records::AppendRecord(FileKind::Projects);
    // Without clearing, the second record would carry the first one's name, and the image expected
    // for it has an empty name.
    records::ClearBuffer(FileKind::Projects);
    records::SetInt(records::ProjectBuffer.Number, 300);
    // No SeekEnd is needed here, since the append before it left the file positioned behind the
    // record it wrote.
    records::AppendRecord(FileKind::Projects);
    records::CloseRecordFile(FileKind::Projects);

    EXPECT_EQ(testsupport::ReadFile(dir.Host("Projects.ZKB")),
              ProjectImage(-1, "Crackme Collection") + ProjectImage(300, ""));
}

TEST(RecordFields, TextsAndNumbersStayInsideTheirField) {
    records::EssayRecord r{};
    // Filling the whole record with 'x' makes any read or write that leaves its field visible:
    // GetText would return more than 20 characters, and SetText would change the first byte of
    // Topic, the field right after Author.
    std::memset(&r, 'x', sizeof r);
    r.Author[0] = 255;  // damaged: above the capacity of 20
    EXPECT_EQ(records::GetText(r.Author), std::string(20, 'x'));

    records::SetText(r.Author, std::string(30, 'A'));  // cut to the capacity
    EXPECT_EQ(r.Author[0], 20);
    EXPECT_EQ(records::GetText(r.Author), std::string(20, 'A'));
    EXPECT_EQ(r.Topic[0], 'x');  // the next field is untouched

    struct {
        int16_t value;
        uint8_t lo, hi;
    } numbers[] = {{0, 0, 0}, {1, 1, 0}, {-1, 0xFF, 0xFF}, {-32768, 0, 0x80}, {32767, 0xFF, 0x7F}};
    // Both ends of the 16-bit range are covered: -32768 is 0x8000, stored as 00 80, and 32767 is
    // 0x7FFF, stored as FF 7F. Reading back must restore the sign.
    for (auto n : numbers) {
        records::SetInt(r.ProjectLink, n.value);
        EXPECT_EQ(r.ProjectLink[0], n.lo) << n.value;
        EXPECT_EQ(r.ProjectLink[1], n.hi) << n.value;
        EXPECT_EQ(records::GetInt(r.ProjectLink), n.value);
    }
}

TEST(RecordFields, OnlyAStarMarksARecord) {
    struct {
        uint8_t len, ch;
        bool marked;
    } cases[] = {{0, '*', false}, {1, '*', true},   {1, 'x', false},
                 {1, ' ', false}, {255, '*', true}, {0, 0, false}};
    // A mark needs a nonzero length as well as the star. A star left behind a zero length does not
    // count, while a damaged length of 255 still does.
    for (auto c : cases) {
        uint8_t mark[2] = {c.len, c.ch};
        EXPECT_EQ(records::IsMarked(mark), c.marked) << int(c.len) << " " << c.ch;
    }
}

// ---- Record file access ------------------------------------------------------------

TEST_F(RecordsTest, SeekEndAndAppendCountRecords) {
    records::CreateRecordFile(dir.Dos("P.ZKB"), FileKind::Projects);
    EXPECT_FALSE(records::HasRecords(FileKind::Projects));
    records::SeekEnd(FileKind::Projects);
    // SeekEnd sets the number the next appended record will have, counted from 1: an empty file
    // gives 1, a file of one record gives 2. The append then leaves RecordNumber at that value.
    EXPECT_EQ(transfer::RecordNumber, 1);
    records::AppendRecord(FileKind::Projects);
    EXPECT_EQ(transfer::RecordNumber, 1);
    EXPECT_TRUE(records::HasRecords(FileKind::Projects));
    records::SeekEnd(FileKind::Projects);
    EXPECT_EQ(transfer::RecordNumber, 2);
    records::AppendRecord(FileKind::Projects);
    EXPECT_EQ(transfer::RecordNumber, 2);
    EXPECT_EQ(records::RecordCount(FileKind::Projects), 2);
    EXPECT_EQ(testsupport::SizeOf(dir.Host("P.ZKB")), 70);
}

TEST_F(RecordsTest, RewriteCurrentWritesAtRecordPosition) {
    std::string name = MakeProjects("P.ZKB", 3);
    records::OpenRecordFile(name, FileKind::Projects);
    records::ReadRecordAt(FileKind::Projects, 0);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "P0");
    // RecordPosition counts from 0 and alone decides where the rewrite goes; the file's own
    // position is 1 after the read above. The buffer still holds record 0, so the third record
    // ends up with number 0 and the name "New".
    transfer::RecordPosition = 2;
    records::SetText(records::ProjectBuffer.Name, "New");
    records::RewriteCurrent(FileKind::Projects);
    EXPECT_EQ(records::FileOf(FileKind::Projects).position, 3);
    records::CloseRecordFile(FileKind::Projects);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("P.ZKB")),
              ProjectImage(0, "P0") + ProjectImage(1, "P1") + ProjectImage(0, "New"));
}

TEST_F(RecordsTest, ReadsOutsideTheWholeRecordsAreError100) {
    std::string name = MakeProjects("P.ZKB", 2, std::string(20, 'z'));  // a partial third
    records::OpenRecordFile(name, FileKind::Projects);
    // The file has 2 * 35 + 20 = 90 bytes, so the last 20 are no record, and index 2 below points
    // right at them.
    EXPECT_EQ(records::RecordCount(FileKind::Projects), 2);
    records::ReadRecordAt(FileKind::Projects, 1);
    EXPECT_EQ(records::FileOf(FileKind::Projects).position, 2);
    EXPECT_EQ(RunErrorOf([] { records::ReadRecordAt(FileKind::Projects, 2); }), 100);
    EXPECT_EQ(RunErrorOf([] { records::ReadRecordAt(FileKind::Projects, -1); }), 100);
    // The last good read left the position at 2, behind the last whole record, so a sequential
    // read is refused just as the positioned ones are.
    EXPECT_EQ(RunErrorOf([] { records::ReadNextRecord(FileKind::Projects); }), 100);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "P1");  // the last good read
}

TEST_F(RecordsTest, DamagedFileSizesCountWholeRecordsOnly) {
    struct {
        size_t bytes;
        int records;
    } cases[] = {{0, 0}, {1, 0}, {151, 0}, {152, 1}, {153, 1}, {455, 2}};
    for (auto c : cases) {
        testsupport::WriteFile(dir.Host("E.ZKB"), std::string(c.bytes, '\x07'));
        records::OpenRecordFile(dir.Dos("E.ZKB"), FileKind::Essays);
        EXPECT_EQ(records::RecordCount(FileKind::Essays), c.records) << c.bytes;
        EXPECT_EQ(records::HasRecords(FileKind::Essays), c.records > 0) << c.bytes;
        int seen = 0;
        // The end has to be judged by whole records, not by bytes. With 153 bytes, one byte
        // remains after the first record, and a loop that went on because of it would run into
        // error 100.
        while (!records::AtEndOfFile(FileKind::Essays)) {
            records::ReadNextRecord(FileKind::Essays);
            ++seen;
        }
        EXPECT_EQ(seen, c.records) << c.bytes;
        // Adding at the end writes over the partial bytes.
        records::SeekEnd(FileKind::Essays);
        records::ClearBuffer(FileKind::Essays);
        records::AppendRecord(FileKind::Essays);
        EXPECT_EQ(transfer::RecordNumber, c.records + 1) << c.bytes;
        records::CloseRecordFile(FileKind::Essays);
        // For 455 bytes, two whole records take 304, the new one starts there and covers the 151
        // stray bytes, and the file ends at 456. Appending behind the stray bytes would give 607
        // and put the record off its boundary.
        EXPECT_EQ(testsupport::SizeOf(dir.Host("E.ZKB")), 152 * (c.records + 1)) << c.bytes;
    }
}

TEST_F(RecordsTest, DamagedLengthBytesAreReadAndWrittenBackUnchanged) {
    // Every text claims 255 characters; each field's storage holds its own letter.
    std::string image(152, '\0');
    struct {
        size_t at, size;
        char fill;
    } fields[] = {{0, 2, '*'}, {2, 36, 'F'}, {38, 36, 'U'}, {74, 21, 'A'}, {95, 51, 'T'}};
    // The size includes the length byte, so a field of 36 bytes has room for 35 characters. The
    // length is overwritten last, after the fill.
    for (auto f : fields) {
        image.replace(f.at, f.size, std::string(f.size, f.fill));
        image[f.at] = '\xFF';
    }
    // The explicit 6 is needed because the literal contains zero bytes; without it the text would
    // end after the first byte and the image would shrink to 147 bytes. The pairs are link 5,
    // difficulty 7 and approach -1.
    image.replace(146, 6, "\x05\x00\x07\x00\xFF\xFF", 6);
    testsupport::WriteFile(dir.Host("E.ZKB"), image + image);

    records::OpenRecordFile(dir.Dos("E.ZKB"), FileKind::Essays);
    records::ReadRecordAt(FileKind::Essays, 1);
    const records::EssayRecord& e = records::EssayBuffer;
    EXPECT_TRUE(records::IsMarked(e.DeleteMark));
    EXPECT_EQ(records::GetText(e.FileName), std::string(35, 'F'));
    EXPECT_EQ(records::GetText(e.TargetUrl), std::string(35, 'U'));
    EXPECT_EQ(records::GetText(e.Author), std::string(20, 'A'));
    EXPECT_EQ(records::GetText(e.Topic), std::string(50, 'T'));
    EXPECT_EQ(records::GetInt(e.Difficulty), 7);
    EXPECT_EQ(records::GetInt(e.Approach), -1);
    transfer::RecordPosition = 1;
    // The clipping happens only when a text is fetched. The buffer keeps the raw bytes, so a
    // record that is read and rewritten unedited must give back even its length bytes of 255.
    records::RewriteCurrent(FileKind::Essays);
    records::CloseRecordFile(FileKind::Essays);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("E.ZKB")), image + image);
}

TEST_F(RecordsTest, SequentialReadsSeeEveryEarlierWrite) {
    // More records than one read-ahead block holds.
    const int count = 2500;
    std::string name = MakeProjects("P.ZKB", count);
    records::OpenRecordFile(name, FileKind::Projects);
    // These reads fill the read-ahead and stop at position 10, so the record rewritten next may
    // already be in memory in its old form.
    for (int i = 0; i < 10; ++i) records::ReadNextRecord(FileKind::Projects);

    // A record inside the read-ahead is rewritten, then read sequentially.
    records::SetText(records::ProjectBuffer.Name, "Changed");
    transfer::RecordPosition = 10;
    records::RewriteCurrent(FileKind::Projects);
    // A rewrite leaves the position behind the record it wrote, so the test has to go back to 10
    // to read it in sequence.
    records::SeekRecord(FileKind::Projects, 10);
    records::ReadNextRecord(FileKind::Projects);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "Changed");

    // Collected sequential writes reach the file before a positioned read.
    records::SeekRecord(FileKind::Projects, 20);
    records::SetText(records::ProjectBuffer.Name, "Seq");
    records::WriteNextRecord(FileKind::Projects);
    // This read replaces the buffer, so the name checked next comes from the file. If the
    // collected write were still waiting, the buffer would get the old "P20".
    records::ReadRecordAt(FileKind::Projects, 20);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "Seq");

    // ... and before a sequential read and the count.
    records::SeekRecord(FileKind::Projects, count);
    records::WriteNextRecord(FileKind::Projects);
    EXPECT_EQ(records::RecordCount(FileKind::Projects), count + 1);
    records::SeekRecord(FileKind::Projects, 21);
    int read = 0;
    while (!records::AtEndOfFile(FileKind::Projects)) {
        records::ReadNextRecord(FileKind::Projects);
        int expect = 21 + read;
        // The record added at index 2500 carries the number left in the buffer rather than its
        // index, so only the records before it are checked by number.
        if (expect < count) {
            ASSERT_EQ(records::GetInt(records::ProjectBuffer.Number), expect);
        }
        ++read;
    }
    // The file now has 2501 records and reading began at index 21, which leaves 2480.
    EXPECT_EQ(read, count + 1 - 21);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "Seq");
}

TEST_F(RecordsTest, OpeningAgainStartsFromTheFirstRecord) {
    std::string name = MakeProjects("P.ZKB", 3);
    records::OpenRecordFile(name, FileKind::Projects);
    records::ReadRecordAt(FileKind::Projects, 2);
    // The file is opened again without being closed. A position of 3 kept from the earlier read
    // would make the next read fail with error 100 instead of giving "P0".
    records::OpenRecordFile(name, FileKind::Projects);
    records::ReadNextRecord(FileKind::Projects);
    EXPECT_EQ(records::GetText(records::ProjectBuffer.Name), "P0");
}

// The copy is a file of its own beside "$.UDF": a file already carrying that
// name (another visit's copy) is left as it was.
TEST_F(RecordsTest, CopyFileGetsTheUnmarkedRecordsInOrder) {
    std::string bytes;
    // Every third record from 0 to 999 is marked, 334 in all, which leaves 666 for the copy.
    for (int i = 0; i < 1000; ++i) bytes += ProjectImage(i, "N", i % 3 == 0);
    testsupport::WriteFile(dir.Host("P.ZKB"), bytes);
    testsupport::WriteFile(dir.Host("$.UDF"), "another copy");
    records::OpenRecordFile(dir.Dos("P.ZKB"), FileKind::Projects);
    records::CreateCopyFile(dir.Dos("$.UDF"), FileKind::Projects);
    while (!records::AtEndOfFile(FileKind::Projects)) {
        records::ReadNextRecord(FileKind::Projects);
        if (!records::IsMarked(records::ProjectBuffer.DeleteMark)) {
            records::WriteCopyRecord(FileKind::Projects, records::BufferOf(FileKind::Projects));
        }
    }
    EXPECT_EQ(records::CopyRecordCount(FileKind::Projects), 666);
    // The copy does not get the requested name, so its real one is taken from the open file and
    // compared below with what is found in the directory.
    const std::string copyName = records::CopyFileOf(FileKind::Projects).name.Text();
    records::CloseRecordFile(FileKind::Projects);
    records::CloseCopyFile(FileKind::Projects);

    std::string want;
    for (int i = 0; i < 1000; ++i) {
        if (i % 3 != 0) want += ProjectImage(i, "N");
    }
    const std::vector<std::string> copies = testsupport::WorkFiles(dir.path, "$.UDF");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copyName, dir.Dos(copies[0]));
    EXPECT_EQ(testsupport::ReadFile(dir.Host(copies[0])), want);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("$.UDF")), "another copy");
    EXPECT_EQ(testsupport::ReadFile(dir.Host("P.ZKB")), bytes);
}

TEST_F(RecordsTest, OpenAndCloseFailuresCarryTheirCodes) {
    std::string missing = dir.Dos("NONE.ZKB");
    // A missing file in an existing directory gives 2 and a missing directory gives 3, while using
    // a file that is not open gives 103.
    EXPECT_EQ(RunErrorOf([&] { records::OpenRecordFile(missing, FileKind::Essays); }), 2);
    EXPECT_EQ(
        RunErrorOf([&] { records::OpenRecordFile(dir.Dos("NODIR\\E.ZKB"), FileKind::Essays); }), 3);
    EXPECT_EQ(RunErrorOf([] { records::CloseRecordFile(FileKind::Essays); }), 103);
    EXPECT_EQ(RunErrorOf([] { records::HasRecords(FileKind::Essays); }), 103);
    try {
        records::OpenRecordFile(missing, FileKind::Essays);
        // Without this line, an open that raised nothing would skip the catch block, and the test
        // would pass without checking the name.
        FAIL();
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.file, missing);
    }
    EXPECT_FALSE(testsupport::Exists(dir.Host("NONE.ZKB")));
}

TEST_F(RecordsTest, FailingWritesAre101AndKeepTheOldRecords) {
    std::string name = MakeProjects("P.ZKB", 3);
    std::string before = testsupport::ReadFile(dir.Host("P.ZKB"));
    records::OpenRecordFile(name, FileKind::Projects);
    records::ReadRecordAt(FileKind::Projects, 1);
    records::SetText(records::ProjectBuffer.Name, "Lost");

    // This one planned failure serves the append, the rewrite and the copy below, and lasts until
    // ResetHostOps.
    platform::FailHostCall(platform::HostCall::Pwrite, 1, ENOSPC, 0);
    EXPECT_EQ(RunErrorOf([] {
                  records::SeekEnd(FileKind::Projects);
                  records::AppendRecord(FileKind::Projects);
              }),
              101);
    // RewriteCurrent goes by RecordPosition, so this aims it at the existing second record, which
    // must still be "P1" at the end.
    transfer::RecordPosition = 1;
    EXPECT_EQ(RunErrorOf([] { records::RewriteCurrent(FileKind::Projects); }), 101);

    // Sequential writes fail at the latest when the copy file is closed.
    records::CreateCopyFile(dir.Dos("$.UDF"), FileKind::Projects);
    // Five records may be collected without reaching the disk, so the error can come from a write
    // or from the close. Both are inside the lambda, and either one counts.
    int code = RunErrorOf([] {
        for (int i = 0; i < 5; ++i)
            records::WriteCopyRecord(FileKind::Projects, records::BufferOf(FileKind::Projects));
        records::CloseCopyFile(FileKind::Projects);
    });
    EXPECT_EQ(code, 101);
    EXPECT_FALSE(records::CopyFileOf(FileKind::Projects).file.IsOpen());
    platform::ResetHostOps();
    records::CloseRecordFile(FileKind::Projects);
    EXPECT_EQ(testsupport::ReadFile(dir.Host("P.ZKB")), before);
}

// A failed sequential write cuts the file back to no less than it held when
// opened, whether it was opened by name or as the file a look found: a
// stray tail it had before stays.
TEST_F(RecordsTest, AFailedWriteNeverCutsBelowWhatTheFileHeldWhenOpened) {
    for (bool located : {false, true}) {
        SCOPED_TRACE(located);
        // Three records and the tail make 110 bytes. The write at index 3 starts at byte 105, on
        // top of the tail, so cutting back to whole records after the failure would lose "tail!".
        const std::string name = MakeProjects("P.ZKB", 3, "tail!");
        const std::string before = testsupport::ReadFile(dir.Host("P.ZKB"));
        if (located) {
            platform::LocatedFile found;
            ASSERT_EQ(platform::Locate(name, found), 0);
            ASSERT_TRUE(records::OpenRecordFileIfWritable(found, name, FileKind::Projects));
        } else {
            ASSERT_TRUE(records::OpenRecordFileIfWritable(name, FileKind::Projects));
        }
        records::SeekRecord(FileKind::Projects, 3);
        platform::FailHostCall(platform::HostCall::Pwrite, 1, ENOSPC, 0);
        EXPECT_EQ(RunErrorOf([] {
                      records::WriteNextRecord(FileKind::Projects);
                      // WriteNextRecord may only collect the record; the flush makes the host
                      // write, and with it the failure, happen here rather than at the close.
                      records::FlushRecordWrites();
                  }),
                  101);
        platform::ResetHostOps();
        records::CloseRecordFile(FileKind::Projects);
        EXPECT_EQ(testsupport::ReadFile(dir.Host("P.ZKB")), before);
    }
}

// ---- Heap tables -------------------------------------------------------------------

TEST_F(RecordsTest, ReleaseTableFreesOnce) {
    // The block counter is global and may not be zero at this point, so the checks compare with
    // its value at the start.
    int32_t held = records::TableBlocksHeld;
    records::ReleaseTable(FileKind::Essays);  // never allocated
    EXPECT_EQ(records::TableBlocksHeld, held);

    records::AllocateTable(FileKind::Projects);
    // 65528 bytes hold 1872 whole project records of 35 bytes, 65520 in all, with 8 bytes left
    // over.
    EXPECT_EQ(records::ProjectTable.allocatedSize, 65528);
    EXPECT_EQ(records::ProjectTable.storage.size(), 65528u);
    EXPECT_EQ(records::TableBlocksHeld, held + 1);
    records::AllocateTable(FileKind::Projects);  // a second allocation replaces the first
    EXPECT_EQ(records::TableBlocksHeld, held + 1);
    records::ProjectTable.count = 5;

    // The second pass releases a table that is already empty: the block counter must stay at its
    // starting value and not drop below it.
    for (int i = 0; i < 2; ++i) {
        records::ReleaseTable(FileKind::Projects);
        EXPECT_EQ(records::ProjectTable.count, 0);
        EXPECT_EQ(records::ProjectTable.allocatedSize, 0);
        // Capacity is checked rather than size, because clearing a vector would empty it and still
        // keep its memory.
        EXPECT_EQ(records::ProjectTable.storage.capacity(), 0u);
        EXPECT_EQ(records::TableBlocksHeld, held);
    }
    EXPECT_EQ(&records::TableOf(FileKind::Essays), &records::KnownNames);
}

}  // namespace
