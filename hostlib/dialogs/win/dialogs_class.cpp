// Dialogs: the system's message box and common dialogs (open and save file, colour, font,
// folder), owned by the main window and modal. A cancelled or failed dialog answers false
// (null for the font) and leaves the dialog's error code in the engine's message buffer.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/dialogs/dialog_classes.h"
#include "hostlib/dialogs/win/font_object.h"
#include "hostlib/host_context.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The list sets both the member names registered and the k_ indices, so one list keeps them in
// step.
#define DIALOGS_METHODS(X) X(msgBox) X(fileOpen) X(fileSave) X(chooseColor) X(chooseFont) X(browse)

enum Member {
#define AS_ENUM(name) k_##name,
    DIALOGS_METHODS(AS_ENUM)
#undef AS_ENUM
};

// The file dialogs' flags: explorer style, resizable, read-only box hidden.
constexpr DWORD kOpenFlags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY;
// Room for the names of a multiple selection: far beyond a page of long names.
constexpr size_t kMultipleRoom = 32768;

HWND MainWindow() {
    IHostContext* context = HostContext();
    return context ? HWND(context->MainWindow()) : nullptr;
}

std::wstring TextArg(CScriptEngine& e, const CArgBlock& args, int i, const wchar_t* fallback) {
    return args.Count() > i ? WideText(ToString(e, args[i])) : std::wstring(fallback);
}

// A cancelled dialog has error code 0 and leaves an empty message. Other codes are formatted as at
// least four upper-case hex digits.
CScriptValue Failed(CScriptEngine& e, CScriptValue answer) {
    char text[64] = "";
    if (DWORD code = CommDlgExtendedError()) std::snprintf(text, sizeof text, "Common dialog error 0x%04lX", code);
    SetMessage(e, text);
    return answer;
}

// The style comes from an integer third argument, or 0 otherwise. The answer is the button code
// that MessageBoxW returns.
CScriptValue MessageBoxOf(CScriptEngine& e, const CArgBlock& args) {
    std::wstring text = TextArg(e, args, 0, L""), caption = TextArg(e, args, 1, L"Vantor");
    UINT type = IsInteger(args[2]) ? UINT(args[2].i) : 0;
    return MakeInt(MessageBoxW(MainWindow(), text.c_str(), caption.c_str(), type));
}

// "Text|*.txt|All|*.*|" as the dialog wants it: NUL between the parts, two at the end.
std::wstring FilterOf(const CScriptValue& v) {
    std::wstring filter = IsString(v) ? WideText(v) : L"";
    // "Text|*.txt" becomes "Text\0*.txt\0", and the string's own terminator adds the second NUL.
    // An empty filter is just one NUL, which FileDialog treats as no filter.
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    return filter + L'\0';
}

// The parts of a multiple selection: the folder, then each name; one full path alone.
CScriptValue Selection(CScriptEngine& e, const std::vector<wchar_t>& buffer) {
    CScriptValue array = NewArrayValue(e, 0);
    // Keeps the array rooted while FromWide and PutElement allocate.
    CValueRoot root(e, &array);
    uint64_t n = 0;
    // Stops at an empty part (the double NUL) or at the buffer's end. A single selection is one
    // full path and yields a one-element array.
    for (const wchar_t* part = buffer.data(); *part && part < buffer.data() + buffer.size(); part += wcslen(part) + 1) {
        PutElement(e, array.a, n, FromWide(e, part));
        array.a->length = ++n;
    }
    return array;
}

CScriptValue FileDialog(CScriptEngine& e, const CArgBlock& args, bool save) {
    // Arguments are filter, default extension, initial name, then the multiple-selection flag for
    // open or extra flags for save.
    bool multiple = !save && ToBoolean(args[3]);
    std::wstring filter = FilterOf(args[0]), extension = IsString(args[1]) ? WideText(args[1]) : L"";
    std::vector<wchar_t> buffer(multiple ? kMultipleRoom : MAX_PATH + 1, L'\0');
    if (IsString(args[2])) {
        std::wstring initial = WideText(args[2]);
        // At most MAX_PATH characters are copied into the zero-filled buffer, so a terminator
        // always remains.
        std::copy_n(initial.begin(), std::min(initial.size(), size_t(MAX_PATH)), buffer.begin());
    }
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = MainWindow();
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = DWORD(buffer.size());
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // The old save flag word asked for a hook procedure it never supplied; without it the
    // dialog would not open, so that bit is left out.
    DWORD extra = save && IsInteger(args[3]) ? DWORD(args[3].i) & ~DWORD(OFN_ENABLEHOOK) : 0;
    ofn.Flags = kOpenFlags | (multiple ? OFN_ALLOWMULTISELECT : 0) | extra;
    BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!ok) return Failed(e, MakeBool(false));
    // With multiple selection on, the answer is always an array, even for one file.
    if (multiple) return Selection(e, buffer);
    return FromWide(e, buffer.data());
}

