// StatusBar: the frame's status bar as scripts see it (bound to _StatusBar_ too): panes with
// texts, icons, widths, borders and disabled states, five colours and a progress bar in the
// first pane. Every member answers false while the bar does not exist.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "hostlib/common/class_glue.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/script_classes.h"
#include "player/win/status_bar_look.h"
#include "runtime/engine.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace vantor {

namespace {

using nerva::CArgBlock;
using nerva::CScriptClass;
using nerva::CScriptEngine;
using nerva::CScriptValue;

// The order of names here fixes both the Member values and the interned atom list in
// RegisterStatusBar, because MemberOf returns a position in that list.
#define BAR_METHODS(X) X(init) X(setPaneText) X(setPaneIcon) X(setPaneWidth) X(disablePane) X(setPaneBorder) X(show) X(hide)
#define BAR_COLORS(X) X(backgroundColor) X(frameColor) X(textColor) X(progressBarColor) X(progressTextColor)

// Methods run from k_init to k_hide, then k_progress, then the colours. OnMethod takes only values
// up to k_hide, and OnProperty only k_progress and above.
enum Member {
#define AS_ENUM(name) k_##name,
    BAR_METHODS(AS_ENUM) k_progress, BAR_COLORS(AS_ENUM)
#undef AS_ENUM
};

// Returns null when there is no frame or its status bar window was never created, so callers need
// only one check.
CMainFrame* FrameWithBar() {
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    return frame && frame->StatusBar().Handle() ? frame : nullptr;
}

// Linear search over the interned atoms; -1 marks a name that is not a member.
int MemberOf(CScriptClass* cls, uint32_t atom) {
    auto& atoms = *static_cast<std::vector<uint32_t>*>(cls->classData);
    auto it = std::find(atoms.begin(), atoms.end(), atom);
    return it == atoms.end() ? -1 : int(it - atoms.begin());
}

// A non-array gives no texts. Missing elements become undefined and are then turned into text like
// any other value.
std::vector<std::wstring> PaneTexts(CScriptEngine& e, const CScriptValue& list) {
    std::vector<std::wstring> texts;
    if (list.tag != nerva::TagArray) return texts;
    for (uint64_t i = 0; i < list.a->length; ++i) {
        nerva::CScriptValue* item = nerva::GetElement(list.a, i);
        std::u16string text = script::Wide(e, item ? *item : nerva::MakeUndefined());
        texts.emplace_back(text.begin(), text.end());
    }
    return texts;
}

// Floats are truncated, so 2.7 selects pane 2. The index must fit both the bar's pane count and
// the look's pane list, because both are indexed with it.
std::optional<int> PaneIndex(CMainFrame& frame, const CScriptValue& v) {
    if (!script::IsNumber(v)) return std::nullopt;
    int64_t i = v.tag == nerva::TagInteger ? v.i : int64_t(v.f);
    if (i < 0 || i >= frame.StatusBar().PaneCount() || size_t(i) >= frame.StatusLook().Panes().size()) return std::nullopt;
    return int(i);
}

void Redraw(CMainFrame& frame) { InvalidateRect(frame.StatusBar().Handle(), nullptr, TRUE); }

// A missing or non-string second argument sets a null icon, which clears the pane's icon.
bool SetIcon(CScriptEngine& e, CMainFrame& frame, int pane, const CArgBlock& args) {
    HICON icon = nullptr;
    if (args.Count() > 1 && args[1].tag == nerva::TagString) {
        std::u16string path = script::Wide(e, args[1]);
        icon = HICON(LoadImageW(nullptr, std::wstring(path.begin(), path.end()).c_str(), IMAGE_ICON, 16, 16,
                                LR_LOADFROMFILE | LR_SHARED));
    }
    // Stored in the look as well, because the look's painter draws the icon itself.
    frame.StatusLook().Panes()[size_t(pane)].icon = icon;
    bool ok = SendMessageW(frame.StatusBar().Handle(), SB_SETICON, WPARAM(pane), LPARAM(icon)) != 0;
    Redraw(frame);
    return ok;
}

// Shows or hides the bar and lets the movie take or give back its strip.
void ShowBar(CMainFrame& frame, bool show) {
    ShowWindow(frame.StatusBar().Handle(), show ? SW_SHOW : SW_HIDE);
    RECT client{};
    GetClientRect(frame.Handle(), &client);
    // A WM_SIZE carrying the current client size makes the frame lay out the movie and the bar
    // again.
    SendMessageW(frame.Handle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
}

bool RunMethod(CScriptEngine& e, CMainFrame& frame, int member, const CArgBlock& args) {
    CStatusBarLook& look = frame.StatusLook();
    // init and show/hide do not take a pane index, so they are handled before args[0] is read as
    // one.
    if (member == k_init) {
        bool ok = look.Init(frame.StatusBar(), PaneTexts(e, args[0]));
        Redraw(frame);
        return ok;
    }
    if (member == k_show || member == k_hide) {
        ShowBar(frame, member == k_show);
        return true;
    }
    std::optional<int> pane = PaneIndex(frame, args[0]);
    switch (member) {
        case k_setPaneText: {
            std::u16string text = script::Wide(e, args[1]);
            return pane && frame.StatusBar().SetPaneText(*pane, std::wstring(text.begin(), text.end()));
        }
        case k_setPaneIcon: return pane && SetIcon(e, frame, *pane, args);
        case k_setPaneWidth:
            // Pane 0 is refused because Layout gives it whatever width the other panes leave.
            if (!pane || *pane == 0 || !script::IsNumber(args[1])) return false;
            look.Panes()[size_t(*pane)].width = int(nerva::ToInt64(e, args[1]));
            look.Layout(frame.StatusBar());
            Redraw(frame);
            return true;
        case k_disablePane:
            // With an invalid index no pane changes, but the bar is still redrawn.
            if (pane) look.Panes()[size_t(*pane)].disabled = nerva::ToBoolean(args[1]);
            Redraw(frame);
            return true;
        case k_setPaneBorder:
            if (pane) look.Panes()[size_t(*pane)].border = nerva::ToBoolean(args[1]);
            Redraw(frame);
            return true;
        default: return false;
    }
}

int OnMethod(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    // toString is answered before the member lookup, because it is not in the member list.
    if (atom == nerva::AtomToString) {
        *result = nerva::StaticText(e, "[object StatusBar]");
        return 1;
    }
    int member = MemberOf(cls, atom);
    // Properties and unknown names are not handled here.
    if (member < 0 || member > k_hide) return 0;
    CMainFrame* frame = FrameWithBar();
    *result = nerva::MakeBool(frame && RunMethod(e, *frame, member, args));
    return 1;
}

int OnProperty(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberOf(cls, atom);
    // Methods and unknown names (-1) fall below k_progress.
    if (member < k_progress) return 0;
    CMainFrame* frame = FrameWithBar();
    if (!frame) {
        if (!set) *value = nerva::MakeUndefined();
        return 1;
    }
    CStatusBarLook& look = frame->StatusLook();
    if (member == k_progress) {
        if (set && script::IsNumber(*value)) {
            double p = nerva::ToDouble(e, *value);
            // Values outside 0..100 turn the progress off: 45.9 stores 45, and 150 stores -1.
            look.progress = p >= 0 && p <= 100 ? int(p) : -1;
            Redraw(*frame);
        }
        // progress can only be written; reading it gives undefined.
        if (!set) *value = nerva::MakeUndefined();
        return 1;
    }
    // The offset from k_backgroundColor indexes colors in the same order: textColor gives 4 - 2 =
    // 2, so colors[2].
    COLORREF& color = look.colors[member - k_backgroundColor];
    if (!set) {
        *value = nerva::MakeInt(int64_t(color));
    } else if (script::IsNumber(*value)) {
        // The number is taken as a COLORREF, laid out as 0x00BBGGRR.
        color = COLORREF(nerva::ToInt64(e, *value));
        Redraw(*frame);
    }
    return 1;
}



}  // namespace

namespace script {

// A single class object is bound to both global names, so StatusBar and _StatusBar_ share their
// member list and handlers.
void RegisterStatusBar(CScriptEngine& engine) {
    CScriptClass* cls = nerva::NewClass(engine);
    cls->classData = nerva::InternMembers(engine, {
#define AS_NAME(name) #name,
        BAR_METHODS(AS_NAME) "progress", BAR_COLORS(AS_NAME)
#undef AS_NAME
    });
    // The interned member list lives as long as the class and is freed with it.
    cls->freeClassData = &nerva::FreeMemberList;
    cls->onCall = &hostlib::YieldClassValue;
    cls->onConstruct = &hostlib::ConstructClassValue;
    cls->onMethod = &OnMethod;
    cls->onProperty = &OnProperty;
    nerva::DefineGlobalClass(engine, "StatusBar", cls);
    nerva::DefineGlobalClass(engine, "_StatusBar_", cls);
}

}  // namespace script

}  // namespace vantor
