/*
 * Hosts the movie control in a subclassed child window of the main frame and drives it through
 * properties and methods called by name. CreateControl builds the site and subclasses its window,
 * after which each message of that window passes WindowProc. WindowProc applies the optional
 * inputFilter, the transparent-mode message, layered painting, cursor overrides and player-menu
 * commands, and hands everything else to Default. The control's command event goes to the stored
 * handler, and loading a movie also reads the file's header for the movie size. The zoom counter
 * is static, so every host shares it.
 */
#include "player/win/flash_host.h"

#include "app/byte_stream.h"
#include "app/movie_header.h"
#include "player/win/lockdown.h"
#include "player/win/resource.h"
#include "port/code_page.h"

namespace vantor {

namespace {

// Class and event interface ids that the site uses to create the control and to connect its event
// sink.
const CLSID kControlClass = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID kControlEvents = {0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The event dispatch id that OnControlEvent forwards to onCommand_ as two texts.
constexpr DISPID kFsCommand = 150;

// A variant that isn't a BSTR, or a null BSTR, gives an empty string. Otherwise the length comes
// from SysStringLen, so embedded nulls are kept, and the text is converted to the ANSI code page.
std::string AnsiOf(const VARIANT& v) {
    if (v.vt != VT_BSTR || !v.bstrVal) return {};
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLen(v.bstrVal)));
}

std::wstring WideOfUtf8(const std::string& utf8) { return fw::Widen(utf8); }

}  // namespace

// The net number of zoom-in steps from the player menu; zoom out refuses at zero, so it never goes
// negative.
int CShockwaveFlash::zoomCounter_ = 0;

bool CShockwaveFlash::CreateControl(HWND frame, UINT id, const std::string& controlPath, CommandHandler onCommand,
                                    const std::map<std::wstring, std::wstring>& initialProperties) {
    // The frame and handler are stored before Create so that they are already in place when the
    // site delivers events to OnControlEvent.
    frame_ = frame;
    onCommand_ = std::move(onCommand);
    fw::CControlSpec setup;
    setup.classId = kControlClass;
    setup.eventsId = kControlEvents;
    setup.dllPath = WideOfUtf8(controlPath);
    setup.initialProperties = initialProperties;
    // The control starts with zero size until MoveTo sets its rectangle.
    RECT empty{0, 0, 0, 0};
    if (!site_.Create(setup, frame, id, empty, [this](DISPID d, const DISPPARAMS& p) { OnControlEvent(d, p); }))
        return false;
    // Subclassing happens only after a successful Create; from here WindowProc sees the control
    // window's messages first.
    Subclass(site_.Window());
    return true;
}

CShockwaveFlash::~CShockwaveFlash() {
    // Passing null through the setters frees the owned cursor and drag region.
    SetCustomCursor(nullptr);
    SetDragRegion(nullptr);
}

void CShockwaveFlash::SetCustomCursor(HCURSOR cursor) {
    // The previous cursor is destroyed, so only a cursor the host may own is to be passed.
    if (cursor_) DestroyCursor(cursor_);
    cursor_ = cursor;
}

void CShockwaveFlash::SetDragRegion(HRGN region) {
    if (dragRegion_) DeleteObject(dragRegion_);
    dragRegion_ = region;
}

void CShockwaveFlash::ReleaseControl() {
    // Transparency is turned off first so that the layered painter is reset, and the subclass is
    // removed before the site destroys the window.
    SetTransparent(false);
    Unsubclass();
    site_.Destroy();
}

void CShockwaveFlash::OnControlEvent(DISPID id, const DISPPARAMS& params) {
    // Other events, other argument counts and a missing handler are ignored.
    if (id != kFsCommand || params.cArgs != 2 || !onCommand_) return;
    // Arguments arrive last first.
    CommandHandler handler = onCommand_;
    // Calling a copy keeps the function alive even if the handler reassigns onCommand_ while it
    // runs.
    handler(AnsiOf(params.rgvarg[1]), AnsiOf(params.rgvarg[0]));
}

bool CShockwaveFlash::LoadMovieFile(const std::string& path) {
    if (!HasControl()) return false;
    if (FAILED(Dispatch().Put(L"Movie", fw::CVariant::Text(WideOfUtf8(path))))) return false;
    // The size is read from the file itself. An unreadable header sets both sizes to 0, which
    // makes the script method movieToWindow return undefined. onMovieLoaded runs only after the
    // control has accepted the path.
    if (std::optional<CMovieHeader> header = ReadMovieHeader(path)) {
        movieWidth_ = header->Width();
        movieHeight_ = header->Height();
    } else {
        movieWidth_ = movieHeight_ = 0;
    }
    if (onMovieLoaded) onMovieLoaded(path);
    return true;
}

