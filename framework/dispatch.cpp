/*
 * Drives an automation object by member name. IdOf turns a name into a DISPID through
 * GetIDsOfNames and keeps it in ids_, so later uses of the same name on this driver skip that
 * call. Get, Put and Call each resolve the name, then Invoke with the matching dispatch flag. Each
 * returns the HRESULT of the first step that fails.
 */
#include "framework/dispatch.h"

#include <vector>

namespace vantor::fw {

// Returns E_POINTER when no object is held. Failed lookups are not stored, so they are asked again
// on the next use.
HRESULT CDispatchDriver::IdOf(const wchar_t* name, DISPID& id) {
    if (!object_) return E_POINTER;
    auto it = ids_.find(name);
    if (it != ids_.end()) {
        id = it->second;
        return S_OK;
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) ids_.emplace(name, id);
    return hr;
}

HRESULT CDispatchDriver::Get(const wchar_t* name, CVariant& out) {
    DISPID id;
    HRESULT hr = IdOf(name, id);
    if (FAILED(hr)) return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out.Put(), nullptr, nullptr);
}

HRESULT CDispatchDriver::Put(const wchar_t* name, const CVariant& value) {
    DISPID id;
    HRESULT hr = IdOf(name, id);
    if (FAILED(hr)) return hr;
    VARIANT arg = value.Get();  // the callee does not own its arguments
    DISPID named = DISPID_PROPERTYPUT;
    // A property put must pass DISPID_PROPERTYPUT as its single named argument alongside the
    // value.
    DISPPARAMS params{&arg, &named, 1, 1};
    return object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT CDispatchDriver::Call(const wchar_t* name, std::initializer_list<CVariant> args, CVariant* out) {
    DISPID id;
    HRESULT hr = IdOf(name, id);
    if (FAILED(hr)) return hr;
    // Automation passes arguments last first.
    std::vector<VARIANT> reversed;
    reversed.reserve(args.size());
    // For example, Call(L"f", {a, b}) hands Invoke rgvarg = {b, a}.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) reversed.push_back(it->Get());
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    // ignored takes a result the caller did not ask for, so Invoke always has a VARIANT to fill.
    CVariant ignored;
    return object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, out ? out->Put() : ignored.Put(),
                           nullptr, nullptr);
}

}  // namespace vantor::fw
