// The host file system seen as DOS sees it.
//
// Drive C: is the host root and no other drive exists. Backslash separates
// components (a forward slash counts as one too). A component names its exact
// entry when that exists; else the one entry whose name equals it ignoring
// case; where several do, nothing is guessed (ErrAmbiguousName). A file that
// does not exist yet is created with its last component as given, and never
// beside a name that differs from it only in case (ErrFileExists). Relative
// paths are taken from the current directory, which is the process's working
// directory. The current directory is reported as "C:" followed by the host
// path with backslashes, in its real case.
//
// A name found in a directory is a host name: any bytes, a backslash or a
// colon among them. An operation on a found entry takes its host path
// (FileName::Host, or the located file itself): never parsed as a DOS path,
// looked up exactly (not in another case).
//
// Every function returns 0 on success or a DOS error code (runerror.h); none
// of them raises a run-time error: callers decide. All host calls go through
// the table in hostops.h, so tests can make any of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filename.h"

namespace platform {

// The longest name one component of a host path may have, in bytes.
constexpr size_t MaxNameLength = 255;

// Attribute bits.
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrVolume = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;
constexpr uint8_t AttrAnyFile = 0x3F;

// A modification time as the host keeps it: seconds since the epoch and the
// nanoseconds within that second (0 where the file system has none).
struct HostTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    bool operator==(const HostTime&) const = default;
};

// One entry of a directory search.
struct DosSearchEntry {
    std::string name;     // the host name, as stored
    std::string dosName;  // its code-page-437 form, what a screen shows and a record
                          // stores; empty when a character of it has none
    uint8_t attr = 0;     // 0x10 directory, 0x20 regular file, +0x02 dot-name, +0x01 not writable,
                          // 0x04 device/socket/pipe
    uint32_t time = 0;    // packed DOS date (high word) and time (low word), what a listing shows
    HostTime modified;    // the modification time itself, what a copy carries
    int64_t size = 0;     // bytes, whole
};

// Searches the directory part of searchPath for names matching its last
// component (* and ? match case-insensitively against the whole name, ? one
// character; "*.*" matches every name, "X.*" also a plain "X"). A last
// component without wildcards finds the one entry that opening that name
// would open. Entries with the hidden, system or directory bit are reported
// only when attrMask has that bit; plain files always; "." and ".." with the
// directory bit, except at the root. Dangling and looping links are left out.
// Entries come sorted by name (byte order). Returns 0 when something was
// found, ErrNoMoreFiles when nothing matched, ErrPathNotFound when the
// directory is missing, ErrAccessDenied when it cannot be read.
int FindFiles(const FileName& searchPath, uint8_t attrMask, std::vector<DosSearchEntry>& found);

// The names of every entry of a directory as the host stores them (hidden
// ones, directories and links too; "." and ".." left out), in byte order,
// from one pass over the directory and without a look at any entry. Returns
// 0, ErrPathNotFound when the directory is missing, ErrAccessDenied when it
// cannot be read.
int ListDirectory(const FileName& directory, std::vector<std::string>& names);

// The names of one directory from one pass over it, in the order the host
// gave them: what a look that read the whole directory saw, kept so the next
// step in that folder need not read it again. Identified by the directory's
// device and inode, so whoever takes it can tell it is the folder it means.
struct DirectoryListing {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string names;  // each entry's name followed by a NUL ("." and ".." left out)
    size_t count = 0;   // how many names
};
// Reads every name of a directory into listing, as ListDirectory does but
// unsorted. The same codes.
int ReadDirectory(const FileName& directory, DirectoryListing& listing);

