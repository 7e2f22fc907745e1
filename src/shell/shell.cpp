// Start-up, the title panel, the main menu and its two sub-menus, shut-down.
//
// RunProgram: StartUp -> TitlePanel (its frame, and "Press Any Key To
// Continue" on the screen's last row) -> tables released, default names set ->
// MainMenu until QuitFlag -> tables released -> ShutDown.
#include "shell/shell.h"

#include "console/console.h"
#include "entry/entry.h"
#include "fileutil/fileutil.h"
#include "output/output.h"
#include "platform/dosfs.h"
#include "platform/runerror.h"
#include "platform/screen.h"
#include "records/records.h"
#include "roadmap/roadmap.h"
#include "sort/sort.h"
#include "textconv/textconv.h"

namespace shell {

bool QuitFlag = false;
bool SubMenuDone = false;
std::string ExitNotice;
uint16_t ScreenBase = 0xB800;

namespace {

// Credit lines of the title panel, at most 38 characters each.
const char* const DesignCredit = "Designed by the yastor catalogue team";
const char* const InspirationCredit = "Inspired by the essays it keeps";
const char* const Dedication = "For every patient reader";

void SetItems(std::initializer_list<const char*> items) {
    int i = 1;
    for (const char* item : items) console::MenuItems[i++] = item;
}

}  // namespace

void StartUp(const std::string* directoryArgument) {
    using fileutil::HomeDirectory;
    using fileutil::WorkDirectory;
    if (directoryArgument) {
        // A host path as the shell gave it: every name exactly as typed.
        const platform::FileName directory = platform::FileName::Host(*directoryArgument);
        int err = platform::ChangeDir(directory);
        if (err != 0) platform::RaiseRunError(err, directory);
    }
    int err = platform::GetCurrentDir(HomeDirectory);
    if (err != 0) platform::RaiseRunError(err, "current directory");
    WorkDirectory = HomeDirectory;

    ScreenBase = platform::VideoMode() == 7 ? 0xB000 : 0xB800;

    output::SelectDevice("", 'C');
    platform::TextBackground(1);
    platform::TextColor(15);

    QuitFlag = false;
    console::ResetConsoleState();

    // The layers above the menu and the project table plug in here.
    fileutil::InstallHotKeys();
    entry::InstallFormHooks();
}

void CentreLine(const std::string& text, int row) {
    platform::GotoXY(4, row);
    int pad = (38 - static_cast<int>(text.size())) / 2;
    console::Write(std::string(pad > 0 ? pad : 0, ' ') + text);
}

void TitlePanel() {
    console::DrawFrame(18, 9, 62, 20);
    console::SetEmphasis(true);
    CentreLine(DesignCredit, 3);
    CentreLine(InspirationCredit, 4);
    console::SetEmphasis(false);
    CentreLine(Dedication, 5);
    console::SetEmphasis(true);
    platform::GotoXY(5, 9);
    output::WriteDateStamp();
    // The one line below the panel, centred on the screen's last row.
    const std::string hint = "Press Any Key To Continue";
    console::PutScreenText((platform::ScreenCols - static_cast<int>(hint.size())) / 2 + 1,
                           platform::ScreenRows, hint, platform::TextAttr());
    platform::GotoXY(31, 3);
    // One whole key is read, extended keys included, and nothing is done with it.
    console::ReadKeyCode();
}

void MainMenu() {
    SetItems({"F1: RETURN TO DOS SYSTEM", "F2: DataBase Maintenance", "F3: Projects Maintenance",
              "F4: Convert Database>Txt", "F5: Convert Projects>Txt", "F6: Sort DataBase  Files",
              "F7: Essay HTM Retrievals", "F8: Create HTM Road Maps"});
    switch (console::PickMenu(27, 9, 53, 18)) {
        case 1:
            QuitFlag = true;
            break;
        case 2:
            records::LoadProjectTable(records::ProjectFileName);
            entry::EditDataFile(records::EssayFileName, records::FileKind::Essays);
            break;
        case 3:
            entry::EditDataFile(records::ProjectFileName, records::FileKind::Projects);
            break;
        case 4:
            textconv::ConvertTextFile(records::EssayFileName, EssayTextName,
                                      records::FileKind::Essays);
            break;
        case 5:
            textconv::ConvertTextFile(records::ProjectFileName, ProjectTextName,
                                      records::FileKind::Projects);
            break;
        case 6:
            while (!SubMenuDone) SortMenu();
            break;
        case 7:
            roadmap::RetrieveEssays("*.HTM", records::EssayFileName);
            break;
        case 8:
            while (!SubMenuDone) RoadMapMenu();
            break;
        default:
            break;
    }
}

void SortMenu() {
    SetItems({"F1: GO BACK TO MAIN MENU", "F2: SORT FileName  Order", "F3: SORT Author    Order",
              "F4: SORT Project   Order", "F5: SORT Topic     Order", "F6: SORT Projects   File"});
    sort::SortKey = static_cast<uint8_t>(console::PickMenu(27, 9, 53, 16));
    switch (sort::SortKey) {
        case 1:
            SubMenuDone = true;
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            sort::SortDataFile(records::EssayFileName);
            break;
        case 6:
            sort::SortDataFile(records::ProjectFileName);
            break;
        default:
            break;
    }
}

void RoadMapMenu() {
    SetItems({"F1: GO BACK TO MAIN MENU", "F2: Map   FileName Order", "F3: Map   Author   Order",
              "F4: Map   Project  Order", "F5: Map   Topic    Order"});
    sort::SortKey = static_cast<uint8_t>(console::PickMenu(27, 9, 53, 15));
    switch (sort::SortKey) {
        case 1:
            SubMenuDone = true;
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            roadmap::WriteRoadMap(records::EssayFileName, MapPageNames[sort::SortKey - 2],
                                  sort::SortKey);
            break;
        default:
            break;
    }
}

void ShutDown() {
    // The work is done and saved; a start directory that another program
    // renamed or removed meanwhile leaves nothing to go back to.
    if (platform::ChangeDir(fileutil::HomeDirectory) != 0) {
        ExitNotice = "could not go back to the start directory " + fileutil::HomeDirectory;
    }
    platform::TextBackground(0);
    platform::TextColor(15);
    console::SetEmphasis(true);
    console::ClearScreen();
}

int RunProgram(const std::string* directoryArgument) {
    ExitNotice.clear();
    StartUp(directoryArgument);
    TitlePanel();
    records::ProjectTable.allocatedSize = 0;
    records::KnownNames.allocatedSize = 0;
    records::ReleaseTable(records::FileKind::Essays);
    records::ReleaseTable(records::FileKind::Projects);
    records::EssayFileName = EssayDataName;
    records::ProjectFileName = ProjectDataName;
    while (!QuitFlag) {
        SubMenuDone = false;
        MainMenu();
    }
    records::ReleaseTable(records::FileKind::Essays);
    records::ReleaseTable(records::FileKind::Projects);
    ShutDown();
    return platform::ExitOk;
}

}  // namespace shell
