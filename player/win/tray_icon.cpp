/*
 * Manages the one notification-area icon through Shell_NotifyIconW. Data fills the structure with
 * the frame, identifier 128, the callback message, the icon and the tip cut to 127 characters. The
 * setters change the stored state and update the shown icon only when it has been added. Attach
 * must give a frame and an icon must be set before Add can succeed. The balloon is shown through a
 * modify call on an icon that is already added.
 */
#include "player/win/tray_icon.h"

#include <shellapi.h>

#include <algorithm>

namespace vantor {

namespace {

constexpr UINT kTrayIconId = 128;

template <size_t N>
void CopyCut(wchar_t (&to)[N], const std::wstring& from, size_t keep) {
    size_t n = std::min({from.size(), keep, N - 1});
    std::copy_n(from.data(), n, to);
    to[n] = 0;
}

}  // namespace

UINT ShellRestartedMessage() {
    // Registered once on the first call, then reused.
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

// Removes a shown icon from the shell first, then destroys the owned handle.
CTrayIcon::~CTrayIcon() {
    if (added_) Remove();
    if (icon_) DestroyIcon(icon_);
}

NOTIFYICONDATAW CTrayIcon::Data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = frame_;
    data.uID = kTrayIconId;
    data.uFlags = flags;
    data.uCallbackMessage = message_;
    data.hIcon = icon_;
    CopyCut(data.szTip, tip_, 127);
    return data;
}

void CTrayIcon::SetIcon(HICON icon) {
    // The previous handle is destroyed here, so callers must not keep using it.
    if (icon_) DestroyIcon(icon_);
    icon_ = icon;
    if (added_) Modify();
}

bool CTrayIcon::SetIconFromFile(const std::wstring& path) {
    HICON icon = HICON(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    if (!icon) return false;
    SetIcon(icon);
    return true;
}

bool CTrayIcon::LoadIconResource(UINT id) {
    HICON icon = HICON(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
    if (!icon) return false;
    SetIcon(icon);
    return true;
}

void CTrayIcon::SetTip(const std::wstring& tip) {
    tip_ = tip;
    if (added_) Modify();
}

bool CTrayIcon::Add() {
    // Fails when the icon is already added, so a second Add is not sent to the shell.
    if (added_ || !icon_ || !frame_) return false;
    NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return added_;
}

bool CTrayIcon::Modify() {
    if (!added_) return false;
    NOTIFYICONDATAW data = Data(NIF_ICON | NIF_TIP);
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool CTrayIcon::Remove() {
    if (!frame_) return false;
    NOTIFYICONDATAW data = Data(0);
    bool removed = Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
    // added_ is cleared even when the shell call fails.
    added_ = false;
    return removed;
}

bool CTrayIcon::ShowBalloon() {
    if (!added_) return false;
    NOTIFYICONDATAW data = Data(NIF_INFO);
    // The text and title are cut to 255 and 63 characters to fit their buffers with a terminator.
    CopyCut(data.szInfo, balloonText, 255);
    CopyCut(data.szInfoTitle, balloonTitle, 63);
    data.uTimeout = balloonTimeout;
    data.dwInfoFlags = DWORD(balloonIcon);  // NIIF_NONE, NIIF_INFO, NIIF_WARNING, NIIF_ERROR
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void CTrayIcon::OnShellRestarted() {
    if (!added_) return;
    // Clearing added_ lets Add pass its guard and send a fresh add to the new shell.
    added_ = false;
    Add();
}

}  // namespace vantor
