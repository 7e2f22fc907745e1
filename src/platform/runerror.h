// Run-time errors with DOS-style codes. A failing file operation that its
// caller does not handle raises RunError; main() catches it, restores the
// terminal, prints one line naming the code, its meaning and the file, and
// exits non-zero.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/filename.h"

namespace platform {

constexpr int ErrFileNotFound = 2;
constexpr int ErrPathNotFound = 3;
constexpr int ErrTooManyFiles = 4;
constexpr int ErrAccessDenied = 5;
constexpr int ErrInvalidHandle = 6;
constexpr int ErrNoMoreFiles = 18;
constexpr int ErrLockViolation = 33;  // another instance holds the file's write lock
constexpr int ErrFileExists = 80;     // a new name beside one that differs only in case
constexpr int ErrAmbiguousName = 81;  // several names equal the one given, ignoring case
constexpr int ErrFileChanged = 82;    // the name leads to another file than the one found
constexpr int ErrReadError = 100;     // also a read behind the end of a file
constexpr int ErrWriteError = 101;    // also disk full
constexpr int ErrFileNotOpen = 103;
constexpr int ErrOutOfMemory = 203;

struct RunError : std::exception {
    int code = 0;
    FileName file;        // a DOS path, or the host path of a file found
    std::string detail;   // what was done before it ("916 Records Appended"), or ""
    std::string message;  // "Runtime error 2: file not found: C:\X.ZKB"
    RunError(int c, FileName f, std::string d = "");
    const char* what() const noexcept override { return message.c_str(); }
};

// Throws RunError.
[[noreturn]] void RaiseRunError(int code, const FileName& file, std::string_view detail = "");

// "file not found", "path not found", "access denied", ... for a code.
std::string RunErrorMeaning(int code);

// Thrown by the scripted key source when its script has no keys left.
struct ScriptExhausted : std::exception {
    const char* what() const noexcept override { return "key script ran out of keys"; }
};

// Exit statuses of the program.
constexpr int ExitOk = 0;
constexpr int ExitRunError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitScriptExhausted = 3;

}  // namespace platform