std::string CShockwaveFlash::GetMovie() {
    fw::CVariant v;
    if (!HasControl() || FAILED(Dispatch().Get(L"Movie", v))) return {};
    return fw::Narrow(v.AsText().value_or(L""));
}

bool CShockwaveFlash::SetPlaying(bool playing) {
    return HasControl() && SUCCEEDED(Dispatch().Put(L"Playing", fw::CVariant::Bool(playing)));
}

bool CShockwaveFlash::IsPlaying() {
    fw::CVariant v;
    return HasControl() && SUCCEEDED(Dispatch().Get(L"Playing", v)) && v.AsBool().value_or(false);
}

bool CShockwaveFlash::SetScaleMode(int mode) {
    return HasControl() && SUCCEEDED(Dispatch().Put(L"ScaleMode", fw::CVariant::Int(mode)));
}

int CShockwaveFlash::GetScaleMode() {
    fw::CVariant v;
    // -1 stands for no control, a failed read or a value that isn't an integer, so neither menu
    // check matches.
    if (!HasControl() || FAILED(Dispatch().Get(L"ScaleMode", v))) return -1;
    return int(v.AsInt().value_or(-1));
}

bool CShockwaveFlash::SetBackgroundColor(int32_t rgb) {
    return HasControl() && SUCCEEDED(Dispatch().Put(L"BackgroundColor", fw::CVariant::Int(rgb)));
}

std::optional<int32_t> CShockwaveFlash::BackgroundColor() {
    fw::CVariant v;
    if (!HasControl() || FAILED(Dispatch().Get(L"BackgroundColor", v))) return std::nullopt;
    std::optional<int64_t> value = v.AsInt();
    if (!value) return std::nullopt;
    // The 64-bit value is truncated to 32 bits.
    return int32_t(*value);
}

void CShockwaveFlash::SetTransparent(bool on) {
    // A request for the current state does nothing. Switching on only sets the flag and
    // invalidates, and layered painting starts with the next WM_PAINT.
    if (on == transparent_) return;
    transparent_ = on;
    if (!on) painter_.Reset();  // switching on waits for the next paint
    if (ControlWindow()) InvalidateRect(ControlWindow(), nullptr, FALSE);
}

void CShockwaveFlash::SetDragging(bool dragging) {
    dragging_ = dragging;
    // Repaints at the end of a drag only when PaintLayered skipped a drawing during it.
    if (!dragging && layeredPaintPending_ && ControlWindow()) InvalidateRect(ControlWindow(), nullptr, FALSE);
}

void CShockwaveFlash::PaintLayered() {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint validate the update region first so that WM_PAINT stops repeating.
    // While dragging, the drawing is skipped and layeredPaintPending_ remembers it for
    // SetDragging.
    BeginPaint(ControlWindow(), &paint);
    EndPaint(ControlWindow(), &paint);
    layeredPaintPending_ = dragging_;
    if (dragging_) return;
    painter_.Paint(frame_, *this);
    // Our own colour changes around the two drawings must not come back as a new paint.
    ValidateRect(ControlWindow(), nullptr);
}

bool CShockwaveFlash::GetLoop() {
    fw::CVariant v;
    return HasControl() && SUCCEEDED(Dispatch().Get(L"Loop", v)) && v.AsBool().value_or(false);
}

bool CShockwaveFlash::SetLoop(bool loop) {
    return HasControl() && SUCCEEDED(Dispatch().Put(L"Loop", fw::CVariant::Bool(loop)));
}

bool CShockwaveFlash::Zoom(int factor) {
    return HasControl() && SUCCEEDED(Dispatch().Call(L"Zoom", {fw::CVariant::Int(factor)}));
}

bool CShockwaveFlash::Call(const wchar_t* method) { return HasControl() && SUCCEEDED(Dispatch().Call(method, {})); }

bool CShockwaveFlash::SetBase(const std::wstring& url) {
    return HasControl() && SUCCEEDED(Dispatch().Put(L"Base", fw::CVariant::Text(url)));
}

std::wstring CShockwaveFlash::GetQuality() {
    fw::CVariant v;
    if (!HasControl() || FAILED(Dispatch().Get(L"Quality2", v))) return {};
    return v.AsText().value_or(L"");
}

bool CShockwaveFlash::SetQuality(const std::wstring& quality) {
    return HasControl() && SUCCEEDED(Dispatch().Put(L"Quality2", fw::CVariant::Text(quality)));
}

std::optional<std::wstring> CShockwaveFlash::GetVariable(const std::wstring& name) {
    fw::CVariant v;
    if (!HasControl() || FAILED(Dispatch().Call(L"GetVariable", {fw::CVariant::Text(name)}, &v))) return std::nullopt;
    return v.AsText();
}

