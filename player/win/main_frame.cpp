/*
 * Implements the projector's frame window. Its messages go through the kMessages table, and a
 * message the table does not handle reaches the base frame window's procedure. OnCreate builds the
 * status bar, obtains the movie control's path and creates the control, wiring the control's
 * commands to the command bridge and its input to the movie input filter. Closing waits while a
 * script runs: OnClose sets closeWanted_, the bridge's onScriptsReturned callback posts WM_CLOSE
 * again, and CloseNow tears down the scripts, trace file, tray icon and control before destroying
 * the window.
 */
#include "player/win/main_frame.h"

#include <commdlg.h>
#include <shellapi.h>

#include "app/app_exception.h"
#include "app/byte_stream.h"
#include "app/resources.h"
#include "app/title_files.h"
#include "hostlib/window/menu_ids.h"
#include "hostlib/window/window_classes.h"
#include "player/trace_file.h"
#include "player/text_util.h"
#include "player/win/about_box.h"
#include "player/win/appearance.h"
#include "player/win/behaviour.h"
#include "player/win/lockdown.h"
#include "player/win/options_sheet.h"
#include "player/win/projector_app.h"
#include "player/win/resource.h"
#include "player/win/script_events.h"
#include "player/window_layout.h"
#include "port/code_page.h"

