// CVariant: an owned VARIANT with the conversions the projector needs when it talks to
// controls and automation objects by member name.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <optional>
#include <string>

namespace vantor::fw {

class CVariant {
public:
    CVariant() { VariantInit(&v_); }
    CVariant(const CVariant& o) : CVariant() { VariantCopy(&v_, const_cast<VARIANT*>(&o.v_)); }
    CVariant& operator=(const CVariant& o) {
        if (this != &o) VariantCopy(&v_, const_cast<VARIANT*>(&o.v_));
        return *this;
    }
    ~CVariant() { VariantClear(&v_); }

    static CVariant Text(std::wstring_view text);
    static CVariant Int(long value);
    static CVariant Real(double value);
    static CVariant Bool(bool value);

    VARIANT* Put() {
        VariantClear(&v_);
        return &v_;
    }
    const VARIANT& Get() const { return v_; }
    VARTYPE Type() const { return v_.vt; }

    // Conversions through the system's coercion; nullopt when the value does not convert.
    std::optional<std::wstring> AsText() const;
    std::optional<long> AsInt() const;
    std::optional<double> AsReal() const;
    std::optional<bool> AsBool() const;

private:
    VARIANT v_;
};

}  // namespace vantor::fw
