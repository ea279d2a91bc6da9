// Owners of system handles and COM references for one scope, so that every path out of a
// function (early returns and exceptions included) gives them back.
#pragma once

#include <unknwn.h>
#include <windows.h>

namespace moviectl {

template <typename Handle, BOOL(WINAPI* Free)(Handle)>
class ScopedHandle {
 public:
  explicit ScopedHandle(Handle h = nullptr) : h_(h) {}
  ~ScopedHandle() {
    if (h_) Free(h_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  Handle h_;
};

inline BOOL WINAPI deleteGdiObject(HGDIOBJ o) { return DeleteObject(o); }

using ScopedDc = ScopedHandle<HDC, DeleteDC>;
using ScopedGdiObject = ScopedHandle<HGDIOBJ, deleteGdiObject>;
using ScopedMenu = ScopedHandle<HMENU, DestroyMenu>;

// An object selected into a DC until the scope ends.
class ScopedSelection {
 public:
  ScopedSelection(HDC dc, HGDIOBJ o) : dc_(dc), old_(SelectObject(dc, o)) {}
  ~ScopedSelection() { SelectObject(dc_, old_); }
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A COM reference released at the end of the scope; `out()` receives one from a call.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** out() { return &p_; }
  void** outVoid() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

}  // namespace moviectl
