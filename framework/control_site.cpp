// The container side of an in-place ActiveX control. The site answers what controls ask of
// their container: where to draw (the parent window and the control's rectangle), the
// container's ambient properties, and that it is in user mode. Every COM entry is guarded:
// an exception never unwinds into the control.
#include "framework/control_site.h"

#include <olectl.h>

#include <atomic>

#include "framework/guard.h"

namespace vantor::fw {

namespace {

// Reference counting shared by the small COM objects below; each deletes itself at zero.
template <class Self>
class CRefCounted {
protected:
    ULONG AddRefImpl() { return ++refs_; }
    // The decremented count is kept in n before any delete, so the return value never reads the
    // freed object.
    ULONG ReleaseImpl(Self* self) {
        ULONG n = --refs_;
        if (n == 0) delete self;
        return n;
    }

private:
    // Starts at one. The creator owns that first reference and gives it up with Release, as Create
    // does for the property bag and Destroy does for the site and the sink.
    std::atomic<ULONG> refs_{1};
};

// Hands a control its initial properties as texts.
class CPropertyBag final : public IPropertyBag, CRefCounted<CPropertyBag> {
public:
    // The map is copied, so the bag keeps its texts however long the control holds it after Load.
    explicit CPropertyBag(const std::map<std::wstring, std::wstring>& values) : values_(values) {}

    // Answers only IUnknown and IPropertyBag. For any other IID, *out is nulled and no reference
    // is taken.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
            *out = static_cast<IPropertyBag*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(this); }
    // Names are matched without regard to case, and the first match in the map's order wins. The
    // error log is ignored. An unknown name gives E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        return Guarded("property bag", E_FAIL, [&]() -> HRESULT {
            if (!name || !value) return E_POINTER;
            for (const auto& [key, text] : values_)
                if (_wcsicmp(key.c_str(), name) == 0) {
                    // The caller states the type it wants in value->vt on entry. VT_EMPTY means
                    // any type.
                    VARTYPE wanted = value->vt;
                    VARIANT v;
                    v.vt = VT_BSTR;
                    v.bstrVal = SysAllocString(text.c_str());
                    // For VT_EMPTY or VT_BSTR, the new BSTR is handed to the caller as is.
                    // Otherwise it is converted: with wanted VT_I4, the text "42" becomes the
                    // integer 42, while text that does not convert returns the conversion's
                    // failure code.
                    if (wanted == VT_EMPTY || wanted == VT_BSTR) {
                        *value = v;
                        return S_OK;
                    }
                    HRESULT hr = VariantChangeType(value, &v, 0, wanted);
                    // v is cleared whether or not the conversion succeeded, since the converted
                    // value is a separate copy in *value.
                    VariantClear(&v);
                    return hr;
                }
            return E_INVALIDARG;
        });
    }
    // Whatever the control writes back is accepted and dropped.
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return S_OK; }

private:
    std::map<std::wstring, std::wstring> values_;
};

// The event sink: every dispatch call it receives is an event of the control.
class CEventSink final : public IDispatch, CRefCounted<CEventSink> {
public:
    // events_ is the control's event interface, which QueryInterface also answers with this
    // IDispatch. host_ is not owned.
    CEventSink(IID events, COleControlHost* host) : events_(events), host_(host) {}
    // Destroy calls this before its Release. The control may still hold the sink and call Invoke
    // after that; with host_ null, those calls reach no host.
    void Disconnect() { host_ = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events_) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(this); }
    // No type information is offered, so the control can only reach the sink through Invoke by
    // DISPID, and only the DISPID and arguments are passed on.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Every DISPID is forwarded as an event, whatever the flags or interface id. The result is
    // initialised empty and stays so.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (result) VariantInit(result);
        return Guarded("control event", S_OK, [&] {
            // The handler may destroy the host; keep ourselves alive meanwhile.
            AddRef();
            // An empty DISPPARAMS is used when params is null, so the handler always receives a
            // valid struct.
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            if (host_) host_->OnEventFromSink(id, params ? *params : none);
            Release();
            return S_OK;
        });
    }

private:
    IID events_;
    COleControlHost* host_;
};

}  // namespace

