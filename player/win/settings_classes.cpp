// Appearance, SizeAndPos, Interaction and Behaviour: the settings groups as scripts see them.
// A write changes the running window at once; the stored settings cache is left alone.
#include <windows.h>

#include "framework/window.h"
#include "hostlib/common/class_glue.h"
#include "player/interaction.h"
#include "player/win/appearance.h"
#include "player/win/behaviour.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/script_classes.h"
#include "runtime/engine.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace vantor {

namespace {

using nerva::CArgBlock;
using nerva::CScriptClass;
using nerva::CScriptEngine;
using nerva::CScriptValue;

// Both look the state up on the application object at each call. Frame() is null while no main
// frame exists, so every change hook below checks it before touching the window.
CProjectSettings& Settings() { return CProjectorApp::Instance().Settings(); }
CMainFrame* Frame() { return CProjectorApp::Instance().Frame(); }



// A number property over a settings field: reads give it, number writes store it and run
// the change.
template <typename Field, typename OnChange>
void NumberField(CScriptEngine& engine, Field& field, int set, CScriptValue* value, OnChange&& onChange) {
    // A read gives the field as an integer. A write of a non-number is ignored, and the change
    // hook does not run. A number goes through the Field cast, so a narrower unsigned field keeps
    // only its low bits; for a 16-bit field, 70000 would be stored as 4464.
    if (!set) {
        *value = nerva::MakeInt(int64_t(field));
    } else if (script::IsNumber(*value)) {
        field = Field(nerva::ToInt64(engine, *value));
        onChange();
    }
}

// A boolean property over bits of a settings field.
template <typename Field, typename OnChange>
void BitField(Field& field, uint32_t bits, int set, CScriptValue* value, OnChange&& onChange) {
    // Any value is accepted as a boolean, and only the named bits change. For example, field 0x5
    // with bits 0x4 and a false write gives 0x1. The hook runs on every write, even when nothing
    // changed.
    if (!set) {
        *value = nerva::MakeBool((field & bits) != 0);
        return;
    }
    field = nerva::ToBoolean(*value) ? Field(field | bits) : Field(field & ~bits);
    onChange();
}

// The change hook for fields whose write has no immediate effect on the running window.
void Nothing() {}

// ---- Appearance -----------------------------------------------------------------------

enum AppearanceMember { kWindowShape, kBorderStyle, kBorderIcons, kScaleMode, kCaption, kIcon };

// Re-runs the whole appearance from the settings, so a change to one border field also re-applies
// the others.
void ReapplyAppearance() {
    if (CMainFrame* frame = Frame()) ApplyAppearance(*frame, Settings());
}

// Ignored without a frame or when the value is not a string. The path goes from ANSI to UTF-8 to
// wide. One 16×16 icon serves as both the class icons and the window's big and small icons. The
// replaced class icon is destroyed only when it is not the application's own WindowIcon.
void SetFrameIcon(CScriptEngine& engine, const CScriptValue& path) {
    CMainFrame* frame = Frame();
    if (!frame || path.tag != nerva::TagString) return;
    std::wstring file = fw::Widen(script::AnsiToUtf8(nerva::ToNarrow(path)));
    HICON icon = HICON(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    if (!icon) return;
    HICON old = HICON(SetClassLongPtrW(frame->Handle(), GCLP_HICON, LONG_PTR(icon)));
    SetClassLongPtrW(frame->Handle(), GCLP_HICONSM, LONG_PTR(icon));
    SendMessageW(frame->Handle(), WM_SETICON, ICON_SMALL, LPARAM(icon));
    SendMessageW(frame->Handle(), WM_SETICON, ICON_BIG, LPARAM(icon));
    if (old && old != CProjectorApp::Instance().WindowIcon()) DestroyIcon(old);
    (void)engine;
}

// Returns 1 for each atom it handles and 0 for any other atom.
int AppearanceProperty(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    CProjectSettings& s = Settings();
    switch (nerva::MemberIndex(cls->classData, atom)) {
        // While windowShape is 2, a read gives the clip shape as text, and in any other case the
        // number. A string write switches to 2 and stores the text as the clip shape. A number
        // write stores the number. Any other value leaves the setting as it is and does not
        // re-apply the shape.
        case kWindowShape:
            if (!set) {
                *value = s.windowShape == 2 ? nerva::FromNarrow(engine, script::Utf8ToAnsi(s.clipShape))
                                            : nerva::MakeInt(s.windowShape);
                return 1;
            }
            if (value->tag == nerva::TagString) {
                s.windowShape = 2;
                s.clipShape = script::AnsiToUtf8(nerva::ToNarrow(*value));
            } else if (script::IsNumber(*value)) {
                s.windowShape = uint32_t(nerva::ToInt64(engine, *value));
            } else {
                return 1;
            }
            if (CMainFrame* frame = Frame()) ApplyWindowShape(*frame, s);
            return 1;
        case kBorderStyle: NumberField(engine, s.borderStyle, set, value, ReapplyAppearance); return 1;
        case kBorderIcons: NumberField(engine, s.borderIcons, set, value, ReapplyAppearance); return 1;
        case kScaleMode:
            // The new mode goes to the frame as the wParam of kMsgScaleMode.
            NumberField(engine, s.scaleMode, set, value, [&] {
                if (CMainFrame* frame = Frame()) SendMessageW(frame->Handle(), kMsgScaleMode, s.scaleMode, 0);
            });
            return 1;
        // Any value is accepted: it is stringified, stored as UTF-8 and shown as the window title
        // at once.
        case kCaption:
            if (!set) {
                *value = nerva::FromNarrow(engine, script::Utf8ToAnsi(s.caption));
            } else {
                s.caption = script::AnsiToUtf8(script::Text(engine, *value));
                if (CMainFrame* frame = Frame()) SetWindowTextW(frame->Handle(), fw::Widen(s.caption).c_str());
            }
            return 1;
        // Write-only: a read leaves *value untouched.
        case kIcon:
            if (set) SetFrameIcon(engine, *value);
            return 1;
        default: return 0;
    }
}

// ---- SizeAndPos -----------------------------------------------------------------------

enum SizeMember { kWindowSize, kPos, kKeepRatio, kSetCustomPos, kSetCustomSize, kSetCustomSizeAndPos };

// Without a frame or a loaded movie nothing is re-applied, because sizing takes the current movie.
// The stored fields still keep the new values.
void ReapplySizeAndPosition() {
    CMainFrame* frame = Frame();
    if (!frame) return;
    std::string movie = frame->Flash().GetMovie();
    if (movie.empty()) return;
    ApplySizeAndPosition(*frame, Settings(), movie);
    ApplyWindowShape(*frame, Settings());
}

int SizeProperty(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    CProjectSettings& s = Settings();
    switch (nerva::MemberIndex(cls->classData, atom)) {
        // bKeepRatio is bit 1 of its field, and its write takes effect only when the size is next
        // applied.
        case kWindowSize: NumberField(engine, s.windowSize, set, value, ReapplySizeAndPosition); return 1;
        case kPos: NumberField(engine, s.pos, set, value, ReapplySizeAndPosition); return 1;
        case kKeepRatio: BitField(s.bKeepRatio, 1u, set, value, Nothing); return 1;
        default: return 0;
    }
}

// The numbers of the first count arguments, or false when one is missing or not a number.
bool NumberArguments(CScriptEngine& engine, const CArgBlock& args, int count, int64_t* out) {
    if (args.Count() < count) return false;
    for (int i = 0; i < count; ++i) {
        if (!script::IsNumber(args[i])) return false;
        out[i] = nerva::ToInt64(engine, args[i]);
    }
    return true;
}

// Bad or missing arguments leave the settings unchanged but still count as handled. Coordinates
// are cut to 16 bits, so -1 becomes 65535 and 70000 becomes 4464.
int SizeMethod(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result,
               const CArgBlock& args) {
    CProjectSettings& s = Settings();
    *result = nerva::MakeUndefined();
    int64_t v[4];
    switch (nerva::MemberIndex(cls->classData, atom)) {
        case kSetCustomPos:
            if (!NumberArguments(engine, args, 2, v)) return 1;
            s.pos = 9, s.left = uint16_t(v[0]), s.top = uint16_t(v[1]);
            break;
        case kSetCustomSize:
            if (!NumberArguments(engine, args, 2, v)) return 1;
            s.windowSize = 3, s.customWidth = uint16_t(v[0]), s.customHeight = uint16_t(v[1]);
            break;
        case kSetCustomSizeAndPos:
            if (!NumberArguments(engine, args, 4, v)) return 1;
            s.pos = 9, s.left = uint16_t(v[0]), s.top = uint16_t(v[1]);
            s.windowSize = 3, s.customWidth = uint16_t(v[2]), s.customHeight = uint16_t(v[3]);
            break;
        default: return 0;
    }
    // Reached only by the three known methods; an unknown atom has already returned 0.
    ReapplySizeAndPosition();
    return 1;
}

// ---- Interaction ----------------------------------------------------------------------

enum InteractionMember {
    kLBtnClk, kRBtnClk, kKeyPress, kExitKeys, kHotKey, kDisableAltTab, kDisableCursor, kDisableScr,
};

// GetKeyNameText wants the scan code in bits 16–23 and the extended flag in bit 24. When no name
// is found, the key code itself becomes a one-character name, so virtual key 0x41 gives "A".
std::string KeyName(uint16_t key, bool extended) {
    LONG scan = LONG(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    if (extended) scan |= 1 << 24;
    wchar_t name[64] = L"";
    if (GetKeyNameTextW(scan, name, int(std::size(name))) <= 0) return std::string(1, char(key));
    return fw::Narrow(name);
}

// Restoring first means the stored state always describes only what the current options changed. A
// later restore then gives back what the system had before.
void ReapplyLockdown() {
    CProjectorApp& app = CProjectorApp::Instance();
    RestoreDisableOptions(app.ScreenState());
    app.ScreenState() = ApplyDisableOptions(app.Settings());
}

int InteractionProperty(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, int set,
                        CScriptValue* value) {
    CProjectSettings& s = Settings();
    switch (nerva::MemberIndex(cls->classData, atom)) {
        case kLBtnClk: NumberField(engine, s.lBtnClk, set, value, Nothing); return 1;
        case kRBtnClk: NumberField(engine, s.rBtnClk, set, value, Nothing); return 1;
        case kKeyPress: NumberField(engine, s.keyPress, set, value, ReapplyLockdown); return 1;
        case kExitKeys: NumberField(engine, s.exitKeys, set, value, Nothing); return 1;
        // A read formats the code and modifiers with KeyName. A write stores what ParseHotKey
        // gives, without changing anything in the window here.
        case kHotKey:
            if (!set) {
                std::string text = FormatHotKey({s.hotKeyCode, s.hotKeyModifiers}, &KeyName);
                *value = nerva::FromNarrow(engine, script::Utf8ToAnsi(text));
            } else {
                CHotKey parsed = ParseHotKey(script::Text(engine, *value));
                s.hotKeyCode = parsed.key;
                s.hotKeyModifiers = parsed.modifiers;
            }
            return 1;
        // Each of the three disable bits re-runs the full restore-and-apply.
        case kDisableAltTab: BitField(s.disableFlags, DisableAltTab, set, value, ReapplyLockdown); return 1;
        case kDisableCursor: BitField(s.disableFlags, DisableHideCursor, set, value, ReapplyLockdown); return 1;
        case kDisableScr: BitField(s.disableFlags, DisableScreenSaver, set, value, ReapplyLockdown); return 1;
        default: return 0;
    }
}

// ---- Behaviour ------------------------------------------------------------------------

enum BehaviourMember {
    kAllowExtendContextMenu, kExtendContextMenu, kAutoPlay, kStartMinimized, kAlwaysOnTop, kShowInSystemTray,
};
// The only contextMenu bits that extendContextMenu can show or add.
constexpr uint32_t kTitleMenuItems = 0x1111;

void RebuildSystemMenu() {
    if (CMainFrame* frame = Frame()) BuildSystemMenu(*frame, Settings());
}

void ReapplyZOrderAndState() {
    if (CMainFrame* frame = Frame()) ApplyZOrderAndState(*frame, Settings(), true);
}

// Showing sets both tray bits. Hiding clears only BehaveShowInTray, so BehaveAppIconInTray stays
// set.
void ShowInTray(bool show) {
    CProjectSettings& s = Settings();
    CMainFrame* frame = Frame();
    if (show) {
        s.behaviourFlags |= BehaveShowInTray | BehaveAppIconInTray;
        if (frame) AddTrayIcon(*frame, s);
    } else {
        s.behaviourFlags &= ~BehaveShowInTray;
        if (frame) RemoveTrayIcon(*frame);
    }
}

int BehaviourProperty(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    CProjectSettings& s = Settings();
    switch (nerva::MemberIndex(cls->classData, atom)) {
        // The property is the negation of the MenuNoScriptItems bit.
        case kAllowExtendContextMenu:
            if (!set) {
                *value = nerva::MakeBool(!(s.contextMenu & MenuNoScriptItems));
            } else {
                s.contextMenu = nerva::ToBoolean(*value) ? (s.contextMenu & ~MenuNoScriptItems)
                                                         : (s.contextMenu | MenuNoScriptItems);
                RebuildSystemMenu();
            }
            return 1;
        // A write can only add bits within kTitleMenuItems. For example, 0x0010 with a write of
        // 0x1000 gives 0x1010, and a write of 0 changes nothing but still rebuilds the menu.
        case kExtendContextMenu:
            if (!set) {
                *value = nerva::MakeInt(s.contextMenu & kTitleMenuItems);
            } else if (script::IsNumber(*value)) {
                s.contextMenu |= uint32_t(nerva::ToInt64(engine, *value)) & kTitleMenuItems;
                RebuildSystemMenu();
            }
            return 1;
        // Stored only; nothing in the window changes at once.
        case kAutoPlay: BitField(s.behaviourFlags, BehaveAutoPlay, set, value, Nothing); return 1;
        case kStartMinimized: BitField(s.behaviourFlags, BehaveStartMinimized, set, value, ReapplyZOrderAndState); return 1;
        case kAlwaysOnTop: BitField(s.behaviourFlags, BehaveAlwaysOnTop, set, value, ReapplyZOrderAndState); return 1;
        case kShowInSystemTray:
            if (!set)
                *value = nerva::MakeBool((s.behaviourFlags & BehaveShowInTray) != 0);
            else
                ShowInTray(nerva::ToBoolean(*value));
            return 1;
        default: return 0;
    }
}

// The class's own methods, after toString, which gives the class text.
template <const char* Text, nerva::OnMethodFn Members>
int MethodsWithText(CScriptEngine& engine, CScriptClass* cls, void* data, uint32_t atom, CScriptValue* result,
                    const CArgBlock& args) {
    // toString is answered before the class's own methods. Classes without methods pass nullptr
    // and return 0 for every other atom.
    if (atom == nerva::AtomToString) {
        *result = nerva::StaticText(engine, Text);
        return 1;
    }
    if constexpr (Members != nullptr) return Members(engine, cls, data, atom, result, args);
    return 0;
}

constexpr char kAppearanceText[] = "[object Appearance]";
constexpr char kSizeAndPosText[] = "[object SizeAndPos]";
constexpr char kInteractionText[] = "[object Interaction]";
constexpr char kBehaviourText[] = "[object Behaviour]";

// Property and method handlers come from the caller. Calling and constructing use the shared
// hostlib handlers, and the class is reached through the given global name.
void DefineSingleton(CScriptEngine& engine, std::initializer_list<const char*> members, nerva::OnPropertyFn property,
                     nerva::OnMethodFn method, std::string_view global) {
    hostlib::HostClassOps ops;
    ops.property = property;
    ops.method = method;
    ops.call = &hostlib::YieldClassValue;
    ops.construct = &hostlib::ConstructClassValue;
    hostlib::DefineHostClass(engine, members, ops, {global});
}

}  // namespace

namespace script {

// Each name list is in the same order as its member enum, which the switches compare MemberIndex
// against. Reordering one without the other maps names to the wrong members.
void RegisterSettingsClasses(CScriptEngine& engine) {
    DefineSingleton(engine, {"windowShape", "borderStyle", "borderIcons", "scaleMode", "caption", "icon"},
                    &AppearanceProperty, &MethodsWithText<kAppearanceText, nullptr>, "_Appearance_");
    DefineSingleton(engine,
                    {"windowSize", "pos", "bKeepRatio", "setCustomPos", "setCustomSize", "setCustomSizeAndPos"},
                    &SizeProperty, &MethodsWithText<kSizeAndPosText, &SizeMethod>, "_SizeAndPos_");
    DefineSingleton(engine,
                    {"lBtnClk", "rBtnClk", "keyPress", "exitKeys", "hotKey", "bDisableAltTab", "bDisableCursor",
                     "bDisableScr"},
                    &InteractionProperty, &MethodsWithText<kInteractionText, nullptr>, "_Interaction_");
    DefineSingleton(engine,
                    {"bAllowExtendContextMenu", "extendContextMenu", "bAutoPlay", "bStartMinimized", "bAlwaysOnTop",
                     "bShowInSystemTray"},
                    &BehaviourProperty, &MethodsWithText<kBehaviourText, nullptr>, "_Behaviour_");
}

}  // namespace script

}  // namespace vantor