// Wildcard test used by FindFiles.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// ---- Code page 437 inside, UTF-8 outside ----
// DOS paths are code page 437; the host spells a typed component in UTF-8,
// so "CAF\x82.HTM" finds and creates Caf\xC3\xA9.HTM. A host name has a
// code-page-437 form when it is well-formed UTF-8 and every character has
// one (ASCII, control bytes included, as itself).
bool DosFormOf(std::string_view hostName, std::string& dosName);
// A host name as the screen shows it: its code-page-437 form, else its bytes.
std::string ShownName(std::string_view hostName);
// The DOS path of a host path (slashes between its names; "C:\..." when
// absolute), as a screen names it: each name its code-page-437 form, else
// its bytes (a typed component is found by its bytes where its
// code-page-437 spelling names nothing). A name holding a backslash, a colon
// or a wildcard is written as it is: the text is for a person, and does not
// lead back to it (GetCurrentDir offers such a directory as ".").
std::string DosPathOfHost(std::string_view hostPath);
// A DOS path as the host spells it, for lines written to a UTF-8 terminal.
std::string HostSpelling(std::string_view dosPath);
// A DOS path as the shell spells the host path it names, for lines to a
// UTF-8 terminal: "/" for the root, slashes between the names, each name as
// the host spells it, with TerminalSpelling's \xHH for control bytes and
// bytes outside well-formed UTF-8.
std::string ShellSpelling(std::string_view dosPath);

// Maps a DOS path to the host path it names. Existing components are found
// case-insensitively; a missing last component is kept as given (for
// creation). Returns 0, ErrPathNotFound (a missing directory on the way, a
// drive other than C:) or ErrAmbiguousName; a missing file is no error here.
int ResolvePath(const FileName& name, std::string& hostPath);

// The pure part of the mapping (no file system access): splits a DOS path
// into drive letter (0 when none given), whether it is absolute, and its
// components. Exposed for tests.
struct DosPathParts {
    char drive = 0;
    bool absolute = false;
    std::vector<std::string> components;
};
DosPathParts SplitDosPath(std::string_view dosPath);

// Current directory and changing it.
// "C:\HOME\ann" (real case); "." for a directory whose path DOS text cannot
// carry (a name on it holds a backslash, a colon or a wildcard).
int GetCurrentDir(std::string& dosPath);
int ChangeDir(const FileName& directory);  // "C:", "C:\", "..", "SUB", "C:\A\B\", a host path
// A host path (a command-line argument, not a DOS name) made absolute against
// the current directory now, so that it names the same place after the
// directory changes. An absolute path, or one the current directory cannot be
// read for, comes back as given.
std::string AnchoredHostPath(const std::string& hostPath);

// Free bytes on a drive: 0 the current drive, 1 A:, 3 C:, ... -1 for a drive
// that does not exist.
int64_t DiskFree(int drive);

struct FileId;
struct DosFile;

// File operations on names.
int EraseFile(const FileName& name);                               // regular files only
int RenameFile(const FileName& oldName, const FileName& newName);  // never replaces a file
// Durably puts source, a finished new file, in target's place:
//   1. source is forced to the disk (fsync);
//   2. it takes the permission bits of the file it replaces and, where the
//      process may, its owner and group (when it replaces none: the bits it
//      was given by SetNewFileMode, else 0666 less the umask);
//   3. it is renamed over the file target leads to (a symbolic link is
//      followed and stays a link: the file it points to is replaced, in its
//      own directory);
//   4. that directory is forced to the disk.
// At every moment one complete version exists under the name. A failure
// before the rename removes source and leaves target as it was (a failed
// fsync is ErrWriteError); a failed directory fsync is ErrWriteError with
// the new file in place.
int ReplaceFile(const FileName& source, const FileName& target);
// Closes a finished new version after forcing it to the disk through the
// descriptor that wrote it (a failed fsync is ErrWriteError); ReplaceFile
// then does not force it again. For a file written and closed plainly,
// ReplaceFile forces it through a descriptor of its own.
int CloseNewVersion(DosFile& file);
// Several new versions put in place, each as ReplaceFile puts it, in order,
// but forced together: the writing of every source's data is started before
// the first fsync waits, and each directory is forced once, after the last
// rename. A power cut leaves each target as it was or as its source, never
// part of one, as with ReplaceFile one at a time; only a directory's fsync
// comes later. results[i] is what ReplaceFile would have returned for
// batch[i] (a failed directory fsync: ErrWriteError for each file renamed
// into it). Keep a batch well below the unfinished-file table (128 files):
// every source stays on it until it is renamed.
struct NewVersion {
    FileName source, target;
};
void ReplaceFiles(const std::vector<NewVersion>& batch, std::vector<int>& results);
// ReplaceFile refuses (ErrAccessDenied, nothing made or changed) to replace a
// file the process could not open for writing, as cp and a shell's ">" do
// (root may), or one it may not rename over in a sticky directory. This
// says so beforehand: 0 when name leads to no file or to a regular file
// that may be replaced.
int CheckReplaceable(const FileName& name);

