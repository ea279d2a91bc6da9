// The about box: the title's product name, version and legal notice, two links, a picture
// (the running movie, the title's picture file or its default bitmap) and two lines about the
// machine's memory. And the dialog that asks for a location to open.
#include "player/win/about_box.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>

#include "app/win/title_win.h"
#include "framework/dialog.h"
#include "framework/handles.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/resource.h"

namespace vantor {

namespace {

// RegisterLinkControl registers LinkProc under this class name, so only controls of this class get
// link painting, cursor and click handling.
const wchar_t kLinkClass[] = L"KORVURL";

// A link: its text in the link colour and font; a click opens its address with the shell.
struct CLinkData {
    // An empty address makes a click do nothing (see WM_LBUTTONUP).
    std::wstring address;
    COLORREF color = RGB(0, 0, 255);
    // Null means DEFAULT_GUI_FONT is used. A non-null font belongs to the link and is deleted at
    // WM_NCDESTROY.
    HFONT font = nullptr;
};

LRESULT CALLBACK LinkProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    // SetUpLink stores this pointer. Until then it is null and every case falls back to blue text,
    // the default GUI font and no click action.
    auto* data = reinterpret_cast<CLinkData*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            wchar_t text[260];
            // The caption is cut to 259 characters, and n is the length actually drawn.
            int n = GetWindowTextW(hwnd, text, 260);
            RECT rc;
            GetClientRect(hwnd, &rc);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, data ? data->color : RGB(0, 0, 255));
            // The previous object is put back after drawing so the link's own font is never left
            // selected in the DC.
            HGDIOBJ old = data && data->font ? SelectObject(dc, data->font)
                                              : SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            DrawTextW(dc, text, n, &rc, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
            SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETCURSOR:
            // Returning TRUE keeps DefWindowProc from setting the cursor again after this.
            SetCursor(LoadCursorA(nullptr, IDC_HAND));
            return TRUE;
        case WM_LBUTTONUP:
            if (data && !data->address.empty())
                ShellExecuteW(hwnd, L"open", data->address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return 0;
        case WM_NCDESTROY:
            // WM_NCDESTROY is the last message, so the link data and its font are freed here. The
            // cleared user data makes any later message see null.
            if (data) {
                if (data->font) DeleteObject(data->font);
                delete data;
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wp, lp);
}

HFONT FontOf(const CLogFont& f) {
    // An empty face name with height 0 means "no font": the result is null and callers use
    // DEFAULT_GUI_FONT. A non-null font is owned by the caller.
    if (f.faceName.empty() && f.height == 0) return nullptr;
    LOGFONTW lf{};
    lf.lfHeight = f.height;
    lf.lfWidth = f.width;
    lf.lfEscapement = f.escapement;
    lf.lfOrientation = f.orientation;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic;
    lf.lfUnderline = f.underline;
    lf.lfStrikeOut = f.strikeOut;
    lf.lfCharSet = f.charSet;
    lf.lfOutPrecision = f.outPrecision;
    lf.lfClipPrecision = f.clipPrecision;
    lf.lfQuality = f.quality;
    lf.lfPitchAndFamily = f.pitchAndFamily;
    std::wstring face = fw::Widen(f.faceName);
    // lf was zero-filled and at most LF_FACESIZE-1 characters are copied, so the face name stays
    // terminated. Longer names are cut.
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

// Sizes a link to its text.
void SetUpLink(HWND link, const Text& caption, const Text& address, COLORREF color, const CLogFont& font) {
    // A missing control (GetDlgItem returned null) gets no link data at all.
    if (!link) return;
    // Ownership passes to the window: LinkProc deletes this data and its font when the window is
    // destroyed.
    auto* data = new CLinkData;
    data->address = fw::Widen(address.value_or(""));
    data->color = color;
    data->font = FontOf(font);
    SetWindowLongPtrW(link, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    std::wstring text = fw::Widen(caption.value_or(""));
    SetWindowTextW(link, text.c_str());
    HDC dc = GetDC(link);
    HGDIOBJ old = SelectObject(dc, data->font ? data->font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(link, dc);
    // The window gets two pixels more than the text in each direction. For example, a 60×16
    // caption gives a 62×18 link. SWP_NOMOVE keeps the position from the dialog template.
    SetWindowPos(link, nullptr, 0, 0, size.cx + 2, size.cy + 2, SWP_NOMOVE | SWP_NOZORDER);
}

class CAboutBox : public fw::CDialog {
public:
    CAboutBox() : fw::CDialog(IDD_ABOUTBOX) {}

protected:
    bool OnInitDialog() override {
        const CProjectSettings& s = CProjectorApp::Instance().Settings();
        SetWindowTextW(Handle(), L"About me");
        SetItem(IDC_ABOUT_PRODUCT, s.aboutTexts[0].value_or(""));
        // Entry 6 is shown as the version. rfind at position 0 is a starts-with test: "2.1"
        // becomes "Version 2.1", "Version 2.1" is kept, and an empty value becomes "Version ".
        std::string version = s.aboutTexts[6].value_or("");
        if (version.rfind("Version ", 0) != 0) version = "Version " + version;
        SetItem(IDC_ABOUT_VERSION, version);
        SetItem(IDC_ABOUT_LEGAL, s.aboutTexts[3].value_or(""));
        SetUpLink(GetDlgItem(Handle(), IDC_ABOUT_WEB), s.webCaption, s.webAddress, s.webColor, s.webFont);
        // The mail link opens through the shell as a mailto: address. With no address the Text is
        // empty, so a click does nothing.
        SetUpLink(GetDlgItem(Handle(), IDC_ABOUT_MAIL), s.mailCaption,
                  s.mailAddress ? Text("mailto:" + *s.mailAddress) : Text(), s.mailColor, s.mailFont);
        ShowPicture(s);
        ShowMemory();
        return true;
    }

private:
    void SetItem(int id, const std::string& text) { SetDlgItemTextW(Handle(), id, fw::Widen(text).c_str()); }

    void ShowPicture(const CProjectSettings& s) {
        HWND area = GetDlgItem(Handle(), IDC_ABOUT_PICTURE);
        HBITMAP bitmap = nullptr;
        // The picture file is used only when its flag bit is set and a path is given. A file that
        // fails to load falls back to the embedded bitmap.
        if ((s.pictureFlags & PictureFile) && !s.pictureFile.empty())
            bitmap = HBITMAP(LoadImageW(nullptr, fw::Widen(s.pictureFile).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        if (!bitmap) bitmap = ExtractBitmap("BK", "VANTOR");
        // With no bitmap, or no picture control, the control keeps what the dialog template gave
        // it.
        if (!bitmap || !area) return;
        // picture_ keeps the bitmap for as long as the dialog lives; the static control only
        // displays it.
        picture_.Reset(bitmap);
        // The static's type bits are replaced by SS_BITMAP, so the control shows the image sent
        // next.
        SetWindowLongPtrW(area, GWL_STYLE, (GetWindowLongPtrW(area, GWL_STYLE) & ~LONG_PTR(SS_TYPEMASK)) | SS_BITMAP);
        SendMessageW(area, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }

    void ShowMemory() {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        // If the query fails, both memory lines keep their template text.
        if (!GlobalMemoryStatusEx(&status)) return;
        wchar_t line[128];
        swprintf(line, 128, L"Physical memory available to Windows:\t%llu KB",
                 static_cast<unsigned long long>(status.ullTotalPhys / 1024));
        SetDlgItemTextW(Handle(), IDC_ABOUT_MEMORY, line);
        // dwMemoryLoad is the percentage in use, so a load of 37 shows "63% Free". %% prints a
        // literal percent sign.
        swprintf(line, 128, L"Memory usage:\t\t\t\t%d%% Free", int(100 - status.dwMemoryLoad));
        SetDlgItemTextW(Handle(), IDC_ABOUT_USAGE, line);
    }

    fw::CGdiObject picture_;
};

// location is filled only when the user confirms with OK.
class COpenLocation : public fw::CDialog {
public:
    COpenLocation() : fw::CDialog(IDD_OPEN_LOCATION) {}
    std::wstring location;

protected:
    void OnOK() override {
        wchar_t text[2048];
        // Text longer than 2047 characters is cut.
        GetDlgItemTextW(Handle(), IDC_LOCATION, text, 2048);
        location = text;
        EndDialog(IDOK);
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        // The Browse button is handled here, before the base dialog sees the command.
        if (message == WM_COMMAND && LOWORD(wp) == IDC_BROWSE) {
            Browse();
            return 0;
        }
        return fw::CDialog::WindowProc(message, wp, lp);
    }

private:
    void Browse() {
        wchar_t file[MAX_PATH] = L"";
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = Handle();
        // Each label is paired with its pattern, and the list ends with a double null.
        ofn.lpstrFilter = L"Movies (*.swf;*.exe)\0*.swf;*.exe\0All files\0*.*\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        // Cancelling the file dialog leaves the typed location unchanged.
        if (GetOpenFileNameW(&ofn)) SetDlgItemTextW(Handle(), IDC_LOCATION, file);
    }
};

}  // namespace

// This must run before any window of the link class is created. If the class is already
// registered, RegisterClassExW fails and nothing changes; the result is not checked.
void RegisterLinkControl() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &LinkProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_HAND);
    wc.lpszClassName = kLinkClass;
    RegisterClassExW(&wc);
}

void RunAboutBox(CMainFrame& frame) {
    CAboutBox box;
    box.DoModal(frame.Handle());
}

std::string AskOpenLocation(HWND parent) {
    COpenLocation dialog;
    // An OK with an empty field also returns an empty string, so callers see it the same as a
    // cancel.
    if (dialog.DoModal(parent) != IDOK) return {};
    return fw::Narrow(dialog.location);
}

}  // namespace vantor