namespace vantor {

namespace {

const wchar_t kFrameClass[] = L"VantorFrame";

// Unpacks the named resource for the bridge; a missing resource and a CAppException during
// unpacking both give nullopt, so the caller sees no script rather than an error.
std::optional<std::vector<uint8_t>> LoadScriptResource(const std::string& name) {
    UnpackedBytes image;
    try {
        if (!UnpackResource(name, "NERVA", image)) return std::nullopt;
    } catch (const CAppException&) {
        return std::nullopt;
    }
    return image;
}

}  // namespace

const fw::CMessageMap<CMainFrame> CMainFrame::kMessages = {
    {WM_CREATE, &CMainFrame::OnCreate},
    {WM_SIZE, &CMainFrame::OnSize},
    {WM_ERASEBKGND, &CMainFrame::OnEraseBackground},
    {WM_CLOSE, &CMainFrame::OnClose},
    {WM_ENDSESSION, &CMainFrame::OnEndSession},
    {WM_SYSCOMMAND, &CMainFrame::OnSysCommand},
    {WM_INITMENUPOPUP, &CMainFrame::OnInitMenuPopup},
    {WM_COMMAND, &CMainFrame::OnCommand},
    {WM_COPYDATA, &CMainFrame::OnCopyData},
    {WM_ENTERSIZEMOVE, &CMainFrame::OnEnterSizeMove},
    {WM_EXITSIZEMOVE, &CMainFrame::OnExitSizeMove},
    {kMsgApplyClipRegion, &CMainFrame::OnApplyClipRegion},
    {kMsgCloseFrame, &CMainFrame::OnCloseFrame},
    {kMsgScaleMode, &CMainFrame::OnScaleMode},
    {kMsgBackgroundColor, &CMainFrame::OnBackgroundColor},
    {WM_ACTIVATEAPP, &CMainFrame::OnActivateApp},
    {WM_SETCURSOR, &CMainFrame::OnSetCursor},
    {kMsgTrayNotify, &CMainFrame::OnTrayNotify},
    {WM_DPICHANGED, &CMainFrame::OnDpiChanged},
};

// The bridge gets the frame and the resource loader; its onScriptsReturned hook is what lets a
// deferred close go ahead.
CMainFrame::CMainFrame() : bridge_(std::make_unique<CCommandBridge>(*this, &LoadScriptResource)) {
    bridge_->onScriptsReturned = [this] { OnScriptsReturned(); };
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::Create(HWND owner, HICON icon) {
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    CWindowStyles styles = ComputeWindowStyles(settings.borderStyle, settings.borderIcons);
    // Styles start from WS_OVERLAPPEDWINDOW and WS_EX_APPWINDOW, with the border settings'
    // removals and additions applied.
    DWORD style = (WS_OVERLAPPEDWINDOW & ~styles.remove) | styles.add;
    DWORD exStyle = (WS_EX_APPWINDOW & ~styles.exRemove) | styles.exAdd;
    return fw::CFrameWnd::Create(exStyle, kFrameClass, fw::Widen(settings.caption).c_str(), style, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, icon, CS_DBLCLKS);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    // The != 0 test keeps WM_NULL from matching when ShellRestartedMessage gives 0; the tray icon
    // is told first, and the message still goes through the table afterwards.
    if (message == ShellRestartedMessage() && message != 0) tray_.OnShellRestarted();
    if (kMessages.Dispatch(this, message, wp, lp, result)) return result;
    return fw::CFrameWnd::WindowProc(message, wp, lp);
}

bool CMainFrame::OnCreate(WPARAM wp, LPARAM lp, LRESULT& result) {
    // result starts at -1, so every early return makes window creation fail; only the complete
    // path sets 0.
    result = -1;
    if (Default(WM_CREATE, wp, lp) == -1) return true;
    if (!StatusBar().Create(Handle(), kStatusBarId, false)) return true;
    StatusBar().SetPainter([this](HDC dc, const RECT& client) { statusLook_.Paint(StatusBar(), dc, client); });
    CProjectorApp& app = CProjectorApp::Instance();
    controlPath_ = ProvisionFlashPlayer(&AskScriptForControlPath, !app.CarriesControl());
    auto onCommand = [this](const std::string& command, const std::string& arguments) {
        bridge_->Dispatch(command.c_str(), arguments.c_str());
    };
    if (!flash_.CreateControl(Handle(), kFlashControlId, controlPath_, onCommand)) {
        // A startup script that ends with false suppresses the error box; creation fails either
        // way.
        if (bridge_->RunStartupScript())
            MessageBoxW(Handle(), L"Failed to load the Macromedia Flash Player!", nullptr, MB_OK | MB_ICONERROR);
        return true;
    }
    flash_.onMovieLoaded = &RaiseMovieLoaded;
    flash_.inputFilter = [this](UINT message, WPARAM wp, LPARAM lp) {
        return input_.Filter(flash_.ControlWindow(), message, wp, lp);
    };
    // The system menu's item count before the title's additions, as SystemMenuBase reports it.
    systemMenuBase_ = GetMenuItemCount(GetSystemMenu(Handle(), FALSE));
    tray_.Attach(Handle(), kMsgTrayNotify);
    SetFocus(flash_.ControlWindow());
    result = 0;
    return true;
}

void CMainFrame::FitControl() {
    if (flash_.HasControl()) flash_.MoveTo(ViewRect());
}

bool CMainFrame::OnSize(WPARAM wp, LPARAM lp, LRESULT& result) {
    result = fw::CFrameWnd::WindowProc(WM_SIZE, wp, lp);
    statusLook_.Layout(StatusBar());
    FitControl();
    return true;
}

bool CMainFrame::OnEraseBackground(WPARAM, LPARAM, LRESULT& result) {
    result = 0;  // the control covers the client area
    return true;
}

bool CMainFrame::OnClose(WPARAM, LPARAM, LRESULT& result) {
    result = 0;
    if (bridge_->ScriptRunning()) {
        // A script is running (it may be pumping messages or showing a modal dialog): ask a
        // dialog to end, and close once the last script has returned.
        HWND active = GetActiveWindow();
        if (active && active != Handle()) PostMessageW(active, WM_COMMAND, IDCANCEL, 0);
        // closeWanted_ makes OnScriptsReturned post WM_CLOSE once the last script returns; that
        // second WM_CLOSE finds no script running and closes.
        closeWanted_ = true;
        return true;
    }
    CloseNow();
    return true;
}

void CMainFrame::OnScriptsReturned() {
    if (closeWanted_ && Handle()) PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void CMainFrame::CloseNow() {
    // Cleared first, so scripts returning from the quit dispatch below do not post yet another
    // close.
    closeWanted_ = false;
    bridge_->Dispatch("Nerva_Quit", "");
    CTraceFile::Instance().Close();
    RemoveTrayIcon(*this);
    flash_.ReleaseControl();
    DestroyWindow(Handle());
}

bool CMainFrame::OnEndSession(WPARAM wp, LPARAM lp, LRESULT& result) {
    // wp is nonzero when the session really ends; the same teardown as CloseNow then runs without
    // destroying the window, and the app is told the session is ending.
    if (wp) {
        RemoveTrayIcon(*this);
        flash_.ReleaseControl();
        bridge_->Dispatch("Nerva_Quit", "");
        CTraceFile::Instance().Close();
        CProjectorApp::Instance().SetSessionEnding();
    }
    result = Default(WM_ENDSESSION, wp, lp);
    return true;
}

void CMainFrame::CloseAsUser() { PostMessageW(Handle(), WM_CLOSE, 0, 0); }

void CMainFrame::ApplyFullscreen(std::string_view arguments) {
    CProjectSettings& settings = CProjectorApp::Instance().Settings();
    // Only "true" and "false", in any letter case, change the settings; any other argument
    // reapplies the current settings unchanged.
    if (EqualsNoCase(arguments, "true")) {
        settings.windowSize = 1;
        settings.borderStyle = BorderNone;
        settings.windowShape = 0;
    } else if (EqualsNoCase(arguments, "false")) {
        settings.windowSize = 0;
        settings.borderStyle = BorderResizable;
        settings.windowShape = 0;
    }
    ApplyAppearance(*this, settings);
    ApplySizeAndPosition(*this, settings, flash_.GetMovie());
    ApplyWindowShape(*this, settings);
}

void CMainFrame::StartProgram(const std::string& commandLine) {
    // CreateProcessW may write into its command-line buffer, so the widened text goes into a
    // mutable wstring.
    std::u16string wide = AnsiToWide(commandLine);
    std::wstring line(wide.begin(), wide.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // Both handles are closed at once, so the program runs on its own and is never waited on; a
    // failure to start is ignored.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

bool CMainFrame::LoadMovie(const std::string& path) {
    // Playing is set before loading, so the new movie starts under the auto-play setting.
    flash_.SetPlaying((CProjectorApp::Instance().Settings().behaviourFlags & BehaveAutoPlay) != 0);
    return flash_.LoadMovieFile(path);
}

void CMainFrame::RecordAspectRatio() {
    RECT rc{};
    GetClientRect(Handle(), &rc);
    // Width over height of the client area, e.g. 640×480 gives 1.333; an empty client records 0,
    // which turns off ratio keeping in OnExitSizeMove.
    aspectRatio_ = rc.right > 0 && rc.bottom > 0 ? double(rc.right) / rc.bottom : 0;
}

bool CMainFrame::OnSysCommand(WPARAM wp, LPARAM, LRESULT& result) {
    UINT id = UINT(wp);
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    result = 0;
    // Player commands that arrive through the system menu are forwarded to the control as
    // WM_COMMAND.
    if (id >= ID_FLASH_REWIND && id <= ID_FLASH_100) {
        if (flash_.ControlWindow()) SendMessageW(flash_.ControlWindow(), WM_COMMAND, id, 0);
        return true;
    }
    switch (id) {
        case ID_HELP_FILE: OpenHelp(); return true;
        case ID_APP_ABOUT: ShowAbout(); return true;
        case ID_CONFIG: ShowOptions(*this); return true;
        default: break;
    }
    // The system uses the low four bits of a system command's id, so they are masked off before
    // comparing.
    UINT system = UINT(wp & 0xFFF0);
    // With the screen saver disabled, screen-saver and monitor-power commands are swallowed by
    // reporting them handled.
    if ((system == SC_SCREENSAVE || system == SC_MONITORPOWER) && (settings.disableFlags & DisableScreenSaver))
        return true;
    return false;
}

bool CMainFrame::OnInitMenuPopup(WPARAM wp, LPARAM lp, LRESULT& result) {
    // HIWORD(lp) is nonzero only for the window's system menu.
    if (!HIWORD(lp)) {
        // The player submenu, wherever it appears, and the items of script menus.
        flash_.UpdateMenu(HMENU(wp));
        hostlib::UpdateMenuItems(hostlib::WindowHandle(wp));
        // Returning false still lets the default handling run after the update.
        return false;
    }
    result = Default(WM_INITMENUPOPUP, wp, lp);
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    HMENU menu = HMENU(wp);
    auto enable = [&](UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    enable(SC_RESTORE, IsZoomed(Handle()));
    enable(SC_SIZE, (settings.borderStyle & BorderResizable) != 0);
    enable(SC_MAXIMIZE, (settings.borderIcons & IconMaximize) && !(settings.borderStyle & BorderNone));
    enable(SC_MINIMIZE, (settings.borderIcons & IconMinimize) != 0);
    return true;
}

bool CMainFrame::OnCommand(WPARAM wp, LPARAM, LRESULT& result) {
    UINT id = LOWORD(wp);
    result = 0;
    if (id == ID_FILE_OPEN) {
        // File-open does anything only while the projector has no movie.
        if (noMovie_) OpenLocation();
        return true;
    }
    if (id == ID_APP_ABOUT) {
        ShowAbout();
        return true;
    }
    // Ids in the host library's menu range are routed there, and its answer decides whether the
    // command counts as handled.
    if (id >= hostlib::kFirstMenuCommand && id <= hostlib::kLastMenuCommand) return hostlib::RouteMenuCommand(id);
    return false;
}

bool CMainFrame::OnCopyData(WPARAM, LPARAM lp, LRESULT& result) {
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    // A null COPYDATASTRUCT is passed on as empty data rather than skipped, so the caller still
    // gets a result code.
    CCommandBridge::CallResult call =
        data ? bridge_->CallFromProcess(static_cast<const uint8_t*>(data->lpData), data->cbData)
             : bridge_->CallFromProcess(nullptr, 0);
    if (call.hasAnswer) {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, call.mappingName.c_str());
        if (mapping) {
            if (void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) {
                // The caller chose the mapping's size: write only what its view holds.
                MEMORY_BASIC_INFORMATION info{};
                // A failed query leaves room at 0, and AnswerBytes receives that limit.
                size_t room = VirtualQuery(view, &info, sizeof info) ? info.RegionSize : 0;
                std::vector<uint8_t> bytes = hostlib::AnswerBytes(call.answer, room);
                std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(view));
                UnmapViewOfFile(view);
            }
            CloseHandle(mapping);
        }
    }
    // The call's code is what SendMessage returns to the other process.
    result = call.code;
    return true;
}

bool CMainFrame::OnEnterSizeMove(WPARAM, LPARAM, LRESULT&) {
    sizing_ = true;
    // The rectangle at the start of the drag tells OnExitSizeMove which dimension the user
    // changed.
    GetWindowRect(Handle(), &sizeMoveRect_);
    return false;
}

bool CMainFrame::OnExitSizeMove(WPARAM, LPARAM, LRESULT&) {
    sizing_ = false;
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    if (!settings.bKeepRatio || aspectRatio_ == 0) return false;
    RECT window{}, client{};
    GetWindowRect(Handle(), &window);
    GetClientRect(Handle(), &client);
    int extraW = (window.right - window.left) - client.right;
    int extraH = (window.bottom - window.top) - client.bottom;
    // If the width is unchanged, the height was dragged and the width follows it; otherwise the
    // height follows. E.g. with ratio 1.5, a client 300 high and 16 extra pixels, the window
    // becomes 466 wide.
    if (window.right - window.left == sizeMoveRect_.right - sizeMoveRect_.left)
        window.right = window.left + int(client.bottom * aspectRatio_) + extraW;
    else
        window.bottom = window.top + int(client.right / aspectRatio_) + extraH;
    MoveWindow(Handle(), window.left, window.top, window.right - window.left, window.bottom - window.top, TRUE);
    return false;
}

bool CMainFrame::OnApplyClipRegion(WPARAM, LPARAM, LRESULT& result) {
    ApplyWindowShape(*this, CProjectorApp::Instance().Settings());
    result = 0;
    return true;
}

bool CMainFrame::OnCloseFrame(WPARAM, LPARAM, LRESULT& result) {
    LRESULT ignored;
    // Goes through OnClose, so this private close waits for running scripts in the same way.
    OnClose(0, 0, ignored);
    result = 0;
    return true;
}

bool CMainFrame::OnScaleMode(WPARAM wp, LPARAM, LRESULT& result) {
    int mode = ControlScaleMode(uint32_t(wp));
    // A negative mode from ControlScaleMode leaves the control's scale mode unchanged.
    if (mode >= 0) flash_.SetScaleMode(mode);
    result = 0;
    return true;
}

bool CMainFrame::OnBackgroundColor(WPARAM, LPARAM lp, LRESULT& result) {
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    if (lp & MiscUseBackColor) {
        COLORREF c = settings.backColor;
        // COLORREF keeps red in its low byte while the control takes 0xRRGGBB, so the bytes are
        // reordered; e.g. RGB(255,128,0) becomes 0xFF8000.
        flash_.SetBackgroundColor(int32_t((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)));
    }
    result = 0;
    return true;
}

bool CMainFrame::OnActivateApp(WPARAM wp, LPARAM, LRESULT&) {
    CLockdown::Instance().OnActivateApp(wp != FALSE);
    return false;
}

bool CMainFrame::OnSetCursor(WPARAM, LPARAM lp, LRESULT& result) {
    // The cursor is hidden only over the client area and only while the lockdown hides it;
    // elsewhere the default cursor handling applies.
    if (LOWORD(lp) != HTCLIENT || !CLockdown::Instance().HidesCursor()) return false;
    SetCursor(nullptr);
    result = TRUE;
    return true;
}

bool CMainFrame::OnTrayNotify(WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    // Notifications for other icons, and those arriving while one is already being handled, are
    // dropped.
    if (wp != IDR_MAINFRAME || inTrayNotify_) return true;
    // The flag is set for the duration of this handler and cleared on every exit, including an
    // exception.
    struct CReentryBlock {
        bool& flag;
        explicit CReentryBlock(bool& f) : flag(f) { flag = true; }
        ~CReentryBlock() { flag = false; }
    } block(inTrayNotify_);
    UINT mouse = UINT(lp);
    if (tray_.useDefaultHandler)
        RunTrayDefaultHandler(*this, mouse);
    else
        RaiseTrayEvent(mouse);
    return true;
}

// Moved to a monitor of another DPI (or its DPI changed): the system's suggested rectangle
// keeps the window's physical size; the clip shape follows the new client size.
bool CMainFrame::OnDpiChanged(WPARAM, LPARAM lp, LRESULT& result) {
    // lp points to the system's suggested window rectangle for the new DPI.
    const RECT& suggested = *reinterpret_cast<const RECT*>(lp);
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyWindowShape(*this, CProjectorApp::Instance().Settings());
    // The ratio is taken again because the client size has changed.
    RecordAspectRatio();
    result = 0;
    return true;
}

void CMainFrame::OpenLocation() {
    std::string location = AskOpenLocation(Handle());
    // An empty answer means nothing was chosen, and nothing loads.
    if (location.empty()) return;
    LoadMovie(location);
    ApplySizeAndPosition(*this, CProjectorApp::Instance().Settings(), location);
    RecordAspectRatio();
}

void CMainFrame::OpenHelp() {
    const CProjectSettings& settings = CProjectorApp::Instance().Settings();
    // Nothing opens unless the help-file setting is on and names a file.
    if (!(settings.miscFlags & MiscUseHelpFile) || settings.helpFile.empty()) return;
    // Help files open with whatever the system associates with them (compiled HTML help, a
    // page, a document): the old help engines are gone from current systems.
    ShellExecuteW(Handle(), L"open", fw::Widen(settings.helpFile).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainFrame::ShowAbout() { RunAboutBox(*this); }

}  // namespace vantor