// One generation back: the version a rebuild replaces is kept beside it as
// "<name>.BAK" (the whole name of the file target leads to, plus ".BAK").
// The old file is forced to the disk, marked as the program's own backup
// (the user attribute user.yastor.backup) and given the backup's name as a
// second link, and only then is the new one renamed over it, so there is no
// moment without the file and no copy (a copy, forced to the disk, where
// the file system has no links). The backup replaces an earlier backup only
// when that is the program's own (IsOwnBackup); another file of that name is
// kept and no backup is made. An empty old file is no backup: it never
// replaces one.
//
// read, where given, is the file the rebuild read (GetOpenFileId): when the
// name leads to another file now (another program put it there), nothing is
// replaced; the new version is kept beside it as "<name>.NEW" (keptAs) and
// changed is set.
struct BackupResult {
    FileName name;           // the backup (a host path when target was one)
    bool made = false;       // the backup holds the old version
    bool nameTaken = false;  // a file the program did not make has the name
    bool emptyOld = false;   // the old file was empty: no backup made of it
    bool changed = false;    // the name no longer led to the file read
    FileName keptAs;         // with changed: where the new version is
};
// ReplaceFile, keeping the old version of target as its backup.
int ReplaceFileKeepingBackup(const FileName& source, const FileName& target, BackupResult& backup,
                             const FileId* read = nullptr);
// Target goes away as a rebuild that leaves no record would take it: it
// becomes the backup itself (erased when the name is taken or it is empty;
// left alone, with changed, when the name no longer leads to read).
int RetireFileToBackup(const FileName& target, BackupResult& backup, const FileId* read = nullptr);
// A backup is the program's own when it is a regular file with no other
// name that carries the program's mark, and the mark still fits it (the same
// device, inode, size and modification time as when it was set): what the
// program leaves there. A copy, a file changed since, a link, a file on a
// file system without user attributes are someone else's.
bool IsOwnBackup(const FileName& backupName, const FileName& fileName);
// The identity (device and inode) of an open file: what a rebuild read.
int GetOpenFileId(const DosFile& file, FileId& id);
int SetFileTime(const FileName& name, uint32_t packedTime);
// Sets the modification (and access) time exactly, to the nanosecond where the
// file system keeps them: a copy dated as its source.
int SetFileModified(const FileName& name, HostTime modified);
int GetFileInfo(const FileName& name, DosSearchEntry& info);  // ErrFileNotFound when missing

// True when name does not exist as given but its directory holds a name
// that differs from it only in case (creating it would give ErrFileExists).
bool TakenInOtherCase(const FileName& name);

// What a name is for the host, links followed: nothing yet (a name that does
// not exist, a dangling link included), a regular file, or something else (a
// directory, a pipe, a device, a socket). ErrPathNotFound when a directory
// on the way is missing.
enum class NameKind { Missing, RegularFile, Other };
int GetNameKind(const FileName& name, NameKind& kind);

// The identity of the file a name leads to, after following links: its
// device and inode. A name that does not exist yet is identified by its
// directory's device and inode and the name it would be created with (in
// capitals, as lookups ignore case). Two names lead to the same file exactly
// when their identities are equal.
struct FileId {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string name;  // only for a name that does not exist yet
    bool operator==(const FileId&) const = default;
};
// ErrPathNotFound when the directory is missing (no identity at all).
int GetFileId(const FileName& name, FileId& id);
// The one "same file" decision: true when both names lead to one file, or
// would both create one file. Names without an identity are never the same.
bool SameFile(const FileName& a, const FileName& b);

// Packed DOS date and time.
uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second);

