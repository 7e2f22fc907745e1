// Path texts and file checks: the helpers every feature uses before it
// touches a file. Empty files count as absent (FileExists erases them), a
// rename only goes onto a free name, and directory changes run with error
// stops off, leaving their outcome for IoStatus.
//
// A "normal file" is a plain, read-only or archived file: not system, not a
// directory or volume label. A name starting with a point is hidden only to
// directory searches: a file the user names, or that an operation is about
// to create, empty or append to, exists whatever its hidden bit. Names with *
// or ? are patterns, never one file, so the single-file checks do not match
// them.
#include <algorithm>
#include <cctype>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "platform/screen.h"

namespace fileutil {

std::string HomeDirectory;
std::string WorkDirectory;
std::string FileNamePart;

namespace {

int PendingIoCode = 0;

constexpr uint8_t NotNormalFile =
    platform::AttrSystem | platform::AttrVolume | platform::AttrDirectory;

// Room for text on a line of the message window.
constexpr size_t MessageWidth = 54;

// A drive root: "\" or "C:\".
bool IsRoot(const std::string& path) {
    return path == "\\" || (path.size() == 3 && path[1] == ':' && path[2] == '\\');
}

}  // namespace

// ---- Path texts -------------------------------------------------------------

void StripTrailingBackslash(std::string& path) {
    if (!path.empty() && path.back() == '\\' && !IsRoot(path)) path.pop_back();
}

void AddTrailingBackslash(std::string& path) {
    if (path.empty() || path.back() == '\\' || path.back() == ':') return;
    path += '\\';
}

std::string DirectoryPart(const std::string& fileSpec) {
    size_t cut = fileSpec.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : fileSpec.substr(0, cut + 1);
}

std::string NamePart(const std::string& fileSpec) {
    size_t cut = fileSpec.find_last_of("\\:");
    return cut == std::string::npos ? fileSpec : fileSpec.substr(cut + 1);
}

std::string StripExtension(const std::string& path) {
    std::string dir = DirectoryPart(path);
    std::string name = NamePart(path);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && name != "." && name != "..") name.erase(dot);
    return dir + name;
}

