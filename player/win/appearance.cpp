/*
 * Applies project settings to the main frame in three steps that callers run in order.
 * ApplyAppearance hides the frame, rewrites its styles and caption, and sends the scale mode.
 * ApplySizeAndPosition makes the system recompute the non-client area for those styles, measures
 * monitor, DPI, movie and window sizes into CPlacementInputs, and moves and shows the frame as
 * ComputePlacement decides. ApplyWindowShape either clears the window region or builds one from a
 * mask file, scaled and offset the same way the movie is.
 */
#include "player/win/appearance.h"

#include <vector>

#include "app/movie_header.h"
#include "app/title_files.h"
#include "framework/window.h"
#include "player/mask_data.h"
#include "player/win/main_frame.h"
#include "player/window_layout.h"

namespace vantor {

namespace {

// This uses the monitor holding most of the frame, or the primary one. The movie size stays at its
// default when the path is empty, the file is missing or its header cannot be read.
CPlacementInputs MeasureFrame(CMainFrame& frame, const std::string& moviePath) {
    CPlacementInputs in;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(frame.Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    in.screenLeft = monitor.rcMonitor.left;
    in.screenTop = monitor.rcMonitor.top;
    in.screenWidth = monitor.rcMonitor.right - monitor.rcMonitor.left;
    in.screenHeight = monitor.rcMonitor.bottom - monitor.rcMonitor.top;
    in.dpi = int32_t(WindowDpi(frame.Handle()));
    if (!moviePath.empty() && FileExists(moviePath))
        if (std::optional<CMovieHeader> header = ReadMovieHeader(moviePath)) {
            in.movieWidth = header->Width();
            in.movieHeight = header->Height();
        }
    RECT window{}, client{};
    GetWindowRect(frame.Handle(), &window);
    GetClientRect(frame.Handle(), &client);
    in.windowWidth = window.right - window.left;
    in.windowHeight = window.bottom - window.top;
    // A client rectangle always starts at 0,0, so right and bottom are its width and height.
    in.clientWidth = client.right;
    in.clientHeight = client.bottom;
    return in;
}

}  // namespace

UINT WindowDpi(HWND window) {
    // Per-monitor DPI needs a current system; older ones have one DPI for every monitor.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // The lookup is done once and cached. It is null where user32 has no such export, and the
    // screen DPI is used instead.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow)
        if (UINT dpi = getDpiForWindow(window)) return dpi;
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : 96;
}

void ApplyAppearance(CMainFrame& frame, const CProjectSettings& settings) {
    HWND h = frame.Handle();
    ShowWindow(h, SW_HIDE);
    CWindowStyles s = ComputeWindowStyles(settings.borderStyle, settings.borderIcons);
    LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    // remove bits are cleared before add bits are set, so a bit present in both ends up set.
    SetWindowLongPtrW(h, GWL_STYLE, (style & ~LONG_PTR(s.remove)) | LONG_PTR(s.add));
    LONG_PTR exStyle = GetWindowLongPtrW(h, GWL_EXSTYLE);
    SetWindowLongPtrW(h, GWL_EXSTYLE, (exStyle & ~LONG_PTR(s.exRemove)) | LONG_PTR(s.exAdd));
    SetWindowTextW(h, fw::Widen(settings.caption).c_str());
    SendMessageW(h, kMsgScaleMode, settings.scaleMode, 0);
}

void ApplySizeAndPosition(CMainFrame& frame, const CProjectSettings& settings, const std::string& moviePath) {
    HWND h = frame.Handle();
    // The style change of ApplyAppearance takes effect for the frame's measurements only once
    // the system has recomputed the non-client area.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // The placement depends on measurements taken after the frame change above; doing it before
    // would size the frame with the old borders.
    CWindowPlacement p = ComputePlacement(settings, MeasureFrame(frame, moviePath));
    const CRect& r = p.rect;
    switch (p.how) {
        case Placement::MoveAndShow:
        case Placement::FullScreen:
            // MoveAndShow and FullScreen differ only in the rectangle computed. Both are moved
            // with a repaint and then shown normally below.
            MoveWindow(h, r.left, r.top, r.Width(), r.Height(), TRUE);
            break;
        case Placement::Maximize:
            // The frame is moved without a repaint, because SW_SHOWMAXIMIZED redraws it anyway.
            MoveWindow(h, r.left, r.top, r.Width(), r.Height(), FALSE);
            ShowWindow(h, SW_SHOWMAXIMIZED);
            return;
    }
    ShowWindow(h, SW_SHOWNORMAL);
}

HRGN LoadMaskRegion(const std::string& shapeName, const XFORM* transform) {
    // For example, shape "star" reads "star.msk" from the run folder. An empty path means JoinSafe
    // produced none, and the result is null.
    std::string maskPath = JoinSafe(RunFolder(), shapeName + ".msk");
    std::optional<std::vector<uint8_t>> mask = maskPath.empty() ? std::nullopt : ReadWholeFile(maskPath);
    if (!mask) return nullptr;
    std::optional<std::span<const uint8_t>> data = MaskRegionData(*mask);
    if (!data) return nullptr;
    return ExtCreateRegion(transform, DWORD(data->size()), reinterpret_cast<const RGNDATA*>(data->data()));
}

void ApplyWindowShape(CMainFrame& frame, const CProjectSettings& settings) {
    HWND h = frame.Handle();
    // Shapes 1 and 3 put the movie host into transparent mode, and only shape 2 cuts the window.
    // Every other value removes any region.
    bool transparent = settings.windowShape == 1 || settings.windowShape == 3;
    if (HWND host = frame.Flash().ControlWindow()) SendMessageW(host, kMsgTransparentMode, transparent, 0);
    if (settings.windowShape != 2) {
        SetWindowRgn(h, nullptr, TRUE);
        return;
    }
    CShockwaveFlash& flash = frame.Flash();
    // A zero movie size would make a zero scale.
    if (flash.MovieWidth() <= 0 || flash.MovieHeight() <= 0) {
        SetWindowRgn(h, nullptr, TRUE);  // nothing to scale the mask by
        return;
    }
    RECT client{}, window{};
    GetClientRect(flash.ControlWindow() ? flash.ControlWindow() : h, &client);
    CScaleTransform t = ComputeScaleTransform(flash.GetScaleMode(), flash.MovieWidth(), flash.MovieHeight(),
                                              client.right, client.bottom);
    // From movie pixels to window coordinates: the client area's offset inside the window.
    GetWindowRect(h, &window);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    XFORM transform{};
    transform.eM11 = FLOAT(t.sx);
    transform.eM22 = FLOAT(t.sy);
    // Window regions are in window coordinates, so the client area's offset from the window corner
    // is added. For example, t.ox 10, client origin at screen 108 and window left at 100 give eDx
    // = 18.
    transform.eDx = FLOAT(t.ox + (origin.x - window.left));
    transform.eDy = FLOAT(t.oy + (origin.y - window.top));
    HRGN region = LoadMaskRegion(settings.clipShape, &transform);
    SetWindowRgn(h, region, TRUE);  // the window owns the region; null removes any cut
    // A region change is repainted at once. A null region already repaints through the TRUE flag.
    if (region) UpdateWindow(h);
}

}  // namespace vantor
