// Menu: menu bars and pop-ups built by scripts or from the title's menu resources. Every
// command item carries a string identifier; the class keeps the table from command
// identifiers to those strings, routes the main window's commands and update requests for
// them to the class's handlers, and turns the shortcut texts of items into accelerators.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/app_exception.h"
#include "app/resources.h"
#include "hostlib/common/class_glue.h"
#include "hostlib/common/handler_call.h"
#include "hostlib/common/script_text.h"
#include "hostlib/host_context.h"
#include "hostlib/window/menu_ids.h"
#include "hostlib/window/menu_resource.h"
#include "hostlib/window/win/menu_items.h"
#include "hostlib/window/window_classes.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// One list feeds both the Member enum and the names given to DefineHostClass, so each name's index
// is its enum value. Methods come first, which lets Method reject any index past k_show.
#define MENU_METHODS(X)                                                                                      \
    X(load) X(createMenu) X(createPopupMenu) X(setMenu) X(appendItem) X(insertItem) X(removeItem) X(getSubMenu) \
    X(show)
#define MENU_PROPERTIES(X) X(enableAccel) X(onCommand) X(onUpdateItem)

enum Member {
#define AS_ENUM(name) k_##name,
    MENU_METHODS(AS_ENUM) MENU_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

// One script Menu object. The menu is borrowed (owns false) when it came from getSubMenu or after
// it joined another menu as a pop-up. accelerators is the table built when enableAccel is set.
struct CMenuObject {
    HMENU menu = nullptr;
    bool owns = false;
    HACCEL accelerators = nullptr;
};

// Per-class state reached through cls->classData. items maps command identifiers to strings,
// activeTables lists the tables the message filter tries, and filtering records that the filter is
// installed. The two handlers are kept here, so every Menu object of the class shares them.
struct CMenuClass {
    CScriptEngine* engine = nullptr;
    CScriptClass* cls = nullptr;
    std::vector<uint32_t>* members = nullptr;
    CMenuItemTable items;
    std::vector<HACCEL> activeTables;
    bool filtering = false;
    CScriptValue onCommand = MakeNull();
    CScriptValue onUpdateItem = MakeNull();
};

// The class whose handlers the main window's menu commands reach: the one registered last.
CMenuClass* g_current = nullptr;

CMenuClass& State(CScriptClass* cls) { return *static_cast<CMenuClass*>(cls->classData); }

HWND MainWindow() {
    IHostContext* context = HostContext();
    return context ? HWND(context->MainWindow()) : nullptr;
}

// ---- accelerators -------------------------------------------------------------------

bool TranslateAccelerators(void* state, const void* platformMessage) {
    auto* menus = static_cast<CMenuClass*>(state);
    auto* msg = static_cast<MSG*>(const_cast<void*>(platformMessage));
    // Only keyboard messages can match an accelerator. Tables are tried in the order they were
    // enabled, and the first one that translates the message consumes it.
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
    HWND main = MainWindow();
    for (HACCEL table : menus->activeTables)
        if (main && TranslateAcceleratorW(main, table, msg)) return true;
    return false;
}

void DropAccelerators(CMenuClass& state, CMenuObject& object) {
    if (!object.accelerators) return;
    // The table leaves the active list before it is destroyed, so the filter never passes a
    // destroyed table.
    std::erase(state.activeTables, object.accelerators);
    DestroyAcceleratorTable(std::exchange(object.accelerators, nullptr));
}

void EnableAccelerators(CMenuClass& state, CMenuObject& object, bool on) {
    // Any earlier table is dropped first, so setting enableAccel again rebuilds the table from the
    // menu's current items, and setting it false only drops it.
    DropAccelerators(state, object);
    if (!on || !object.menu) return;
    std::vector<ACCEL> entries = state.items.Accelerators(object.menu);
    if (entries.empty()) return;
    object.accelerators = CreateAcceleratorTableW(entries.data(), int(entries.size()));
    if (!object.accelerators) return;
    state.activeTables.push_back(object.accelerators);
    IHostContext* context = HostContext();
    // The filter is added once per class, however many tables are active; FreeClass removes it.
    if (context && !state.filtering) {
        context->AddMessageFilter(&TranslateAccelerators, &state);
        state.filtering = true;
    }
}

// ---- the object's menu --------------------------------------------------------------

void DiscardMenu(CMenuClass& state, CMenuObject& object) {
    // A borrowed menu is only forgotten here, because its owner destroys it.
    if (!object.owns || !object.menu) {
        object.menu = nullptr;
        return;
    }
    // The menu's items leave the identifier table before the menu itself is destroyed.
    state.items.ForgetItemsOf(object.menu);
    HWND main = MainWindow();
    // When the menu is the main window's bar, it is detached first so the window keeps no handle
    // to a destroyed menu.
    if (main && GetMenu(main) == object.menu) {
        SetMenu(main, nullptr);
        if (IHostContext* context = HostContext()) context->MenuBarChanged();
    }
    DestroyMenu(std::exchange(object.menu, nullptr));
}

// A null menu from a failed create or build leaves the object's current menu in place and returns
// false.
bool Replace(CMenuClass& state, CMenuObject& object, HMENU menu) {
    if (!menu) return false;
    DiscardMenu(state, object);
    object.menu = menu;
    object.owns = true;
    return true;
}

bool Load(CMenuClass& state, CMenuObject& object, const CScriptValue& name) {
    if (!IsString(name)) return false;
    UnpackedBytes bytes;
    try {
        // A false return and a CAppException both end in false, and the object's menu stays
        // unchanged.
        if (!UnpackResource(ToNarrow(name), "MENUS", bytes)) return false;
    } catch (const CAppException&) {
        return false;  // no such resource
    }
    std::optional<std::vector<CMenuItemSpec>> items = ParseMenuResource(bytes);
    if (!items) return false;
    return Replace(state, object, state.items.BuildMenu(*items));
}

bool SetMenuBar(const CMenuObject& object) {
    HWND main = MainWindow();
    // DrawMenuBar runs only after SetMenu succeeds, and only then is the host told that its menu
    // bar changed.
    if (!main || !object.menu || !SetMenu(main, object.menu)) return false;
    DrawMenuBar(main);
    if (IHostContext* context = HostContext()) context->MenuBarChanged();
    return true;
}

CMenuObject* MenuObjectOf(const CMenuClass& state, const CScriptValue& v) {
    // Only host values of this very class yield an object; any other value, a string among them,
    // gives null.
    return v.tag == TagHost && v.h->cls == state.cls ? static_cast<CMenuObject*>(v.h->data) : nullptr;
}

// The item forms: (Menu, caption) a pop-up, (id, caption[, icon]) a command, else a separator.
bool AddItem(CMenuClass& state, CMenuObject& object, int position, const CArgBlock& args, int first) {
    if (!object.menu) return false;
    const CScriptValue &a = args[first], &b = args[first + 1], &c = args[first + 2];
    if (CMenuObject* sub = MenuObjectOf(state, a)) {
        // Refused: a sub-menu object with no menu, a menu added to itself, or a caption that is
        // not a string.
        if (!sub->menu || sub->menu == object.menu || !IsString(b)) return false;
        if (!InsertPopupItem(object.menu, position, sub->menu, WideText(b))) return false;
        sub->owns = false;  // the menu it joined destroys it now
        return true;
    }
    if (IsString(a) && IsString(b)) {
        // A non-string third argument means the item has no icon.
        std::u16string icon = IsString(c) ? std::u16string(View(c)) : std::u16string();
        return state.items.InsertCommand(object.menu, position, std::u16string(View(a)), std::u16string(View(b)), icon, 0);
    }
    // Any other argument form, including no arguments at all, inserts a separator.
    return InsertSeparator(object.menu, position);
}

CScriptValue NewMenuValue(CScriptEngine& e, const CMenuClass& state, HMENU menu, bool owns) {
    CScriptValue v;
    DefineHostValue(e, &v, state.cls, new CMenuObject{menu, owns, nullptr});
    return v;
}

CScriptValue Show(CScriptEngine& e, CMenuClass& state, const CMenuObject& object, const CArgBlock& args) {
    HWND main = MainWindow();
    if (!main || !object.menu) return MakeNull();
    POINT at;
    GetCursorPos(&at);
    // A coordinate given as an integer replaces that part of the cursor position. For example,
    // show(10) pops the menu up at x 10 and at the cursor's y.
    if (args[0].tag == TagInteger) at.x = LONG(args[0].i);
    if (args[1].tag == TagInteger) at.y = LONG(args[1].i);
    // Bringing the window to the foreground first and posting WM_NULL afterwards is the usual
    // Win32 pattern that lets a tracked pop-up close when the user clicks elsewhere.
    SetForegroundWindow(main);
    // TPM_RETURNCMD makes the call return the chosen command identifier, or 0 when nothing was
    // chosen, instead of sending WM_COMMAND. So show returns the item's string identifier or null.
    UINT chosen = UINT(TrackPopupMenuEx(object.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, main, nullptr));
    PostMessageW(main, WM_NULL, 0, 0);
    const std::u16string* id = state.items.IdentifierOf(chosen);
    return id ? NewString(e, *id) : MakeNull();
}

CScriptValue RunMethod(CScriptEngine& e, CMenuClass& state, int member, CMenuObject& object, const CArgBlock& args) {
    switch (member) {
        case k_load: return MakeBool(Load(state, object, args[0]));
        case k_createMenu: return MakeBool(Replace(state, object, CreateMenu()));
        case k_createPopupMenu: return MakeBool(Replace(state, object, CreatePopupMenu()));
        case k_setMenu: return MakeBool(SetMenuBar(object));
        case k_appendItem: return MakeBool(AddItem(state, object, -1, args, 0));
        case k_insertItem:
            // insertItem takes the position first, so the item forms start at argument 1.
            return MakeBool(args[0].tag == TagInteger && AddItem(state, object, int(args[0].i), args, 1));
        case k_removeItem:
            return MakeBool(object.menu && args[0].tag == TagInteger &&
                            state.items.RemoveAt(object.menu, int(args[0].i)));
        case k_getSubMenu: {
            // The sub-menu is wrapped without ownership, because its parent still destroys it.
            HMENU sub = object.menu && args[0].tag == TagInteger ? GetSubMenu(object.menu, int(args[0].i)) : nullptr;
            return sub ? NewMenuValue(e, state, sub, false) : MakeNull();
        }
        case k_show: return Show(e, state, object, args);
        default: return MakeUndefined();
    }
}

int Method(CScriptEngine& e, CScriptClass* cls, void* data, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Menu]");
        return 1;
    }
    int member = MemberIndex(State(cls).members, atom);
    // Only method members run here, and only when there is object data.
    if (member < 0 || member > k_show || !data) return 0;
    *result = RunMethod(e, State(cls), member, *static_cast<CMenuObject*>(data), args);
    return 1;
}

