// The block transfer: chunk planning, chunked reads, the byte copy and its
// display, the text channels' line rules and buffering, the field writers,
// the side and mode letters, and write failures through the host call table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/hostops.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "testsupport.h"
#include "transfer/blockchannels.h"
#include "transfer/channel.h"
#include "transfer/chunks.h"
#include "transfer/fieldwriters.h"
#include "transfer/progress.h"
#include "transfer/textchannels.h"
#include "transfer/window.h"

namespace {

// Gives the code of the RunError that f throws, or 0 when f returns normally, so a test can
// compare either outcome with one number. Exceptions of another type pass through and fail the
// test.
template <typename F>
int RunErrorOf(F f) {
    try {
        f();
    } catch (const platform::RunError& e) {
        return e.code;
    }
    return 0;
}

// Bytes whose value tells their offset apart (period 251).
std::string Pattern(size_t n) {
    // The period 251 divides neither 32767 nor 32680, so successive chunks start on different
    // values: the second chunk of 32767 begins with 137. A chunk that is repeated, dropped or
    // swapped therefore changes the compared bytes.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

// Sizes of the host reads and writes, and what the counter showed before
// each read.
std::vector<size_t> readSizes, writeSizes;
// The two hooks below are plain functions without captures, so they report through these globals.
// What they hold outlives a test case until Record clears it.
std::vector<std::string> shownAtRead;
ssize_t RecordingRead(int fd, void* data, size_t count) {
    // This is the size asked for, not the size the host returns. A last entry of 1699 thus means
    // the caller asked for exactly what was left rather than for another full chunk.
    readSizes.push_back(count);
    shownAtRead.push_back(testsupport::At(6, 5, 9));
    return platform::RealHostOps().read(fd, data, count);
}
ssize_t RecordingWrite(int fd, const void* data, size_t count) {
    writeSizes.push_back(count);
    return platform::RealHostOps().write(fd, data, count);
}
// Starts a fresh recording and puts both hooks into the host call table. They stay there until
// ResetHostOps, so where a test calls the two decides which reads and writes end up in the lists.
void Record() {
    readSizes.clear();
    writeSizes.clear();
    shownAtRead.clear();
    platform::Host().read = &RecordingRead;
    platform::Host().write = &RecordingWrite;
}

// The channels, counters, screen and host call table are globals shared by the tests. SetUp resets
// the screen and counters. TearDown restores the host calls and closes what a test left open, also
// after an ASSERT or an exception cut it short.
class TransferTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform::ResetScreen();
        transfer::ResetCounters();
    }
    void TearDown() override {
        // The real host calls come back before the closes, because closing a writing channel may
        // flush its buffer and would otherwise run into a hook or a planned failure. The IsOpen
        // checks are needed since closing a channel that is not open raises 103.
        platform::ResetHostOps();
        if (transfer::TextIn.file.IsOpen()) transfer::CloseTextFile('R');
        if (transfer::TextOut.file.IsOpen()) transfer::CloseTextFile('W');
        if (transfer::BlockIn.file.IsOpen()) transfer::CloseBlockFile('R');
        if (transfer::BlockOut.file.IsOpen()) transfer::CloseBlockFile('W');
    }
    // Writes the bytes through the host path and returns the DOS path of the same file, which is
    // the form the open calls are given.
    std::string Put(const std::string& rel, const std::string& bytes) {
        testsupport::WriteFile(dir.Host(rel), bytes);
        return dir.Dos(rel);
    }
    // Reads content through the real text channel until it reports the end. The end is asked for
    // before each line, so an empty text gives no lines rather than one empty line. Lines are cut
    // at maxLength, by default 255.
    std::vector<std::string> ReadLines(const std::string& content, size_t maxLength = 255) {
        transfer::OpenTextFile(Put("IN.TXT", content), 'R', 'R');
        std::vector<std::string> lines;
        while (!transfer::TextInAtEnd()) lines.push_back(transfer::ReadTextLine(maxLength));
        transfer::CloseTextFile('R');
        return lines;
    }
    testsupport::TempDir dir;
};

// ---- Chunked reads ---------------------------------------------------------------------

