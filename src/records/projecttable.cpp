// The project table: the whole project file in memory, loaded each time the
// essay data entry screen is chosen, so the essay form can name an essay's
// project without touching the file, and the offer to add a missing project
// from the essay form (into the table and onto the end of the project file).
//
// Order: LoadProjectTable, then LookupProject as often as the form wants;
// LookupProject calls OfferNewProject. The form itself lives above this
// layer and is reached through the hooks set by SetProjectFormHooks.
#include <cstring>
#include <string>

#include "console/console.h"
#include "fileutil/fileutil.h"
#include "platform/dosfs.h"
#include "records/records.h"
#include "transfer/progress.h"

namespace records {

bool ProjectTableCut = false;

namespace {

ProjectFormHooks FormHooks;

// Slots the storage has room for: 1872 while allocated, none while released.
int32_t TableRoom() {
    return ProjectTable.allocatedSize >= ProjectTableCapacity * ProjectSize ? ProjectTableCapacity
                                                                            : 0;
}

uint8_t* Slot(int32_t k) {
    return ProjectTable.storage.data() + static_cast<size_t>(k - 1) * ProjectSize;
}

// Adds the edited project to the table and the end of the project file,
// unless another instance holds that file or it may only be read (or not be
// made): then nothing changes and the message line says why.
void AppendProject() {
    WriteLock lock;
    const char* refusal = nullptr;
    // Appending moves the record counters; they belong to the essay screen.
    const int32_t recordNumber = transfer::RecordNumber;
    const int32_t recordPosition = transfer::RecordPosition;
    if (!LockForWriting(lock, ProjectFileName)) {
        refusal = "In Use By Another yastor: Project Not Added";
    } else {
        // A project file this step makes goes again when the step fails
        // (a full disk): nothing is left of it.
        const bool made = !fileutil::FileExists(ProjectFileName);
        if (!OpenRecordFileToAppend(ProjectFileName, FileKind::Projects)) {
            refusal = "Read Only File: Project Not Added";
        } else {
            try {
                if (LockOpenedFile(lock, FileKind::Projects)) {
                    SeekEnd(FileKind::Projects);
                    AppendRecord(FileKind::Projects);
                } else {
                    refusal = "In Use By Another yastor: Project Not Added";
                }
                CloseRecordFile(FileKind::Projects);
            } catch (...) {
                try {
                    CloseRecordFile(FileKind::Projects);
                } catch (...) {
                }
                // Only while it holds nothing (the failed record is cut back).
                platform::DosSearchEntry info;
                if (made && platform::GetFileInfo(ProjectFileName, info) == 0 && info.size == 0)
                    platform::EraseFile(ProjectFileName);
                throw;
            }
            transfer::RecordNumber = recordNumber;
            transfer::RecordPosition = recordPosition;
        }
    }
    if (refusal != nullptr) {
        console::Beep();
        console::ShowMessage(5, 22, refusal);
        return;
    }
    ++ProjectTable.count;
    std::memcpy(Slot(ProjectTable.count), &ProjectBuffer, ProjectSize);
    SetInt(EssayBuffer.ProjectLink, GetInt(ProjectBuffer.Number));
}

}  // namespace

void SetProjectFormHooks(ProjectFormHooks hooks) {
    FormHooks = hooks;
}

void LoadProjectTable(const std::string& fileName) {
    const std::string& name = fileName;
    ReleaseTable(FileKind::Projects);
    transfer::ResetCounters();
    AllocateTable(FileKind::Projects);
    ProjectTableCut = false;
    // The existence test erases an empty file, which another instance may
    // have just made and be writing: the file is only read then.
    WriteLock lock;
    platform::DosSearchEntry info;
    const bool exists = LockForWriting(lock, name)
                            ? fileutil::FileExists(name)
                            : fileutil::FindNormalFile(name, info) && info.size > 0;
    platform::UnlockFile(lock.lock);
    if (!exists) return;
    console::MessageWindow("Loading " + name);
    OpenRecordFileForReading(name, FileKind::Projects);
    try {
        while (!AtEndOfFile(FileKind::Projects)) {
            if (ProjectTable.count >= TableRoom()) {
                // The rest of the file has no room; the data entry screen says so.
                ProjectTableCut = true;
                break;
            }
            ReadNextRecord(FileKind::Projects);
            console::ShowCounter(transfer::RecordNumber);
            console::ShowCounter(ProjectTable.count);
            std::memcpy(Slot(ProjectTable.count), &ProjectBuffer, ProjectSize);
        }
    } catch (...) {
        RecordFile& file = FileOf(FileKind::Projects);
        if (file.file.IsOpen()) platform::CloseFile(file.file);
        throw;
    }
    CloseRecordFile(FileKind::Projects);
}

void LookupProject(int16_t number, bool offer) {
    ClearBuffer(FileKind::Projects);
    bool offered = false;
    if (offer && ProjectTable.count < 1) {
        OfferNewProject(number);
        offered = true;
    }
    if (number < 0 || ProjectTable.count < 1) return;
    for (int32_t k = 1; k <= ProjectTable.count; ++k) {
        const auto* slot = reinterpret_cast<const ProjectRecord*>(Slot(k));
        if (GetInt(slot->Number) != number) continue;
        std::memcpy(&ProjectBuffer, slot, ProjectSize);
        if (FormHooks.showRecord) FormHooks.showRecord();
        return;
    }
    // An offer made because the table was empty is the only one for this lookup.
    if (offer && !offered) OfferNewProject(number);
}

void OfferNewProject(int16_t number) {
    if (ProjectTable.count >= TableRoom()) {
        // No slot is left: the project cannot be added, and nothing is written.
        console::Beep();
        console::ShowMessage(5, 22, "Project Table Full: Project Not Added");
        return;
    }
    console::AllowedKeys = console::MakeKeySet({13});
    console::AddKeyRange(console::AllowedKeys, 32, 125);
    console::PromptKey(5, 22, "Press <Y> To Add Project");
    if (console::KeyCode != 'Y' || !FormHooks.editRecord) return;
    SetInt(ProjectBuffer.Number, number);
    const uint8_t essayField = console::CurrentField;
    if (FormHooks.showRecord) FormHooks.showRecord();
    FormHooks.editRecord();
    if (console::EditCompleted) AppendProject();
    console::CurrentField = essayField;
}

}  // namespace records
