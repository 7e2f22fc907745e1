// The path prompt: the "Enter Drive And Paths" message window with its
// directory field and, when a file is wanted, its file-name field, and the two
// wrappers that turn the answer into a full file name or pattern, in the case
// it was typed (the file system finds it exactly, else in the one other case
// it exists in).
//
// Each wrapper first loads WorkDirectory and FileNamePart from the
// full name it is handed, runs PathPrompt, and leaves a cleared screen.
// A name that several entries match ignoring case is refused with a message
// (nothing is guessed). PromptFileSpec then tests the directory and puts the
// current directory back; PromptExistingFile only looks for the file.
#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"

namespace fileutil {

namespace {

// Splits a full name into the two prompt fields.
void LoadFields(const std::string& fileSpec) {
    WorkDirectory = console::CutToCapacity(DirectoryPart(fileSpec));
    FileNamePart = console::CutToCapacity(NamePart(fileSpec), FileNameCapacity);
}

// The full name built from the two fields, as typed.
std::string FieldsAsSpec() {
    return console::CutToCapacity(WorkDirectory + FileNamePart);
}

// True when the name leads to one entry or to none; where several names
// match it ignoring case, the user is told and it is refused.
bool Unambiguous(const std::string& fileSpec) {
    std::string host;
    if (platform::ResolvePath(fileSpec, host) != platform::ErrAmbiguousName) return true;
    TellUser("Enter Drive And Paths", "Several Names Match In Case: Nothing Done");
    return false;
}

// A name (not a pattern) that exists and is anything but a regular file (a
// directory, a pipe, a device, a socket) is refused, and the menu says so.
bool RefusedAsSpecial(const std::string& fileSpec) {
    if (HasWildcards(NamePart(fileSpec))) return false;
    platform::NameKind kind = platform::NameKind::Missing;
    if (platform::GetNameKind(fileSpec, kind) != 0 || kind != platform::NameKind::Other)
        return false;
    ReportRefusal("Not A Regular File: " + fileSpec);
    return true;
}

}  // namespace

void PathPrompt(const std::string& prompt, char mode) {
    if (WorkDirectory.empty()) WorkDirectory = HomeDirectory;
    StripTrailingBackslash(WorkDirectory);
    console::CurrentField = 1;
    console::MessageWindow("Enter Drive And Paths");
    console::ShowMessage(5, 1, "Directory On   " + WorkDirectory);
    console::ShowMessage(5, 3, prompt);
    console::ShowMessage(5, 4, "Drive:\\Paths");
    console::ShowBracketed(20, 4, WorkDirectory, 35);
    if (mode == 'Y') {
        console::ShowMessage(26, 2, "\\FileName.Ext");
        console::ShowMessage(5, 5, "FileName.Ext");
        console::ShowBracketed(20, 5, FileNamePart, 12);
        console::CurrentField = 2;
    }
    int16_t unused = 0;
    do {
        if (console::CurrentField == 1) {
            console::FieldEditor(20, 4, WorkDirectory, 35, 'V', unused);
        } else if (console::CurrentField == 2 && mode == 'Y') {
            console::FieldEditor(20, 5, FileNamePart, 12, 'V', unused);
        }
        console::NextField(console::CurrentField, 2);
    } while (!console::EditEscaped && !console::EditCompleted);
}

bool PromptFileSpec(const std::string& prompt, std::string& fileSpec) {
    bool result = false;
    LoadFields(fileSpec);
    PathPrompt(prompt, 'Y');
    std::string typedDir = WorkDirectory;
    AddTrailingBackslash(typedDir);
    if (!FileNamePart.empty() && Unambiguous(console::CutToCapacity(typedDir + FileNamePart))) {
        std::string saved = CurrentDirectory();
        std::string chosen;
        if (DirExists(WorkDirectory)) {
            chosen = FieldsAsSpec();
            result = true;
        }
        ChangeDirectoryOrStop(saved);
        if (result && RefusedAsSpecial(chosen)) result = false;
        if (result) fileSpec = chosen;
    }
    console::ClearScreen();
    return result;
}

bool PromptExistingFile(const std::string& prompt, std::string& fileSpec) {
    LoadFields(fileSpec);
    PathPrompt(prompt, 'Y');
    AddTrailingBackslash(WorkDirectory);
    fileSpec = FieldsAsSpec();
    platform::DosSearchEntry info;
    bool result = !FileNamePart.empty() && Unambiguous(fileSpec) && !RefusedAsSpecial(fileSpec) &&
                  FindNormalFile(fileSpec, info);
    console::ClearScreen();
    return result;
}

}  // namespace fileutil
