// DragDrop (bound to _DragDrop_ too): files and text dropped onto the movie reach script
// handlers through an OLE drop target registered on the movie host while enabled. Text wins
// over file names when both are offered.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/handler_call.h"
#include "hostlib/common/script_text.h"
#include "hostlib/dialogs/dialog_classes.h"
#include "hostlib/host_context.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Each name becomes a handler member in the enum below and a member name at registration, in the
// same order, so MemberIndex results line up with the enum.
#define DROP_HANDLERS(X)                                                                                     \
    X(onDragEnter_Text) X(onDragEnter_Files) X(onDragLeave) X(onDragOver_Text) X(onDragOver_Files) X(onDropText) \
    X(onDropFiles) X(onDragGetData)

enum Member {
    k_enable,
#define AS_ENUM(name) k_##name,
    DROP_HANDLERS(AS_ENUM)
#undef AS_ENUM
    kMemberCount
};
// With enable at 0 and the eight handlers after it, this is 9 - 1 = 8; a handler's slot in
// handlers is its member value minus k_onDragEnter_Text.
constexpr int kHandlerCount = kMemberCount - k_onDragEnter_Text;

// Per-engine state kept as the class's classData; the drop target reaches it only through g_state.
struct CDropState {
    CScriptEngine* engine = nullptr;
    CScriptClass* cls = nullptr;
    void* members = nullptr;  // the member atoms
    CScriptValue handlers[kHandlerCount];
    HWND target = nullptr;  // the window the drop target is registered on, while enabled
};

CDropState* g_state = nullptr;  // the engine that registered the class last

// Asks without fetching the data; a null data object counts as offering nothing.
bool Offers(IDataObject* data, CLIPFORMAT format) {
    FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data && data->QueryGetData(&wanted) == S_OK;
}

// Calls the member's handler with a fresh host value of the class, carrying no native data, as its
// receiver; does nothing once the engine's state is gone.
void Raise(int member, std::initializer_list<CScriptValue> args) {
    if (!g_state || !g_state->engine) return;
    CScriptEngine& e = *g_state->engine;
    CScriptValue self;
    DefineHostValue(e, &self, g_state->cls, nullptr);
    CallHandler(e, self, g_state->handlers[member - k_onDragEnter_Text], args);
}

// The offered text within its block, and the dropped paths in the system's order.
std::string TextOf(IDataObject* data) {
    FORMATETC wanted{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // A data object that cannot give CF_TEXT in global memory yields empty text.
    if (data->GetData(&wanted, &medium) != S_OK) return {};
    std::string text;
    if (const char* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
        // Text stops at the first zero byte, or takes the whole block when there is none; a
        // 16-byte block holding "abc" and a zero gives "abc".
        text.assign(bytes, std::find(bytes, bytes + GlobalSize(medium.hGlobal), '\0'));
        GlobalUnlock(medium.hGlobal);
    }
    // ReleaseStgMedium frees the block, or hands it back to its owner when pUnkForRelease is set.
    ReleaseStgMedium(&medium);
    return text;
}

std::vector<std::wstring> FilesOf(IDataObject* data) {
    FORMATETC wanted{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    std::vector<std::wstring> files;
    if (data->GetData(&wanted, &medium) != S_OK) return files;
    HDROP drop = static_cast<HDROP>(medium.hGlobal);
    // 0xFFFFFFFF as the index asks for the number of files rather than a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length query leaves out the terminator, so one more unit is allocated: a
        // 10-character path gets 11 units and is cut back to the 10 the copy reports.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), UINT(path.size())));
        files.push_back(path);
    }
    ReleaseStgMedium(&medium);
    return files;
}

// Starts with one reference, its creator's; the OLE registration takes its own, and Release
// deletes the object at zero.
class CDropTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        return Offer(data, k_onDragEnter_Files, k_onDragEnter_Text, effect);
    }
    // DragOver brings no data object, so the one remembered by DragEnter is asked again on each
    // move, and the handlers fire on every call.
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        return Offer(current_, k_onDragOver_Files, k_onDragOver_Text, effect);
    }
    // The remembered data object is released before the handler runs.
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        Forget();
        Raise(k_onDragLeave, {});
        return S_OK;
    }
    // Text is tried first, so a drag offering both raises only onDropText; anything else is
    // refused with DROPEFFECT_NONE, while S_OK is still returned.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        Forget();
        *effect = DROPEFFECT_NONE;
        if (Offers(data, CF_TEXT)) {
            DropText(data);
            *effect = DROPEFFECT_COPY;
        } else if (Offers(data, CF_HDROP)) {
            DropFiles(data);
            *effect = DROPEFFECT_COPY;
        }
        return S_OK;
    }