bool HasWildcards(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

std::string PartTooLongForHost(const std::string& path) {
    // A path the prompt's fields could not hold whole is refused where they
    // were shown; unattended the answer is the offer itself, whole, and the
    // host takes a long path from the current directory.
    if (!console::Unattended && path.size() > console::PathFieldCapacity) return path;
    for (const std::string& part : platform::SplitDosPath(path).components) {
        if (part.size() > platform::MaxNameLength) return part;
    }
    return std::string();
}

// ---- Outcome of operations run with error stops off -----------------------

void SetIoStatus(int code) {
    PendingIoCode = code;
}

uint8_t IoStatus() {
    int code = PendingIoCode;
    PendingIoCode = 0;
    if (code == 0) return 0;
    return static_cast<uint8_t>(std::clamp(code, 1, 255));
}

// ---- Directories ------------------------------------------------------------

std::string CurrentDirectory() {
    std::string dir;
    int rc = platform::GetCurrentDir(dir);
    if (rc != 0) platform::RaiseRunError(rc, ".");
    return dir;
}

platform::FileName CurrentHostDirectory() {
    return platform::FileName::Host(platform::AnchoredHostPath("."));
}

void ChangeDirectoryOrStop(const platform::FileName& path) {
    int rc = platform::ChangeDir(path);
    if (rc != 0) platform::RaiseRunError(rc, path);
}

void ChangeDirectoryNoStop(const std::string& path) {
    // An empty text names no directory at all.
    SetIoStatus(path.empty() ? platform::ErrPathNotFound : platform::ChangeDir(path));
}

bool DirExists(std::string& path) {
    StripTrailingBackslash(path);
    ChangeDirectoryNoStop(path);
    AddTrailingBackslash(path);
    return IoStatus() == 0;
}

namespace {

template <typename Real>
bool RealDirectoryAs(const std::string& dir, Real& real, Real (*current)()) {
    const platform::FileName saved = CurrentHostDirectory();
    std::string path = dir;
    bool found = DirExists(path);
    if (found) real = current();
    ChangeDirectoryOrStop(saved);
    return found;
}

}  // namespace

bool RealDirectory(const std::string& dir, std::string& real) {
    return RealDirectoryAs(dir, real, CurrentDirectory);
}

bool RealDirectory(const std::string& dir, platform::FileName& real) {
    return RealDirectoryAs(dir, real, CurrentHostDirectory);
}

// ---- Reports ----------------------------------------------------------------

void ReportRefusal(const std::string& text) {
    console::Beep();
    console::ReportFailure(text);
}

void TellUser(const std::string& title, const std::string& text) {
    // With nobody to read the window, the refusal goes to the result line.
    if (console::Unattended) console::ReportFailure(text);
    console::MessageWindow(title);
    console::ShowMessage(5, 3, console::CutToCapacity(text, MessageWidth));
    platform::GotoXY(1, 4);
    console::Beep();
    console::PressAnyKey();
}

// ---- Files ------------------------------------------------------------------

bool FindNormalFile(const platform::LocatedFile& found) {
    return found.exists && (found.entry.attr & NotNormalFile) == 0;
}

bool FindNormalFile(const platform::FileName& name, platform::DosSearchEntry& info) {
    if (name.empty() || (!name.IsHost() && HasWildcards(name.Text()))) return false;
    // A yes or no: a missing name needs no look for it in another case.
    if (platform::GetFileInfo(name, info) != 0) return false;
    return (info.attr & NotNormalFile) == 0;
}

void RemoveIfEmpty(const platform::FileName& name) {
    platform::DosSearchEntry info;
    if (FindNormalFile(name, info) && info.size == 0) {
        // An empty file that may not be erased (read-only, on a read-only
        // file system) stays, an empty file like any other.
        int rc = platform::EraseFile(name);
        if (rc != 0 && rc != platform::ErrAccessDenied) platform::RaiseRunError(rc, name);
    }
}

bool FileExists(const platform::FileName& name) {
    RemoveIfEmpty(name);
    platform::DosSearchEntry info;
    return FindNormalFile(name, info);
}

void EraseIfExists(const platform::FileName& name) {
    if (!FileExists(name)) return;
    int rc = platform::EraseFile(name);
    if (rc != 0) platform::RaiseRunError(rc, name);
}

namespace {

// What the result line says of a backup: where the old version is, that a
// file the program did not make holds the backup's name, or that the name
// led to another file than the one read, which was left as it is.
std::string BackupNote(const platform::BackupResult& backup) {
    const std::string name = NamePart(platform::ShownFileName(backup.name));
    if (backup.changed && !backup.keptAs.empty())
        return "; Changed By Another Program: Not Replaced; Yours In " +
               NamePart(platform::ShownFileName(backup.keptAs));
    if (backup.changed) return "; Changed By Another Program: Not Removed";
    if (backup.made) return "; Old One In " + name;
    if (backup.nameTaken) return "; No Backup: " + name + " Is Not Ours";
    if (backup.emptyOld) return "; No Backup Of An Empty File";
    if (!backup.name.empty()) return "; No Backup Made";
    return "";
}

}  // namespace

std::string ReplaceKeepingBackup(const platform::FileName& newName,
                                 const platform::FileName& fileName, const platform::FileId* read) {
    platform::BackupResult backup;
    int rc = platform::ReplaceFileKeepingBackup(newName, fileName, backup, read);
    if (rc != 0) platform::RaiseRunError(rc, fileName);
    return BackupNote(backup);
}

std::string RetireToBackup(const platform::FileName& fileName, const platform::FileId* read) {
    platform::BackupResult backup;
    int rc = platform::RetireFileToBackup(fileName, backup, read);
    if (rc != 0) platform::RaiseRunError(rc, fileName);
    return BackupNote(backup);
}

void RenameIfFree(const platform::FileName& newName, const platform::FileName& oldName) {
    if (!FileExists(oldName) || FileExists(newName)) return;
    int rc = platform::RenameFile(oldName, newName);
    if (rc != 0) platform::RaiseRunError(rc, oldName);
}

}  // namespace fileutil