// Open files. A DosFile is a plain handle; the byte position is the host's.
enum class OpenMode {
    Read,       // existing file, read only
    ReadWrite,  // existing file, read and write, position 0
    Create,     // create or empty, read and write
};

struct DosFile {
    int fd = -1;
    FileName name;  // the name it was opened with (a located file's: its host path)
    bool IsOpen() const { return fd >= 0; }
};

int OpenFile(DosFile& file, const FileName& name, OpenMode mode);
int CloseFile(DosFile& file);  // closing a file that is not open gives ErrFileNotOpen
// Reads up to count bytes at the position; got < count at the end is no error.
int ReadFile(DosFile& file, void* data, size_t count, size_t& got);
// Writes all count bytes or fails with ErrWriteError (disk full counts).
int WriteFile(DosFile& file, const void* data, size_t count);
// Starts writing count bytes from offset of a regular file to the disk and
// returns at once (sync_file_range: what a later fsync then need not wait
// for). Nothing is promised, so nothing fails: the fsync reports any fault.
void StartWriteBack(DosFile& file, int64_t offset, int64_t count);
int ReadAt(DosFile& file, int64_t offset, void* data, size_t count, size_t& got);
int WriteAt(DosFile& file, int64_t offset, const void* data, size_t count);
int SeekFile(DosFile& file, int64_t offset);
int FilePosition(DosFile& file, int64_t& offset);
int FileSize(DosFile& file, int64_t& size);
int TruncateFile(DosFile& file);  // at the current position
// Sets the modification (and access) time of an open file from a packed DOS
// time; a later close keeps it.
int SetOpenFileTime(DosFile& file, uint32_t packedTime);

// ---- Located files ----------------------------------------------------------
//
// A file found once: where a prompt's answer, a directory-search entry or a
// name on the command line leads, with what the look told. Locate is the one
// way from a DOS path to it (a typed component found exactly, else by its
// bytes, else in the one other case it exists in); the DOS path
// is not kept. What it learnt is a hint, not a promise: another program may
// replace the file meanwhile, so OpenLocated opens the host path and checks
// that it is still the file found (its device and inode).
struct LocatedFile {
    std::string host;        // the host path, bytes as the host spells them
    bool exists = false;     // something is there, links followed
    bool regular = false;    // it is a regular file
    bool writable = false;   // this process may open it for writing
    bool otherCase = false;  // nothing is there, but its directory holds the
                             // name in another case (creating it is ErrFileExists)
    int missing = 0;         // without exists: why (ErrFileNotFound, ErrAccessDenied, ...)
    uint64_t device = 0;     // with exists: the identity of what is there
    uint64_t inode = 0;
    uint32_t mode = 0;     // with exists: its kind and permission bits (st_mode)
    DosSearchEntry entry;  // with exists: as a directory search reports it
    // Where the look read the whole directory the name is (or would be) in,
    // to find it in another case: every name that directory held then. The
    // folder's next reader (the road map's links) takes it instead of a
    // second scan. nullptr where no such read was needed.
    std::shared_ptr<const DirectoryListing> folder;
};
// 0, ErrPathNotFound (a directory on the way missing, another drive) or
// ErrAmbiguousName; a missing file is no error (exists is false).
int Locate(std::string_view dosPath, LocatedFile& found);
// A host path (the shell's, or a search entry's joined to its directory),
// found exactly as given, never in another case.
int LocateHostPath(std::string_view hostPath, LocatedFile& found);
// Either of them, by the name's kind.
int LocateName(const FileName& name, LocatedFile& found);
// FindFiles with each entry as a located file (host path, identity and the
// search entry from the search's own look): what a pop-up then reads, copies
// or erases is the file the search found, not a name resolved again.
int FindLocated(const FileName& searchPath, uint8_t attrMask, std::vector<LocatedFile>& found);
// Opens the file found. An existing one must still be the file under its
// name (another file there is ErrFileChanged, nothing opened, nothing
// emptied; none at all ErrFileNotFound); Create of one that was missing
// never lands beside a name in another case (ErrFileExists).
// file.name is the host path.
int OpenLocated(DosFile& file, const LocatedFile& found, OpenMode mode);

