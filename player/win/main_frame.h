// CMainFrame: the projector's window. It hosts the movie control and keeps it filling the
// client area, hands the movie's commands and other processes' calls to the command bridge,
// carries the system menu's additions, and closes only when no script is running.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "framework/frame_window.h"
#include "player/command_bridge.h"
#include "player/win/flash_host.h"
#include "player/win/movie_input.h"
#include "player/win/status_bar_look.h"
#include "player/win/tray_icon.h"

namespace vantor {

// Private messages; their numbers are fixed because other parts of the projector post them.
enum : UINT {
    kMsgApplyClipRegion = WM_APP + 10,
    kMsgCloseFrame = WM_APP + 100,
    kMsgScaleMode = WM_APP + 2001,
    kMsgBackgroundColor = WM_APP + 2002,
    kMsgTrayNotify = WM_APP + 2003,
};
inline constexpr UINT kFlashControlId = 1113;
inline constexpr UINT kStatusBarId = 59393;

class CMainFrame : public fw::CFrameWnd, public IBridgeWindow {
public:
    CMainFrame();
    ~CMainFrame() override;

    bool Create(HWND owner, HICON icon);

    CShockwaveFlash& Flash() { return flash_; }
    CTrayIcon& Tray() { return tray_; }
    CStatusBarLook& StatusLook() { return statusLook_; }
    // The system menu's own item count; the title's additions follow.
    int SystemMenuBase() const { return systemMenuBase_; }
    CCommandBridge& Bridge() { return *bridge_; }
    // Where the movie control came from (empty: the system's registration); further movie
    // windows load the same one.
    const std::string& ControlPath() const { return controlPath_; }
    void SetNoMovie(bool noMovie) { noMovie_ = noMovie; }

    // Start-up's script: false when INITIALIZE ended with the boolean false.
    bool RunStartupScript() { return bridge_->RunStartupScript(); }
    // Sets Playing from the auto-play setting, then loads the movie.
    bool LoadMovie(const std::string& path);
    void RecordAspectRatio();
    // Whether a close waits for the running scripts (the message pump of scripts stops then).
    bool ClosePending() const { return closeWanted_; }
    void ClearClosePending() { closeWanted_ = false; }
    void ShowAbout();

    // IBridgeWindow
    void CloseAsUser() override;
    void ApplyFullscreen(std::string_view arguments) override;
    void StartProgram(const std::string& commandLine) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    bool OnCreate(WPARAM, LPARAM, LRESULT&);
    bool OnSize(WPARAM, LPARAM, LRESULT&);
    bool OnEraseBackground(WPARAM, LPARAM, LRESULT&);
    bool OnClose(WPARAM, LPARAM, LRESULT&);
    bool OnEndSession(WPARAM, LPARAM, LRESULT&);
    bool OnSysCommand(WPARAM, LPARAM, LRESULT&);
    bool OnInitMenuPopup(WPARAM, LPARAM, LRESULT&);
    bool OnCommand(WPARAM, LPARAM, LRESULT&);
    bool OnCopyData(WPARAM, LPARAM, LRESULT&);
    bool OnEnterSizeMove(WPARAM, LPARAM, LRESULT&);
    bool OnExitSizeMove(WPARAM, LPARAM, LRESULT&);
    bool OnApplyClipRegion(WPARAM, LPARAM, LRESULT&);
    bool OnCloseFrame(WPARAM, LPARAM, LRESULT&);
    bool OnScaleMode(WPARAM, LPARAM, LRESULT&);
    bool OnBackgroundColor(WPARAM, LPARAM, LRESULT&);
    bool OnActivateApp(WPARAM, LPARAM, LRESULT&);
    bool OnTrayNotify(WPARAM, LPARAM, LRESULT&);
    bool OnDpiChanged(WPARAM, LPARAM, LRESULT&);
    bool OnSetCursor(WPARAM, LPARAM, LRESULT&);
    static const fw::CMessageMap<CMainFrame> kMessages;

    void CloseNow();
    void FitControl();
    void OpenLocation();
    void OpenHelp();
    void OnScriptsReturned();

    CShockwaveFlash flash_;
    std::string controlPath_;
    CStatusBarLook statusLook_;
    CMovieInput input_{*this};
    CTrayIcon tray_;
    bool inTrayNotify_ = false;
    std::unique_ptr<CCommandBridge> bridge_;
    bool noMovie_ = false;
    bool sizing_ = false;
    bool closeWanted_ = false;
    RECT sizeMoveRect_{};
    double aspectRatio_ = 0;
    int systemMenuBase_ = 0;
};

}  // namespace vantor
