// The terminal key decoder: raw byte strings as terminals send them, and the
// PC keys they must give, before and after the Esc wait.
#include "platform/keydecoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace platform {
// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// PcKey. The casts to int make byte-sized fields print as numbers rather than raw characters, and
// std::dec is restored so that later output on the same stream isn't left in hex. Ext(0x78) prints
// as {0, 0x78}.
void PrintTo(const PcKey& k, std::ostream* os) {
    *os << "{" << int(k.code) << ", 0x" << std::hex << int(k.scan) << std::dec << "}";
}
}  // namespace platform

namespace {

using platform::PcKey;
namespace scan = platform::scan;

using Keys = std::vector<PcKey>;

// Expected value for a key with no character: code stays 0 and the scan code alone tells such keys
// apart.
PcKey Ext(uint8_t sc) {
    return PcKey{0, sc};
}
// Expected value for a key that gives a character or control code, with scan left at 0. Esc is
// Ch(27), that is {27, 0}.
PcKey Ch(uint8_t c) {
    return PcKey{c, 0};
}
// Expected once for each sequence that is taken in whole but has no key of its own. A row that
// lists it therefore also checks that the bytes of the sequence don't leak out as typed letters.
const PcKey Unknown{0, 0};

// Feeds all bytes as one read at time 0; with settle, lets the wait run out
// afterwards.
Keys Decode(const std::string& bytes, bool settle, platform::KeyDecoder* keep = nullptr) {
    platform::KeyDecoder local;
    // With keep, the state outlives the call, so the caller can go on to query or feed the same
    // decoder. Either way it is initialized again below, so nothing from before the call counts.
    platform::KeyDecoder& d = keep ? *keep : local;
    platform::InitKeyDecoder(d, 50);
    Keys out;
    platform::DecodeRead(d, bytes, 0, out);
    // 1000 lies beyond even the longer sequence wait, which the timed rows below put at 550 ms for
    // a delay of 50, so whatever is pending must be settled here.
    if (settle) platform::DecodeTimeout(d, 1000, out);
    return out;
}

// One input and the complete list of keys it must give, in order. Comparing whole vectors makes a
// surplus or missing key fail as well as a wrong one.
struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
};