// ---- Write locks ----------------------------------------------------------------
//
// While a screen or an operation writes a file it holds a write lock on it: an
// exclusive advisory lock (flock(2)) on the file the name leads to, links
// followed. Another process cannot take it at the same time, nor can a
// second FileLock of this process. It is advisory: it keeps instances of this
// program apart, not other programs, and reading needs no lock. The lock is
// kept by descriptors of the FileLock's own, so the file may be closed and
// opened again meanwhile; the host releases it when they are closed by
// UnlockFile, and at the latest when the process ends, in whatever way.
struct FileLock {
    std::vector<int> fds;  // one per locked file
    // A file could not be locked at all (a file system that keeps no locks,
    // or emulates them with byte-range locks a descriptor may not take): it
    // is used unlocked, and the user is to be told.
    bool unlocked = false;
    bool Holds() const { return !fds.empty(); }
};
// Locks the file name leads to now: 0 when held, or when the name leads to no
// regular file (nothing to hold yet; lock the file once it is made with
// LockOpenFile); ErrLockViolation when someone else holds it. A file
// replaced under the name while the lock was being taken is not held: the
// lock is taken again on the file the name leads to then.
int LockFile(FileLock& lock, const FileName& name);
// Adds an open file to lock (the file opened or created under a locked name,
// a new version that is to replace it), unless lock holds it already:
// ErrLockViolation when someone else holds it. Given a name, it then checks
// that the name still leads to the file (ErrLockViolation when it does not:
// the file was replaced or removed in the meantime).
int LockOpenFile(FileLock& lock, const DosFile& file, const FileName& name = {});
// Releases every file lock holds.
void UnlockFile(FileLock& lock);

// ---- Files of the program's own ----------------------------------------------
//
// A work file is a new file of this run's own: baseName (a DOS path) with a
// suffix "~<process id>-<n>" that no other running process and no earlier
// call in this run uses, in baseName's directory (the name before the suffix
// is shortened where both would be longer than MaxNameLength). It is created
// exclusively and never through a link, so nothing that already carries a
// name (a file of another run, a planted link) is opened, emptied or
// followed; on a clash the next suffix is tried.
//
// Creates the file for reading and writing; file.name is its DOS name. Until
// it is put in place (ReplaceFile) it is readable by this user only.
int CreateUniqueFile(DosFile& file, const FileName& baseName);
// A work file (as CreateUniqueFile) that is to become target's new version:
// named after the file target leads to, links followed, in that file's own
// directory.
int CreateNewVersion(DosFile& file, const FileName& target);
// The directory (a DOS path ending in a separator, "" for the current one)
// of the file a name leads to, links followed: where the work files of its
// new versions belong, so that they replace it within its own directory.
FileName DirectoryOfFile(const FileName& name);
// The permission bits a new file of this run's own has from now on: mode
// exactly, or mode less the umask (as cp gives a copy). Kept when it is put
// in place of no file; a file it replaces gives its own.
int SetNewFileMode(DosFile& file, uint32_t mode, bool lessUmask);
// The permission bits of a file, links followed.
int GetFileMode(const FileName& name, uint32_t& mode);
// Removes every new file of this run's own that was neither put in place nor
// erased (an operation cut short): for the ways the program ends.
void RemoveUnfinishedFiles();
// The work files in a directory that a run ended by a kill or a power
// failure left: names ending in "~<process id>-<n>" whose process is gone.
// They are never a catalogue or its backup and may be removed. Returns 0 or
// why the directory cannot be read (as ListDirectory).
struct LeftWorkFile {
    std::string name;  // as the host stores it
    long process = 0;
};
int FindLeftWorkFiles(const FileName& directory, std::vector<LeftWorkFile>& found);
// Creates a directory only this user may enter; dosName is its DOS name.
int CreateUniqueDirectory(const FileName& baseName, FileName& made);
// Removes an empty directory.
int RemoveDirectory(const FileName& name);
// The directory for private temporary files: $TMPDIR, else /tmp, a host path.
std::string TemporaryDirectory();

}  // namespace platform