bool CShockwaveFlash::CallLabel(const std::wstring& target, const std::wstring& label) {
    return HasControl() &&
           SUCCEEDED(Dispatch().Call(L"TCallLabel", {fw::CVariant::Text(target), fw::CVariant::Text(label)}));
}

bool CShockwaveFlash::RunMenuCommand(UINT id) {
    switch (id) {
        // Zoom in passes the incremented counter; zoom out refuses at zero and otherwise passes
        // the decremented value. For example, two zoom-ins call Zoom(1) and Zoom(2), and a
        // zoom-out then calls Zoom(1).
        case ID_FLASH_ZOOM_IN: return Zoom(++zoomCounter_);
        case ID_FLASH_ZOOM_OUT:
            if (zoomCounter_ == 0) return false;
            return Zoom(--zoomCounter_);
        // The 100% and show-all items set scale modes 3 and 0, the same values that UpdateMenu
        // checks.
        case ID_FLASH_100: return SetScaleMode(3);
        case ID_FLASH_SHOW_ALL: return SetScaleMode(0);
        case ID_FLASH_LOW:
        case ID_FLASH_MEDIUM:
        case ID_FLASH_HIGH: {
            const wchar_t* wanted = id == ID_FLASH_LOW ? L"Low" : id == ID_FLASH_MEDIUM ? L"Medium" : L"High";
            // An unchanged quality, compared case-insensitively with Quality2, counts as success
            // without a write.
            if (_wcsicmp(GetQuality().c_str(), wanted) == 0) return true;
            return SetQuality(wanted);
        }
        // Toggles between Stop and Play according to the playing state that the control reports.
        case ID_FLASH_PLAY: return Call(IsPlaying() ? L"Stop" : L"Play");
        case ID_FLASH_LOOP: return SetLoop(!GetLoop());
        case ID_FLASH_REWIND: return Call(L"Rewind");
        case ID_FLASH_FORWARD: return Call(L"Forward");
        case ID_FLASH_BACK: return Call(L"Back");
        default: return false;
    }
}

void CShockwaveFlash::UpdateMenu(HMENU menu) {
    auto check = [&](UINT id, bool on) { CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
    // Every state is read from the control. Without a control, scale mode -1 and an empty quality
    // leave those checks off, and Play is checked only while a movie is set.
    EnableMenuItem(menu, ID_FLASH_ZOOM_OUT, MF_BYCOMMAND | (zoomCounter_ != 0 ? MF_ENABLED : MF_GRAYED));
    int mode = GetScaleMode();
    check(ID_FLASH_100, mode == 3);
    check(ID_FLASH_SHOW_ALL, mode == 0);
    std::wstring quality = GetQuality();
    check(ID_FLASH_LOW, _wcsicmp(quality.c_str(), L"Low") == 0);
    check(ID_FLASH_MEDIUM, _wcsicmp(quality.c_str(), L"Medium") == 0);
    check(ID_FLASH_HIGH, _wcsicmp(quality.c_str(), L"High") == 0);
    check(ID_FLASH_PLAY, IsPlaying() && !GetMovie().empty());
    check(ID_FLASH_LOOP, GetLoop());
}

LRESULT CShockwaveFlash::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    // A false from inputFilter swallows the message with 0, before any of the handling below.
    if (inputFilter && !inputFilter(message, wp, lp)) return 0;
    if (message == kMsgTransparentMode) {
        SetTransparent(wp != 0);
        return 0;
    }
    // In transparent mode PaintLayered replaces the control's own painting.
    if (message == WM_PAINT && transparent_) {
        PaintLayered();
        return 0;
    }
    // Over the client area only. The lockdown's hidden cursor wins over the custom one, and with
    // neither the control chooses the cursor.
    if (message == WM_SETCURSOR && LOWORD(lp) == HTCLIENT) {
        if (CLockdown::Instance().HidesCursor()) {
            SetCursor(nullptr);
            return TRUE;
        }
        if (cursor_) {
            SetCursor(cursor_);
            return TRUE;
        }
    }
    // Only menu or tray commands (lParam 0, notification code 0) in the player id range run here.
    // A command that RunMenuCommand rejects falls through to the control.
    if (message == WM_COMMAND && lp == 0 && HIWORD(wp) == 0 && LOWORD(wp) >= ID_FLASH_REWIND &&
        LOWORD(wp) <= ID_FLASH_100) {
        if (RunMenuCommand(LOWORD(wp))) return 0;
    }
    return Default(message, wp, lp);
}

}  // namespace vantor