TEST_F(TransferTest, ChunksHoldWholeRecordsWithin32767Bytes) {
    // The plan is the largest multiple of the record size within both 32767 and the file size. For
    // records of 152 bytes that is 215 * 152 = 32680 in the file of 100000 bytes, but 6 * 152 =
    // 912 in the one of 1000. A file shorter than one record plans 0 and is never read.
    struct Case {
        size_t fileBytes;
        int recordSize;
        int32_t planned;
        std::vector<int> recordsPerRead;
        std::vector<int> bytesPerRead;
    } cases[] = {
        {1000, 152, 912, {6, 0}, {912, 88}},
        {32767, 35, 32760, {936, 0}, {32760, 7}},
        {100000, 152, 32680, {215, 215, 215, 12}, {32680, 32680, 32680, 1960}},
        {65534, 1, 32767, {32767, 32767}, {32767, 32767}},
        {0, 152, 0, {}, {}},
        {151, 152, 0, {}, {}},
    };
    for (const Case& c : cases) {
        std::string bytes = Pattern(c.fileBytes);
        transfer::ResetCounters();
        transfer::OpenTransferSource(Put("SRC.ZKB", bytes), c.recordSize);
        EXPECT_EQ(transfer::SourceSize, static_cast<int32_t>(c.fileBytes));
        EXPECT_EQ(transfer::ChunkBytes, c.planned) << c.fileBytes;
        EXPECT_EQ(transfer::BufferBytes, c.planned) << c.fileBytes;
        EXPECT_EQ(transfer::ChunkRecords, c.planned / c.recordSize) << c.fileBytes;
        std::vector<int> records, reads;
        std::string delivered;
        // ReadChunk moves the plan on and leaves ChunkBytes at 0 once the source is used up. The
        // tail is read even if it holds no whole record: after 912 of 1000 bytes, the second read
        // gets 88 bytes and returns 0 records.
        while (transfer::ChunkBytes > 0) {
            int n = transfer::ReadChunk(c.recordSize);
            records.push_back(n);
            reads.push_back(transfer::LastRead);
            // Only n whole records are taken from the buffer; LastRead may be larger. The last
            // read of the 100000 byte file gets 1960 bytes, of which 12 * 152 = 1824 are records
            // and 136 are an incomplete one.
            delivered.append(reinterpret_cast<const char*>(transfer::TransferBuffer.data()),
                             static_cast<size_t>(n) * c.recordSize);
        }
        transfer::CloseTransferSource();
        EXPECT_EQ(records, c.recordsPerRead) << c.fileBytes;
        EXPECT_EQ(reads, c.bytesPerRead) << c.fileBytes;
        int32_t readBytes = 0;
        for (int n : c.bytesPerRead) readBytes += n;
        EXPECT_EQ(transfer::BytesDone, readBytes) << c.fileBytes;
        // Integer division drops the incomplete record at the end: 1000 / 152 * 152 is 912.
        // BytesDone above still counts all 1000 bytes read.
        size_t whole = c.fileBytes / c.recordSize * c.recordSize;
        EXPECT_EQ(delivered, bytes.substr(0, whole)) << c.fileBytes;
        EXPECT_TRUE(transfer::TransferBuffer.empty());
        EXPECT_FALSE(transfer::BlockIn.file.IsOpen());
    }
}

TEST_F(TransferTest, AFileThatShrinksEndsTheTransfer) {
    transfer::OpenTransferSource(Put("SRC.ZKB", Pattern(100000)), 152);
    // The size was taken at opening, so the plan still counts on 100000 bytes while the file now
    // has 40000. Only an empty read can tell the transfer that no more will come.
    std::filesystem::resize_file(dir.Host("SRC.ZKB"), 40000);
    int reads = 0;
    // The limit of 10 turns a transfer that never ends into a failed count instead of a test that
    // hangs.
    while (transfer::ChunkBytes > 0 && reads < 10) {
        transfer::ReadChunk(152);
        ++reads;
    }
    EXPECT_EQ(reads, 3);  // 32,680 + 7,320 + an empty read
    EXPECT_EQ(transfer::BytesDone, 40000);
    transfer::CloseTransferSource();
}

// ---- Byte copy ---------------------------------------------------------------------

