// Names compared ignoring case: the ASCII case fold and the count of a
// directory's entries equal to a name ignoring case (one scan of it, whose
// names may be kept), and the read of a directory's names into a listing.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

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
int CountIgnoringCase(const std::string& dir, std::string_view name, std::string& match,
                      std::shared_ptr<DirectoryListing>* kept) {
    int count = 0;
    auto consider = [&](std::string_view candidate) {
        if (!SameIgnoringCase(candidate, name)) return;
        if (count == 0 || candidate < std::string_view(match)) match.assign(candidate);
        ++count;
    };
    DIR* stream = Host().opendir(dir.empty() ? "." : dir.c_str());
    if (stream == nullptr) return 0;
    if (kept != nullptr) {
        // The names kept whole, and looked through once they are all read.
        auto listing = std::make_shared<DirectoryListing>();
        const int readError = ReadNames(stream, *listing);
        for (size_t at = 0; at < listing->names.size();) {
            const std::string_view candidate(listing->names.data() + at);
            consider(candidate);
            at += candidate.size() + 1;
        }
        if (readError == 0) *kept = std::move(listing);
    } else {
        while (struct dirent* entry = Host().readdir(stream)) consider(entry->d_name);
    }
    Host().closedir(stream);
    return std::min(count, 2);
}

int ReadNames(DIR* stream, DirectoryListing& listing) {
    listing = DirectoryListing{};
    struct stat info {};
    if (Host().fstat(dirfd(stream), &info) == 0) {
        listing.device = static_cast<uint64_t>(info.st_dev);
        listing.inode = static_cast<uint64_t>(info.st_ino);
    }
    errno = 0;
    while (struct dirent* entry = Host().readdir(stream)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            listing.names.append(name);
            listing.names.push_back('\0');
            ++listing.count;
        }
        errno = 0;
    }
    return errno;
}

}  // namespace detail

}  // namespace platform
