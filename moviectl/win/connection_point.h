// The connection point of the control's events: sinks that connect by the events interface
// or as plain IDispatch.
#pragma once

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <vector>

#include "moviectl/win/com_support.h"

namespace moviectl {

// Event interface of the control ({D27CDB6D-AE6D-11CF-96B8-444553540000}).
const IID kEventsIid = {0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Keeps the control's event sinks in a vector in which cookie n names slot n-1 and an emptied slot
// is null. Advise reuses the first null slot or appends, and Unadvise empties a slot without
// shifting the others, so every other cookie stays valid. Each stored sink is a reference the list
// owns, given up by Unadvise or releaseAll. AddRef and Release go to the owning container, so the
// point lives exactly as long as its owner.
class ConnectionPoint : public IConnectionPoint {
 public:
  explicit ConnectionPoint(IConnectionPointContainer* owner) : owner_(owner) {}
  std::vector<IDispatch*> sinks;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
      *out = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = kEventsIid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** c) override {
    if (!c) return E_POINTER;
    *c = owner_;
    owner_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    return guardedCall([&] { return addSink(sink, cookie); });
  }
  HRESULT addSink(IUnknown* sink, DWORD* cookie) {
    IDispatch* d = nullptr;
    // The events interface is tried first and plain IDispatch second; either way d carries a
    // reference that the list keeps.
    if (FAILED(sink->QueryInterface(kEventsIid, reinterpret_cast<void**>(&d))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
      return CONNECT_E_CANNOTCONNECT;
    for (size_t i = 0; i < sinks.size(); ++i)
      if (!sinks[i]) {
        sinks[i] = d;
        *cookie = static_cast<DWORD>(i + 1);
        return S_OK;
      }
    // If push_back throws, the guard releases d so the sink's reference is not leaked, and
    // guardedCall in Advise answers E_OUTOFMEMORY.
    struct ReleaseUnlessKept {
      IDispatch* d;
      ~ReleaseUnlessKept() {
        if (d) d->Release();
      }
    } keep{d};
    sinks.push_back(d);
    keep.d = nullptr;
    *cookie = static_cast<DWORD>(sinks.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    // Cookie 0, a cookie past the end, or one already unadvised all answer no connection, so
    // unadvising twice is harmless.
    if (cookie == 0 || cookie > sinks.size() || !sinks[cookie - 1]) return CONNECT_E_NOCONNECTION;
    IDispatch* d = sinks[cookie - 1];
    // The slot is emptied before Release, so whatever the release sets off finds the sink already
    // gone.
    sinks[cookie - 1] = nullptr;
    d->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }
  void releaseAll() {
    for (auto*& s : sinks)
      if (s) {
        s->Release();
        s = nullptr;
      }
  }

 private:
  IConnectionPointContainer* owner_;
};

}  // namespace moviectl