TEST_F(TransferTest, CopyBlocksCopiesInChunksAndShowsTheTotals) {
    // Reads and writes are cut differently. Three reads collect 98301 bytes, of which 65536, or 16
    // pages of 4096, go out in one write. The 32765 left over and the last read of 1699 make the
    // final write of 34464. An empty file causes no read or write and leaves the counter blank.
    struct {
        size_t bytes;
        std::vector<size_t> reads;
        std::vector<std::string> shownBeforeReads;
        std::string lastShown;
        std::vector<size_t> writes;  // whole pages, the rest at the end
    } cases[] = {
        {100000,
         {32767, 32767, 32767, 1699},
         {"         ", "    32767", "    65534", "    98301"},
         "   100000",
         {65536, 34464}},
        {1, {1}, {"         "}, "        1", {1}},
        {0, {}, {}, "         ", {}},
    };
    for (const auto& c : cases) {
        platform::ResetScreen();
        std::string bytes = Pattern(c.bytes);
        transfer::OpenBlockFile(Put("A.BIN", bytes), 'R', 'R', 1);
        transfer::OpenBlockFile(dir.Dos("B.BIN"), 'W', 'W', 1);
        // Recording starts after both opens and stops before both closes, so the lists hold only
        // the calls CopyBlocks itself makes. The write sizes thereby also show that nothing is
        // left for the close to flush.
        Record();
        transfer::CopyBlocks();
        platform::ResetHostOps();
        transfer::CloseBlockFile('R');
        transfer::CloseBlockFile('W');

        EXPECT_EQ(readSizes, c.reads) << c.bytes;
        EXPECT_EQ(shownAtRead, c.shownBeforeReads) << c.bytes;
        EXPECT_EQ(testsupport::At(6, 5, 9), c.lastShown) << c.bytes;
        EXPECT_EQ(writeSizes, c.writes) << c.bytes;
        EXPECT_EQ(testsupport::ReadFile(dir.Host("B.BIN")), bytes) << c.bytes;
        // The counters are not reset between these cases, so this also checks that BytesDone
        // starts again for each copy: it must be 1 after the 100000 of the case before, then 0.
        EXPECT_EQ(transfer::BytesDone, static_cast<int32_t>(c.bytes));
    }
}

TEST_F(TransferTest, CopyBlocksAddsToTheEndOfAnExistingTarget) {
    // Three bytes fit in one chunk, while 200000 need seven reads and so several writes behind the
    // odd offset of 3.
    for (size_t n : {3, 200000}) {
        std::string bytes = Pattern(n);
        transfer::OpenBlockFile(Put("A.BIN", bytes), 'R', 'R', 1);
        // Mode 'R' on the writing side opens the file with its content kept, where 'W' would empty
        // it. The seek that follows is what puts the copy behind "old".
        transfer::OpenBlockFile(Put("B.BIN", "old"), 'W', 'R', 1);
        transfer::SeekBlockEnd('W');
        transfer::CopyBlocks();
        transfer::CloseBlockFile('W');
        EXPECT_EQ(testsupport::ReadFile(dir.Host("B.BIN")), "old" + bytes) << n;
    }
}

TEST_F(TransferTest, AFailingWriteToBlockOutIs101) {
    transfer::OpenBlockFile(Put("A.BIN", Pattern(50000)), 'R', 'R', 1);
    std::string target = dir.Dos("B.BIN");
    transfer::OpenBlockFile(target, 'W', 'W', 1);
    // The 50000 bytes are fewer than the 65536 of a first full write, so the write that fails is
    // the one for the rest. CopyBlocks must make it, and report its error, before it returns.
    platform::FailHostCall(platform::HostCall::Write, 1, ENOSPC);
    try {
        transfer::CopyBlocks();
        FAIL() << "no error";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, 101);
        EXPECT_EQ(e.file, target);
    }
}

// ---- Side and mode letters -------------------------------------------------------------

