// Names compared ignoring case: the ASCII case fold, the count of a
// directory's entries equal to a name ignoring case, and the scan that
// ScanReuse keeps for several look-ups of names in one directory.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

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

namespace {

// The names of one directory, kept from a scan while a ScanReuse lives:
// valid for the directory of that device and inode as long as the host
// table is the same and the program has changed no directory since.
struct KeptScan {
    int scopes = 0;  // ScanReuse objects alive
    bool valid = false;
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned long changes = 0;
    HostOps ops{};
    std::vector<std::string> names;
};

KeptScan gKept;

bool SameOps(const HostOps& a, const HostOps& b) {
    return std::memcmp(&a, &b, sizeof(HostOps)) == 0;
}

// The kept names of dir when they still hold, else a new scan kept for the
// next look-up; nullptr when dir cannot be read (nothing kept). False, with
// nothing scanned, when the directory gives no identity to keep them by.
bool KeptNames(const std::string& dir, const std::vector<std::string>*& found) {
    found = nullptr;
    const char* where = dir.empty() ? "." : dir.c_str();
    struct stat info {};
    if (Host().stat(where, &info) != 0) return false;
    if (gKept.valid && gKept.dir == dir && gKept.device == info.st_dev &&
        gKept.inode == info.st_ino && gKept.changes == HostChangeCount() &&
        SameOps(gKept.ops, Host())) {
        found = &gKept.names;
        return true;
    }
    gKept.valid = false;
    gKept.names.clear();
    const unsigned long changes = HostChangeCount();
    const HostOps ops = Host();
    DIR* stream = Host().opendir(where);
    if (stream == nullptr) return true;
    errno = 0;
    while (struct dirent* entry = Host().readdir(stream)) {
        gKept.names.emplace_back(entry->d_name);
        errno = 0;
    }
    const bool complete = errno == 0;
    Host().closedir(stream);
    // A scan cut short by a read error is used once, as a scan without a
    // ScanReuse would be, and not kept.
    gKept.valid = complete && changes == HostChangeCount() && SameOps(ops, Host());
    gKept.dir = dir;
    gKept.device = info.st_dev;
    gKept.inode = info.st_ino;
    gKept.changes = changes;
    gKept.ops = ops;
    found = &gKept.names;
    return true;
}

}  // namespace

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
    const std::vector<std::string>* names = nullptr;
    if (gKept.scopes > 0 && KeptNames(dir, names)) {
        if (names == nullptr) return 0;
        for (const std::string& candidate : *names) consider(candidate);
        return std::min(count, 2);
    }
    DIR* stream = Host().opendir(dir.empty() ? "." : dir.c_str());
    if (stream == nullptr) return 0;
    while (struct dirent* entry = Host().readdir(stream)) consider(entry->d_name);
    Host().closedir(stream);
    return std::min(count, 2);
}

}  // namespace detail

ScanReuse::ScanReuse() {
    ++gKept.scopes;
}

ScanReuse::~ScanReuse() {
    End();
}

void ScanReuse::End() {
    if (ended) return;
    ended = true;
    if (--gKept.scopes == 0) ForgetKeptScan();
}

void ForgetKeptScan() {
    gKept.valid = false;
    gKept.names = {};
}

}  // namespace platform
