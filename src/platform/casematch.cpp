// Names compared ignoring case: the ASCII case fold and the count of a
// directory's entries equal to a name ignoring case (one scan of it).
#include <dirent.h>
#include <errno.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/hostops.h"

namespace platform {

using namespace detail;

namespace detail {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace detail

namespace detail {

// Counts the entries of directory dir (a host path, "" for the current one)
// whose names equal name ignoring case, stopping at two; match is the first
// of them in byte order.
int CountIgnoringCase(const std::string& dir, std::string_view name, std::string& match) {
    int count = 0;
    auto consider = [&](std::string_view candidate) {
        if (!SameIgnoringCase(candidate, name)) return;
        if (count == 0 || candidate < std::string_view(match)) match.assign(candidate);
        ++count;
    };
    DIR* stream = Host().opendir(dir.empty() ? "." : dir.c_str());
    if (stream == nullptr) return 0;
    while (struct dirent* entry = Host().readdir(stream)) consider(entry->d_name);
    Host().closedir(stream);
    return std::min(count, 2);
}

}  // namespace detail

}  // namespace platform
