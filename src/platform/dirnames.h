// The names of a large directory, one at a time: what the retrieval needs
// of every entry (its name, its code-page-437 form and its attributes), with
// memory for the names alone rather than a whole DosSearchEntry each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/filename.h"

namespace platform {

struct DirName {
    std::string name;     // the host name, as stored
    std::string dosName;  // its code-page-437 form; empty when a character has none
    uint8_t attr = 0;     // as DosSearchEntry::attr, but for the not-writable bit, which
                          // is never set (it would cost a host call a name)
};

// Calls visit for every entry of the directory dir whose name matches
// pattern (as FindFiles matches it) and whose attributes attrMask lets
// through (as FindFiles), sorted by name (byte order), "." and ".." never;
// visit returns false to stop. Dangling and looping links are left out.
// Returns 0, ErrPathNotFound when the directory is missing, ErrAccessDenied
// when it cannot be read.
int ForEachName(const FileName& dir, std::string_view pattern, uint8_t attrMask,
                const std::function<bool(const DirName&)>& visit);

}  // namespace platform
