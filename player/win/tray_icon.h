// The projector's icon in the notification area: one per process, identifier 128, notifying
// the main frame. It keeps its icon, tip and balloon so that it can come back when the shell
// restarts, and offers the default handler (double click shows or hides the window, right
// click opens the tray menu).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace vantor {

enum class BalloonIcon { None = 0, Info = 1, Warning = 2, Error = 3 };

class CTrayIcon {
public:
    ~CTrayIcon();
    void Attach(HWND frame, UINT message) {
        frame_ = frame;
        message_ = message;
    }

    // Replaces the icon (owned from now on); updates the shown icon.
    void SetIcon(HICON icon);
    bool SetIconFromFile(const std::wstring& path);  // 16x16; false keeps the old icon
    bool LoadIconResource(UINT id);                  // 16x16
    void SetTip(const std::wstring& tip);            // updates the shown icon
    const std::wstring& Tip() const { return tip_; }

    bool Add();
    bool Modify();
    bool Remove();
    bool ShowBalloon();
    bool Added() const { return added_; }
    // The shell restarted (its "TaskbarCreated" broadcast): an icon that was shown is added again.
    void OnShellRestarted();

    std::wstring balloonText, balloonTitle;
    BalloonIcon balloonIcon = BalloonIcon::None;
    UINT balloonTimeout = 3000;
    bool useDefaultHandler = true;

private:
    NOTIFYICONDATAW Data(UINT flags) const;

    HWND frame_ = nullptr;
    UINT message_ = 0;
    HICON icon_ = nullptr;
    std::wstring tip_;
    bool added_ = false;
};

// The registered "TaskbarCreated" message.
UINT ShellRestartedMessage();

}  // namespace vantor
