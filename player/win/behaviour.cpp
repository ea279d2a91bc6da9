/*
 * Applies a title's settings to the main frame's window. It rebuilds the system menu's additions,
 * adds and removes the tray icon, sets the z-order and start state, and passes the lockdown
 * options to CLockdown. AppendTitleMenuItems serves both the system menu and the tray menu, and
 * both are driven by the same contextMenu bit set. Tray clicks arrive through
 * RunTrayDefaultHandler. It either toggles the window through the state-to-toggle mapping from
 * ToggleFor, or builds the tray menu and sends the chosen command to the frame, the movie
 * control's window or the system-command path.
 */
#include "player/win/behaviour.h"

#include "framework/window.h"
#include "player/interaction.h"
#include "player/win/lockdown.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/resource.h"

namespace vantor {

namespace {

// Id of the tray menu's first (show or hide) item. ShowTrayMenu tests it after the player-command
// range, so it has to lie outside ID_FLASH_REWIND to ID_FLASH_100.
constexpr UINT kTrayToggleId = 32784;
constexpr UINT kTrayCloseId = 8;

// Detaches the resource menu's first submenu. RemoveMenu unlinks the popup so that DestroyMenu
// frees only the outer menu and the returned handle stays valid. Once it is appended as MF_POPUP,
// the receiving menu owns it.
HMENU LoadPlayerSubmenu() {
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_FLASH_MENU));
    if (!menu) return nullptr;
    HMENU popup = GetSubMenu(menu, 0);
    RemoveMenu(menu, 0, MF_BYPOSITION);
    DestroyMenu(menu);
    return popup;
}

}  // namespace

// Each bit of items adds one entry, in a fixed order, and no bits append nothing. A failed submenu
// load drops only the player entry.
void AppendTitleMenuItems(HMENU menu, uint32_t items, bool separateAbout) {
    if (items & MenuFlashPlayer) {
        if (HMENU popup = LoadPlayerSubmenu())
            AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), L"Flash Player");
    }
    if (items & MenuConfigure) AppendMenuW(menu, MF_STRING, ID_CONFIG, L"Config...");
    if (items & MenuHelp) AppendMenuW(menu, MF_STRING, ID_HELP_FILE, L"Help");
    if (items & MenuAbout) {
        // BuildSystemMenu passes false when About... is its only item, so no second separator
        // follows the one it has just added.
        if (separateAbout) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, ID_APP_ABOUT, L"About...");
    }
}

namespace {

TrayWindowState WindowStateOf(HWND window) {
    // A hidden window counts as Hidden even when it is also iconic.
    if (!IsWindowVisible(window)) return TrayWindowState::Hidden;
    return IsIconic(window) ? TrayWindowState::Minimized : TrayWindowState::Shown;
}

void ToggleWindow(HWND window) {
    switch (ToggleFor(WindowStateOf(window))) {
        case TrayToggle::ShowAndRestore:
            // MinimizeAndHide leaves the window iconic while hidden, so SW_SHOW alone would show
            // it minimized; SW_RESTORE then brings back its normal size.
            ShowWindow(window, SW_SHOW);
            ShowWindow(window, SW_RESTORE);
            break;
        case TrayToggle::MinimizeAndHide:
            ShowWindow(window, SW_MINIMIZE);
            ShowWindow(window, SW_HIDE);
            break;
        case TrayToggle::Restore: ShowWindow(window, SW_RESTORE); break;
    }
}

void ShowTrayMenu(CMainFrame& frame) {
    HWND window = frame.Handle();
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    wchar_t caption[256] = L"";
    GetWindowTextW(window, caption, int(std::size(caption)));
    std::wstring first = fw::Widen(TrayFirstItemText(WindowStateOf(window), fw::Narrow(caption)));
    AppendMenuW(menu, MF_STRING, kTrayToggleId, first.c_str());
    SetMenuDefaultItem(menu, kTrayToggleId, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    uint32_t items = CProjectorApp::Instance().Settings().contextMenu;
    // With the player submenu present, About... gets a separator before it and another separator
    // is added before Close.
    AppendTitleMenuItems(menu, items, (items & MenuFlashPlayer) != 0);
    if (items & MenuFlashPlayer) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kTrayCloseId, L"&Close");
    frame.Flash().UpdateMenu(menu);

    // The foreground switch before TrackPopupMenu and the WM_NULL posted after it let the tray
    // menu close when the user clicks elsewhere.
    SetForegroundWindow(window);
    POINT at{};
    GetCursorPos(&at);
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, so all dispatch happens
    // below; 0 means the menu was dismissed.
    UINT command = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (command == 0) return;
    // Close is tested first. Player commands go to the movie control's window, the toggle item
    // acts here, and any other id (Config..., Help, About...) goes out as WM_SYSCOMMAND, as if
    // chosen from the system menu.
    if (command == kTrayCloseId)
        SendMessageW(window, WM_CLOSE, 0, 0);
    else if (command >= ID_FLASH_REWIND && command <= ID_FLASH_100)
        SendMessageW(frame.Flash().ControlWindow(), WM_COMMAND, command, 0);
    else if (command == kTrayToggleId)
        ToggleWindow(window);
    else
        SendMessageW(window, WM_SYSCOMMAND, command, 0);
}

}  // namespace

