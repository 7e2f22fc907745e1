// Located files: a DOS path or a host path looked up once, with what the look
// told (kind, identity, the search entry, a twin in another case), and the
// open that checks the file is still the one found.
#include <sys/stat.h>

#include <utility>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/runerror.h"

namespace platform {

using namespace detail;

namespace {

// What is there, from its stat and its search entry.
void FillExisting(const struct stat& info, DosSearchEntry entry, LocatedFile& found) {
    found.exists = true;
    found.regular = S_ISREG(info.st_mode);
    found.device = static_cast<uint64_t>(info.st_dev);
    found.inode = static_cast<uint64_t>(info.st_ino);
    found.mode = static_cast<uint32_t>(info.st_mode);
    found.entry = std::move(entry);
    found.writable = (found.entry.attr & AttrReadOnly) == 0;
}

void Fill(const Resolved& resolved, LocatedFile& found) {
    found.host = resolved.host;
    found.otherCase = resolved.otherCase;
    found.folder = resolved.folder;
    if (!resolved.exists) {
        found.missing = MissingCode(resolved);
        return;
    }
    FillExisting(resolved.info, EntryOf(resolved.host, LastComponent(resolved.host), resolved.info),
                 found);
}

}  // namespace

FileName::FileName(const LocatedFile& found) : text_(found.host), host_(true) {}

int LocateName(const FileName& name, LocatedFile& found) {
    found = LocatedFile{};
    Resolved resolved;
    int code = Resolve(name, resolved, true, true);
    if (code != 0) return code;
    Fill(resolved, found);
    return 0;
}

int Locate(std::string_view dosPath, LocatedFile& found) {
    return LocateName(FileName(dosPath), found);
}

int LocateHostPath(std::string_view hostPath, LocatedFile& found) {
    return LocateName(FileName::Host(std::string(hostPath)), found);
}

int FindLocated(const FileName& searchPath, uint8_t attrMask, std::vector<LocatedFile>& found) {
    std::vector<FoundEntry> entries;
    const int code = SearchEntries(searchPath, attrMask, entries);
    found.clear();
    found.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        found[i].host = std::move(entries[i].host);
        FillExisting(entries[i].info, std::move(entries[i].entry), found[i]);
    }
    return code;
}

int OpenLocated(DosFile& file, const LocatedFile& found, OpenMode mode) {
    file.fd = -1;
    file.name = FileName(found);
    if (!found.exists) {
        // Nothing was there: nothing to check it against (it may be there now).
        if (mode == OpenMode::Create && found.otherCase) return ErrFileExists;
        return OpenHost(file, found.host, mode, nullptr);
    }
    struct stat expected {};
    expected.st_dev = static_cast<dev_t>(found.device);
    expected.st_ino = static_cast<ino_t>(found.inode);
    expected.st_mode = static_cast<mode_t>(found.mode);
    return OpenHost(file, found.host, mode, &expected);
}

}  // namespace platform
