// CDialog: a dialog box made from a template in the program's resources, modal or modeless.
// Its message handling is the CWnd one; the template's OK and Cancel buttons end a modal
// dialog through OnOK and OnCancel.
#pragma once

#include <windows.h>

#include "framework/window.h"

namespace vantor::fw {

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId) : templateId_(templateId) {}

    // Runs the dialog until it ends; returns the code given to EndDialog, or -1 when it
    // could not be created.
    INT_PTR DoModal(HWND parent);
    // Creates the dialog and returns at once; it lives until DestroyWindow.
    bool CreateModeless(HWND parent);
    void EndDialog(INT_PTR code);
    bool IsModal() const { return modal_; }

    bool PreTranslateMessage(MSG& msg) override;

protected:
    // Return true to let the system set the focus.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);

    UINT templateId_;
    bool modal_ = false;
};

}  // namespace vantor::fw