// One object answers as client site, in-place site, in-place frame, control site and
// ambient-property dispatch of one control.
class CControlSite final : public IOleClientSite,
                           public IOleInPlaceSite,
                           public IOleInPlaceFrame,
                           public IOleControlSite,
                           public IDispatch,
                           CRefCounted<CControlSite> {
public:
    // The site refers to the host without owning it. The host holds the site's starting reference
    // and drops it in Destroy.
    explicit CControlSite(COleControlHost* host) : host_(host) {}
    // After this, the methods that read host_ answer without it: GetWindow fails, the rectangles
    // come back empty, the back colour is white, and OnPosRectChange returns E_POINTER.
    void Disconnect() { host_ = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IOleWindow is answered through the in-place site and IOleInPlaceUIWindow through the
        // frame. Every interface is the same object, sharing one count.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IOleControlSite)
            *out = static_cast<IOleControlSite*>(this);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        // *out was nulled above, so an unknown IID ends here without taking a reference.
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(this); }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
    // There is no moniker and no container. Out pointers are nulled before the failure codes.
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override {
        if (m) *m = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** c) override {
        if (c) *c = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (shared by the in-place site and frame: both are the parent window)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override {
        // Gives the host's parent window, for the site and the frame alike. Returns E_FAIL when
        // disconnected or when the parent is null.
        if (!w) return E_POINTER;
        *w = host_ ? host_->parent_ : nullptr;
        return *w ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        // The frame is this object, with a reference for the caller. No document window is
        // offered. Position and clip are both the host's rectangle, so the visible area is the
        // control's whole area.
        if (!frame || !doc || !pos || !clip) return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *doc = nullptr;
        RECT r = host_ ? host_->rect_ : RECT{};
        *pos = r;
        *clip = r;
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = host_ ? host_->parent_ : nullptr;
            // No accelerator table is shared with the control.
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT rect) override {
        // The control asks to be moved. Move stores the rectangle in rect_ and passes it back
        // through SetObjectRects, so the host's rectangle and the control's agree.
        if (!rect || !host_) return E_POINTER;
        return Guarded("control position", E_FAIL, [&] {
            host_->Move(*rect);
            return S_OK;
        });
    }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: we have no menus or tool space to share.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE reports that the container did not handle the keystroke.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IOleControlSite
    HRESULT STDMETHODCALLTYPE OnControlInfoChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockInPlaceActive(BOOL) override { return S_OK; }
    // There is no extended control. The out pointer is nulled before the failure code.
    HRESULT STDMETHODCALLTYPE GetExtendedControl(IDispatch** d) override {
        if (d) *d = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    // As with the frame, no keystroke is handled here.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnFocus(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ShowPropertyFrame() override { return E_NOTIMPL; }

    // IDispatch: the ambient properties.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        // Only a fixed set of ambient DISPIDs is answered. Any other gives DISP_E_MEMBERNOTFOUND.
        if (!result) return E_POINTER;
        VariantInit(result);
        switch (id) {
            // User mode is always true: the control runs rather than being designed.
            case DISPID_AMBIENT_USERMODE:
                result->vt = VT_BOOL;
                result->boolVal = VARIANT_TRUE;
                return S_OK;
            // The UI is live, and no hatching or grab handles are drawn, since there is no design
            // surface.
            case DISPID_AMBIENT_UIDEAD:
            case DISPID_AMBIENT_SHOWHATCHING:
            case DISPID_AMBIENT_SHOWGRABHANDLES:
                result->vt = VT_BOOL;
                result->boolVal = VARIANT_FALSE;
                return S_OK;
            case DISPID_AMBIENT_BACKCOLOR:
                result->vt = VT_I4;
                // The COLORREF is passed as VT_I4. When disconnected it is white (0x00FFFFFF), the
                // same as the host's default.
                result->lVal = LONG(host_ ? host_->ambientBack_ : RGB(255, 255, 255));
                return S_OK;
            case DISPID_AMBIENT_LOCALEID:
                result->vt = VT_I4;
                // The locale is that of the current user.
                result->lVal = LONG(GetUserDefaultLCID());
                return S_OK;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    COleControlHost* host_;
};

// Does nothing when no handler was given, or after Destroy cleared events_.
void COleControlHost::OnEventFromSink(DISPID id, const DISPPARAMS& params) {
    if (events_) {
        EventHandler handler = events_;  // the handler may destroy this host
        // The copy lives on this stack frame, so the call can finish even if the member it came
        // from is gone.
        handler(id, params);
    }
}

// Starts with Destroy, so a host can be created again. The order is: class factory, instance,
// client site, initial properties, event connection, dispatch, in-place activation, control id.
// Failures after the factory is found end in Destroy.
bool COleControlHost::Create(const CControlSpec& setup, HWND parent, UINT id, const RECT& rect, EventHandler events) {
    Destroy();
    parent_ = parent;
    rect_ = rect;
    events_ = std::move(events);

    CComPtr<IClassFactory> factory;
    if (!setup.dllPath.empty()) {
        // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own folder the place
        // where its dependencies are searched.
        module_.Reset(LoadLibraryExW(setup.dllPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!module_) return false;
        using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        // The class factory comes straight from the DLL's DllGetClassObject export, so the class
        // needs no registration.
        auto getClassObject = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(module_.Get(), "DllGetClassObject")));
        if (!getClassObject || FAILED(getClassObject(setup.classId, IID_IClassFactory, factory.PutVoid()))) {
            Destroy();
            return false;
        }
    } else if (FAILED(CoGetClassObject(setup.classId, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, nullptr,
                                       IID_IClassFactory, factory.PutVoid()))) {
        return false;
    }
    // The instance is created unaggregated and must hand back IOleObject.
    if (!factory || FAILED(factory->CreateInstance(nullptr, IID_IOleObject, object_.PutVoid())) || !object_) {
        Destroy();
        return false;
    }

    // The client site is set before any InitNew or Load, so the control can reach ambients while
    // it initialises.
    site_ = new CControlSite(this);
    object_->SetClientSite(static_cast<IOleClientSite*>(site_));
    // Texts are loaded only when there are some and the control takes a property bag. Otherwise
    // IPersistStreamInit::InitNew, if offered, gives the control its defaults.
    if (auto bag = object_.As<IPersistPropertyBag>(IID_IPersistPropertyBag); bag && !setup.initialProperties.empty()) {
        auto* values = new CPropertyBag(setup.initialProperties);
        bag->InitNew();
        bag->Load(values, nullptr);
        // Drops Create's own reference to the bag. The control keeps its own if it holds on to it.
        values->Release();
    } else if (auto init = object_.As<IPersistStreamInit>(IID_IPersistStreamInit)) {
        init->InitNew();
    }

    // Events are connected only when the spec names an event interface that the control's
    // connection point container knows.
    if (setup.eventsId != IID_NULL) {
        auto container = object_.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
        if (container && SUCCEEDED(container->FindConnectionPoint(setup.eventsId, connection_.Put()))) {
            auto* sink = new CEventSink(setup.eventsId, this);
            // sink_ keeps the sink's starting reference even if Advise fails, so Destroy still
            // releases it.
            sink_ = sink;
            // After a failed Advise, connection_ is dropped so Destroy does not Unadvise a cookie
            // that was never given.
            if (FAILED(connection_->Advise(static_cast<IDispatch*>(sink), &cookie_))) connection_.Reset();
        }
    }

    dispatch_.Attach(object_.As<IDispatch>(IID_IDispatch).Get());
    // Activation must produce an in-place window, and the control must offer IDispatch. Otherwise
    // everything is torn down.
    if (!Activate(parent, rect) || !dispatch_) {
        Destroy();
        return false;
    }
    // The child id lets the parent find the control's window like any dialog control.
    if (window_) SetWindowLongPtrW(window_, GWLP_ID, LONG_PTR(id));
    return true;
}

// DoVerb asks the control to activate in place, and the control then queries the site for its
// window context. r is a copy because DoVerb takes a non-const rectangle.
bool COleControlHost::Activate(HWND parent, const RECT& rect) {
    RECT r = rect;
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, parent, &r)))
        return false;
    auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject);
    if (inPlace) inPlace->GetWindow(&window_);
    return window_ != nullptr;
}

