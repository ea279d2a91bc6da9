// The control as a COM object: identity and reference counts, the connection point
// container, drawing through the view object, and activation in place in its site.

#include "moviectl/win/control.h"
#include "moviectl/win/handle_owners.h"

namespace moviectl {

// cp_ is given this object's container interface. g_objects counts live controls, and newPlayer
// sets up the player and its callbacks before any interface is used.
MovieControl::MovieControl() : cp_(static_cast<IConnectionPointContainer*>(this)) {
  ++g_objects;
  newPlayer();
}

MovieControl::~MovieControl() {
  // The window is destroyed before the connected sinks and the site are released; the object count
  // drops only at the end.
  destroyWindow();
  cp_.releaseAll();
  if (site_) site_->Release();
  --g_objects;
}

HRESULT STDMETHODCALLTYPE MovieControl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown is answered with the IDispatch pointer, so every IUnknown query gets the same
  // identity. Every interface here is a cast of this one object and shares its reference count.
  if (iid == IID_IUnknown || iid == IID_IDispatch)
    *out = static_cast<IDispatch*>(this);
  else if (iid == IID_IConnectionPointContainer)
    *out = static_cast<IConnectionPointContainer*>(this);
  else if (iid == IID_IViewObject || iid == IID_IViewObject2 || iid == IID_IViewObjectEx)
    *out = static_cast<IViewObjectEx*>(this);
  else if (iid == IID_IOleObject)
    *out = static_cast<IOleObject*>(this);
  else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
    *out = static_cast<IOleInPlaceObject*>(this);
  else if (iid == IID_IPersist || iid == IID_IPersistPropertyBag)
    *out = static_cast<IPersistPropertyBag*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE MovieControl::Release() {
  // The count is kept in a local, so nothing is read from the object after it is deleted at zero.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT STDMETHODCALLTYPE MovieControl::EnumConnectionPoints(IEnumConnectionPoints** e) {
  if (e) *e = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MovieControl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Both the events interface and plain IDispatch lead to the one connection point cp_, which gets
  // an AddRef for the caller.
  if (iid != kEventsIid && iid != IID_IDispatch) return CONNECT_E_NOCONNECTION;
  *out = &cp_;
  cp_.AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::Draw(DWORD kind, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds,
                               LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  // Only the content and transparent aspects are drawn; any other aspect returns kOtherViewKind
  // without touching the DC.
  if (kind != kContentView && kind != DVASPECT_TRANSPARENT) return kOtherViewKind;
  if (!hdc || !bounds) return E_INVALIDARG;
  RECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
  if (r.right <= r.left || r.bottom <= r.top) return E_INVALIDARG;
  // The transparent aspect is composed with alpha into the host's 32-bit bitmap. The content
  // aspect goes through paint as a draw for the host, which may read the DC back in transparent
  // window mode.
  if (kind == DVASPECT_TRANSPARENT) return guardedCall([&] { return paintWithAlpha(hdc, r) ? S_OK : E_FAIL; });
  return guardedCall([&] { return paint(hdc, r, true) ? S_OK : E_FAIL; });
}

HRESULT STDMETHODCALLTYPE MovieControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** p) {
  if (p) *p = nullptr;
  // S_FALSE tells the host that no palette is offered.
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetAdvise(DWORD*, DWORD*, IAdviseSink** s) {
  if (s) *s = nullptr;
  // No advise sink is kept, so the host gets null with success.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetExtent(DWORD kind, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return extentOf(kind, size);
}

HRESULT STDMETHODCALLTYPE MovieControl::GetRect(DWORD kind, LPRECTL rect) {
  if (!rect) return E_POINTER;
  if (kind != kContentView) return kOtherViewKind;
  *rect = RECTL{0, 0, extent_.cx, extent_.cy};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = wmode_ == WModeTransparent ? 0 : VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::QueryHitPoint(DWORD kind, LPCRECT bounds, POINT pt, LONG, DWORD* hit) {
  if (!bounds || !hit) return E_POINTER;
  if (kind != kContentView) return kOtherViewKind;
  *hit = PtInRect(bounds, pt) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::QueryHitRect(DWORD kind, LPCRECT bounds, LPCRECT loc, LONG, DWORD* hit) {
  if (!bounds || !loc || !hit) return E_POINTER;
  if (kind != kContentView) return kOtherViewKind;
  RECT both;
  *hit = IntersectRect(&both, bounds, loc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetNaturalExtent(DWORD kind, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*,
                                           LPSIZEL size) {
  if (!size) return E_POINTER;
  if (kind != kContentView) return kOtherViewKind;
  auto m = player_->movie();
  if (!m) return E_FAIL;
  // Twips to HIMETRIC: 1440 twips and 2540 HIMETRIC units to the inch.
  const Rect& f = m->header.frameSize;
  // MulDiv rounds: a stage 11000 twips wide gives 11000 × 2540 / 1440 = 19402.8, reported as
  // 19403. Without a movie the call fails.
  size->cx = MulDiv(f.xmax - f.xmin, 2540, 1440);
  size->cy = MulDiv(f.ymax - f.ymin, 2540, 1440);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::SetClientSite(IOleClientSite* site) {
  // AddRef comes before Release, so setting the same site again cannot free it.
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = site_;
  // Without a site, the caller gets null with S_OK.
  if (site_) site_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::Close(DWORD) {
  InPlaceDeactivate();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetMoniker(DWORD, DWORD, IMoniker** m) {
  if (m) *m = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetClipboardData(DWORD, IDataObject** d) {
  if (d) *d = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MovieControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) {
  // A different site passed to DoVerb replaces the stored one before activation.
  if (site && site != site_) SetClientSite(site);
  if (verb == OLEIVERB_HIDE) {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
    return S_OK;
  }
  // Every other verb shows the control in place.
  ComRef<IOleInPlaceSite> ip;
  // With an in-place site, the site's window replaces the parent argument, and GetWindowContext
  // overwrites pos with the site's position, so rect matters only without one. ComRef releases the
  // frame and document references at the end of the scope.
  if (site_) site_->QueryInterface(IID_IOleInPlaceSite, ip.outVoid());
  HWND host = parent;
  RECT pos{0, 0, 0, 0};
  if (rect) pos = *rect;
  if (ip) {
    if (ip->CanInPlaceActivate() == S_OK) ip->OnInPlaceActivate();
    HWND w = nullptr;
    if (SUCCEEDED(ip->GetWindow(&w)) && w) host = w;
    ComRef<IOleInPlaceFrame> frame;
    ComRef<IOleInPlaceUIWindow> doc;
    RECT clip;
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    ip->GetWindowContext(frame.out(), doc.out(), &pos, &clip, &info);
  }
  // Fails when neither the parent argument nor the site gives a window to live in.
  if (!host) return E_FAIL;
  return guardedCall([&] {
    createWindow(host, pos);
    return hwnd_ ? S_OK : E_FAIL;
  });
}

HRESULT STDMETHODCALLTYPE MovieControl::EnumVerbs(IEnumOLEVERB** e) {
  if (e) *e = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetUserClassID(CLSID* id) {
  if (!id) return E_POINTER;
  *id = kClsid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetUserType(DWORD, LPOLESTR* t) {
  if (t) *t = nullptr;
  // OLE_S_USEREG tells the caller to take the user type name from the registry.
  return OLE_S_USEREG;
}

HRESULT STDMETHODCALLTYPE MovieControl::SetExtent(DWORD kind, SIZEL* size) {
  // Only the content aspect is stored; GetRect and GetExtent then report it back.
  if (kind != kContentView || !size) return E_INVALIDARG;
  extent_ = *size;
  return S_OK;
}

HRESULT MovieControl::extentOf(DWORD kind, SIZEL* size) {
  if (kind != kContentView || !size) return E_INVALIDARG;
  *size = extent_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::Advise(IAdviseSink*, DWORD* c) {
  if (c) *c = 0;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MovieControl::EnumAdvise(IEnumSTATDATA** e) {
  if (e) *e = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetMiscStatus(DWORD, DWORD* s) {
  if (!s) return E_POINTER;
  *s = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
       OLEMISC_RECOMPOSEONRESIZE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetWindow(HWND* w) {
  if (!w) return E_POINTER;
  *w = hwnd_;
  // Before a DoVerb has created the window, or after deactivation, the caller gets null and
  // E_FAIL.
  return hwnd_ ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE MovieControl::InPlaceDeactivate() {
  destroyWindow();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::SetObjectRects(LPCRECT pos, LPCRECT) {
  if (!pos) return E_POINTER;
  // The clipping rectangle is ignored, and without a window the new position is not stored.
  if (hwnd_) MoveWindow(hwnd_, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
  return S_OK;
}

}  // namespace moviectl