TEST_F(TransferTest, SideAndModeLetters) {
    std::string a = Put("A.BIN", "abc");
    transfer::BlockIn.name = "untouched";
    // An unknown side selects no channel, so not even the name changes. With a known side and an
    // unknown mode, as in the next calls, the name is set but the file stays closed, and the first
    // use of it raises 103.
    transfer::OpenBlockFile(a, 'X', 'R', 1);  // no such side
    EXPECT_EQ(transfer::BlockIn.name, "untouched");
    EXPECT_FALSE(transfer::BlockIn.file.IsOpen());

    transfer::OpenBlockFile(a, 'R', 'A', 1);  // 'A' is for text files only
    EXPECT_EQ(transfer::BlockIn.name, a);
    EXPECT_FALSE(transfer::BlockIn.file.IsOpen());
    EXPECT_EQ(RunErrorOf([] { transfer::CloseBlockFile('R'); }), 103);
    transfer::OpenTextFile(a, 'W', 'Q');
    EXPECT_EQ(transfer::TextOut.name, a);
    EXPECT_EQ(RunErrorOf([] { transfer::WriteText("x"); }), 103);

    EXPECT_EQ(RunErrorOf([&] { transfer::OpenBlockFile(dir.Dos("NONE"), 'R', 'R', 1); }), 2);
    // Appending does not create a missing file: it raises 2 just as reading does, and leaves
    // nothing on the disk.
    EXPECT_EQ(RunErrorOf([&] { transfer::OpenTextFile(dir.Dos("NONE"), 'W', 'A'); }), 2);
    EXPECT_FALSE(testsupport::Exists(dir.Host("NONE")));

    // 'W' empties an existing file; a long name is used whole.
    const std::string longName = dir.Dos(std::string(200, 'Z'));
    transfer::OpenBlockFile(longName, 'W', 'W', 1);
    EXPECT_EQ(transfer::BlockOut.name, longName);
    transfer::CloseBlockFile('W');
    EXPECT_TRUE(testsupport::Exists(dir.Host(std::string(200, 'Z'))));
    transfer::OpenBlockFile(a, 'W', 'W', 1);
    transfer::CloseBlockFile('W');
    EXPECT_EQ(testsupport::SizeOf(dir.Host("A.BIN")), 0);
}

// ---- Text channels ---------------------------------------------------------------------

TEST_F(TransferTest, TextLinesEndAtCrLfLfCrAndCtrlZ) {
    using Lines = std::vector<std::string>;
    std::string longLine(300, 'x');
    std::string edge(4095,
                     'e');  // CR is the last byte of the first buffer, LF the first of the next
    // CR LF is one line end, but LF CR is two, so "a\n\rb" has an empty line in the middle. Text
    // before a Ctrl-Z or the end of the file counts as a line even without a line end. Some
    // literals are split after \x1a because the letters "cd" behind it would be taken as further
    // hex digits.
    struct {
        std::string content;
        Lines lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\nb", {"a", "", "b"}},
        {"a\rb\rc\nd\re", {"a", "b", "c", "d", "e"}},
        {"a\nb\rc\nd", {"a", "b", "c", "d"}},
        {"ab\n\x1a"
         "cd\n",
         {"ab"}},
        {"\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"ab\x1a"
         "cd\r\n",
         {"ab"}},
        {"ab\r\n\x1a"
         "cd\r\n",
         {"ab"}},
        {"", {}},
        {"\x1a", {}},
        {"\r\n", {""}},
        {longLine + "\r\nyz", {std::string(255, 'x'), "yz"}},
        {edge + "\r\nb", {std::string(255, 'e'), "b"}},
        {longLine + "\nyz\n", {std::string(255, 'x'), "yz"}},
        {edge + "\nb\n", {std::string(255, 'e'), "b"}},      // LF the last byte of a buffer
        {edge + "e\nb\n", {std::string(255, 'e'), "b"}},     // LF the first byte of the next
        {edge + "\r\rb", {std::string(255, 'e'), "", "b"}},  // CR LF never spans two CRs
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadLines(c.content), c.lines) << testing::PrintToString(c.content.substr(0, 20));
    }
    // With the limit above the line length, all 4095 characters come back. The cut at 255 in the
    // table would hide characters lost at the buffer edge.
    EXPECT_EQ(ReadLines(edge + "\r\nb", 5000), (Lines{edge, "b"}));
    // Lines of every length up to 300 with every kind of end, over many buffers.
    std::string many;
    Lines manyLines;
    const char* const ends[] = {"\n", "\r\n", "\r"};
    // Since 301 leaves 1 when divided by 3, a length meets another line end each time it returns:
    // length 10 ends in CR LF at 10, CR at 311 and LF at 612. The empty lines at 0, 301 and 602
    // never put a lone LF right behind a CR, which would merge two lines into one.
    for (size_t i = 0; i < 900; ++i) {
        std::string line(i % 301, static_cast<char>('a' + i % 26));
        many += line + ends[i % 3];
        manyLines.push_back(line.substr(0, 255));
    }
    EXPECT_EQ(ReadLines(many), manyLines);
}

