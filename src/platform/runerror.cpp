// Run-time errors: the exception and the meanings of the DOS codes.
#include "platform/runerror.h"

#include "platform/codepage.h"
#include "platform/dosfs.h"

namespace platform {

// A code without a case of its own falls to the default text, so RunError gets a meaning to print
// for whatever number it is given.
std::string RunErrorMeaning(int code) {
    switch (code) {
        case ErrFileNotFound:
            return "file not found";
        case ErrPathNotFound:
            return "path not found";
        case ErrTooManyFiles:
            return "too many open files";
        case ErrAccessDenied:
            return "file access denied";
        case ErrInvalidHandle:
            return "invalid file handle";
        case ErrNoMoreFiles:
            return "no more files";
        case ErrLockViolation:
            return "file in use by another instance";
        case ErrFileExists:
            return "file exists in another case";
        case ErrAmbiguousName:
            return "several names match ignoring case";
        case ErrFileChanged:
            return "file replaced by another program";
        case ErrReadError:
            return "disk read error";
        case ErrWriteError:
            return "disk write error";
        case ErrFileNotOpen:
            return "file not open";
        case ErrOutOfMemory:
            return "heap overflow error";
        default:
            return "I/O error";
    }
}

namespace {

// The line goes to a terminal: a control byte in a name is written as \xHH,
// never sent as it is.
std::string Printable(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Plain char may be signed: 0xE9 would then be negative, fail the 0x20 test below and
        // index digits out of range.
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so multi-byte characters in a name stay whole.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        out += "\\x";
        // High nibble first: byte 0x1B gives 1, then B, so \x1B is written.
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

}  // namespace

RunError::RunError(int c, FileName f, std::string d)
    : code(c), file(std::move(f)), detail(std::move(d)) {
    // Built here from the members, since f and d are already moved from; what() only hands out a
    // pointer into message, valid while the exception lives.
    message = "Runtime error " + std::to_string(code) + ": " + RunErrorMeaning(code);
    if (!file.empty())
        message += ": " + (file.IsHost() ? TerminalSpelling(file.Text())
                                         : Printable(HostSpelling(file.Text())));
    // With code 101 and no file this gives "Runtime error 101: disk write error; 916 Records
    // Appended".
    if (!detail.empty()) message += "; " + detail;
}

void RaiseRunError(int code, const FileName& file, std::string_view detail) {
    // The exception owns a copy of detail, so the caller's buffer may go away during unwinding.
    throw RunError(code, file, std::string(detail));
}

}  // namespace platform
