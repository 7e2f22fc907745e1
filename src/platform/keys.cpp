// The key source plumbing and the key-script parser used by tests and batch
// mode. The terminal key source lives in terminal.cpp.
#include "platform/keys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"

namespace platform {

namespace {

// Empty until SetKeySource fills it; ReadPcKey throws ScriptExhausted when it has neither this nor
// an active script.
KeySourceFn g_source;
std::function<void()> g_beforeWait;
std::vector<void (*)()> g_writeFlushes;
std::deque<PcKey> g_script;
// Chooses the script over g_source. It stays true when g_script runs dry, so a finished script
// throws in ReadPcKey and does not fall back to g_source.
bool g_scriptActive = false;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// Expects name already in lower case, since both the table and the prefixes are compared exactly.
// Leaves key untouched when it returns false.
bool NamedKey(const std::string& name, PcKey& key) {
    struct Named {
        const char* name;
        PcKey key;
    };
    static const Named table[] = {
        {"f1", {0, scan::F1}},     {"f2", {0, scan::F2}},
        {"f3", {0, scan::F3}},     {"f4", {0, scan::F4}},
        {"f5", {0, scan::F5}},     {"f6", {0, scan::F6}},
        {"f7", {0, scan::F7}},     {"f8", {0, scan::F8}},
        {"f9", {0, scan::F9}},     {"f10", {0, scan::F10}},
        {"up", {0, scan::Up}},     {"down", {0, scan::Down}},
        {"left", {0, scan::Left}}, {"right", {0, scan::Right}},
        {"home", {0, scan::Home}}, {"end", {0, scan::End}},
        {"pgup", {0, scan::PgUp}}, {"pgdn", {0, scan::PgDn}},
        {"ins", {0, scan::Ins}},   {"del", {0, scan::Del}},
        {"esc", {27, 0}},          {"enter", {13, 0}},
        {"tab", {9, 0}},           {"backspace", {8, 0}},
        {"space", {32, 0}},
    };
    for (const Named& n : table) {
        if (name == n.name) {
            key = n.key;
            return true;
        }
    }
    // The size test admits exactly one byte after the prefix: "alt+x" looks up 'x' and gives {0,
    // 0x2D}, while "alt+f1" falls through to false.
    if (name.size() == 5 && name.compare(0, 4, "alt+") == 0) {
        uint8_t sc = AltScanCode(name[4]);
        if (sc == 0) return false;
        key = PcKey{0, sc};
        return true;
    }
    if (name.size() == 6 && name.compare(0, 5, "ctrl+") == 0) {
        char c = name[5];
        if (c < 'a' || c > 'z') return false;
        // Letters map to 1..26, so "ctrl+c" gives code 3.
        key = PcKey{static_cast<uint8_t>(c - 'a' + 1), 0};
        return true;
    }
    return false;
}

// The key that types the character of a script at text[pos] (UTF-8), and
// the bytes it takes.
PcKey TypedKey(std::string_view text, size_t pos, size_t& length) {
    char32_t cp = 0;
    if (!NextUtf8(text, pos, cp, length)) return PcKey{static_cast<uint8_t>(text[pos]), 0};
    if (cp < 0x80) return PcKey{static_cast<uint8_t>(cp), 0};
    // A result of 0 means the code page has no form for the character, so it falls through to
    // Untypable.
    if (uint8_t c = UnicodeToCp437(cp)) return PcKey{c, 0};
    return PcKey{0, scan::Untypable};
}

}  // namespace

uint8_t AltScanCode(char letter) {
    // The inner cast matters: std::tolower is undefined for a negative char, which a byte above
    // 127 can be.
    unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(letter)));
    if (c >= 'a' && c <= 'z') return scan::AltLetters[c - 'a'];
    // '3' gives 0x78 + 2 = 0x7A. '0' needs its own case because it follows 9 in scan code order
    // but precedes '1' in ASCII.
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(scan::Alt1 + (c - '1'));
    if (c == '0') return scan::Alt0;
    return 0;
}

void SetKeySource(KeySourceFn source) {
    g_source = std::move(source);
    // Keys left in g_script are not cleared, but ReadPcKey no longer reaches them and
    // ScriptKeysLeft reports 0.
    g_scriptActive = false;
}

void SetBeforeKeyWait(std::function<void()> hook) {
    g_beforeWait = std::move(hook);
}

void AddWriteFlush(void (*flush)()) {
    if (std::find(g_writeFlushes.begin(), g_writeFlushes.end(), flush) == g_writeFlushes.end())
        g_writeFlushes.push_back(flush);
}

void RunWriteFlushes() {
    for (void (*flush)() : g_writeFlushes) flush();
}

PcKey ReadPcKey() {
    // Flushes run first, then the paint hook, and only then is a key taken, so an exception from
    // either leaves the script queue intact.
    RunWriteFlushes();
    if (g_beforeWait) g_beforeWait();
    if (g_scriptActive) {
        if (g_script.empty()) throw ScriptExhausted();
        PcKey k = g_script.front();
        g_script.pop_front();
        return k;
    }
    if (!g_source) throw ScriptExhausted();
    return g_source();
}

// Appends to keys without clearing it; after a failure the keys parsed before the bad word are
// still there.
bool ParseKeyScript(std::string_view text, std::vector<PcKey>& keys, std::string* error) {
    size_t i = 0;
    int line = 1;
    // Captures line by reference, so the message carries the line reached when it is called.
    auto fail = [&](const std::string& msg) {
        if (error) *error = "line " + std::to_string(line) + ": " + msg;
        return false;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Starts a comment only where a new word could begin; in "F1#x" the '#' is part of the
        // word. The skip stops before the newline so that the loop above counts it.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"') {
            // Every character up to the closing quote is typed as it stands,
            // backslashes included (DOS paths are full of them); a doubled
            // quote types one quote.
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '"') {
                    // Steps over the first quote of a pair and lets the second be typed below:
                    // "a""b" gives a, ", b.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        ++i;
                    } else {
                        ++i;
                        closed = true;
                        break;
                    }
                }
                // A line break inside quotes is counted here and also typed, as code 10.
                if (text[i] == '\n') ++line;
                size_t length = 1;
                keys.push_back(TypedKey(text, i, length));
                i += length;
            }
            if (!closed) return fail("unclosed quoted text");
            continue;
        }
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::string word(text.substr(start, i - start));
        PcKey key;
        size_t length = 1;
        // Decodes the word before it is lowered, so a lone A keeps its case. The word holds at
        // least one byte here, as TypedKey requires.
        const PcKey typed = TypedKey(word, 0, length);
        if (NamedKey(Lower(word), key)) {
            keys.push_back(key);
        } else if (length == word.size()) {
            keys.push_back(typed);  // a single character
        } else {
            return fail("unknown key name '" + word + "'");
        }
    }
    return true;
}

void UseScriptKeys(std::vector<PcKey> keys) {
    // Replaces whatever an earlier script left unread; g_source is kept but not consulted while
    // the script is active.
    g_script.assign(keys.begin(), keys.end());
    g_scriptActive = true;
}

void UseScriptKeys(std::string_view script) {
    std::vector<PcKey> keys;
    std::string error;
    if (!ParseKeyScript(script, keys, &error)) {
        std::fprintf(stderr, "bad key script: %s\n", error.c_str());
        std::abort();
    }
    UseScriptKeys(std::move(keys));
}

size_t ScriptKeysLeft() {
    return g_scriptActive ? g_script.size() : 0;
}

}  // namespace platform
