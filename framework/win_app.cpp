// The message loop: messages first, idle passes while the queue is empty, then a wait.
#include "framework/win_app.h"

#include <cstdio>

#include "framework/guard.h"
#include "framework/handles.h"
#include "framework/window.h"

namespace vantor::fw {

namespace {
// The application object the process last constructed; Current returns it, and frame windows
// compare themselves against its main window.
CWinApp* g_app = nullptr;
}

void ReportEscapedException(const char* where, const std::exception* e) noexcept {
    char text[512];
    std::snprintf(text, sizeof text, "vantor: exception stopped at %s: %s\n", where, e ? e->what() : "unknown");
    OutputDebugStringA(text);
}

CWinApp::CWinApp() { g_app = this; }
CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* CWinApp::Current() { return g_app; }

bool CWinApp::OnIdle(long) { return false; }

bool CWinApp::PreTranslateMessage(MSG& msg) {
    for (size_t i = 0; i < filters_.size(); ++i) {
        // The filter is copied and reached by position, so one that calls RemoveMessageFilter on
        // itself erases the stored entry without destroying the function still running.
        MessageFilter filter = filters_[i].second;  // a filter may remove itself
        if (filter && filter(msg)) return true;
    }
    // The target window and its ancestors, then the main window.
    for (HWND h = msg.hwnd; h; h = GetParent(h)) {
        CWnd* w = CWnd::FromHandle(h);
        if (w && w->PreTranslateMessage(msg)) return true;
        // Reaching the main window as an ancestor ends the walk, so the main window is never asked
        // a second time below.
        if (w == mainWindow_) return false;
    }
    return mainWindow_ && mainWindow_->PreTranslateMessage(msg);
}

int CWinApp::AddMessageFilter(MessageFilter filter) {
    filters_.emplace_back(nextFilterId_, std::move(filter));
    // Ids start at 1 and are never reused, so a stale id removes nothing.
    return nextFilterId_++;
}

void CWinApp::RemoveMessageFilter(int id) {
    for (auto it = filters_.begin(); it != filters_.end(); ++it)
        if (it->first == id) {
            filters_.erase(it);
            return;
        }
}

void CWinApp::DispatchOne(MSG& msg) {
    // An exception in pre-translation counts as not consumed, so the message is still dispatched.
    bool consumed = Guarded("message pre-translation", false, [&] { return PreTranslateMessage(msg); });
    if (consumed) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool CWinApp::PumpMessage() {
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage, and -1
    // on failure; both end the loop.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        exitCode_ = int(msg.wParam);
        return false;
    }
    DispatchOne(msg);
    return true;
}

int CWinApp::Run() {
    for (;;) {
        // The count resets for each burst. If OnIdle returns true for counts 0 and 1 and false for
        // 2, there are three passes, then GetMessageW blocks until a message arrives.
        long idleCount = 0;
        MSG peek;
        while (!PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            bool more = Guarded("idle processing", false, [&] { return OnIdle(idleCount++); });
            if (!more) break;
        }
        // Drains every queued message before idle processing starts again from count 0.
        do {
            if (!PumpMessage()) return exitCode_;
        } while (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

int CWinApp::Main() {
    bool started = Guarded("start-up", false, [&] { return InitInstance(); });
    // Run's result is ignored because the WM_QUIT code is kept in exitCode_, which is also the
    // answer if ExitInstance throws.
    if (started) Run();
    return Guarded("shut-down", exitCode_, [&] { return ExitInstance(); });
}

void CWinApp::SetProfileLocation(std::string registryKey, std::string profileName) {
    registryKey_ = std::move(registryKey);
    profileName_ = std::move(profileName);
}

std::string CWinApp::SectionKeyPath(const std::string& section) const {
    // With key Key, profile Profile and section Settings, this gives
    // Software\Key\Profile\Settings.
    return "Software\\" + registryKey_ + "\\" + profileName_ + "\\" + section;
}

namespace {

CRegKey OpenSection(const CWinApp& app, const std::string& section, bool create) {
    HKEY key = nullptr;
    std::wstring path = Widen(app.SectionKeyPath(section));
    // Writes create the key with read and write access, while reads only open it, so reading never
    // creates keys. A failure yields an empty CRegKey.
    LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                       &key, nullptr)
                     : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    return CRegKey(rc == ERROR_SUCCESS ? key : nullptr);
}

// The value's bytes, read within the size the registry reports.
std::optional<std::vector<uint8_t>> ReadValue(HKEY key, const std::wstring& name, DWORD wantedType) {
    DWORD type = 0, size = 0;
    // The first query only learns type and size; the type is checked before any bytes are read.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != wantedType) return std::nullopt;
    std::vector<uint8_t> bytes(size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    // The second query can report fewer bytes than the first, so the vector is cut to that size.
    bytes.resize(size);
    return bytes;
}

}  // namespace

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& fallback) const {
    CRegKey key = OpenSection(*this, section, false);
    if (!key) return fallback;
    auto bytes = ReadValue(key.Get(), Widen(entry), REG_SZ);
    if (!bytes) return fallback;
    // Bytes become whole wide characters: 12 bytes give 6, and an odd last byte is dropped.
    // Trailing terminators are stripped before conversion to UTF-8.
    std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
    std::copy(bytes->begin(), bytes->begin() + text.size() * sizeof(wchar_t), reinterpret_cast<uint8_t*>(text.data()));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return Narrow(text);
}

bool CWinApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
    CRegKey key = OpenSection(*this, section, true);
    if (!key) return false;
    std::wstring text = Widen(value);
    return RegSetValueExW(key.Get(), Widen(entry).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::optional<std::vector<uint8_t>> CWinApp::GetProfileBinary(const std::string& section, const std::string& entry) const {
    CRegKey key = OpenSection(*this, section, false);
    if (!key) return std::nullopt;
    return ReadValue(key.Get(), Widen(entry), REG_BINARY);
}

bool CWinApp::WriteProfileBinary(const std::string& section, const std::string& entry, const uint8_t* bytes, size_t size) {
    CRegKey key = OpenSection(*this, section, true);
    if (!key) return false;
    return RegSetValueExW(key.Get(), Widen(entry).c_str(), 0, REG_BINARY, bytes, DWORD(size)) == ERROR_SUCCESS;
}

}  // namespace vantor::fw