// Every row must decode to its keys once the wait has run out, and leave the
// decoder ready for the next key: a 'z' typed afterwards is a plain 'z'.
TEST(KeyDecoder, TableOfTerminalInput) {
    // Some literals are split because a hex escape takes in every hex digit after it: "\x1bd"
    // would be read as one escape, 0x1bd. Ctrl+@ needs the counted string constructor, since a
    // plain literal would end at its zero byte. The meta rows hold ASCII with the top bit set: 'd'
    // is 0x64, so 0xe4 is Alt+D. In the second X10 report, ESC [ A are the three raw bytes, so the
    // row expects one Unknown and no Up.
    const Case cases[] = {
        {"letter", "a", {Ch('a')}},
        {"Ctrl+C Z S Q V O are keys",
         "\x03\x1a\x13\x11\x16\x0f",
         {Ch(3), Ch(26), Ch(19), Ch(17), Ch(22), Ch(15)}},
        {"CR is Enter, LF is Ctrl+J", "\r\n", {Ch(13), Ch(10)}},
        {"DEL and BS are Backspace", "\x7f\x08", {Ch(8), Ch(8)}},
        {"Tab", "\t", {Ch(9)}},
        {"Ctrl+@", std::string(1, '\0'), {Ext(0x03)}},
        {"lone Esc", "\x1b", {Ch(27)}},
        {"xterm F1..F4",
         "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {Ext(scan::F1), Ext(scan::F2), Ext(scan::F3), Ext(scan::F4)}},
        {"VT220 F1..F5",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
         {Ext(scan::F1), Ext(scan::F2), Ext(scan::F3), Ext(scan::F4), Ext(scan::F5)}},
        {"F6..F10",
         "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {Ext(scan::F6), Ext(scan::F7), Ext(scan::F8), Ext(scan::F9), Ext(scan::F10)}},
        {"linux console F1..F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {Ext(scan::F1), Ext(scan::F2), Ext(scan::F3), Ext(scan::F4), Ext(scan::F5)}},
        {"CSI arrows",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {Ext(scan::Up), Ext(scan::Down), Ext(scan::Right), Ext(scan::Left)}},
        {"SS3 arrows",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {Ext(scan::Up), Ext(scan::Down), Ext(scan::Right), Ext(scan::Left)}},
        {"Home in four forms",
         "\x1b[H\x1bOH\x1b[1~\x1b[7~",
         {Ext(scan::Home), Ext(scan::Home), Ext(scan::Home), Ext(scan::Home)}},
        {"End in four forms",
         "\x1b[F\x1bOF\x1b[4~\x1b[8~",
         {Ext(scan::End), Ext(scan::End), Ext(scan::End), Ext(scan::End)}},
        {"Ins Del PgUp PgDn",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {Ext(scan::Ins), Ext(scan::Del), Ext(scan::PgUp), Ext(scan::PgDn)}},
        {"modifier 1 is no modifier", "\x1b[1;1A\x1b[5;1~", {Ext(scan::Up), Ext(scan::PgUp)}},
        {"Esc letter is Alt",
         "\x1b"
         "d\x1b"
         "E\x1bj\x1bl\x1b"
         "c",
         {Ext(scan::AltD), Ext(scan::AltE), Ext(scan::AltJ), Ext(scan::AltL), Ext(scan::AltC)}},
        {"Esc digit is Alt",
         "\x1b"
         "1\x1b"
         "0",
         {Ext(0x78), Ext(0x81)}},
        {"Esc O and Esc P alone are Alt", "\x1bO", {Ext(0x18)}},
        {"Esc P alone", "\x1bP", {Ext(0x19)}},
        {"meta bytes", "\xe4\xc5\xe3", {Ext(scan::AltD), Ext(scan::AltE), Ext(scan::AltC)}},
        {"meta digit", "\xb1", {Ext(0x78)}},
        {"keypad in application mode",
         "\x1bOx\x1bOr\x1bOw\x1bOM\x1bOk",
         {Ch('8'), Ch('2'), Ch('7'), Ch(13), Ch('+')}},
        {"Ctrl+Up", "\x1b[1;5A", {Unknown}},
        {"Shift+F1", "\x1b[1;2P", {Unknown}},
        {"Ctrl+Del", "\x1b[3;5~", {Unknown}},
        {"F11 F12", "\x1b[23~\x1b[24~", {Unknown, Unknown}},
        {"Shift+Tab", "\x1b[Z", {Unknown}},
        {"rxvt shifted and control keys",
         "\x1b[2$\x1b[3^\x1b[a\x1bOa",
         {Unknown, Unknown, Unknown, Unknown}},
        {"old xterm modified SS3", "\x1bO5A", {Unknown}},
        {"SGR mouse", "\x1b[<0;10;5M\x1b[<0;10;5m", {Unknown, Unknown}},
        {"X10 mouse: its three raw bytes may look like anything",
         "\x1b[M !!\x1b[M\x1b[A",
         {Unknown, Unknown}},
        {"bracketed paste marks", "\x1b[200~hi\x1b[201~", {Unknown, Ch('h'), Ch('i'), Unknown}},
        {"focus report", "\x1b[I", {Unknown}},
        {"OSC ended by BEL", "\x1b]11;rgb:0/0/0\x07x", {Unknown, Ch('x')}},
        {"DCS ended by ST", "\x1bP1$r0m\x1b\\x", {Unknown, Ch('x')}},
        {"string cut off by a new sequence", "\x1b]0;t\x1b[A", {Unknown, Ext(scan::Up)}},
        {"sequence broken by a control byte", "\x1b[1\r", {Unknown, Ch(13)}},
        {"Alt with a control key", "\x1b\r\x1b\x7f", {Unknown, Unknown}},
        {"Alt with punctuation", "\x1b-", {Unknown}},
        {"double Esc", "\x1b\x1b", {Ch(27), Ch(27)}},
        {"triple Esc", "\x1b\x1b\x1b", {Ch(27), Ch(27), Ch(27)}},
        {"Esc then Alt+x", "\x1b\x1bx", {Ch(27), Ext(0x2D)}},
        {"meta-prefixed arrow (rxvt Alt+Up)", "\x1b\x1b[A", {Unknown}},
        {"meta-prefixed SS3", "\x1b\x1bOP", {Unknown}},
        {"UTF-8 e acute", "\xc3\xa9", {Ch(0x82)}},
        {"UTF-8 box line and no-break space", "\xe2\x94\x82\xc2\xa0", {Ch(0xB3), Ch(0xFF)}},
        {"UTF-8 without a CP437 form is an untypable key",
         "\xe2\x82\xac\xf0\x9f\x98\x80x",
         {Ext(scan::Untypable), Ext(scan::Untypable), Ch('x')}},
        {"Esc before a UTF-8 character", "\x1b\xc3\xa9", {Unknown}},
        {"meta lead byte followed by ASCII", "\xe4x", {Ext(scan::AltD), Ch('x')}},
        {"broken UTF-8 is dropped", "\xe2\x94x", {Ch('x')}},
        {"overlong form is not a character", "\xe0\x80", {Unknown, Unknown}},
        {"keys around sequences",
         "a\x1b[1;5Cb\x1b[Ac",
         {Ch('a'), Unknown, Ch('b'), Ext(scan::Up), Ch('c')}},
    };
    for (const Case& c : cases) {
        platform::KeyDecoder d;
        // Passing d keeps the decoder's state after the row, which the next two checks depend on.
        Keys got = Decode(c.bytes, true, &d);
        EXPECT_EQ(got, c.keys) << c.what;
        // -1 means that nothing is pending. The time is the one at which Decode ran the timeout,
        // so the settling must have been finished by that very call.
        EXPECT_EQ(platform::KeyDecoderWaitMs(d, 1000), -1) << c.what;
        // A separate list, so that a key the row's bytes give out too late shows up next to the
        // 'z' instead of being mixed with the row's own keys.
        Keys after;
        platform::DecodeRead(d, "z", 2000, after);
        EXPECT_EQ(after, Keys{Ch('z')}) << c.what << ": not back to plain keys";
    }
}

// Before the wait runs out, nothing that may still grow into a longer key is
// given out, and everything complete is.
TEST(KeyDecoder, BeforeTheWaitOnlyCompleteKeys) {
    // Three Escs give only the first here, because the remaining two may still be the start of a
    // meta-prefixed arrow such as ESC ESC [ A. 0xe4 is held back because it can open a UTF-8
    // character, but 0xc1 can't, so it becomes Alt+A at once.
    const Case cases[] = {
        {"lone Esc", "\x1b", {}},
        {"Esc [", "\x1b[", {}},
        {"Esc O", "\x1bO", {}},
        {"half a CSI", "\x1b[1;", {}},
        {"meta byte that may start a character", "\xe4", {}},
        {"double Esc", "\x1b\x1b", {}},
        {"Esc then arrow prefix", "x\x1b[A\x1b", {Ch('x'), Ext(scan::Up)}},
        {"meta byte that cannot start a character", "\xc1", {Ext(0x1E)}},
        {"third Esc settles the first", "\x1b\x1b\x1b", {Ch(27)}},
    };
    // Without settle no timeout is run, so ESC O, which gives Alt+O in the table above, must give
    // nothing yet.
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, false), c.keys) << c.what;
}

// Each step is one read (or, with no bytes, the reader's wait running out).
// The same bytes mean different keys depending on how the reads cut them:
// a meta key arrives in one read, a person's Esc and the key after it in
// two, and a function key split by a slow link keeps its sequence.
TEST(KeyDecoder, ReadsAndTheWaitsBetweenThem) {
    // The time is absolute, not a gap since the previous step: steps at 30 and 330 are 300 ms
    // apart.
    struct Step {
        int64_t at;
        std::string bytes;  // empty: the reader's wait ran out at this time
    };
    struct Timed {
        const char* what;
        std::vector<Step> steps;
        Keys keys;
        // Rows that leave this out run with 50 ms; only those about a longer ESCDELAY set it.
        int escDelay = 50;
    };
    const PcKey F2 = Ext(scan::F2);
    // A lone Esc waits escDelay; a begun sequence waits longer, counted anew from its latest read.
    // With 50, the limit for ESC O is 550: a timeout at 549 gives nothing and one at 550 gives
    // Alt+O. A read at exactly 550 still completes F2, while one at 551 first settles Alt+O and
    // then gives Q. With an escDelay of 600 the limit moves to 1100, so the rest of F5 at 1000 is
    // in time.
    const Timed cases[] = {
        {"Esc and a letter in one read are Alt",
         {{0,
           "\x1b"
           "d"}},
         {Ext(scan::AltD)}},
        {"Esc, then a letter in the next read at once, are two keys",
         {{0, "\x1b"}, {0, "x"}},
         {Ch(27), Ch('x')}},
        {"Esc, then a letter within the wait, are two keys",
         {{0, "\x1b"}, {30, "d"}},
         {Ch(27), Ch('d')}},
        {"Esc, then Esc in the next read",
         {{0, "\x1b"}, {10, "\x1b"}, {100, ""}},
         {Ch(27), Ch(27)}},
        {"double Esc, then a letter", {{0, "\x1b\x1b"}, {10, "x"}}, {Ch(27), Ch(27), Ch('x')}},
        {"Esc, then a letter and more", {{0, "\x1b"}, {10, "ab"}}, {Ch(27), Ch('a'), Ch('b')}},
        {"letter after the wait is Esc then the letter",
         {{0, "\x1b"}, {51, "d"}},
         {Ch(27), Ch('d')}},
        {"sequence split over reads", {{0, "\x1b[1"}, {20, "5~"}}, {Ext(scan::F5)}},
        {"each byte within the wait", {{0, "\x1b"}, {40, "["}, {80, "A"}}, {Ext(scan::Up)}},
        {"F2 with its last byte 100 ms late", {{0, "\x1bO"}, {100, "Q"}}, {F2}},
        {"F2 with its last byte 300 ms late", {{0, "\x1bO"}, {300, "Q"}}, {F2}},
        {"F2 in three reads", {{0, "\x1b"}, {30, "O"}, {330, "Q"}}, {F2}},
        {"F2 with its sequence wait run out", {{0, "\x1bO"}, {551, "Q"}}, {Ext(0x18), Ch('Q')}},
        {"F2 at the end of its sequence wait", {{0, "\x1bO"}, {550, "Q"}}, {F2}},
        {"CSI with its rest 300 ms late", {{0, "\x1b[1"}, {300, "5~"}}, {Ext(scan::F5)}},
        {"Esc then the rest of F2 after the wait",
         {{0, "\x1b"}, {100, "OQ"}},
         {Ch(27), Ch('O'), Ch('Q')}},
        {"ESCDELAY long enough for the slow link", {{0, "\x1b"}, {100, "OQ"}}, {F2}, 150},
        {"ESCDELAY lengthens the sequence wait",
         {{0, "\x1b[1"}, {1000, "5~"}},
         {Ext(scan::F5)},
         600},
        {"late bracket", {{0, "\x1b"}, {60, "[A"}}, {Ch(27), Ch('['), Ch('A')}},
        {"meta-prefixed arrow split after the Esc pair", {{0, "\x1b\x1b"}, {20, "[A"}}, {Unknown}},
        {"early timeout does nothing", {{0, "\x1b"}, {49, ""}}, {}},
        {"timeout at the limit", {{0, "\x1b"}, {50, ""}}, {Ch(27)}},
        {"Esc O alone waits the sequence wait", {{0, "\x1bO"}, {549, ""}}, {}},
        {"Esc O alone is Alt+O after it", {{0, "\x1bO"}, {550, ""}}, {Ext(0x18)}},
        {"Esc P alone is Alt+P after the Esc wait", {{0, "\x1bP"}, {50, ""}}, {Ext(0x19)}},
        {"Alt+Shift+X, then a key in the next read",
         {{0, "\x1bX"}, {10, "N"}},
         {Ext(0x2D), Ch('N')}},
        {"a string split over reads", {{0, "\x1b]0;t"}, {20, "i\x07x"}}, {Unknown, Ch('x')}},
        {"stalled CSI gives up", {{0, "\x1b[1;"}, {550, ""}, {551, "x"}}, {Unknown, Ch('x')}},
        {"stalled string gives up", {{0, "\x1b]0;ti"}, {600, "x"}}, {Unknown, Ch('x')}},
        {"UTF-8 character split over reads", {{0, "\xc3"}, {20, "\xa9"}}, {Ch(0x82)}},
    };
    for (const Timed& c : cases) {
        platform::KeyDecoder d;
        platform::InitKeyDecoder(d, c.escDelay);
        // Collects over all steps, so a row checks the keys and their order, not which step gave
        // them. No final timeout is added: what is still pending after the last step stays out of
        // the list.
        Keys out;
        for (const Step& s : c.steps) {
            if (s.bytes.empty()) {
                platform::DecodeTimeout(d, s.at, out);
            } else {
                platform::DecodeRead(d, s.bytes, s.at, out);
            }
        }
        EXPECT_EQ(out, c.keys) << c.what;
    }
}

TEST(KeyDecoder, WaitReportsTimeLeft) {
    platform::KeyDecoder d;
    platform::InitKeyDecoder(d, 50);
    Keys out;
    EXPECT_EQ(platform::KeyDecoderWaitMs(d, 100), -1);
    platform::DecodeRead(d, "\x1b", 100, out);
    // The Esc came at 100 and may wait until 150, so 30 ms are left at 120.
    EXPECT_EQ(platform::KeyDecoderWaitMs(d, 120), 30);
    // Past the deadline the answer is 0, not negative, which keeps it apart from the -1 for idle.
    // Asking must not settle the Esc either, because the read below, at the earlier time 130,
    // still continues it.
    EXPECT_EQ(platform::KeyDecoderWaitMs(d, 200), 0);
    platform::DecodeRead(d, "[", 130, out);  // a sequence: the longer wait
    // The count restarts at the read at 130. As 130 + 50 - 180 is 0, exactly SequenceExtraMs is
    // left.
    EXPECT_EQ(platform::KeyDecoderWaitMs(d, 180), 130 + 50 + platform::SequenceExtraMs - 180);
}

TEST(KeyDecoder, EscDelayFromEnvironment) {
    // A missing, empty, negative or not wholly numeric value falls back to 50. "25ms" shows that a
    // leading number isn't enough.
    EXPECT_EQ(platform::EscDelayFromEnv(nullptr), 50);
    EXPECT_EQ(platform::EscDelayFromEnv(""), 50);
    EXPECT_EQ(platform::EscDelayFromEnv("abc"), 50);
    EXPECT_EQ(platform::EscDelayFromEnv("-5"), 50);
    EXPECT_EQ(platform::EscDelayFromEnv("25ms"), 50);
    EXPECT_EQ(platform::EscDelayFromEnv("10"), 10);
    // Zero is a valid setting and must not be taken for a failed parse.
    EXPECT_EQ(platform::EscDelayFromEnv("0"), 0);

    // With no wait at all, a sequence read in one piece still decodes whole.
    platform::KeyDecoder d;
    platform::InitKeyDecoder(d, 0);
    Keys out;
    platform::DecodeRead(d, "\x1b[A\x1b", 7, out);
    // The final Esc stays pending after the read even with a delay of 0. The timeout at the same
    // time, 7, is already due and gives it out.
    platform::DecodeTimeout(d, 7, out);
    // The extra parentheses are needed because braces don't shield the comma from the macro, which
    // would see three arguments.
    EXPECT_EQ(out, (Keys{Ext(scan::Up), Ch(27)}));
}

TEST(KeyDecoder, UnicodeToCp437CoversTheHighHalf) {
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never
    // end.
    for (int b = 0x80; b <= 0xFF; ++b) {
        // The round trip also proves that no two high bytes share a code point, since one of them
        // would then come back as the other.
        EXPECT_EQ(platform::UnicodeToCp437(platform::Cp437ToUnicode(uint8_t(b))), b) << b;
    }
    // 0 stands for "no byte in the high half", and ASCII gets it too, so a caller can't take 0 to
    // mean that the character is untypable.
    EXPECT_EQ(platform::UnicodeToCp437(U'A'), 0);
    EXPECT_EQ(platform::UnicodeToCp437(U'\u20AC'), 0);
}

// Whatever arrives, however it is cut into reads and spread over time, once
// the wait has run out the decoder is idle and the next byte is a plain key
// again.
TEST(KeyDecoder, NoiseNeverLeavesItStuck) {
    // The fixed seed makes each run produce the same noise, so a failure can be repeated. The
    // generator is not reseeded between rounds, so they differ.
    std::mt19937 rng(12345);
    // Bytes that open, continue or end sequences, strings, mouse reports and UTF-8 characters, so
    // that random picks often leave something half finished.
    const std::string alphabet = "\x1b[O];1P~\x07\\M<$\xe4\xc3\xa9\x94\x80";
    for (int round = 0; round < 200; ++round) {
        platform::KeyDecoder d;
        platform::InitKeyDecoder(d, 50);
        Keys out;
        int64_t t = 0;
        for (int i = 0; i < 60; ++i) {
            // Gaps are 0 to 29 ms, below the 50 ms delay, so unfinished input is carried from one
            // read into the next instead of timing out between them.
            t += rng() % 30;
            std::string read;
            for (int n = 1 + rng() % 3; n > 0; --n) read += alphabet[rng() % alphabet.size()];
            platform::DecodeRead(d, read, t, out);
        }
        // The longest wait, counted from the last read. The 50 must match the delay given to
        // InitKeyDecoder above; a smaller sum could leave a begun sequence rightly pending and
        // fail the check.
        const int64_t settled = t + 50 + platform::SequenceExtraMs;
        platform::DecodeTimeout(d, settled, out);
        // ASSERT ends the test at the first bad round. The keys in out are not checked, since
        // noise has no expected result; only the return to idle matters.
        ASSERT_EQ(platform::KeyDecoderWaitMs(d, settled), -1);
        Keys after;
        platform::DecodeRead(d, "z", settled + 50, after);
        ASSERT_EQ(after, Keys{Ch('z')});
    }
}

}  // namespace
