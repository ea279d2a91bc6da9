// CShockwaveFlash: the movie control inside the main frame. It owns the control site, calls
// the control's members by name, reads each loaded movie's own size from its header, and
// sees the control window's messages first (the window is subclassed) so that the frame's
// accelerators and the title's mouse and key settings apply over the movie.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "framework/control_site.h"
#include "framework/window.h"
#include "player/win/layered_painter.h"

namespace vantor {

// Sent to the movie host: wParam nonzero turns the transparent window on, zero off.
inline constexpr UINT kMsgTransparentMode = WM_APP + 3;

class CShockwaveFlash : public fw::CWnd, public IMovieDrawing {
public:
    using CommandHandler = std::function<void(const std::string& command, const std::string& arguments)>;

    // Creates the control from the file at controlPath (a private copy) or, with an empty path,
    // from the system's registration. Commands from the movie go to onCommand (ANSI texts).
    // The initial properties reach the control before it loads anything (FlashVars, say).
    bool CreateControl(HWND frame, UINT id, const std::string& controlPath, CommandHandler onCommand,
                       const std::map<std::wstring, std::wstring>& initialProperties = {});
    void ReleaseControl();
    ~CShockwaveFlash() override;
    bool HasControl() const { return bool(site_); }
    fw::COleControlHost& Site() { return site_; }
    fw::CDispatchDriver& Dispatch() { return site_.Dispatch(); }
    HWND ControlWindow() const { return site_.Window(); }
    void MoveTo(const RECT& rect) { site_.Move(rect); }

    // Loads a movie (path in UTF-8); on success its header gives the movie size.
    bool LoadMovieFile(const std::string& path);
    std::string GetMovie();  // the current movie's location (UTF-8), empty without one
    bool SetPlaying(bool playing);
    bool IsPlaying();
    bool SetScaleMode(int mode);
    int GetScaleMode();
    bool SetBackgroundColor(int32_t rgb) override;
    std::optional<int32_t> BackgroundColor() override;
    HWND DrawingWindow() override { return ControlWindow(); }
    bool DrawInto(HDC dc, const RECT& bounds) override { return site_.Draw(dc, bounds); }
    bool DrawWithAlpha(HDC dc, const RECT& bounds) override {
        return site_.Draw(dc, bounds, DVASPECT_TRANSPARENT);
    }
    bool Transparent() const { return transparent_; }
    // While the window is dragged the transparent picture stays as it is (a layered repaint
    // costs two drawings of the movie, more than a pointer move leaves); it catches up after.
    void SetDragging(bool dragging);
    bool GetLoop();
    bool SetLoop(bool loop);
    bool Zoom(int factor);
    bool Call(const wchar_t* method);  // Play, Stop, Back, Forward, Rewind
    bool SetBase(const std::wstring& url);
    std::wstring GetQuality();
    bool SetQuality(const std::wstring& quality);
    std::optional<std::wstring> GetVariable(const std::wstring& name);
    bool CallLabel(const std::wstring& target, const std::wstring& label);

    int32_t MovieWidth() const { return movieWidth_; }
    int32_t MovieHeight() const { return movieHeight_; }

    // The player menu (Zoom, quality, play, loop, rewind...): runs a command, and gives the
    // menu's checks and enabled states.
    bool RunMenuCommand(UINT id);
    void UpdateMenu(HMENU menu);

    // The cursor shown over the movie (owned; null for the control's own), and the region
    // where the left button drags the window (owned; null for everywhere).
    void SetCustomCursor(HCURSOR cursor);
    void SetDragRegion(HRGN region);
    HRGN DragRegion() const { return dragRegion_; }

    // Called after every successful load with the movie path.
    std::function<void(const std::string&)> onMovieLoaded;
    // Sees every message of the control's window first; false keeps it from the movie.
    std::function<bool(UINT message, WPARAM wp, LPARAM lp)> inputFilter;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    void OnControlEvent(DISPID id, const DISPPARAMS& params);
    void SetTransparent(bool on);
    void PaintLayered();

    fw::COleControlHost site_;
    CommandHandler onCommand_;
    HWND frame_ = nullptr;
    int32_t movieWidth_ = 0, movieHeight_ = 0;
    HCURSOR cursor_ = nullptr;
    HRGN dragRegion_ = nullptr;
    bool transparent_ = false;
    bool dragging_ = false;
    bool layeredPaintPending_ = false;
    CLayeredPainter painter_;
    static int zoomCounter_;  // shared by every movie host
};

}  // namespace vantor
