// CWinApp: the application object of a window program. It owns the message loop with idle
// processing, the main window, the chain of message pre-translation, and the profile location
// (HKEY_CURRENT_USER\Software\<key>\<profile>\<section>).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantor::fw {

class CWnd;

class CWinApp {
public:
    CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    // The one application object of the process.
    static CWinApp* Current();

    // Start-up; false ends the process without a message loop (ExitInstance still runs).
    virtual bool InitInstance() { return true; }
    // Shut-down after the loop; returns the process exit code.
    virtual int ExitInstance() { return exitCode_; }
    // Called while the queue is empty; count starts at 0 after each message. Returning true
    // asks for another idle pass before waiting.
    virtual bool OnIdle(long count);
    // Offered every message before translation; true consumes it.
    virtual bool PreTranslateMessage(MSG& msg);

    // InitInstance, the loop and ExitInstance; returns the exit code.
    int Main();
    // Retrieves and dispatches one message (false on WM_QUIT, whose code is then kept).
    bool PumpMessage();
    // Dispatches one retrieved message through pre-translation.
    void DispatchOne(MSG& msg);

    CWnd* MainWindow() const { return mainWindow_; }
    void SetMainWindow(CWnd* window) { mainWindow_ = window; }
    int ExitCode() const { return exitCode_; }

    // Extra pre-translation filters (scanner acquisition, script accelerators): each may
    // consume a message; filters run before the main window's own pre-translation.
    using MessageFilter = std::function<bool(MSG&)>;
    int AddMessageFilter(MessageFilter filter);
    void RemoveMessageFilter(int id);

    // Profile functions on the registry location set by SetProfileLocation.
    void SetProfileLocation(std::string registryKey, std::string profileName);
    const std::string& RegistryKey() const { return registryKey_; }
    const std::string& ProfileName() const { return profileName_; }
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& fallback = {}) const;
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
    std::optional<std::vector<uint8_t>> GetProfileBinary(const std::string& section, const std::string& entry) const;
    bool WriteProfileBinary(const std::string& section, const std::string& entry, const uint8_t* bytes, size_t size);
    // "Software\<key>\<profile>\<section>" below HKEY_CURRENT_USER (texts in UTF-8).
    std::string SectionKeyPath(const std::string& section) const;

protected:
    CWnd* mainWindow_ = nullptr;
    int exitCode_ = 0;

private:
    int Run();
    std::vector<std::pair<int, MessageFilter>> filters_;
    int nextFilterId_ = 1;
    std::string registryKey_, profileName_;
};

}  // namespace vantor::fw
