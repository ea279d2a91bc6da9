/*
 * Runs the projector process: InitInstance starts services, reads the title's data and builds the
 * windows, OnIdle runs queued scripts, and ExitInstance undoes the start. Instance dereferences a
 * global pointer set by the constructor, so every caller needs a live app object. The start
 * follows a fixed order: network and OLE, then the registry location, the run folder, the title
 * settings, the windows and the startup script, and only then the first movie. An installer hook
 * on the command line runs a packed script instead, and InitInstance then returns false.
 */
#include "player/win/projector_app.h"

#include <winsock2.h>

#include <ole2.h>

#include "app/app_exception.h"
#include "app/resources.h"
#include "app/title_files.h"
#include "app/win/title_win.h"
#include "compiler/compiler.h"
#include "player/trace_file.h"
#include "hostlib/register_host_classes.h"
#include "player/win/about_box.h"
#include "player/win/appearance.h"
#include "player/win/behaviour.h"
#include "player/win/host_context.h"
#include "player/win/main_frame.h"
#include "player/win/resource.h"
#include "player/win/script_classes.h"
#include "player/win/script_events.h"
#include "port/code_page.h"
#include "runtime/engine.h"
#include "runtime/host.h"
#include "runtime/image.h"

namespace vantor {

namespace {

CProjectorApp* g_projector = nullptr;
const wchar_t kOwnerClass[] = L"VantorOwner";

std::string LoadTitleString(UINT id) {
    wchar_t text[256];
    int n = LoadStringW(GetModuleHandleW(nullptr), id, text, 256);
    // A missing string gives a count of zero or less, and so an empty name.
    return fw::Narrow(std::wstring_view(text, n > 0 ? size_t(n) : 0));
}

// The running program's full path (UTF-8), also beyond MAX_PATH.
std::string ModulePath() {
    // The buffer doubles while GetModuleFileNameW fills it completely, which is how truncation
    // shows. A failure returns zero and gives an empty path.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return fw::Narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

// The hidden window carries the icon and is passed to the frame as its owner.
HWND CreateOwnerWindow(HICON icon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = icon;
    wc.lpszClassName = kOwnerClass;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, kOwnerClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

CProjectorApp::CProjectorApp() { g_projector = this; }
CProjectorApp::~CProjectorApp() {
    // Only the registered instance clears the pointer.
    if (g_projector == this) g_projector = nullptr;
}

// Requires a constructed app object that has not been destroyed.
CProjectorApp& CProjectorApp::Instance() { return *g_projector; }

bool CProjectorApp::StartNetworkAndOle() {
    WSADATA data;
    // Winsock 1.1 is requested. Success depends only on the sockets start; the OLE result is kept
    // just for cleanup.
    socketsStarted_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
    oleStarted_ = SUCCEEDED(OleInitialize(nullptr));
    return socketsStarted_;
}

bool CProjectorApp::RunInstallerHook(InstallerHook hook) {
    StartNetworkAndOle();
    UnpackedBytes image;
    bool found = false;
    try {
        // A CAppException from unpacking counts as not found, and the hook still ends in installer
        // mode.
        found = UnpackResource(InstallerScriptName(hook), "NERVA", image);
    } catch (const CAppException&) {
    }
    if (found) {
        nerva::CHostOptions options;
        if (nerva::CScriptHost* host = nerva::CreateHost(&options)) {
            nerva::RunBuffer(*host, image.data(), image.size());
            nerva::DestroyHost(host);
        }
    }
    // In installer mode, ExitInstance does only the OLE and socket cleanup. Returning false ends
    // the start.
    installerMode_ = true;
    return false;
}

bool CProjectorApp::ReadRegistryLocationOrFail() {
    std::optional<CRegistryLocation> location = ReadRegistryLocation(applicationName_);
    if (!location) {
        MessageBoxW(nullptr, L"Invalid application data", nullptr, MB_OK | MB_ICONERROR);
        return false;
    }
    SetProfileLocation(location->key, location->profile);
    return true;
}

void CProjectorApp::LoadTitle() {
    // Both records are reset first, so each load starts from defaults.
    settings_ = CProjectSettings{};
    movies_ = CMovieListBlock{};
    CAppProfile profile(*this);
    LoadProjectSettings(settings_, profile);
    // ReadMovieList runs only when the list is still empty at this point.
    if (movies_.list.entries.empty()) ReadMovieList(movies_);
    ReadClipShapes(settings_.clipShapes);
    // The title carries its own control when its resources hold an FP entry of type VANTOR.
    carriesControl_ = !CurrentResources().Find("FP", "VANTOR").empty();
}

bool CProjectorApp::CreateWindows() {
    icon_ = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    owner_ = CreateOwnerWindow(icon_);
    frame_ = std::make_unique<CMainFrame>();
    // On failure the frame object is dropped, so frame_ is null again.
    if (!frame_->Create(owner_, icon_)) {
        frame_.reset();
        return false;
    }
    frame_->SetAccelerators(LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)));
    SetMainWindow(frame_.get());
    frame_->SetNoMovie(movies_.list.entries.empty());
    return true;
}

void CProjectorApp::PlaceFirstMovie() {
    CMainFrame& frame = *frame_;
    // With no movies, the frame is shown with its appearance only: there is no first movie, size
    // or shape step.
    if (movies_.list.entries.empty()) {
        ApplyAppearance(frame, settings_);
        ShowWindow(frame.Handle(), SW_SHOWNORMAL);
        return;
    }
    std::string first = ChooseFirstMovie(movies_, &AskScriptForFirstMovie);
    frame.LoadMovie(first);
    ApplyAppearance(frame, settings_);
    ApplySizeAndPosition(frame, settings_, first);
    // Shape 0 keeps the rectangle, so the shape step runs only for other values.
    if (settings_.windowShape != 0) ApplyWindowShape(frame, settings_);
}

void CProjectorApp::ApplyStartState() {
    CMainFrame& frame = *frame_;
    ApplyZOrderAndState(frame, settings_);
    SendMessageW(frame.Handle(), kMsgBackgroundColor, 0, settings_.miscFlags);
}

bool CProjectorApp::InitInstance() {
    commandLine_ = GetCommandLineA();
    SetExecutablePath(ModulePath());
    nerva::InstallCompiler();
    hostlib::RegisterHostClasses();
    InstallHostContext();
    RegisterScriptClasses();
    CTraceFile::Instance().InstallAsTraceSink();
    // An installer hook stops the start here, after the script engine and classes are set up but
    // before any window exists.
    if (InstallerHook hook = InstallerHookOf(commandLine_); hook != InstallerHook::None) return RunInstallerHook(hook);

    if (!StartNetworkAndOle()) {
        MessageBoxW(nullptr, L"Failed to initialize the WIndows Socket!", L"", MB_OK);
        return false;
    }
    RegisterLinkControl();
    applicationName_ = LoadTitleString(IDS_APP_TITLE);
    // Without a registry location, an error box is shown and the start fails.
    if (!ReadRegistryLocationOrFail()) return false;

    SetRunFolder(CreateRunFolder());
    LoadTitle();
    if (!CreateWindows()) return false;
    // A failed startup script ends the start before mute, menus or the first movie.
    if (!frame_->RunStartupScript()) return false;

    mute_.MuteIfAsked((settings_.miscFlags & MiscMute) != 0);
    BuildSystemMenu(*frame_, settings_);
    // The returned state is kept so that ExitInstance and ReapplySettings can restore what the
    // options changed.
    screenState_ = ApplyDisableOptions(settings_);
    if (settings_.behaviourFlags & BehaveShowInTray) AddTrayIcon(*frame_, settings_);
    PlaceFirstMovie();
    frame_->RecordAspectRatio();
    ApplyStartState();
    UpdateWindow(frame_->Handle());
    return true;
}

void CProjectorApp::ApplyMute() {
    if (settings_.miscFlags & MiscMute)
        mute_.MuteIfAsked(true);
    else
        mute_.Restore();
}

bool CProjectorApp::OnIdle(long count) {
    // Queued scripts take the idle turn; the base idle processing runs only when none are waiting.
    if (frame_ && frame_->Handle() && frame_->Bridge().QueuedScripts() > 0) return frame_->Bridge().RunIdle();
    return fw::CWinApp::OnIdle(count);
}

int CProjectorApp::ExitInstance() {
    if (installerMode_) {
        if (oleStarted_) OleUninitialize();
        if (socketsStarted_) WSACleanup();
        return exitCode_;
    }
    RestoreDisableOptions(screenState_);
    mute_.Restore();
    // Extracted movie files are deleted only for an embedded list.
    if (!movies_.list.entries.empty() && (movies_.flags & ListEmbedded)) DeleteExtractedMovies(movies_);
    FreeSettings(settings_);
    movies_ = CMovieListBlock{};
    frame_.reset();  // releases the control and the engine if the frame did not close
    // Every object of the private control is released with the frame: its file can go now,
    // and with it the last thing that keeps the run folder.
    std::wstring control = fw::Widen(RunFolder() + "flash.ocx");
    // FreeLibrary repeats until the module is no longer loaded, up to 64 times, so its file can go
    // with the run folder.
    for (int i = 0; i < 64; ++i) {
        HMODULE loaded = GetModuleHandleW(control.c_str());
        if (!loaded) break;
        FreeLibrary(loaded);
    }
    DeleteRunFolder(RunFolder());
    // During session end, the owner window is not destroyed here.
    if (owner_ && !sessionEnding_ && IsWindow(owner_)) DestroyWindow(owner_);
    // OLE and sockets are released last, and only when their start succeeded.
    if (oleStarted_) OleUninitialize();
    if (socketsStarted_) WSACleanup();
    return exitCode_;
}

}  // namespace vantor
