// Form: further movie windows, modal or modeless, each playing its own movie and ending with
// a return value. The script object keeps the settings and the handler; the open window is a
// CMovieForm. Open forms stay reachable (the class marks them), so a modeless form lives
// until it closes; when the engine goes, its forms close without calling anything.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/movie_header.h"
#include "hostlib/common/handler_call.h"
#include "player/win/main_frame.h"
#include "player/win/movie_form.h"
#include "player/win/projector_app.h"
#include "player/win/script_classes.h"
#include "port/code_page.h"
#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace vantor {

namespace {

using nerva::CArgBlock;
using nerva::CScriptClass;
using nerva::CScriptEngine;
using nerva::CScriptValue;

// The X-macro lists drive both Member and kMemberNames, so the enum value of a member is its index
// in the names and in CFormClass::members; adding a member means adding it to one list here, in
// its group.
#define FORM_TEXTS(X) X(movie) X(clipRegion) X(initVars) X(caption)
#define FORM_FLAGS(X) X(showCaption) X(canDrag)
#define FORM_METHODS(X)                                                                                   \
    X(show) X(close) X(getVariable) X(setVariable) X(targetGotoFrame) X(targetCallFrame) X(targetGotoLabel) \
    X(targetCallLabel) X(setBase) X(loadMovie)

// Groups are ordered and the handlers compare against their bounds: texts 0 to 3, flags 4 and 5,
// k_onExit 6, then the methods from k_show at 7 onward.
enum Member {
#define AS_ENUM(name) k_##name,
    FORM_TEXTS(AS_ENUM) FORM_FLAGS(AS_ENUM) k_onExit, FORM_METHODS(AS_ENUM)
#undef AS_ENUM
};
// Must stay in Member order, because RegisterForm interns these names in sequence and the position
// found for an atom is taken as its Member value.
const char* const kMemberNames[] = {
#define AS_NAME(name) #name,
    FORM_TEXTS(AS_NAME) FORM_FLAGS(AS_NAME) "onExit", FORM_METHODS(AS_NAME)
#undef AS_NAME
};

// Shared between the script object, which holds a FormRef as its host data, and the open list; it
// can outlive the script object while its window is open.
struct CFormState {
    CScriptEngine* engine = nullptr;  // null once the engine is gone
    // Indexed directly by k_movie through k_caption.
    std::string texts[4];             // movie, clipRegion, initVars, caption (ANSI)
    // Indexed by the member minus k_showCaption, so 0 is showCaption and 1 is canDrag.
    bool flags[2] = {};               // showCaption, canDrag
    CScriptValue onExit = nerva::MakeNull();
    CScriptValue self = nerva::MakeUndefined();
    // Non-null only between a successful start in Show and CloseForm or Release; the window itself
    // is not owned here.
    CMovieForm* window = nullptr;
    std::string returnValue;
};

using FormRef = std::shared_ptr<CFormState>;

// Class data, created by RegisterForm and deleted by FreeClass.
struct CFormClass {
    std::vector<uint32_t> members;
    std::vector<FormRef> open;  // forms with a window: kept reachable while it is open
};

CFormClass& ClassOf(CScriptClass* cls) { return *static_cast<CFormClass*>(cls->classData); }

// Drops the open-list reference; the state survives only if the caller still holds a FormRef.
void Forget(CFormClass& forms, const CFormState* state) {
    std::erase_if(forms.open, [&](const FormRef& f) { return f.get() == state; });
}

// Stores the value, lets onExit see it, and has the window end after the current message.
void CloseForm(CFormClass& forms, const FormRef& state, const std::string* value) {
    // Clearing the pointer first makes a repeated or reentrant close return here, so onExit runs
    // at most once for each opening.
    CMovieForm* window = std::exchange(state->window, nullptr);
    if (!window) return;
    // With no value the previous returnValue stays, which Show has cleared, so onExit then
    // receives an empty string.
    if (value) state->returnValue = *value;
    // Null after Release or FreeClass, and then no script code runs.
    if (state->engine) {
        CScriptEngine& e = *state->engine;
        CScriptValue held = nerva::FromNarrow(e, state->returnValue);
        // Roots the converted string so the engine cannot collect it while the handler runs.
        nerva::CValueRoot root(e, &held);
        hostlib::CallHandler(e, state->self, state->onExit, {held});
    }
    window->EndSoon();
    Forget(forms, state.get());
}

// Rejects an unreadable header and any width or height of zero or less, so Show never opens a
// window without a size.
std::optional<CMovieHeader> MovieSize(const std::string& path) {
    std::optional<CMovieHeader> header = ReadMovieHeader(path);
    if (!header || header->Width() <= 0 || header->Height() <= 0) return std::nullopt;
    return header;
}

// A Form instance of this class whose window has a handle becomes the owner; anything else falls
// back to the main frame, or to no owner when there is no frame.
HWND ParentFor(CScriptClass* cls, const CScriptValue& v) {
    if (v.tag == nerva::TagHost && v.h->cls == cls && v.h->data) {
        const FormRef& parent = *static_cast<FormRef*>(v.h->data);
        if (parent->window && parent->window->Handle()) return parent->window->Handle();
    }
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    return frame ? frame->Handle() : nullptr;
}

// Copies each UTF-16 unit into wchar_t, which is 16 bits on Windows.
std::wstring Wide(const std::string& ansi) {
    std::u16string w = AnsiToWide(ansi);
    return std::wstring(w.begin(), w.end());
}

// Returns null when the form is already open or its movie header is unusable.
CScriptValue Show(CScriptEngine& e, CScriptClass* cls, const FormRef& state, const CArgBlock& args) {
    if (state->window) return nerva::MakeNull();
    std::string path = script::AnsiToUtf8(state->texts[k_movie]);
    std::optional<CMovieHeader> header = MovieSize(path);
    if (!header) return nerva::MakeNull();
    CMovieFormSpec setup{path, Wide(state->texts[k_initVars]), Wide(state->texts[k_caption]),
                        script::AnsiToUtf8(state->texts[k_clipRegion]), state->flags[0], state->flags[1],
                        header->Width(), header->Height()};
    CFormClass& forms = ClassOf(cls);
    // The close callback holds only a weak reference, so a window that outlives its state calls
    // nothing.
    std::weak_ptr<CFormState> weak = state;
    auto onClose = [&forms, weak](const std::string* value) {
        if (FormRef s = weak.lock()) CloseForm(forms, s, value);
    };
    // Modal unless a first argument converts to false; with no arguments the form is modal.
    bool modal = args.Count() < 1 || nerva::ToBoolean(args[0]);
    HWND parent = ParentFor(cls, args[1]);
    auto window = std::make_unique<CMovieForm>(std::move(setup), onClose);
    // Set before the window starts, so a close during the modal loop finds it and stores the
    // return value.
    state->window = window.get();
    state->returnValue.clear();
    forms.open.push_back(state);
    if (modal) {
        INT_PTR ended = window->DoModal(parent);
        // If the pointer is unchanged, CloseForm never ran, so the form is forgotten here instead.
        if (state->window == window.get()) {  // it never opened
            state->window = nullptr;
            Forget(forms, state.get());
        }
        // A DoModal result of -1 gives null; otherwise the stored returnValue, as a string.
        return ended == -1 ? nerva::MakeNull() : nerva::FromNarrow(e, state->returnValue);
    }
    if (!window->CreateModeless(parent)) {
        state->window = nullptr;
        Forget(forms, state.get());
        return nerva::MakeNull();
    }
    // The window owns itself from here, so the unique_ptr gives it up and the modeless call
    // returns an empty string.
    window->OwnItself();
    ShowWindow(window.release()->Handle(), SW_SHOW);
    return nerva::StaticText(e, "");
}

// The movie calls of an open form: their results are not reported.
void CallMovie(CScriptEngine& e, CMovieForm& window, int member, const CArgBlock& args) {
    using fw::CVariant;
    // Converts argument i to text and then to a wide string for the control.
    auto text = [&](int i) { return Wide(script::Text(e, args[i])); };
    fw::CDispatchDriver& control = window.Flash().Dispatch();
    // Members other than the listed ones do nothing.
    switch (member) {
        case k_setVariable: control.Call(L"SetVariable", {CVariant::Text(text(0)), CVariant::Text(text(1))}); break;
        case k_targetGotoFrame:
            control.Call(L"TGotoFrame", {CVariant::Text(text(0)), CVariant::Int(long(nerva::ToInt64(e, args[1])))});
            break;
        case k_targetCallFrame:
            control.Call(L"TCallFrame", {CVariant::Text(text(0)), CVariant::Int(long(nerva::ToInt64(e, args[1])))});
            break;
        case k_targetGotoLabel: control.Call(L"TGotoLabel", {CVariant::Text(text(0)), CVariant::Text(text(1))}); break;
        case k_targetCallLabel: control.Call(L"TCallLabel", {CVariant::Text(text(0)), CVariant::Text(text(1))}); break;
        case k_loadMovie:
            // The first argument is the layer number and the second the movie address.
            control.Call(L"LoadMovie", {CVariant::Int(long(nerva::ToInt64(e, args[0]))), CVariant::Text(text(1))});
            break;
        case k_setBase: {
            std::wstring base = text(0);
            std::replace(base.begin(), base.end(), L'\\', L'/');
            if (base.empty() || base.back() != L'/') base += L'/';
            window.Flash().SetBase(L"file:///" + base);
            break;
        }
        default: break;
    }
}

// Undefined when the control reports no value; otherwise the wide result is converted to an ANSI
// string.
CScriptValue GetVariable(CScriptEngine& e, CMovieForm& window, const CScriptValue& name) {
    std::optional<std::wstring> value = window.Flash().GetVariable(Wide(script::Text(e, name)));
    if (!value) return nerva::MakeUndefined();
    return nerva::FromNarrow(e, WideToAnsi(std::u16string(value->begin(), value->end())));
}

// Returns 0 when the atom is not a method of a Form instance, letting the engine handle it;
// toString is answered for any object.
int OnMethod(CScriptEngine& e, CScriptClass* cls, void* data, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    if (atom == nerva::AtomToString) {
        *result = nerva::StaticText(e, "[object Form]");
        return 1;
    }
    auto it = std::find(ClassOf(cls).members.begin(), ClassOf(cls).members.end(), atom);
    // An atom not in members gives its size, which the bound check rejects.
    int member = int(it - ClassOf(cls).members.begin());
    if (member < k_show || member >= int(std::size(kMemberNames)) || !data) return 0;
    // Copied by value so the state stays alive even if the call releases the script object.
    const FormRef state = *static_cast<FormRef*>(data);
    if (member == k_show) {
        *result = Show(e, cls, state, args);
    } else if (member == k_close) {
        std::string value = args.Count() > 0 && args[0].tag == nerva::TagString ? nerva::ToNarrow(args[0]) : "";
        // Only a string argument replaces the return value; any other argument or none closes with
        // the stored value.
        CloseForm(ClassOf(cls), state, args.Count() > 0 && args[0].tag == nerva::TagString ? &value : nullptr);
    } else if (state->window && member == k_getVariable) {
        *result = GetVariable(e, *state->window, args[0]);
    } else if (state->window) {
        // Method calls on a closed form are ignored and return undefined.
        CallMovie(e, *state->window, member, args);
    }
    return 1;
}

// Handles texts, flags and onExit only; methods and unknown atoms give 0.
int OnProperty(CScriptEngine& e, CScriptClass* cls, void* data, uint32_t atom, int set, CScriptValue* value) {
    auto it = std::find(ClassOf(cls).members.begin(), ClassOf(cls).members.end(), atom);
    int member = int(it - ClassOf(cls).members.begin());
    // Methods and unknown atoms sort above k_onExit, so one comparison excludes them.
    if (member > k_onExit || !data) return 0;
    CFormState& state = **static_cast<FormRef*>(data);
    // Setting a text from a non-string value is silently ignored.
    if (member <= k_caption) {
        if (!set) *value = nerva::FromNarrow(e, state.texts[member]);
        else if (value->tag == nerva::TagString) state.texts[member] = nerva::ToNarrow(*value);
    } else if (member <= k_canDrag) {
        // Example: canDrag is member 5, so it maps to flags[1].
        if (!set) *value = nerva::MakeBool(state.flags[member - k_showCaption]);
        else state.flags[member - k_showCaption] = nerva::ToBoolean(*value);
    } else if (!set) {
        *value = state.onExit;
    } else {
        // Anything other than a function clears the handler to null.
        state.onExit = value->tag == nerva::TagFunction ? *value : nerva::MakeNull();
    }
    return 1;
}

// The host data is a heap FormRef that Release deletes; self lets CloseForm pass the object as the
// handler's receiver.
void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    auto state = std::make_shared<CFormState>();
    state->engine = &e;
    nerva::DefineHostValue(e, result, cls, new FormRef(state));
    state->self = *result;
}

