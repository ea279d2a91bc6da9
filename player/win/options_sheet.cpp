/*
 * Builds and runs the options property sheet. Each of the five page descriptors pairs a dialog
 * template with a load and a store function. Each page's PROPSHEETPAGEW carries a CPageContext
 * that points at its descriptor and at one shared CSheetState; every page reads that state's
 * working copy of the settings at init and writes it on PSN_APPLY. Drop-down lists keep the
 * settings value as item data, and small tables map check boxes to settings bits. Only when the
 * sheet ends with OK does ShowOptions copy the working record back, save it and reapply every
 * settings group to the window.
 */
#include "player/win/options_sheet.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <string>

#include "framework/guard.h"
#include "framework/window.h"
#include "player/win/appearance.h"
#include "player/win/behaviour.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/resource.h"

namespace vantor {

namespace {

// ---- control helpers ------------------------------------------------------------------

void SetCheck(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

template <typename Field>
void SetBits(Field& field, Field bits, bool on) {
    // Sets or clears exactly the given bits and leaves all others as they were; the casts keep the
    // result in the field's own type.
    field = on ? Field(field | bits) : Field(field & ~bits);
}

// A drop-down list of labels whose items carry the settings values.
struct CChoice {
    const wchar_t* label;
    uint32_t value;
};

template <size_t N>
void FillChoices(HWND page, int id, const CChoice (&choices)[N], uint32_t current) {
    HWND combo = GetDlgItem(page, id);
    for (const CChoice& c : choices) {
        LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(c.label));
        SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(c.value));
        if (c.value == current) SendMessageW(combo, CB_SETCURSEL, WPARAM(at), 0);
    }
}

template <typename Field>
void ReadChoice(HWND page, int id, Field& field) {
    HWND combo = GetDlgItem(page, id);
    LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // With no selection, the field keeps its old value.
    if (at != CB_ERR) field = Field(SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
}

template <typename Field>
void ReadNumber(HWND page, int id, Field& field) {
    BOOL ok = FALSE;
    // The read is unsigned; text that is not a plain number, such as "-5", leaves the field
    // unchanged.
    UINT value = GetDlgItemInt(page, id, &ok, FALSE);
    if (ok) field = Field(value);
}

std::wstring DialogText(HWND page, int id) {
    wchar_t text[260] = L"";
    // Longer text is cut at 259 characters.
    GetDlgItemTextW(page, id, text, int(std::size(text)));
    return text;
}

// ---- pages ----------------------------------------------------------------------------

const CChoice kScaleModes[] = {
    {L"Show all", ScaleShowAll}, {L"No border", ScaleNoBorder}, {L"No scale", ScaleNoScale},
    {L"Exact fit", ScaleExactFit},
};
// In each choice table, the value is what the settings field stores; FillChoices selects the entry
// whose value equals the field.
const CChoice kWindowSizes[] = {
    {L"The movie's size", 0}, {L"Full screen", 1}, {L"Maximized", 2}, {L"Custom size", 3},
    {L"Percent of the screen", 4},
};
const CChoice kPositions[] = {
    {L"Top left", 0}, {L"Top centre", 1}, {L"Top right", 2}, {L"Centre left", 3}, {L"Screen centre", 4},
    {L"Centre right", 5}, {L"Bottom left", 6}, {L"Bottom centre", 7}, {L"Bottom right", 8},
    {L"Left and top in pixels", 9}, {L"Left and top in percent", 10},
};
const CChoice kLeftButton[] = {{L"Sent to the movie", 0}, {L"Drags the window", 1}, {L"Ignored", 2}};
const CChoice kRightButton[] = {{L"The player's menu", 0}, {L"The title's menu", 1}, {L"Ignored", 2}};

struct CBitBox {
    int id;
    uint32_t bit;
};
// Each entry ties one check box to one bit of a settings field; StoreBits never changes bits that
// are not listed.
const CBitBox kIconBoxes[] = {{IDC_ICON_MAX, IconMaximize}, {IDC_ICON_MIN, IconMinimize},
                              {IDC_ICON_SYSMENU, IconSystemMenu}, {IDC_ICON_HELP, IconHelp}};
const CBitBox kMenuBoxes[] = {{IDC_MENU_CONFIG, MenuConfigure}, {IDC_MENU_PLAYER, MenuFlashPlayer},
                              {IDC_MENU_ABOUT, MenuAbout}, {IDC_MENU_HELP, MenuHelp},
                              {IDC_MENU_NOSCRIPT, MenuNoScriptItems}};
const CBitBox kBehaviourBoxes[] = {{IDC_AUTOPLAY, BehaveAutoPlay}, {IDC_START_MIN, BehaveStartMinimized},
                                   {IDC_ON_TOP, BehaveAlwaysOnTop}, {IDC_IN_TRAY, BehaveShowInTray},
                                   {IDC_APP_ICON_TRAY, BehaveAppIconInTray}};
const CBitBox kMiscBoxes[] = {{IDC_USE_BACKCOLOR, MiscUseBackColor}, {IDC_MUTE, MiscMute},
                              {IDC_USE_HELP, MiscUseHelpFile}, {IDC_ABOUT_SPLASH, MiscAboutAsSplash}};

template <size_t N>
void LoadBits(HWND page, const CBitBox (&boxes)[N], uint32_t field) {
    // Any nonzero result of the mask counts as checked.
    for (const CBitBox& b : boxes) SetCheck(page, b.id, field & b.bit);
}

template <size_t N>
void StoreBits(HWND page, const CBitBox (&boxes)[N], uint32_t& field) {
    for (const CBitBox& b : boxes) SetBits(field, b.bit, Checked(page, b.id));
}

void LoadAppearance(HWND page, const CProjectSettings& s) {
    // windowShape 2 shows the clip button and 1 the transparent button; 0 or any other value shows
    // the rectangle.
    CheckRadioButton(page, IDC_SHAPE_RECT, IDC_SHAPE_CLIP,
                     s.windowShape == 2 ? IDC_SHAPE_CLIP : s.windowShape == 1 ? IDC_SHAPE_TRANSPARENT : IDC_SHAPE_RECT);
    HWND list = GetDlgItem(page, IDC_CLIP_LIST);
    // clipShapes may be absent, leaving the list empty. CB_SELECTSTRING with -1 then searches the
    // whole list for the first item that begins with the current name.
    if (s.clipShapes)
        for (const std::string& name : *s.clipShapes)
            SendMessageW(list, CB_ADDSTRING, 0, LPARAM(fw::Widen(name).c_str()));
    SendMessageW(list, CB_SELECTSTRING, WPARAM(-1), LPARAM(fw::Widen(s.clipShape).c_str()));
    // BorderNone wins when several bits are set; neither BorderNone nor BorderSingle gives the
    // resizable button.
    CheckRadioButton(page, IDC_BORDER_NONE, IDC_BORDER_RESIZABLE,
                     (s.borderStyle & BorderNone)     ? IDC_BORDER_NONE
                     : (s.borderStyle & BorderSingle) ? IDC_BORDER_SINGLE
                                                      : IDC_BORDER_RESIZABLE);
    SetCheck(page, IDC_SMALL_CAPTION, s.borderStyle & BorderSmallCaption);
    SetCheck(page, IDC_HIDE_TASKBAR, s.borderStyle & BorderHideTaskbarButton);
    LoadBits(page, kIconBoxes, s.borderIcons);
    FillChoices(page, IDC_SCALE, kScaleModes, s.scaleMode);
    SetDlgItemTextW(page, IDC_CAPTION, fw::Widen(s.caption).c_str());
}

void StoreAppearance(HWND page, CProjectSettings& s) {
    s.windowShape = Checked(page, IDC_SHAPE_CLIP) ? 2 : Checked(page, IDC_SHAPE_TRANSPARENT) ? 1 : 0;
    std::wstring clip = DialogText(page, IDC_CLIP_LIST);
    // An empty clip entry keeps the previous name instead of clearing it.
    if (!clip.empty()) s.clipShape = fw::Narrow(clip);
    // borderStyle is rebuilt from scratch, so any bit this page does not set is dropped.
    uint32_t border = Checked(page, IDC_BORDER_NONE) ? BorderNone : Checked(page, IDC_BORDER_SINGLE) ? BorderSingle : BorderResizable;
    if (Checked(page, IDC_SMALL_CAPTION)) border |= BorderSmallCaption;
    if (Checked(page, IDC_HIDE_TASKBAR)) border |= BorderHideTaskbarButton;
    s.borderStyle = border;
    StoreBits(page, kIconBoxes, s.borderIcons);
    ReadChoice(page, IDC_SCALE, s.scaleMode);
    s.caption = fw::Narrow(DialogText(page, IDC_CAPTION));
}

void LoadSize(HWND page, const CProjectSettings& s) {
    FillChoices(page, IDC_WINDOW_SIZE, kWindowSizes, s.windowSize);
    SetDlgItemInt(page, IDC_WIDTH, s.customWidth, FALSE);
    SetDlgItemInt(page, IDC_HEIGHT, s.customHeight, FALSE);
    FillChoices(page, IDC_POS, kPositions, s.pos);
    SetDlgItemInt(page, IDC_LEFT, s.left, FALSE);
    SetDlgItemInt(page, IDC_TOP, s.top, FALSE);
    SetCheck(page, IDC_KEEP_RATIO, s.bKeepRatio != 0);
}

void StoreSize(HWND page, CProjectSettings& s) {
    ReadChoice(page, IDC_WINDOW_SIZE, s.windowSize);
    ReadNumber(page, IDC_WIDTH, s.customWidth);
    ReadNumber(page, IDC_HEIGHT, s.customHeight);
    ReadChoice(page, IDC_POS, s.pos);
    ReadNumber(page, IDC_LEFT, s.left);
    ReadNumber(page, IDC_TOP, s.top);
    // bKeepRatio is stored as 0 or 1.
    s.bKeepRatio = Checked(page, IDC_KEEP_RATIO) ? 1 : 0;
}

void LoadInteraction(HWND page, const CProjectSettings& s) {
    FillChoices(page, IDC_LBUTTON, kLeftButton, s.lBtnClk);
    FillChoices(page, IDC_RBUTTON, kRightButton, s.rBtnClk);
    SetCheck(page, IDC_KEYS_IGNORE, s.keyPress & KeyIgnore);
    SetCheck(page, IDC_NO_WINKEYS, s.keyPress & KeyDisableWinKeys);
    SetCheck(page, IDC_EXIT_ESC, s.exitKeys & ExitOnEsc);
    SetCheck(page, IDC_EXIT_HOTKEY, s.exitKeys & ExitOnHotKey);
    // The hot-key control keeps the modifiers in the same bits as the settings.
    SendDlgItemMessageW(page, IDC_HOTKEY, HKM_SETHOTKEY, MAKEWORD(s.hotKeyCode, s.hotKeyModifiers), 0);
    SetCheck(page, IDC_NO_ALTTAB, s.disableFlags & DisableAltTab);
    SetCheck(page, IDC_HIDE_CURSOR, s.disableFlags & DisableHideCursor);
    SetCheck(page, IDC_NO_SCREENSAVER, s.disableFlags & DisableScreenSaver);
}

void StoreInteraction(HWND page, CProjectSettings& s) {
    ReadChoice(page, IDC_LBUTTON, s.lBtnClk);
    ReadChoice(page, IDC_RBUTTON, s.rBtnClk);
    // keyPress, exitKeys and disableFlags change only in the bits this page shows.
    SetBits(s.keyPress, uint32_t(KeyIgnore), Checked(page, IDC_KEYS_IGNORE));
    SetBits(s.keyPress, uint32_t(KeyDisableWinKeys), Checked(page, IDC_NO_WINKEYS));
    SetBits(s.exitKeys, uint32_t(ExitOnEsc), Checked(page, IDC_EXIT_ESC));
    SetBits(s.exitKeys, uint32_t(ExitOnHotKey), Checked(page, IDC_EXIT_HOTKEY));
    // HKM_GETHOTKEY packs the key code in the low byte and the modifiers in the high byte; an
    // empty control gives zero for both.
    WORD hotKey = WORD(SendDlgItemMessageW(page, IDC_HOTKEY, HKM_GETHOTKEY, 0, 0));
    s.hotKeyCode = LOBYTE(hotKey);
    s.hotKeyModifiers = HIBYTE(hotKey);
    SetBits(s.disableFlags, uint32_t(DisableAltTab), Checked(page, IDC_NO_ALTTAB));
    SetBits(s.disableFlags, uint32_t(DisableHideCursor), Checked(page, IDC_HIDE_CURSOR));
    SetBits(s.disableFlags, uint32_t(DisableScreenSaver), Checked(page, IDC_NO_SCREENSAVER));
}

void LoadBehaviour(HWND page, const CProjectSettings& s) {
    LoadBits(page, kMenuBoxes, s.contextMenu);
    LoadBits(page, kBehaviourBoxes, s.behaviourFlags);
}

void StoreBehaviour(HWND page, CProjectSettings& s) {
    StoreBits(page, kMenuBoxes, s.contextMenu);
    StoreBits(page, kBehaviourBoxes, s.behaviourFlags);
}

void ShowColourText(HWND page, COLORREF colour) {
    wchar_t text[16];
    // COLORREF keeps red in its lowest byte, and the text is written in red-green-blue order:
    // RGB(0x12,0x34,0x56) reads 0x123456.
    swprintf(text, std::size(text), L"0x%06X", unsigned((GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour)));
    SetDlgItemTextW(page, IDC_COLOR_TEXT, text);
    // Invalidating the swatch makes it redraw in the new colour through WM_DRAWITEM.
    InvalidateRect(GetDlgItem(page, IDC_COLOR_SWATCH), nullptr, TRUE);
}

void LoadMisc(HWND page, const CProjectSettings& s) {
    LoadBits(page, kMiscBoxes, s.miscFlags);
    ShowColourText(page, s.backColor);
}

// The background colour is not read back here, because ChooseBackColour writes it straight into
// the working copy.
void StoreMisc(HWND page, CProjectSettings& s) { StoreBits(page, kMiscBoxes, s.miscFlags); }

// ---- the sheet ------------------------------------------------------------------------

struct CPage {
    int dialog;
    void (*load)(HWND, const CProjectSettings&);
    void (*store)(HWND, CProjectSettings&);
};
const CPage kPages[] = {
    {IDD_OPT_APPEARANCE, &LoadAppearance, &StoreAppearance}, {IDD_OPT_SIZE, &LoadSize, &StoreSize},
    {IDD_OPT_INTERACTION, &LoadInteraction, &StoreInteraction}, {IDD_OPT_BEHAVIOUR, &LoadBehaviour, &StoreBehaviour},
    {IDD_OPT_MISC, &LoadMisc, &StoreMisc},
};

// What every page edits: a copy of the settings, taken over only on OK.
struct CSheetState {
    // Copied from the live settings when the sheet opens and copied back only when PropertySheetW
    // reports OK; Cancel discards it.
    CProjectSettings working;
    const CPage* page = nullptr;
};

// There is one context per page. The array lives on ShowOptions' stack, which outlasts the modal
// sheet that uses it.
struct CPageContext {
    CSheetState* sheet;
    const CPage* page;
};

void ChooseBackColour(HWND page, CSheetState& sheet) {
    // The custom colours are static, so they carry over between openings of the colour dialog
    // within the process.
    static COLORREF custom[16] = {};
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = page;
    choose.rgbResult = sheet.working.backColor;
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    // Cancelling the colour dialog leaves the working colour untouched.
    if (!ChooseColorW(&choose)) return;
    sheet.working.backColor = choose.rgbResult;
    ShowColourText(page, choose.rgbResult);
}

void DrawSwatch(const DRAWITEMSTRUCT& item, COLORREF colour) {
    // The brush is deleted right after the fill, and the sunken edge is drawn over the filled
    // rectangle.
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(item.hDC, &item.rcItem, brush);
    DeleteObject(brush);
    DrawEdge(item.hDC, const_cast<RECT*>(&item.rcItem), EDGE_SUNKEN, BF_RECT);
}

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wp, LPARAM lp) {
    // The handler runs inside fw::Guarded, with FALSE as its fallback result.
    return fw::Guarded("options page", INT_PTR(FALSE), [&]() -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // At WM_INITDIALOG, lParam is the page's PROPSHEETPAGEW, whose own lParam holds the
            // context set in ShowOptions. It is kept in DWLP_USER for later messages.
            auto* context = reinterpret_cast<CPageContext*>(reinterpret_cast<PROPSHEETPAGEW*>(lp)->lParam);
            SetWindowLongPtrW(page, DWLP_USER, LONG_PTR(context));
            context->page->load(page, context->sheet->working);
            return TRUE;
        }
        auto* context = reinterpret_cast<CPageContext*>(GetWindowLongPtrW(page, DWLP_USER));
        // Messages that arrive before WM_INITDIALOG find no context and get default handling.
        if (!context) return FALSE;
        switch (message) {
            case WM_NOTIFY:
                // Only pages the sheet has created receive PSN_APPLY; a page never opened leaves
                // its part of the working copy as it was copied.
                if (reinterpret_cast<NMHDR*>(lp)->code == PSN_APPLY) {
                    context->page->store(page, context->sheet->working);
                    // Returning PSNRET_NOERROR through DWLP_MSGRESULT lets the sheet close.
                    SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
                    return TRUE;
                }
                return FALSE;
            case WM_COMMAND:
                if (LOWORD(wp) == IDC_COLOR_SWATCH && HIWORD(wp) == BN_CLICKED) {
                    ChooseBackColour(page, *context->sheet);
                    return TRUE;
                }
                return FALSE;
            case WM_DRAWITEM:
                // The swatch is drawn from the working colour, so a chosen colour shows before OK.
                if (wp == IDC_COLOR_SWATCH) {
                    DrawSwatch(*reinterpret_cast<DRAWITEMSTRUCT*>(lp), context->sheet->working.backColor);
                    return TRUE;
                }
                return FALSE;
            default: return FALSE;
        }
    });
}

}  // namespace

