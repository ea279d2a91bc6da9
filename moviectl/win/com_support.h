// Small helpers of the COM shell: text between UTF-8 and wide strings, Invoke arguments and
// results, a reference held for a scope, and the guard that keeps exceptions out of the
// system's COM and window dispatch.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <new>
#include <string>

namespace moviectl {

inline std::string narrow(const wchar_t* w) {
  if (!w) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

inline BSTR wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Nothing may unwind through the system's COM or window dispatch. The player contains what
// scripts throw; what is left (out of memory, a fault of our own) ends the call here as a
// failure code or, for a window message, as the message's default answer.
template <typename F>
HRESULT guardedCall(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

template <typename F>
LRESULT guardedMessage(F&& f, LRESULT fallback) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

inline bool sameText(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

// Index of `s` in `names` (case-insensitive), or -1.
template <size_t N>
inline int lookup(const std::string& s, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (sameText(s, names[i])) return static_cast<int>(i);
  return -1;
}

// Arguments of one Invoke call, first to last. Each reader answers S_OK, DISP_E_BADPARAMCOUNT
// for a missing argument or DISP_E_TYPEMISMATCH (naming the argument) for one that does not
// convert.
class InvokeArgs {
 public:
  InvokeArgs(DISPPARAMS* p, UINT* argErr) : p_(p), argErr_(argErr) {}
  UINT count() const { return p_ ? p_->cArgs : 0; }
  HRESULT text(UINT i, std::string& out) const {
    VARIANT v;
    HRESULT hr = convert(i, VT_BSTR, v);
    if (hr == S_OK) out = narrow(v.bstrVal);
    VariantClear(&v);
    return hr;
  }
  HRESULT integer(UINT i, long& out) const {
    VARIANT v;
    HRESULT hr = convert(i, VT_I4, v);
    if (hr == S_OK) out = v.lVal;
    return hr;
  }
  HRESULT real(UINT i, double& out) const {
    VARIANT v;
    HRESULT hr = convert(i, VT_R8, v);
    if (hr == S_OK) out = v.dblVal;
    return hr;
  }
  HRESULT boolean(UINT i, bool& out) const {
    VARIANT v;
    HRESULT hr = convert(i, VT_BOOL, v);
    if (hr == S_OK) out = v.boolVal != VARIANT_FALSE;
    return hr;
  }

 private:
  HRESULT convert(UINT i, VARTYPE type, VARIANT& v) const {
    VariantInit(&v);
    if (i >= count()) return DISP_E_BADPARAMCOUNT;
    UINT slot = p_->cArgs - 1 - i;
    if (FAILED(VariantChangeType(&v, &p_->rgvarg[slot], 0, type))) {
      if (argErr_) *argErr_ = slot;
      return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }
  DISPPARAMS* p_;
  UINT* argErr_;
};

inline void setBool(VARIANT* r, bool b) {
  if (!r) return;
  r->vt = VT_BOOL;
  r->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}
inline void setLong(VARIANT* r, long n) {
  if (!r) return;
  r->vt = VT_I4;
  r->lVal = n;
}
inline void setReal(VARIANT* r, double d) {
  if (!r) return;
  r->vt = VT_R8;
  r->dblVal = d;
}
inline void setText(VARIANT* r, const std::string& s) {
  if (!r) return;
  r->vt = VT_BSTR;
  r->bstrVal = wide(s);
}

// A reference held for a scope: the object outlives whatever the scope calls out to.
class Hold {
 public:
  explicit Hold(IUnknown* o) : o_(o) { o_->AddRef(); }
  ~Hold() { o_->Release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  IUnknown* o_;
};

}  // namespace moviectl