// With instance data the call yields undefined; without it, calling the class builds a new form
// just as construction does.
void Call(CScriptEngine& e, CScriptClass* cls, void* data, CScriptValue* result, const CArgBlock& args) {
    if (data) {
        *result = nerva::MakeUndefined();
        return;
    }
    Construct(e, cls, args, result);
}

// Released (collected, or the engine is gone): an open window closes without calling anything.
void Release(CScriptClass*, void* data) {
    // Takes ownership of the FormRef so it is deleted on return; an open-list entry keeps the
    // state itself.
    std::unique_ptr<FormRef> ref(static_cast<FormRef*>(data));
    CFormState& state = **ref;
    // Cleared first so any later close through the window's callback runs no script code.
    state.engine = nullptr;
    if (CMovieForm* window = std::exchange(state.window, nullptr)) window->EndSoon();
}

// With instance data, marks that form's handler; without it, marks the self value of every open
// form, keeping modeless forms reachable while their windows are open.
void Mark(CScriptEngine& e, CScriptClass* cls, void* data) {
    if (data) {
        nerva::MarkValue(e, (*static_cast<FormRef*>(data))->onExit);
        return;
    }
    for (const FormRef& f : ClassOf(cls).open) nerva::MarkValue(e, f->self);
}

// Nulls the engine pointer of each open form so that late closes run no handler, then deletes the
// class data.
void FreeClass(void* data) {
    std::unique_ptr<CFormClass> forms(static_cast<CFormClass*>(data));
    for (const FormRef& f : forms->open) f->engine = nullptr;
}

}  // namespace

namespace script {

// Names are interned in kMemberNames order, making each atom's index equal its Member value.
void RegisterForm(CScriptEngine& engine) {
    CScriptClass* cls = nerva::NewClass(engine);
    auto* forms = new CFormClass;
    for (const char* name : kMemberNames) forms->members.push_back(nerva::Intern(engine, name));
    cls->classData = forms;
    cls->freeClassData = &FreeClass;
    cls->onMark = &Mark;
    cls->onCall = &Call;
    cls->onConstruct = &Construct;
    cls->onProperty = &OnProperty;
    cls->onMethod = &OnMethod;
    cls->onRelease = &Release;
    nerva::DefineGlobalClass(engine, "Form", cls);
}

}  // namespace script

}  // namespace vantor