// Lines as a plain reading of the line rules splits them, byte by byte.
std::vector<std::string> ReferenceLines(const std::string& content, size_t maxLength) {
    std::vector<std::string> lines;
    std::string line;
    // Tells an unfinished last line from no line at all: "a\rb" still yields "b" after the loop,
    // while "a\r" yields nothing more.
    bool open = false;  // a line has begun and not ended
    for (size_t i = 0; i < content.size() && content[i] != '\x1a'; ++i) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line.substr(0, maxLength));
            line.clear();
            open = false;
            // Skips the LF of a CR LF pair so that it does not end a second, empty line. In
            // "a\r\r\nb" the first CR stands alone and the second takes the LF with it, giving
            // "a", "" and "b".
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line.substr(0, maxLength));
    return lines;
}

TEST_F(TransferTest, TextLinesSplitAsTheLineRulesSayOverBufferEdges) {
    // Texts of letters and line ends in runs of every length, so line ends
    // fall on and beside every buffer edge.
    std::mt19937 random(4096);
    const char alphabet[] = {'a', 'b', '\r', '\n'};
    for (int round = 0; round < 40; ++round) {
        std::string content;
        const size_t size = 3000 + random() % 14000;
        const unsigned lineEnds = 1 + random() % 60;  // how often a line end is drawn, of 64
        while (content.size() < size) {
            content +=
                random() % 64 < lineEnds ? alphabet[2 + random() % 2] : alphabet[random() % 2];
        }
        // Every tenth round gets a Ctrl-Z in the middle, so both readers must drop the second half
        // of the text.
        if (round % 10 == 9) content[size / 2] = '\x1a';
        for (size_t maxLength : {size_t{255}, size_t{5000}}) {
            ASSERT_EQ(ReadLines(content, maxLength), ReferenceLines(content, maxLength))
                << "round " << round << ", lines cut at " << maxLength;
        }
    }
}

// CopyTextLines writes what reading and writing line by line would, every
// line whole: over buffers of a few bytes up to the default, with every kind
// of line end, lines longer than the buffer and Ctrl-Z, and it counts the
// lines.
TEST_F(TransferTest, CopiedTextLinesAreTheLinesReadAndWrittenOneByOne) {
    std::mt19937 random(152);
    const char alphabet[] = {'a', 'b', '\r', '\n'};
    std::vector<std::string> texts = {"",
                                      "\x1a",
                                      "\r\n",
                                      "a\rb\nc\r\nd",
                                      "ab\r\n\x1a cd\r\n",
                                      "a\r\r\nb\r",
                                      std::string(300, 'x') + "\r\ny\r\n"};
    for (int round = 0; round < 30; ++round) {
        std::string content;
        const size_t size = 500 + random() % 3000;
        const unsigned lineEnds = 1 + random() % 40;  // of 64: lines of every length, some cut
        while (content.size() < size) {
            content +=
                random() % 64 < lineEnds ? alphabet[2 + random() % 2] : alphabet[random() % 2];
        }
        if (round % 10 == 9) content[size / 2] = '\x1a';
        texts.push_back(content);
    }
    for (const std::string& content : texts) {
        std::string want;
        // With npos as the limit no line is cut, because copying, unlike ReadTextLine with its
        // maximum, must keep lines whole. Each line is expected with CR LF, whatever ended it in
        // the source and even if nothing did.
        const std::vector<std::string> lines = ReferenceLines(content, std::string::npos);
        for (const std::string& line : lines) want += line + "\r\n";
        // With buffers of 1 byte, every CR LF pair is split between two fills and nearly every
        // line is longer than the buffer.
        for (size_t bufferBytes : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{4096}}) {
            transfer::OpenTextFile(Put("IN.TXT", content), 'R', 'R', bufferBytes);
            transfer::OpenTextFile(dir.Dos("OUT.TXT"), 'W', 'W', bufferBytes);
            size_t copied = 0, calls = 0;
            while (!transfer::TextInAtEnd()) {
                copied += transfer::CopyTextLines();
                // A call may copy part of a line or several lines, but it has to use up at least
                // one byte. More calls than bytes means the copy is stuck, and the assertion ends
                // the loop.
                ASSERT_LE(++calls, content.size()) << "no progress";
            }
            transfer::CloseTextFile('R');
            transfer::CloseTextFile('W');
            ASSERT_EQ(testsupport::ReadFile(dir.Host("OUT.TXT")), want)
                << testing::PrintToString(content.substr(0, 30)) << ", buffers of " << bufferBytes;
            EXPECT_EQ(copied, lines.size());
        }
    }
}

