// Owners for the system handles the projector keeps: each closes its handle exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace vantor::fw {

// Traits supplies Invalid and Close. Both a zero handle and Traits::Invalid count as empty, so a
// kernel handle holding INVALID_HANDLE_VALUE is never passed to CloseHandle.
template <class H, class Traits>
class CScopedHandle {
public:
    CScopedHandle() = default;
    explicit CScopedHandle(H h) : h_(h) {}
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    // Moving leaves the source empty, so exactly one owner closes the handle.
    CScopedHandle(CScopedHandle&& o) noexcept : h_(std::exchange(o.h_, H{})) {}
    CScopedHandle& operator=(CScopedHandle&& o) noexcept {
        // Reset closes the handle held before taking the moved one; the self check keeps a
        // self-move from closing it.
        if (this != &o) Reset(std::exchange(o.h_, H{}));
        return *this;
    }
    ~CScopedHandle() { Reset(); }

    H Get() const { return h_; }
    explicit operator bool() const { return h_ != H{} && h_ != Traits::Invalid(); }
    // Hands ownership to the caller without closing.
    H Release() { return std::exchange(h_, H{}); }
    void Reset(H h = H{}) {
        if (*this) Traits::Close(h_);
        h_ = h;
    }

private:
    H h_{};
};

struct KernelHandleTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct GdiObjectTraits {
    static HGDIOBJ Invalid() { return nullptr; }
    static void Close(HGDIOBJ h) { DeleteObject(h); }
};
struct IconTraits {
    static HICON Invalid() { return nullptr; }
    static void Close(HICON h) { DestroyIcon(h); }
};
struct MenuTraits {
    static HMENU Invalid() { return nullptr; }
    static void Close(HMENU h) { DestroyMenu(h); }
};
struct ModuleTraits {
    static HMODULE Invalid() { return nullptr; }
    static void Close(HMODULE h) { FreeLibrary(h); }
};
struct RegKeyTraits {
    static HKEY Invalid() { return nullptr; }
    static void Close(HKEY h) { RegCloseKey(h); }
};
struct ViewTraits {
    static void* Invalid() { return nullptr; }
    static void Close(void* p) { UnmapViewOfFile(p); }
};

using CHandle = CScopedHandle<HANDLE, KernelHandleTraits>;
using CGdiObject = CScopedHandle<HGDIOBJ, GdiObjectTraits>;
using CIcon = CScopedHandle<HICON, IconTraits>;
using CMenuHandle = CScopedHandle<HMENU, MenuTraits>;
using CModule = CScopedHandle<HMODULE, ModuleTraits>;
using CRegKey = CScopedHandle<HKEY, RegKeyTraits>;
using CMappedView = CScopedHandle<void*, ViewTraits>;

// A COM interface pointer that releases what it holds.
template <class T>
class CComPtr {
public:
    CComPtr() = default;
    // Because this constructor adds a reference, a pointer that already carries one for the caller
    // should be received through Put instead.
    CComPtr(T* p) : p_(p) {  // takes a reference of its own
        if (p_) p_->AddRef();
    }
    CComPtr(const CComPtr& o) : CComPtr(o.p_) {}
    CComPtr(CComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // The parameter is a copy, so the old pointer swapped into it is released when it goes out of
    // scope, and self-assignment needs no check.
    CComPtr& operator=(CComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~CComPtr() { Reset(); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands the slot to the callee.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        // The member is cleared before Release, so it never holds a released interface.
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    template <class U>
    CComPtr<U> As(REFIID iid) const {
        CComPtr<U> out;
        // On failure QueryInterface sets the slot to null, so out stays empty; an empty source
        // also yields empty.
        if (p_) p_->QueryInterface(iid, out.PutVoid());
        return out;
    }

private:
    T* p_ = nullptr;
};

}  // namespace vantor::fw