// rect_ is stored even with no control, so a later GetWindowContext reports it. With no in-place
// object, the control's window is moved directly.
void COleControlHost::Move(const RECT& rect) {
    rect_ = rect;
    if (!object_) return;
    if (auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject))
        inPlace->SetObjectRects(&rect_, &rect_);
    else if (window_)
        MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Returns false when the control has no view object. lindex -1 asks for the whole content, with no
// target device, information context or continue callback.
bool COleControlHost::Draw(HDC dc, const RECT& bounds, DWORD aspect) {
    auto view = object_.As<IViewObject>(IID_IViewObject);
    if (!view) return false;
    RECTL r{bounds.left, bounds.top, bounds.right, bounds.bottom};
    return SUCCEEDED(view->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &r, nullptr, nullptr, 0));
}

// Each step checks its own member, so repeated calls do nothing more. The order is: no more events
// reach the handler, the connection is cut, the sink is disconnected, and only then is the object
// deactivated, closed and released. The site goes after, and the DLL last.
void COleControlHost::Destroy() {
    events_ = nullptr;
    if (connection_) {
        connection_->Unadvise(cookie_);
        connection_.Reset();
    }
    if (sink_) {
        static_cast<CEventSink*>(sink_)->Disconnect();
        static_cast<CEventSink*>(sink_)->Release();
        sink_ = nullptr;
    }
    dispatch_.Detach();
    if (object_) {
        // The control is deactivated before Close, and OLECLOSE_NOSAVE discards its state. The
        // client site is cleared before the object reference is released.
        if (auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) inPlace->InPlaceDeactivate();
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
        object_.Reset();
    }
    if (site_) {
        site_->Disconnect();
        site_->Release();
        site_ = nullptr;
    }
    window_ = nullptr;
    // Only when nothing of the control is referenced any more may its code go.
    if (module_) {
        using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
        auto canUnload = reinterpret_cast<CanUnloadFn>(
            reinterpret_cast<void*>(GetProcAddress(module_.Get(), "DllCanUnloadNow")));
        // DllCanUnloadNow returning S_OK means no objects or locks of the DLL remain. A DLL
        // without that export is unloaded at once.
        if (!canUnload || canUnload() == S_OK)
            module_.Reset();
        else
            module_.Release();  // leave it loaded: something still holds an object of it
    }
}

}  // namespace vantor::fw
