// Path prompt and file checks, and the file-manager pop-ups.
//
// Every file name the program uses is asked for through PathPrompt, wrapped by
// PromptFileSpec (checks the directory), PromptOutputFile (a file that may be
// made: no pattern) or PromptExistingFile (checks the file). The small
// checks around them treat empty files as absent (and erase them), rename
// only onto a free name, and report the outcome of operations run with error
// stops off through IoStatus.
//
// Order of use at a prompt: the caller hands PromptFileSpec a default
// file name (a bare name offers HomeDirectory); on true that name
// is the directory and name as typed, WorkDirectory the directory with its
// backslash and FileNamePart the name or pattern typed. HomeDirectory is set
// by start-up and replaced only by ChangeDirectory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dosfs.h"

namespace fileutil {

// File names and directories are kept whole. The path prompt shows them in
// fields of these widths, which scroll to hold a whole host path.
constexpr int DirectoryFieldWidth = 35;
constexpr int FileNameFieldWidth = 12;

extern std::string HomeDirectory;  // current again at exit
extern std::string WorkDirectory;  // offered and edited by the path prompt
extern std::string FileNamePart;   // the prompt's file-name field

// ---- Path prompt and file checks -------------------------------------------

// Edits WorkDirectory and, in mode 'Y', FileNamePart; leaves its window on screen.
void PathPrompt(const std::string& prompt, char mode);  // mode 'Y': directory and file name
// True for a file name in an existing directory; false leaves fileSpec as it was.
// A name the host cannot hold (a component past 255 bytes) is refused with a
// message. The current directory is the same afterwards; the screen is cleared.
bool PromptFileSpec(const std::string& prompt, std::string& fileSpec);
// PromptFileSpec for a file that may be created: a name with * or ? is
// refused with a message as well.
bool PromptOutputFile(const std::string& prompt, std::string& fileSpec);
// Always rewrites fileSpec; true when a normal file of that name exists (a
// pattern is no name: false; a name the host cannot hold is refused with a
// message). Touches nothing on disk.
bool PromptExistingFile(const std::string& prompt, std::string& fileSpec);
// The same, each also giving the file the accepted answer names, looked up
// once (platform::Locate) with what its checks learnt: what the operation
// is to take down to the host. Empty for a pattern or a refused answer.
bool PromptFileSpec(const std::string& prompt, std::string& fileSpec, platform::LocatedFile& found);
bool PromptOutputFile(const std::string& prompt, std::string& fileSpec,
                      platform::LocatedFile& found);
bool PromptExistingFile(const std::string& prompt, std::string& fileSpec,
                        platform::LocatedFile& found);

// A name a subcommand was given, under the DOS spelling its operation is
// handed: an unattended prompt whose answer is spelled so takes that name
// (a host path exactly as given, never looked up in another case).
void GiveName(const std::string& spelling, const platform::FileName& name);

// Makes path current (error stops off) and gives it a trailing backslash.
bool DirExists(std::string& path);
// Names with * or ? never match; an empty normal file is erased and absent
// (one that may not be erased stays, and exists).
bool FileExists(const platform::FileName& name);
void RemoveIfEmpty(const platform::FileName& name);
void EraseIfExists(const platform::FileName& name);
void RenameIfFree(const platform::FileName& newName, const platform::FileName& oldName);
// A rebuilt record file (compaction, import, the sort menu): its new version
// newName takes fileName's place and the old one stays as its backup
// (platform::ReplaceFileKeepingBackup); a failure is the run-time error.
// Gives what the result line adds about the backup ("" when there was no
// old file). read, where given, is the file the rebuild read: when the name
// leads to another one now, nothing is replaced and the note says where the
// new version is kept.
std::string ReplaceKeepingBackup(const platform::FileName& newName,
                                 const platform::FileName& fileName,
                                 const platform::FileId* read = nullptr);
// A rebuild that leaves no record: the record file itself becomes the backup
// (platform::RetireFileToBackup); the same note.
std::string RetireToBackup(const platform::FileName& fileName,
                           const platform::FileId* read = nullptr);

// A root ("\", "C:\") keeps its backslash; a bare drive ("C:") gets none.
void StripTrailingBackslash(std::string& path);
void AddTrailingBackslash(std::string& path);
std::string StripExtension(const std::string& path);
std::string DirectoryPart(const std::string& fileSpec);  // up to the last backslash or colon
std::string NamePart(const std::string& fileSpec);       // after it
bool HasWildcards(const std::string& name);              // * or ?
// The first component of path longer than a host name may be, or the whole
// path when it is longer than a host path may be; empty when the host can
// hold it.
std::string PartTooLongForHost(const std::string& path);

// A normal file (plain, read-only, archived, hidden; not system, not a
// directory) of exactly this name, never a pattern; info as the DOS layer
// reports it. A point-name named here counts, though searches hide it.
bool FindNormalFile(const platform::FileName& name, platform::DosSearchEntry& info);
// The same check of a file already found.
bool FindNormalFile(const platform::LocatedFile& found);

// Operations run with error stops off record their DOS code here;
// IoStatus takes it and clears it.
void SetIoStatus(int code);
uint8_t IoStatus();

// A beep and a failure on the menu's result line (console::ReportFailure):
// how a refused file or a skipped one is reported.
void ReportRefusal(const std::string& text);
// A message window with title and one line of text, held until a key is
// pressed.
void TellUser(const std::string& title, const std::string& text);

// The current directory; a failure is the run-time error.
std::string CurrentDirectory();
// The current directory as a host path, made absolute: what to come back
// to after a change of directory (its DOS text may be ".").
platform::FileName CurrentHostDirectory();
void ChangeDirectoryOrStop(const platform::FileName& path);
// Changes directory (and drive) with error stops off: the outcome goes to IoStatus.
void ChangeDirectoryNoStop(const std::string& path);
// The directory dir names, absolute and in its real case, as the system
// reports it when it is current; false when it cannot be made current. The
// current directory is the same afterwards.
bool RealDirectory(const std::string& dir, std::string& real);
// The same as a host path, which names it whatever its DOS text ("." for a
// directory DOS text cannot carry).
bool RealDirectory(const std::string& dir, platform::FileName& real);

// ---- File-manager pop-ups --------------------------------------------------

void ShowDirectory();
void ChangeDirectory();
void MassCopy(std::string fileSpec);
void EraseFiles(std::string fileSpec);
void CombineFiles(std::string sourceSpec, std::string outputSpec);
// What MoveFileInto did with a source: nothing (it is no file; an empty one
// is erased and moves nothing), moved it whole, or appended only its text up
// to a Ctrl-Z that more text follows (the source is to be kept).
enum class Moved { Nothing, Whole, Cut };
// Moves the contents of the file found (source; sourceName its DOS path, as
// the screen names it) into output. The source is read only while it is
// still the file found (else the run-time error).
Moved MoveFileInto(const platform::LocatedFile& source, const std::string& sourceName,
                   const std::string& output, bool textMode);
void CopyBinary(const platform::LocatedFile& source, const std::string& sourceName,
                const std::string& output, bool create);
// Appends source's lines to output, each whole; false when source stopped at
// a Ctrl-Z with more than line ends behind it, which did not go into output.
bool AppendText(const platform::LocatedFile& source, const std::string& sourceName,
                const std::string& output);

// Installs the pop-ups as the pick-list menu's Alt-key handler.
void InstallHotKeys();

}  // namespace fileutil