void BuildSystemMenu(CMainFrame& frame, const CProjectSettings& settings) {
    HMENU menu = GetSystemMenu(frame.Handle(), FALSE);
    if (!menu) return;
    // Deletes from the last item down to SystemMenuBase(), so earlier additions are replaced
    // rather than stacked and the positions still to be deleted don't shift.
    for (int i = GetMenuItemCount(menu) - 1; i >= frame.SystemMenuBase(); --i) DeleteMenu(menu, UINT(i), MF_BYPOSITION);
    uint32_t items = settings.contextMenu;
    // MenuNoScriptItems, or no title bits at all, leaves only the base items.
    if ((items & MenuNoScriptItems) || !(items & (MenuFlashPlayer | MenuConfigure | MenuHelp | MenuAbout))) return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendTitleMenuItems(menu, items, items != MenuAbout);
}

uint32_t ApplyDisableOptions(const CProjectSettings& settings) {
    return CLockdown::Instance().Apply(settings.disableFlags, settings.keyPress);
}

void RestoreDisableOptions(uint32_t screenState) {
    // A zero state means nothing was taken, so Restore is skipped.
    if (screenState) CLockdown::Instance().Restore();
}

bool AddTrayIcon(CMainFrame& frame, const CProjectSettings& settings) {
    CTrayIcon& tray = frame.Tray();
    // The application icon when BehaveAppIconInTray is set, otherwise the tray icon; the tip is
    // the caption as it reads now, cut to 255 characters.
    UINT id = (settings.behaviourFlags & BehaveAppIconInTray) ? IDR_MAINFRAME : IDI_TRAY;
    if (!tray.LoadIconResource(id)) return false;
    wchar_t caption[256] = L"";
    GetWindowTextW(frame.Handle(), caption, int(std::size(caption)));
    tray.SetTip(caption);
    return tray.Add();
}

void RemoveTrayIcon(CMainFrame& frame) {
    if (frame.Tray().Added()) frame.Tray().Remove();
}

void ApplyZOrderAndState(CMainFrame& frame, const CProjectSettings& settings, bool afterOptions) {
    HWND h = frame.Handle();
    if (settings.behaviourFlags & BehaveStartMinimized) ShowWindow(h, SW_MINIMIZE);
    HWND after = (settings.behaviourFlags & BehaveAlwaysOnTop) ? HWND_TOPMOST : HWND_NOTOPMOST;
    // After the options sheet SWP_SHOWWINDOW shows the window; at start-up SWP_NOREDRAW avoids a
    // paint. Position, size and activation are kept either way.
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (afterOptions ? SWP_SHOWWINDOW : SWP_NOREDRAW);
    SetWindowPos(h, after, 0, 0, 0, 0, flags);
}

void RunTrayDefaultHandler(CMainFrame& frame, UINT mouseMessage) {
    if (mouseMessage == WM_LBUTTONDBLCLK)
        ToggleWindow(frame.Handle());
    else if (mouseMessage == WM_RBUTTONUP)
        ShowTrayMenu(frame);
}

}  // namespace vantor