int Property(CScriptEngine&, CScriptClass* cls, void* data, uint32_t atom, int set, CScriptValue* value) {
    CMenuClass& state = State(cls);
    CScriptValue* handler = nullptr;
    switch (MemberIndex(State(cls).members, atom)) {
        case k_enableAccel:
            // enableAccel is write-only: reading it gives undefined, and it answers only on
            // objects.
            if (set && data) EnableAccelerators(state, *static_cast<CMenuObject*>(data), ToBoolean(*value));
            if (!set) *value = MakeUndefined();
            return data ? 1 : 0;
        case k_onCommand: handler = &state.onCommand; break;
        case k_onUpdateItem: handler = &state.onUpdateItem; break;
        default: return 0;
    }
    if (!set)
        *value = *handler;
    else if (value->tag == TagFunction)
        *handler = *value;
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    DefineHostValue(e, result, cls, new CMenuObject);
}

void Release(CScriptClass* cls, void* data) {
    std::unique_ptr<CMenuObject> object(static_cast<CMenuObject*>(data));
    DropAccelerators(State(cls), *object);
    DiscardMenu(State(cls), *object);
}

void Mark(CScriptEngine& e, CScriptClass* cls, void* data) {
    // The handlers live in class state, so they are marked once, in the class-level call where
    // data is null.
    if (data) return;
    MarkValue(e, State(cls).onCommand);
    MarkValue(e, State(cls).onUpdateItem);
}

