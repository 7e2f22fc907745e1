// Inside the platform layer, what the files of the DOS file view (dosfs.h)
// share: path pieces, the case fold, host names as DOS text,
// path resolution with what it learnt, and the mapping of host errors to DOS
// codes. Nothing outside src/platform/ includes it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs.h"

namespace platform::detail {

// ---- Path pieces (pathresolve.cpp) ----
bool IsSeparator(char c);  // a backslash or a slash
// base and name joined by one slash; name alone when base is empty.
std::string Join(const std::string& base, std::string_view name);
// The name a directory entry of this host path has: its last component.
std::string LastComponent(const std::string& hostPath);
// Splits a search path at its last separator or colon: the directory part
// (with the separator) and the pattern.
void SplitSearchPath(std::string_view searchPath, std::string_view& dir, std::string_view& pattern);

// ---- Case (casematch.cpp; the fold is AsciiLower of codepage.h) ----
bool SameIgnoringCase(std::string_view a, std::string_view b);
// Counts the entries of directory dir (a host path, "" for the current one)
// whose names equal name ignoring case, stopping at two; match is the first
// of them in byte order. kept, when given, gets every name read (stays
// null when the directory cannot be read whole).
int CountIgnoringCase(const std::string& dir, std::string_view name, std::string& match,
                      std::shared_ptr<DirectoryListing>* kept = nullptr);
// Reads the rest of an open directory stream into listing (its identity
// from the stream's descriptor): 0, or the errno of the failed read, with
// listing then holding the names read before it.
int ReadNames(DIR* stream, DirectoryListing& listing);

// ---- Host names as DOS text (dosspelling.cpp) ----
// A component of a DOS path as the host spells it.
std::string HostSpellingOf(std::string_view component);
// The component of a DOS path that leads back to the host name: its
// code-page-437 form, else its bytes.
std::string DosComponentOf(std::string_view hostName);
// Whether DOS text can carry the host name as one component: no separator,
// colon or wildcard in it.
bool CanBeDosText(std::string_view hostName);

// ---- Resolution (pathresolve.cpp) ----
// Path resolution with what was learnt on the way: whether the last component
// exists (and its stat), so callers need not ask the host again.
struct Resolved {
    std::string host;
    bool exists = false;
    int error = 0;  // errno of the failed look-up when it does not exist
    struct stat info {};
    // A missing host name whose directory holds the same name in another
    // case: creating it would put a second name beside that one.
    bool otherCase = false;
    // With keepNames: where the last component's directory was scanned,
    // every name it held.
    std::shared_ptr<DirectoryListing> folder;
};
// A missing name given exactly (a name of a host path) is looked for in
// another case, a scan of its directory, only with twin: for a caller that
// is to create it (otherCase), not for one that only needs the host path.
// keepNames keeps what a scan of the last component's directory read.
int Resolve(const FileName& name, Resolved& out, bool twin = false, bool keepNames = false);
// The code for a path that resolved but names nothing.
int MissingCode(const Resolved& r);

// ---- The current directory (currentdir.cpp) ----
// The host's current directory, however long; false with errno set when it
// cannot be read.
bool HostCurrentDir(std::string& buffer);

// ---- Host errors (hosterrors.cpp) ----
// What a host failure means to the caller, by the kind of operation.
enum class Op { Open, Read, Write, Other };
int MapError(int error, Op op);

// ---- Entries (dirsearch.cpp) ----
// The search entry of the host entry at hostPath, whose name is name.
DosSearchEntry EntryOf(const std::string& hostPath, std::string_view name, const struct stat& info);
// One entry a directory search found: its host path, what its stat told and
// its search entry.
struct FoundEntry {
    std::string host;
    struct stat info {};
    DosSearchEntry entry;
};
// The search FindFiles and FindLocated share (their codes, entries by name).
int SearchEntries(const FileName& searchPath, uint8_t attrMask, std::vector<FoundEntry>& found);

// ---- Opening (filehandles.cpp) ----
// Opens the host path in mode. When expected is given, what opens must be
// that file (its device and inode), else ErrFileChanged and nothing stays
// open; Create then empties it only once it is known to be that file, and
// its st_mode says whether it is a pipe to write.
int OpenHost(DosFile& file, const std::string& host, OpenMode mode, const struct stat* expected);

// ---- Times (dostime.cpp) ----
// A host time as a packed DOS date and time (local time).
uint32_t PackHostTime(time_t seconds);

}  // namespace platform::detail
