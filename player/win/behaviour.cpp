// The start-up and shut-down parts of the title's behaviour settings. The system menu's
// additions, the tray icon and the start state are applied here. The "disable" options
// (task bar, screen saver, cursor) are not applied yet: start-up and shut-down already call
// the two functions at their places, which report that nothing was changed.
#include "player/win/behaviour.h"

#include <shellapi.h>

#include "framework/window.h"
#include "player/win/main_frame.h"
#include "player/win/resource.h"

namespace vantor {

void BuildSystemMenu(CMainFrame& frame, const CProjectSettings& settings) {
    HMENU menu = GetSystemMenu(frame.Handle(), FALSE);
    if (!menu) return;
    uint32_t items = settings.contextMenu;
    bool separated = false;
    auto add = [&](UINT flags, UINT_PTR id, const wchar_t* text) {
        if (!separated) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            separated = true;
        }
        AppendMenuW(menu, flags, id, text);
    };
    if (items & MenuFlashPlayer) {
        HMENU player = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_FLASH_MENU));
        if (player) {
            HMENU popup = GetSubMenu(player, 0);
            RemoveMenu(player, 0, MF_BYPOSITION);
            DestroyMenu(player);
            add(MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), L"Flash Player");
        }
    }
    if (items & MenuConfigure) add(MF_STRING, ID_CONFIG, L"Config...");
    if (items & MenuHelp) add(MF_STRING, ID_HELP_FILE, L"Help");
    if (items & MenuAbout) add(MF_STRING, ID_APP_ABOUT, L"About...");
}

uint32_t ApplyDisableOptions(const CProjectSettings&) { return 0; }

void RestoreDisableOptions(uint32_t) {}

namespace {

NOTIFYICONDATAW TrayData(CMainFrame& frame) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = frame.Handle();
    data.uID = IDR_MAINFRAME;
    return data;
}

}  // namespace

bool AddTrayIcon(CMainFrame& frame, HICON icon) {
    NOTIFYICONDATAW data = TrayData(frame);
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kMsgTrayNotify;
    data.hIcon = icon;
    GetWindowTextW(frame.Handle(), data.szTip, int(std::size(data.szTip)));
    return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void RemoveTrayIcon(CMainFrame& frame) {
    NOTIFYICONDATAW data = TrayData(frame);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

void ApplyZOrderAndState(CMainFrame& frame, const CProjectSettings& settings) {
    HWND h = frame.Handle();
    if (settings.behaviourFlags & BehaveAlwaysOnTop)
        SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (settings.behaviourFlags & BehaveStartMinimized) ShowWindow(h, SW_SHOWMINIMIZED);
}

}  // namespace vantor
