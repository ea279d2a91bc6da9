// Dialogs run their messages through the dialog manager's procedure; we attach the object
// by subclassing the new dialog window at WM_INITDIALOG, so CWnd::WindowProc sees every later
// message and Default reaches the dialog manager.
#include "framework/dialog.h"

#include "framework/guard.h"

namespace vantor::fw {

INT_PTR CDialog::DoModal(HWND parent) {
    modal_ = true;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent, &CDialog::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

bool CDialog::CreateModeless(HWND parent) {
    modal_ = false;
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent, &CDialog::DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(INT_PTR code) {
    if (!Handle()) return;
    if (modal_)
        ::EndDialog(Handle(), code);
    else
        DestroyWindow(Handle());
}

bool CDialog::PreTranslateMessage(MSG& msg) {
    // Modeless dialogs need the dialog manager's keyboard handling (Tab, Enter, Esc).
    return !modal_ && Handle() && IsDialogMessageW(Handle(), &msg);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        if (LOWORD(wp) == IDOK) {
            OnOK();
            return 0;
        }
        if (LOWORD(wp) == IDCANCEL) {
            OnCancel();
            return 0;
        }
    }
    return Default(message, wp, lp);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM, LPARAM lp) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* self = reinterpret_cast<CDialog*>(lp);
    if (!self || !self->Subclass(hwnd)) return TRUE;
    return Guarded("dialog initialisation", INT_PTR(TRUE), [&] { return INT_PTR(self->OnInitDialog()); });
}

}  // namespace vantor::fw