void FreeClass(void* classData) {
    std::unique_ptr<CMenuClass> state(static_cast<CMenuClass*>(classData));
    // The filter was registered with this state pointer, so it has to be removed before the state
    // is freed.
    if (state->filtering)
        if (IHostContext* context = HostContext()) context->RemoveMessageFilter(&TranslateAccelerators, state.get());
    FreeMemberList(state->members);
    // When this class was the routing target, routing stops instead of reaching freed state.
    if (g_current == state.get()) g_current = nullptr;
}

// Answers an update request: the handler fills a new object, whose enable, check and
// caption then apply to the item.
void UpdateItem(CMenuClass& state, HMENU menu, UINT id, const std::u16string& identifier) {
    CScriptEngine& e = *state.engine;
    // The identifier string and the new object are rooted, so a collection during the handler
    // cannot free them.
    CScriptValue held[2] = {NewString(e, identifier), MakeObjectValue(NewObject(e))};
    CValueRoot root(e, held, 2);
    CScriptValue self;
    DefineHostValue(e, &self, state.cls, nullptr);
    // When the handler call fails, the item stays as it was.
    if (!CallHandler(e, self, state.onUpdateItem, {held[0], held[1]})) return;
    CScriptValue v;
    // Each property changes the item only when it is set: enable and check by truthiness, caption
    // only when it is a string. For example, {check: 1} checks the item and leaves its enable
    // state and caption alone.
    if (GetProperty(e, held[1].o, Intern(e, "enable"), v) && v.tag != TagUndefined)
        EnableMenuItem(menu, id, MF_BYCOMMAND | (ToBoolean(v) ? MF_ENABLED : MF_GRAYED));
    if (GetProperty(e, held[1].o, Intern(e, "check"), v) && v.tag != TagUndefined)
        CheckMenuItem(menu, id, MF_BYCOMMAND | (ToBoolean(v) ? MF_CHECKED : MF_UNCHECKED));
    if (GetProperty(e, held[1].o, Intern(e, "caption"), v) && v.tag == TagString)
        SetItemCaption(menu, id, WideText(v));
}

}  // namespace

