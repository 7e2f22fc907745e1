// The key source plumbing and the key-script parser used by tests and batch
// mode. The terminal key source lives in terminal.cpp.
#include "platform/keys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

#include "platform/runerror.h"

namespace platform {

namespace {

KeySourceFn g_source;
std::function<void()> g_beforeWait;
std::vector<void (*)()> g_writeFlushes;
std::deque<PcKey> g_script;
bool g_scriptActive = false;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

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
    if (name.size() == 5 && name.compare(0, 4, "alt+") == 0) {
        uint8_t sc = AltScanCode(name[4]);
        if (sc == 0) return false;
        key = PcKey{0, sc};
        return true;
    }
    if (name.size() == 6 && name.compare(0, 5, "ctrl+") == 0) {
        char c = name[5];
        if (c < 'a' || c > 'z') return false;
        key = PcKey{static_cast<uint8_t>(c - 'a' + 1), 0};
        return true;
    }
    return false;
}

}  // namespace

uint8_t AltScanCode(char letter) {
    unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(letter)));
    if (c >= 'a' && c <= 'z') return scan::AltLetters[c - 'a'];
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(scan::Alt1 + (c - '1'));
    if (c == '0') return scan::Alt0;
    return 0;
}

void SetKeySource(KeySourceFn source) {
    g_source = std::move(source);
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

bool ParseKeyScript(std::string_view text, std::vector<PcKey>& keys, std::string* error) {
    size_t i = 0;
    int line = 1;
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
                char d = text[i++];
                if (d == '"') {
                    if (i < text.size() && text[i] == '"') {
                        ++i;
                    } else {
                        closed = true;
                        break;
                    }
                }
                if (d == '\n') ++line;
                keys.push_back(PcKey{static_cast<uint8_t>(d), 0});
            }
            if (!closed) return fail("unclosed quoted text");
            continue;
        }
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::string word(text.substr(start, i - start));
        PcKey key;
        if (NamedKey(Lower(word), key)) {
            keys.push_back(key);
        } else if (word.size() == 1) {
            keys.push_back(PcKey{static_cast<uint8_t>(word[0]), 0});
        } else {
            return fail("unknown key name '" + word + "'");
        }
    }
    return true;
}

void UseScriptKeys(std::vector<PcKey> keys) {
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