private:
    // Private so the object goes only through Release.
    ~CDropTarget() { Forget(); }

    // Holds a reference to the data object so DragOver can use it after DragEnter returns; a new
    // object replaces and releases the old one. When both formats are offered, both events fire,
    // files first.
    HRESULT Offer(IDataObject* data, int filesEvent, int textEvent, DWORD* effect) {
        if (data != current_) {
            Forget();
            current_ = data;
            if (current_) current_->AddRef();
        }
        bool files = Offers(data, CF_HDROP), text = Offers(data, CF_TEXT);
        if (files) Raise(filesEvent, {});
        if (text) Raise(textEvent, {});
        *effect = files || text ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    void Forget() {
        if (current_) current_->Release();
        current_ = nullptr;
    }
    static void DropText(IDataObject* data) {
        if (!g_state || !g_state->engine) return;
        // The text value is rooted before the handler call.
        CScriptValue text = FromNarrow(*g_state->engine, TextOf(data));
        CValueRoot root(*g_state->engine, &text);
        Raise(k_onDropText, {text});
    }
    static void DropFiles(IDataObject* data) {
        if (!g_state || !g_state->engine) return;
        CScriptEngine& e = *g_state->engine;
        std::vector<std::wstring> files = FilesOf(data);
        // The array starts empty and its length grows with each stored path, and it stays rooted
        // while FromWide allocates each string.
        CScriptValue list = NewArrayValue(e, 0);
        CValueRoot root(e, &list);
        for (size_t i = 0; i < files.size(); ++i) {
            PutElement(e, list.a, i, FromWide(e, files[i]));
            list.a->length = i + 1;
        }
        Raise(k_onDropFiles, {list});
    }

    ULONG references_ = 1;
    IDataObject* current_ = nullptr;
};

void Revoke(CDropState& state) {
    // The result of RevokeDragDrop is not checked: target is cleared either way, so enable reads
    // false afterwards.
    if (state.target) RevokeDragDrop(state.target);
    state.target = nullptr;
}

// A false value, or a true one while enabled, revokes; a true one while disabled registers.
void SetEnabled(CDropState& state, bool on) {
    if (!on || state.target) {
        Revoke(state);
        return;
    }
    // Registration needs the movie host window; without a host context or window, enabling leaves
    // target unset and enable reads false.
    IHostContext* context = HostContext();
    HWND host = context ? HWND(context->MovieHostWindow()) : nullptr;
    if (!host) return;
    auto* target = new CDropTarget;
    // If registration fails, the Release below drops the only reference and the target is deleted.
    if (RegisterDragDrop(host, target) == S_OK) state.target = host;
    target->Release();  // the registration holds its own reference
}

// Valid only after RegisterDragDropClass has put a CDropState in classData.
CDropState& State(CScriptClass* cls) { return *static_cast<CDropState*>(cls->classData); }

// Unknown atoms return 0 and are left to the engine; enable reads true exactly while a window is
// registered. A handler slot takes only a function, and any other value clears it to undefined.
int Property(CScriptEngine&, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* v) {
    CDropState& state = State(cls);
    int member = MemberIndex(state.members, atom);
    if (member < 0) return 0;
    if (member == k_enable) {
        if (set) SetEnabled(state, ToBoolean(*v));
        else *v = MakeBool(state.target != nullptr);
        return 1;
    }
    CScriptValue& slot = state.handlers[member - k_onDragEnter_Text];
    if (!set)
        *v = slot;
    else
        slot = v->tag == TagFunction ? *v : MakeUndefined();
    return 1;
}

// Only toString is answered; other atoms return 0.
int Method(CScriptEngine& e, CScriptClass*, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    if (atom != AtomToString) return 0;
    *result = StaticText(e, "[object DragDrop]");
    return 1;
}

void Mark(CScriptEngine& e, CScriptClass* cls, void* data) {
    // Handlers live in the class state, so they are marked only on a call with null data.
    if (data) return;
    for (const CScriptValue& h : State(cls).handlers) MarkValue(e, h);
}

// The engine is gone: the drop target goes with it.
void FreeClass(void* data) {
    // The unique_ptr deletes the state when this returns, after the registration is revoked and
    // the member list freed.
    std::unique_ptr<CDropState> state(static_cast<CDropState*>(data));
    Revoke(*state);
    FreeMemberList(state->members);
    // g_state is cleared only if it still names this state, since a later engine's registration
    // may have replaced it.
    if (g_state == state.get()) g_state = nullptr;
}

}  // namespace

void RegisterDragDropClass(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {"enable",
#define AS_NAME(name) #name,
        DROP_HANDLERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &ConstructClassValue, &YieldClassValue, nullptr}, {"DragDrop", "_DragDrop_"});
    auto* state = new CDropState;
    state->engine = &e;
    state->cls = cls;
    // DefineHostClass leaves the member list in classData; it is kept in members before classData
    // is replaced by the state.
    state->members = cls->classData;
    for (CScriptValue& h : state->handlers) h = MakeUndefined();
    cls->classData = state;
    cls->freeClassData = &FreeClass;
    cls->onMark = &Mark;
    // A later registration takes over g_state, so drops reach only the last registered engine.
    g_state = state;
}

}  // namespace vantor::hostlib