void ReapplySettings(CMainFrame& frame) {
    CProjectorApp& app = CProjectorApp::Instance();
    CProjectSettings& s = app.Settings();
    ApplyAppearance(frame, s);
    ApplySizeAndPosition(frame, s, frame.Flash().GetMovie());
    ApplyWindowShape(frame, s);
    // The screen state from the last apply is restored before the new one is applied and stored,
    // so each stored state undoes only its own changes.
    RestoreDisableOptions(app.ScreenState());
    app.ScreenState() = ApplyDisableOptions(s);
    ApplyZOrderAndState(frame, s, true);
    BuildSystemMenu(frame, s);
    // The background message carries miscFlags as its lParam.
    SendMessageW(frame.Handle(), kMsgBackgroundColor, 0, s.miscFlags);
    app.ApplyMute();
    frame.RecordAspectRatio();
    // The tray icon is added only when it is absent, and removed when the behaviour bit is off.
    if (s.behaviourFlags & BehaveShowInTray) {
        if (!frame.Tray().Added()) AddTrayIcon(frame, s);
    } else {
        RemoveTrayIcon(frame);
    }
}

bool ShowOptions(CMainFrame& frame) {
    CProjectorApp& app = CProjectorApp::Instance();
    // The working copy starts as a copy of the live settings.
    CSheetState sheet{app.Settings()};
    CPageContext contexts[std::size(kPages)];
    PROPSHEETPAGEW pages[std::size(kPages)]{};
    for (size_t i = 0; i < std::size(kPages); ++i) {
        contexts[i] = {&sheet, &kPages[i]};
        pages[i].dwSize = sizeof pages[i];
        pages[i].hInstance = GetModuleHandleW(nullptr);
        pages[i].pszTemplate = MAKEINTRESOURCEW(kPages[i].dialog);
        pages[i].pfnDlgProc = &PageProc;
        // Every page gets its own context, and all contexts share the one sheet state.
        pages[i].lParam = LPARAM(&contexts[i]);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // There is no Apply button, so settings reach the window only when the sheet ends with OK.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    header.hwndParent = frame.Handle();
    header.hInstance = GetModuleHandleW(nullptr);
    header.pszCaption = L"Options";
    header.nPages = UINT(std::size(pages));
    header.ppsp = pages;
    // A result of zero or less means cancel or failure; the live settings then stay as they were.
    if (PropertySheetW(&header) <= 0) return false;
    // The live record is replaced first, then saved through a profile built from the app, and only
    // then applied.
    app.Settings() = sheet.working;
    CAppProfile profile(app);
    SaveSettingsToCache(app.Settings(), profile);
    ReapplySettings(frame);
    return true;
}

}  // namespace vantor
