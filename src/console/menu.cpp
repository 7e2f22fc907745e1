// Framed windows and the pick-list menu.
//
// DrawFrame clears the screen, draws a box of double horizontal and single
// vertical lines and leaves its interior as the window. PickMenu shows
// MenuItems 1..n in such a box and lets the user choose by function key or
// with the highlight bar; the Alt hot keys open the file-manager pop-ups
// through the installed handler and bring the menu back as it was.
// TwoChoicePrompt is a centred two-item PickMenu. Every menu shows the
// result line of the operation before it until its first key.
//
// The frame's last corner and the bar's attributes are written straight into
// the screen cells: a console write in the bottom right cell would scroll.
#include <algorithm>

#include "console/console.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace console {

std::string MenuItems[11];

namespace {

constexpr uint8_t TopLeft = 0xD5, TopRight = 0xB8, BottomLeft = 0xD4, BottomRight = 0xBE;
constexpr uint8_t Horizontal = 0xCD, Vertical = 0xB3;
constexpr uint8_t BarAttribute = 0x70;

HotKeyHandler g_hotKeyHandler = nullptr;

// Bar on: the highlight attribute. Bar off: the item's own attribute, taken
// from the cell at column left + 2 of the row.
void SetBarAttribute(int row, int firstCol, int lastCol, bool on, int left) {
    const uint8_t attr = on ? BarAttribute : platform::GetCell(left + 2, row).attr;
    for (int col = firstCol; col <= lastCol; ++col) platform::SetCellAttr(col, row, attr);
}

int ItemCount(int top, int bottom) {
    return std::clamp(bottom - top - 1, 1, 10);
}

// The frame on a cleared screen, then the items; the window is the whole box.
void DrawMenu(int left, int top, int right, int bottom) {
    DrawFrame(left, top, right, bottom);
    platform::Window(left, top, right, bottom);
    const int n = ItemCount(top, bottom);
    const size_t room = static_cast<size_t>(std::max(right - left - 2, 0));
    for (int i = 1; i <= n; ++i) {
        platform::GotoXY(2, i + 1);
        Write(MenuItems[i].substr(0, room));
    }
}

void OpenHotKeyPopup(int left, int top, int right, int bottom) {
    std::string saved[11];
    std::copy(std::begin(MenuItems), std::end(MenuItems), std::begin(saved));
    if (g_hotKeyHandler) g_hotKeyHandler(ScanCode);
    std::copy(std::begin(saved), std::end(saved), std::begin(MenuItems));
    DrawMenu(left, top, right, bottom);
    ShowResultLine();
}

}  // namespace

void SetHotKeyHandler(HotKeyHandler handler) {
    g_hotKeyHandler = handler;
}

void ClearScreen() {
    platform::Window(1, 1, platform::ScreenCols, platform::ScreenRows);
    platform::ClrScr();
}

void DrawFrame(int left, int top, int right, int bottom) {
    SetEmphasis(true);
    ClearScreen();
    platform::Window(left, top, right, bottom);
    platform::ClrScr();
    const int width = right - left + 1;
    const int height = bottom - top + 1;

    std::string line(1, static_cast<char>(TopLeft));
    line.append(static_cast<size_t>(std::max(width - 2, 0)), static_cast<char>(Horizontal));
    line.push_back(static_cast<char>(TopRight));
    Write(line);

    const std::string bar(1, static_cast<char>(Vertical));
    for (int r = 2; r <= height - 1; ++r) {
        platform::GotoXY(1, r);
        Write(bar);
        platform::GotoXY(width, r);
        Write(bar);
    }

    // The bottom line stops one column short; the corner goes in directly.
    platform::GotoXY(1, height);
    line.assign(1, static_cast<char>(BottomLeft));
    line.append(static_cast<size_t>(std::max(width - 2, 0)), static_cast<char>(Horizontal));
    Write(line);

    platform::Window(1, 1, platform::ScreenCols, platform::ScreenRows);
    const uint8_t cornerAttr = platform::GetCell(right - 1, bottom).attr;
    platform::PutCell(right, bottom, platform::Cell{BottomRight, cornerAttr});

    platform::Window(left + 1, top + 1, right - 1, bottom - 1);
    SetEmphasis(false);
}

int PickMenu(int left, int top, int right, int bottom) {
    namespace scan = platform::scan;
    const int n = ItemCount(top, bottom);
    DrawMenu(left, top, right, bottom);
    ShowResultLine();
    int s = 1;
    int result = 1;
    for (;;) {
        platform::GotoXY(2, s + 1);
        SetBarAttribute(top + s, left + 4, right - 1, true, left);
        ReadKeyCode();
        DismissResultLine();
        SetBarAttribute(top + s, left + 4, right - 1, false, left);

        if (KeyCode == 13 || KeyCode == 32) {
            result = s;
            break;
        }
        if (KeyCode == 26) {
            result = 1;
            break;
        }

        // The keypad digits (Num Lock on) and the main keyboard's digits act
        // as the cursor keys they share the keypad with.
        switch (KeyCode) {
            case '1':
            case '3':
                ScanCode = scan::End;
                break;
            case '2':
                ScanCode = scan::Down;
                break;
            case '7':
            case '9':
                ScanCode = scan::Home;
                break;
            case '8':
                ScanCode = scan::Up;
                break;
            default:
                break;
        }

        bool finished = false;
        switch (ScanCode) {
            case scan::F1:
            case scan::F2:
            case scan::F3:
            case scan::F4:
            case scan::F5:
            case scan::F6:
            case scan::F7:
            case scan::F8:
            case scan::F9:
            case scan::F10: {
                const int k = ScanCode - scan::F1 + 1;
                if (k <= n) {
                    result = k;
                    finished = true;
                }
                break;
            }
            case scan::Up:
            case scan::Left:
                s = s - 1 < 1 ? n : s - 1;
                break;
            case scan::Down:
            case scan::Right:
                s = s + 1 > n ? 1 : s + 1;
                break;
            case scan::Home:
            case scan::PgUp:
            case scan::End:
            case scan::PgDn:
                s = s == 1 ? n : 1;
                break;
            case scan::AltE:
            case scan::AltD:
            case scan::AltJ:
            case scan::AltL:
            case scan::AltC:
                OpenHotKeyPopup(left, top, right, bottom);
                break;
            default:
                break;
        }
        if (finished) break;
    }
    ClearScreen();
    return result;
}

bool TwoChoicePrompt(int choice, const std::string& first, const std::string& second) {
    if (Unattended) return choice == 1;
    MenuItems[1] = CutToCapacity("F1: " + first);
    MenuItems[2] = CutToCapacity("F2: " + second);
    int w = static_cast<int>(std::max(MenuItems[1].size(), MenuItems[2].size()));
    if (w % 2 == 1) ++w;
    const int h = w / 2 + 1;
    const int k = PickMenu(40 - h, 9, 40 + h, 12);
    return k == choice;
}

}  // namespace console
