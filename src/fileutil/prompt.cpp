// The path prompt: the "Enter Drive And Paths" message window with its
// directory field and, when a file is wanted, its file-name field, and the
// wrappers that turn the answer into a full file name or pattern, in the case
// it was typed (the file system finds it exactly, else in the one other case
// it exists in).
//
// Each wrapper first loads WorkDirectory and FileNamePart from the
// full name it is handed, runs PathPrompt, and leaves a cleared screen.
// A name that several entries match ignoring case is refused with a message
// (nothing is guessed). PromptFileSpec then refuses a name the host cannot
// hold (with a message), tests the directory and puts the current directory
// back; PromptOutputFile also refuses a pattern; PromptExistingFile only
// looks for the file. Each answer is looked up once (platform::Locate): its
// checks read what that look learnt, and the overloads hand it on.
//
// Names and paths are kept whole from the fields to the answer: the fields
// scroll, and nothing on the way cuts them.
#include <map>
#include <string>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"

namespace fileutil {

namespace {

// Splits a full name into the two prompt fields.
void LoadFields(const std::string& fileSpec) {
    WorkDirectory = DirectoryPart(fileSpec);
    FileNamePart = NamePart(fileSpec);
}

// A directory longer than the field holds, offered as the field can hold
// it: below the current directory, relative to it ("." for the current one
// itself); any other comes back as it is (and is refused as too long).
std::string FittingDirectory(const std::string& dir) {
    if (dir.size() <= console::PathFieldCapacity) return dir;
    std::string here;
    if (platform::GetCurrentDir(here) != 0) return dir;
    if (dir == here) return ".";
    if (dir.size() > here.size() && dir.compare(0, here.size(), here) == 0 &&
        dir[here.size()] == '\\')
        return "." + dir.substr(here.size());
    return dir;
}

// The full name built from the two fields, as typed.
std::string FieldsAsSpec() {
    return WorkDirectory + FileNamePart;
}

// The answer looked up once: what it names, or for a pattern its directory
// (a pattern names no entry of its own, and the names of a large folder are
// not read for it). False where several names match it ignoring case: the
// user is told and it is refused.
std::map<std::string, platform::FileName>& GivenNames() {
    static std::map<std::string, platform::FileName> names;
    return names;
}

bool LocatedAnswer(const std::string& fileSpec, platform::LocatedFile& found) {
    const std::string looked =
        HasWildcards(NamePart(fileSpec)) ? DirectoryPart(fileSpec) : fileSpec;
    const auto given = console::Unattended ? GivenNames().find(looked) : GivenNames().end();
    const int code = given != GivenNames().end() ? platform::LocateName(given->second, found)
                                                 : platform::Locate(looked, found);
    if (code != platform::ErrAmbiguousName) return true;
    TellUser("Enter Drive And Paths", "Several Names Match In Case: Nothing Done");
    return false;
}

// A name (not a pattern) that exists and is anything but a regular file (a
// directory, a pipe, a device, a socket) is refused, and the menu says so.
bool RefusedAsSpecial(const std::string& fileSpec, const platform::LocatedFile& found) {
    if (HasWildcards(NamePart(fileSpec)) || !found.exists || found.regular) return false;
    ReportRefusal("Not A Regular File: " + fileSpec);
    return true;
}

}  // namespace

void GiveName(const std::string& spelling, const platform::FileName& name) {
    GivenNames()[spelling] = name;
}

void PathPrompt(const std::string& prompt, char mode) {
    if (WorkDirectory.empty()) WorkDirectory = HomeDirectory;
    StripTrailingBackslash(WorkDirectory);
    const std::string onLine = WorkDirectory;
    // Unattended, nothing is typed into the fields: the offer is taken whole.
    if (!console::Unattended) WorkDirectory = FittingDirectory(WorkDirectory);
    console::CurrentField = 1;
    console::MessageWindow("Enter Drive And Paths");
    console::ShowMessage(5, 1, "Directory On   " + onLine);
    console::ShowMessage(5, 3, prompt);
    console::ShowMessage(5, 4, "Drive:\\Paths");
    console::ShowBracketed(20, 4, WorkDirectory, DirectoryFieldWidth);
    if (mode == 'Y') {
        console::ShowMessage(26, 2, "\\FileName.Ext");
        console::ShowMessage(5, 5, "FileName.Ext");
        console::ShowBracketed(20, 5, FileNamePart, FileNameFieldWidth);
        console::CurrentField = 2;
    }
    int16_t unused = 0;
    if (console::Unattended) return;
    do {
        if (console::CurrentField == 1) {
            console::FieldEditor(20, 4, WorkDirectory, DirectoryFieldWidth, 'P', unused);
        } else if (console::CurrentField == 2 && mode == 'Y') {
            console::FieldEditor(20, 5, FileNamePart, FileNameFieldWidth, 'P', unused);
        }
        console::NextField(console::CurrentField, 2);
    } while (!console::EditEscaped && !console::EditCompleted);
}

bool PromptFileSpec(const std::string& prompt, std::string& fileSpec,
                    platform::LocatedFile& found) {
    bool result = false;
    found = platform::LocatedFile{};
    LoadFields(fileSpec);
    PathPrompt(prompt, 'Y');
    std::string typedDir = WorkDirectory;
    AddTrailingBackslash(typedDir);
    platform::LocatedFile answer;
    if (!FileNamePart.empty() && LocatedAnswer(typedDir + FileNamePart, answer)) {
        const platform::FileName saved = CurrentHostDirectory();
        std::string chosen, tooLong;
        if (DirExists(WorkDirectory)) {
            tooLong = PartTooLongForHost(WorkDirectory + FileNamePart);
            if (tooLong.empty()) {
                chosen = FieldsAsSpec();
                result = true;
            }
        }
        ChangeDirectoryOrStop(saved);
        if (!tooLong.empty()) TellUser(prompt, "Name Too Long, Refused: " + tooLong);
        if (result && RefusedAsSpecial(chosen, answer)) result = false;
        if (result) {
            fileSpec = chosen;
            if (!HasWildcards(FileNamePart)) found = answer;
        }
    }
    console::ClearScreen();
    return result;
}

bool PromptFileSpec(const std::string& prompt, std::string& fileSpec) {
    platform::LocatedFile found;
    return PromptFileSpec(prompt, fileSpec, found);
}

bool PromptOutputFile(const std::string& prompt, std::string& fileSpec,
                      platform::LocatedFile& found) {
    std::string answer = fileSpec;
    platform::LocatedFile located;
    if (!PromptFileSpec(prompt, answer, located)) return false;
    if (HasWildcards(NamePart(answer))) {
        TellUser(prompt, "Name With * Or ?, Refused: " + NamePart(answer));
        console::ClearScreen();
        return false;
    }
    fileSpec = answer;
    found = located;
    return true;
}

bool PromptOutputFile(const std::string& prompt, std::string& fileSpec) {
    platform::LocatedFile found;
    return PromptOutputFile(prompt, fileSpec, found);
}

bool PromptExistingFile(const std::string& prompt, std::string& fileSpec,
                        platform::LocatedFile& found) {
    found = platform::LocatedFile{};
    LoadFields(fileSpec);
    PathPrompt(prompt, 'Y');
    AddTrailingBackslash(WorkDirectory);
    fileSpec = FieldsAsSpec();
    const std::string tooLong = PartTooLongForHost(fileSpec);
    if (!tooLong.empty()) TellUser(prompt, "Name Too Long, Refused: " + tooLong);
    platform::LocatedFile answer;
    bool result = !FileNamePart.empty() && tooLong.empty() && LocatedAnswer(fileSpec, answer) &&
                  !RefusedAsSpecial(fileSpec, answer) && !HasWildcards(FileNamePart) &&
                  FindNormalFile(answer);
    if (result) found = answer;
    console::ClearScreen();
    return result;
}

bool PromptExistingFile(const std::string& prompt, std::string& fileSpec) {
    platform::LocatedFile found;
    return PromptExistingFile(prompt, fileSpec, found);
}

}  // namespace fileutil