void RegisterMenu(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {
#define AS_NAME(name) #name,
        MENU_METHODS(AS_NAME) MENU_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &Release}, {"Menu"});
    auto* state = new CMenuClass;
    state->engine = &e;
    state->cls = cls;
    // DefineHostClass leaves the member atom list in classData. The list moves into the new state,
    // the state takes its place in classData, and FreeClass frees the list.
    state->members = static_cast<std::vector<uint32_t>*>(cls->classData);
    cls->classData = state;
    cls->freeClassData = &FreeClass;
    cls->onMark = &Mark;
    // A later registration takes over routing from an earlier one.
    g_current = state;
}

bool RouteMenuCommand(unsigned commandId) {
    CMenuClass* state = g_current;
    // When the identifier has no string in the table, the function returns false without calling
    // any handler.
    const std::u16string* identifier = state ? state->items.IdentifierOf(commandId) : nullptr;
    if (!identifier) return false;
    CScriptEngine& e = *state->engine;
    CScriptValue held[2] = {NewString(e, *identifier), MakeUndefined()};
    CValueRoot root(e, held, 2);
    // The handler's this is a Menu value without object data. The handler's result is not
    // examined, so true is returned once the identifier is known.
    DefineHostValue(e, &held[1], state->cls, nullptr);
    CallHandler(e, held[1], state->onCommand, {held[0]});
    return true;
}

void UpdateMenuItems(WindowHandle menu) {
    CMenuClass* state = g_current;
    HMENU popup = HMENU(menu);
    // Nothing runs when there is no onUpdateItem function or when the handle is not a menu.
    if (!state || state->onUpdateItem.tag != TagFunction || !IsMenu(popup)) return;
    int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        // Only items whose command identifier has a string in the table are offered to the
        // handler; the rest are skipped.
        UINT id = GetMenuItemID(popup, i);
        if (const std::u16string* identifier = state->items.IdentifierOf(id)) UpdateItem(*state, popup, id, *identifier);
    }
}

}  // namespace vantor::hostlib