CScriptValue ChooseColorOf(CScriptEngine& e, const CArgBlock& args) {
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = MainWindow();
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_ANYCOLOR;
    if (IsInteger(args[0])) {
        cc.Flags |= CC_RGBINIT;
        // Only the low 24 bits are used. SwapRedBlue is applied on the way in and on the way out.
        // The custom colours live only for this call.
        cc.rgbResult = SwapRedBlue(uint32_t(args[0].i) & 0xFFFFFF);
    }
    if (!ChooseColorW(&cc)) return Failed(e, MakeBool(false));
    return MakeInt(SwapRedBlue(cc.rgbResult));
}

CScriptValue ChooseFontOf(CScriptEngine& e, const CArgBlock& args) {
    CFontData initial;
    initial.font.lfCharSet = DEFAULT_CHARSET;
    // Starts from the given FontObject's data when FontDataOf accepts it, and from a
    // default-charset font otherwise.
    if (const CFontData* given = FontDataOf(args[0])) initial = *given;
    HDC screen = GetDC(nullptr);
    LOGFONTW font = SystemFont(initial, screen);
    ReleaseDC(nullptr, screen);
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = MainWindow();
    cf.lpLogFont = &font;
    cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    cf.rgbColors = SwapRedBlue(initial.color);
    // The dialog counts in tenths of a point: 12 points go in as 120, and 125 comes back as 12
    // because integer division drops the half point.
    cf.iPointSize = initial.points * 10;
    if (!ChooseFontW(&cf)) return Failed(e, MakeNull());
    CFontData chosen{font, SwapRedBlue(cf.rgbColors), cf.iPointSize / 10};
    return NewFontObject(e, chosen);
}

int CALLBACK BrowseEvents(HWND dialog, UINT message, LPARAM lp, LPARAM initial) {
    // lParam carries the initial folder's path, which stays valid because SHBrowseForFolderW
    // returns only after the dialog closes.
    if (message == BFFM_INITIALIZED && initial) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, initial);
    if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = L"";
        // An item without a file-system path shows an empty status text.
        SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lp), path);
        SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, LPARAM(path));
    }
    return 0;
}

CScriptValue BrowseOf(CScriptEngine& e, const CArgBlock& args) {
    std::wstring title = IsString(args[0]) ? WideText(args[0]) : L"", folder = IsString(args[1]) ? WideText(args[1]) : L"";
    BROWSEINFOW info{};
    info.hwndOwner = MainWindow();
    info.lpszTitle = title.c_str();
    // A true third argument browses for computers instead of file-system folders.
    info.ulFlags = ToBoolean(args[2]) ? BIF_BROWSEFORCOMPUTER | BIF_STATUSTEXT : BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    info.lpfn = &BrowseEvents;
    info.lParam = folder.empty() ? 0 : LPARAM(folder.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    // A cancelled browse answers false without touching the message buffer, unlike the common
    // dialogs.
    if (!chosen) return MakeBool(false);
    wchar_t path[MAX_PATH] = L"";
    bool hasPath = SHGetPathFromIDListW(chosen, path);
    CoTaskMemFree(chosen);
    // A choice with no file-system path also answers false.
    return hasPath ? FromWide(e, path) : MakeBool(false);
}

int Method(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Dialogs]");
        return 1;
    }
    // Every method answers through result, and an unknown member returns 0 to the engine.
    switch (MemberIndex(cls->classData, atom)) {
        case k_msgBox: *result = MessageBoxOf(e, args); return 1;
        case k_fileOpen: *result = FileDialog(e, args, false); return 1;
        case k_fileSave: *result = FileDialog(e, args, true); return 1;
        case k_chooseColor: *result = ChooseColorOf(e, args); return 1;
        case k_chooseFont: *result = ChooseFontOf(e, args); return 1;
        case k_browse: *result = BrowseOf(e, args); return 1;
        default: return 0;
    }
}

}  // namespace

void RegisterDialogs(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        DIALOGS_METHODS(AS_NAME)
#undef AS_NAME
    }, {&Method, nullptr, &ConstructDatalessInstance, &CallAsConstructor, nullptr}, {"Dialogs"});
}

}  // namespace vantor::hostlib
