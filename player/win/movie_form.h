// CMovieForm: a further movie window, a dialog (template 211) holding its own movie control.
// Its client area takes the movie's size; without a caption it is a bare movie, and with
// dragging on the left button moves it. The form's script object decides when it ends: the
// window only reports the movie's return command and the user's close, and ends when asked
// through EndSoon, after the event that asked has returned (the control may be the caller).
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "framework/dialog.h"
#include "player/win/flash_host.h"

namespace vantor {

struct CMovieFormSpec {
    std::string moviePath;   // UTF-8
    std::wstring initVars;   // FlashVars
    std::wstring caption;
    std::string clipShape;   // a mask of the run folder, or empty
    bool showCaption = false;
    bool canDrag = false;
    int movieWidth = 0, movieHeight = 0;
};

class CMovieForm : public fw::CDialog {
public:
    // Called when the movie sends "Nerva_Ret" (with its argument) or the user closes the
    // window (without one).
    using CloseRequest = std::function<void(const std::string* value)>;

    CMovieForm(CMovieFormSpec setup, CloseRequest onCloseRequest);
    ~CMovieForm() override;

    // Ends the dialog (modal) or destroys the window (modeless) once the current message is done.
    void EndSoon();
    // A modeless form deletes itself once its window is gone.
    void OwnItself() { ownsItself_ = true; }
    CShockwaveFlash& Flash() { return flash_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { onCloseRequest_(nullptr); }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;
    void OnFinalDestroy() override;

private:
    void OnMovieCommand(const std::string& command, const std::string& arguments);
    void FitToMovie();
    void ApplyClipShape();
    bool DragFilter(UINT message);

    CMovieFormSpec setup_;
    CloseRequest onCloseRequest_;
    CShockwaveFlash flash_;
    bool ownsItself_ = false;
};

}  // namespace vantor
