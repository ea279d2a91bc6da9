// CDispatchDriver: calls an automation object's members by name (properties and methods),
// remembering each name's dispatch id.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <initializer_list>
#include <map>
#include <string>

#include "framework/handles.h"
#include "framework/variant.h"

namespace vantor::fw {

class CDispatchDriver {
public:
    CDispatchDriver() = default;
    explicit CDispatchDriver(IDispatch* object) : object_(object) {}

    void Attach(IDispatch* object) {
        object_ = CComPtr<IDispatch>(object);
        ids_.clear();
    }
    void Detach() { Attach(nullptr); }
    IDispatch* Object() const { return object_.Get(); }
    explicit operator bool() const { return bool(object_); }

    HRESULT Get(const wchar_t* name, CVariant& out);
    HRESULT Put(const wchar_t* name, const CVariant& value);
    // Arguments in call order; out may be null.
    HRESULT Call(const wchar_t* name, std::initializer_list<CVariant> args, CVariant* out = nullptr);

private:
    HRESULT IdOf(const wchar_t* name, DISPID& id);
    CComPtr<IDispatch> object_;
    std::map<std::wstring, DISPID> ids_;
};

}  // namespace vantor::fw