// Where the reading stopped: a Ctrl-Z followed by nothing but line ends and
// further Ctrl-Zs is a clean end; anything else behind it is more text, also
// when it lies buffers further on. The line number is that of the Ctrl-Z.
TEST_F(TransferTest, AnEndMarkTellsWhetherTextFollowsItAndWhichLineItIsIn) {
    // With no mark, the number is that of the line after the last line end, so two finished lines
    // give 3. The text with a zero byte is built with its length of 7, as it would otherwise stop
    // at that byte; the zero byte counts as text behind the mark.
    struct {
        std::string text;
        bool more;
        int64_t line;
    } cases[] = {
        {"a\r\nb\r\n", false, 3},
        {"a\r\nb\r\n\x1a", false, 3},
        {"a\r\nb\x1a\r\n\x1a\n\r\x1a", false, 2},
        {"a\r\n\x1a" + std::string(50, '\n') + "x", true, 2},
        {std::string("a\nb\rc\x1a\0", 7), true, 3},
        {"\x1a\x1a junk", true, 1},
    };
    for (const auto& c : cases) {
        for (size_t bufferBytes : {size_t{3}, size_t{4096}}) {
            // From a file, and from a source (standard input) that is read
            // only as far as the answer needs.
            transfer::OpenTextFile(Put("IN.TXT", c.text), 'R', 'R', bufferBytes);
            while (!transfer::TextInAtEnd()) transfer::ReadTextLine();
            EXPECT_EQ(transfer::TextInLineNumber(), c.line) << testing::PrintToString(c.text);
            EXPECT_EQ(transfer::TextInMoreAfterMark(), c.more)
                << testing::PrintToString(c.text) << ", buffers of " << bufferBytes;
            transfer::CloseTextFile('R');

            size_t given = 0;
            transfer::OpenTextSource(
                "standard input",
                [&](uint8_t* into, size_t n, size_t& got) {
                    // The source reports its end by returning true with got at 0; returning false
                    // means failure. The lambda refers to the local variable given, so the channel
                    // has to be closed before this pass of the loop ends.
                    got = std::min(n, c.text.size() - given);
                    std::memcpy(into, c.text.data() + given, got);
                    given += got;
                    return true;
                },
                bufferBytes);
            while (!transfer::TextInAtEnd()) transfer::ReadTextLine();
            EXPECT_EQ(transfer::TextInLineNumber(), c.line) << testing::PrintToString(c.text);
            EXPECT_EQ(transfer::TextInMoreAfterMark(), c.more)
                << testing::PrintToString(c.text) << " from a source";
            if (c.more) {
                // Finds the first byte that settles the answer; reading may go past it by less
                // than one buffer. In "\x1a\x1a junk" that is the blank at offset 2, so with
                // buffers of 3 fewer than 6 of the 7 bytes may be taken. On standard input,
                // reading further could wait for input nobody needs.
                const size_t behind = c.text.find_first_not_of("\r\n\x1a", c.text.find('\x1a'));
                EXPECT_LT(given, behind + 1 + bufferBytes) << testing::PrintToString(c.text);
            }
            transfer::CloseTextFile('R');
        }
    }
    // A source that fails is the read error, naming it.
    transfer::OpenTextSource("standard input", [](uint8_t*, size_t, size_t& got) {
        got = 0;
        return false;
    });
    try {
        // The source is first read here, not at opening, so asking for the end is already enough
        // to raise the read error.
        transfer::TextInAtEnd();
        ADD_FAILURE() << "no error";
    } catch (const platform::RunError& e) {
        EXPECT_EQ(e.code, platform::ErrReadError);
        EXPECT_EQ(e.file, "standard input");
    }
    transfer::AbandonChannels();
    EXPECT_FALSE(transfer::TextIn.source);
}

