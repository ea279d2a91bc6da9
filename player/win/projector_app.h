// CProjectorApp: the application object. Start-up brings the title up in a fixed order
// (command line, sockets and OLE, registry location, run folder, settings, movie list, owner
// window, main frame and movie control, the INITIALIZE script, mute, system menu and
// "disable" options, tray, first movie, placement, window state); shut-down takes it down
// again and removes everything the run put on disk.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/movie_list.h"
#include "app/settings.h"
#include "app/win/startup_win.h"
#include "framework/win_app.h"
#include "player/command_line.h"

namespace vantor {

class CMainFrame;

// The settings cache through the application's profile functions.
class CAppProfile : public CProfile {
public:
    explicit CAppProfile(fw::CWinApp& app) : app_(app) {}
    std::optional<std::vector<uint8_t>> GetBinary(const std::string& section, const std::string& entry) override {
        return app_.GetProfileBinary(section, entry);
    }
    bool WriteBinary(const std::string& section, const std::string& entry, std::span<const uint8_t> bytes) override {
        return app_.WriteProfileBinary(section, entry, bytes.data(), bytes.size());
    }

private:
    fw::CWinApp& app_;
};

class CProjectorApp : public fw::CWinApp {
public:
    CProjectorApp();
    ~CProjectorApp() override;

    static CProjectorApp& Instance();

    bool InitInstance() override;
    int ExitInstance() override;
    bool OnIdle(long count) override;

    CProjectSettings& Settings() { return settings_; }
    CMovieListBlock& Movies() { return movies_; }
    CMainFrame* Frame() const { return frame_.get(); }
    const std::string& CommandLine() const { return commandLine_; }  // ANSI, as scripts see it
    const std::string& ApplicationName() const { return applicationName_; }
    HWND OwnerWindow() const { return owner_; }
    HICON WindowIcon() const { return icon_; }
    // Whether the title carries its own movie control.
    bool CarriesControl() const { return carriesControl_; }
    // Windows is ending the session: the owner window is left to the system.
    void SetSessionEnding() { sessionEnding_ = true; }
    // Restores what the "disable" options changed and applies them again (scripts).
    uint32_t& ScreenState() { return screenState_; }
    // Mutes the speakers when the settings ask for it, or gives back what start-up changed.
    void ApplyMute();

private:
    bool RunInstallerHook(InstallerHook hook);
    bool StartNetworkAndOle();
    bool ReadRegistryLocationOrFail();
    void LoadTitle();
    bool CreateWindows();
    void PlaceFirstMovie();
    void ApplyStartState();

    CProjectSettings settings_;
    CMovieListBlock movies_;
    std::unique_ptr<CMainFrame> frame_;
    std::string commandLine_;
    std::string applicationName_;
    HWND owner_ = nullptr;
    HICON icon_ = nullptr;
    CMuteState mute_;
    uint32_t screenState_ = 0;
    bool installerMode_ = false;
    bool socketsStarted_ = false;
    bool oleStarted_ = false;
    bool carriesControl_ = false;
    bool sessionEnding_ = false;
};

}  // namespace vantor
