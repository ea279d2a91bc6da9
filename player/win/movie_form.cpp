/*
 * Runs a further movie in its own dialog. OnInitDialog creates the movie control with the setup's
 * FlashVars, loads and plays the movie, strips the caption when asked, sizes the client area to
 * the movie and applies an optional mask. Commands from the movie pass through OnMovieCommand: the
 * return command goes to the close callback, and any other goes to the main frame's script bridge.
 * WM_CLOSE and Cancel report a close without a value. Ending is deferred, because EndSoon only
 * posts a private message and WindowProc ends the dialog when that message arrives.
 */
#include "player/win/movie_form.h"

#include "player/win/appearance.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/resource.h"

namespace vantor {

namespace {

constexpr UINT kFormControlId = 1000;
constexpr UINT kMsgEndForm = WM_APP + 211;

}  // namespace

CMovieForm::CMovieForm(CMovieFormSpec setup, CloseRequest onCloseRequest)
    : fw::CDialog(IDD_FORM), setup_(std::move(setup)), onCloseRequest_(std::move(onCloseRequest)) {}

CMovieForm::~CMovieForm() = default;

bool CMovieForm::OnInitDialog() {
    // There may be no main frame yet; then an empty control path is passed on.
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    std::string controlPath = frame ? frame->ControlPath() : std::string();
    auto onCommand = [this](const std::string& command, const std::string& arguments) {
        OnMovieCommand(command, arguments);
    };
    // If the control cannot be created, the form ends through the posted message rather than at
    // once, and initialisation still reports TRUE.
    if (!flash_.CreateControl(Handle(), kFormControlId, controlPath, onCommand, {{L"FlashVars", setup_.initVars}})) {
        EndSoon();
        return true;
    }
    // The control consults this filter before it handles input; false keeps the message from the
    // movie.
    flash_.inputFilter = [this](UINT message, WPARAM, LPARAM) { return DragFilter(message); };
    flash_.LoadMovieFile(setup_.moviePath);
    flash_.SetPlaying(true);
    if (!setup_.showCaption) {
        // The styles must be stripped before FitToMovie, which computes the outer size from the
        // styles the window has now.
        SetWindowLongPtrW(Handle(), GWL_STYLE, GetWindowLongPtrW(Handle(), GWL_STYLE) & ~LONG_PTR(WS_CAPTION | DS_MODALFRAME));
        SetWindowLongPtrW(Handle(), GWL_EXSTYLE, GetWindowLongPtrW(Handle(), GWL_EXSTYLE) & ~LONG_PTR(WS_EX_DLGMODALFRAME));
    }
    SetWindowTextW(Handle(), setup_.caption.c_str());
    FitToMovie();
    ApplyClipShape();
    return true;
}

// The client area takes the movie's size at the screen's origin; then the form is centred.
void CMovieForm::FitToMovie() {
    RECT box{0, 0, setup_.movieWidth, setup_.movieHeight};
    AdjustWindowRectEx(&box, DWORD(GetWindowLongPtrW(Handle(), GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(Handle(), GWL_EXSTYLE)));
    SetWindowPos(Handle(), nullptr, 0, 0, box.right - box.left, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    flash_.MoveTo({0, 0, setup_.movieWidth, setup_.movieHeight});
    HWND owner = GetWindow(Handle(), GW_OWNER);
    RECT around{}, window{};
    // A missing, unreadable or minimized owner falls back to the desktop work area. Example: a
    // 1920x1040 work area and a 640x480 window give left 640 and top 280.
    if (!owner || !GetWindowRect(owner, &around) || IsIconic(owner)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    GetWindowRect(Handle(), &window);
    int w = window.right - window.left, h = window.bottom - window.top;
    SetWindowPos(Handle(), nullptr, around.left + (around.right - around.left - w) / 2,
                 around.top + (around.bottom - around.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The mask at the movie's own scale, shifted by the client area's offset inside the window.
void CMovieForm::ApplyClipShape() {
    // An empty clipShape means no mask, so the window keeps its rectangle.
    if (setup_.clipShape.empty()) return;
    RECT window{};
    GetWindowRect(Handle(), &window);
    POINT origin{0, 0};
    ClientToScreen(Handle(), &origin);
    // Example: a client origin at screen (108,131) in a window at (100,100) shifts the mask by
    // (8,31), so the shape lines up with the client area and not with the frame.
    XFORM shift{1, 0, 0, 1, FLOAT(origin.x - window.left), FLOAT(origin.y - window.top)};
    // After a successful SetWindowRgn the system owns the region; TRUE asks for a redraw.
    if (HRGN region = LoadMaskRegion(setup_.clipShape, &shift)) SetWindowRgn(Handle(), region, TRUE);
}

bool CMovieForm::DragFilter(UINT message) {
    // Only a left press on a draggable form is taken; every other message goes on to the movie.
    if (!setup_.canDrag || message != WM_LBUTTONDOWN) return true;
    ReleaseCapture();
    // With the capture released, a press on the caption hit-test lets default window handling move
    // the form as if its title bar were dragged.
    SendMessageW(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return false;
}

void CMovieForm::OnMovieCommand(const std::string& command, const std::string& arguments) {
    // The return command goes to the owner with its argument. Other commands go to the script
    // bridge and are dropped when there is no frame.
    if (command == "Nerva_Ret") {
        onCloseRequest_(&arguments);
        return;
    }
    if (CMainFrame* frame = CProjectorApp::Instance().Frame()) frame->Bridge().Dispatch(command.c_str(), arguments.c_str());
}

void CMovieForm::EndSoon() {
    // Posting lets the current event, which the control itself may have raised, return before the
    // dialog ends. Without a handle nothing is posted.
    if (Handle()) PostMessageW(Handle(), kMsgEndForm, 0, 0);
}

LRESULT CMovieForm::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case kMsgEndForm: EndDialog(IDOK); return 0;
        // Closing is only reported here; the window stays open until the owner calls EndSoon.
        case WM_CLOSE: onCloseRequest_(nullptr); return 0;
        // The control is released while the window still exists, before the base class handles the
        // destroy.
        case WM_DESTROY: flash_.ReleaseControl(); break;
        default: break;
    }
    return fw::CDialog::WindowProc(message, wp, lp);
}

void CMovieForm::OnFinalDestroy() {
    // Only forms marked by OwnItself delete themselves; after that, nothing may touch the object.
    if (ownsItself_) delete this;
}

}  // namespace vantor
