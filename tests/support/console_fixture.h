// For tests of the console and the layers on it: a clean screen and console
// state, and a scripted key source that lets a test look at the screen just
// before each key is handed out.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/keys.h"
#include "platform/runerror.h"
#include "platform/screen.h"

namespace testsupport {

// Colour screen, white on blue, no beeps counted, start-up key sets and modes.
inline void ResetConsoleScreen() {
    platform::ResetScreen();
    platform::SetVideoMode(3);
    platform::SetTextAttr(0x1F);
    platform::ResetBeepCount();
    console::ResetConsoleState();
}

// A key source that calls probe(i) just before it hands out key i.
inline void KeysWithProbe(std::string_view script, std::function<void(size_t)> probe) {
    std::vector<platform::PcKey> keys;
    std::string error;
    ASSERT_TRUE(platform::ParseKeyScript(script, keys, &error)) << error;
    auto next = std::make_shared<size_t>(0);
    platform::SetKeySource([keys, probe, next]() {
        const size_t i = (*next)++;
        if (i >= keys.size()) throw platform::ScriptExhausted();
        probe(i);
        return keys[i];
    });
}

}  // namespace testsupport