TEST_F(TransferTest, TextOutWritesFieldsAndLinesInBufferedPieces) {
    transfer::OpenTextFile(dir.Dos("OUT.TXT"), 'W', 'W');
    // A first argument of 1 puts a blank after the field, and 2 ends the line. The width is a
    // minimum for numbers, so 123 stays whole in a width of 2, but it is exact for text: 40
    // letters are cut to 35, and "ab" is filled up to 4.
    transfer::WriteNumberField(1, 5, 2);
    transfer::WriteNumberField(2, 123, 2);
    transfer::WriteNumberField(1, -7, 4);
    transfer::WriteTextField(1, std::string(40, 'T'), 35);
    transfer::WriteTextField(2, "ab", 4);
    transfer::WriteTextLine("end");
    std::string want = " 5 123\r\n  -7 " + std::string(35, 'T') + " ab  \r\nend\r\n";
    // A new version beside the name, its lines still in the buffer.
    const std::string& fresh = transfer::TextOut.file.name.Text();
    EXPECT_FALSE(testsupport::Exists(dir.Host("OUT.TXT")));
    // The DOS path is reduced to its last part to find the same file on the host. Its size of 0
    // shows that the 60 bytes written so far are still in the buffer.
    EXPECT_EQ(testsupport::SizeOf(dir.Host(fresh.substr(fresh.rfind('\\') + 1))), 0);

    Record();
    std::string bulk = Pattern(2 * transfer::TextBufferSize + 1000);
    transfer::WriteText(bulk);
    transfer::CloseTextFile('W');
    size_t total = want.size() + bulk.size();
    const size_t full = transfer::TextBufferSize;
    // The bulk text first fills up the buffer that already holds 60 bytes, so both full writes
    // keep the buffer's size. The remaining 60 + 1000 = 1060 bytes go out when the file is closed.
    EXPECT_EQ(writeSizes, (std::vector<size_t>{full, full, total - 2 * full}));
    EXPECT_EQ(testsupport::ReadFile(dir.Host("OUT.TXT")), want + bulk);
}

TEST_F(TransferTest, AppendWritesBehindTheTextBeforeAnEndMark) {
    // The new line goes where the first Ctrl-Z stood, and everything from there on is dropped. In
    // the third case the 12 old bytes become 10, so the file must also be shortened or the end of
    // the junk would remain.
    struct {
        std::string before, after;
    } cases[] = {
        {"old\r\n", "old\r\nnew\r\n"},
        {"old\r\n\x1a", "old\r\nnew\r\n"},
        {"old\r\n\x1a\x1a junk", "old\r\nnew\r\n"},
        {"", "new\r\n"},
    };
    for (const auto& c : cases) {
        transfer::OpenTextFile(Put("T.TXT", c.before), 'W', 'A');
        transfer::WriteTextLine("new");
        transfer::CloseTextFile('W');
        EXPECT_EQ(testsupport::ReadFile(dir.Host("T.TXT")), c.after)
            << testing::PrintToString(c.before);
    }
}

TEST_F(TransferTest, AFailingFlushOfTextOutIs101AndClosesTheFile) {
    transfer::OpenTextFile(dir.Dos("OUT.TXT"), 'W', 'W');
    transfer::WriteTextLine("line");
    // The short line is still in the buffer, so the first write happens inside the close. The
    // close must report the error and still release the file; otherwise the channel would stay
    // open after a failed close.
    platform::FailHostCall(platform::HostCall::Write, 1, ENOSPC, 0);
    EXPECT_EQ(RunErrorOf([] { transfer::CloseTextFile('W'); }), 101);
    EXPECT_FALSE(transfer::TextOut.file.IsOpen());
}

TEST_F(TransferTest, TransferLabelsNameBothFiles) {
    transfer::ShowTransferLabels("C:\\A\\HTMLS.ZKB", "C:\\A\\HTMLS.Txt");
    // The message window's interior starts at column 11, row 11.
    EXPECT_EQ(testsupport::At(15, 12, 24), "Read From C:\\A\\HTMLS.ZKB");
    EXPECT_EQ(testsupport::At(15, 13, 24), "OutPut To C:\\A\\HTMLS.Txt");
}

}  // namespace
