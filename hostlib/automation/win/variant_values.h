// Script values to and from VARIANTs, safe arrays included: arrays of strings and of
// variants travel as script arrays, other arrays as the raw bytes of their elements in a
// StringStream, and a StringStream as an array of bytes.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "runtime/engine.h"

namespace vantor::hostlib {

// Script arrays and safe arrays beyond this many elements (or bytes) are refused.
constexpr uint64_t kMaxSafeArrayElements = uint64_t(1) << 24;
constexpr uint64_t kMaxSafeArrayBytes = uint64_t(1) << 28;

// Fills an initialised VARIANT; values with no COM form give an empty one.
void ToVariant(nerva::CScriptEngine& engine, const nerva::CScriptValue& value, VARIANT& out);
nerva::CScriptValue FromVariant(nerva::CScriptEngine& engine, const VARIANT& value);

// A new ActiveXObject over the interface (which it adds a reference to); undefined for null.
nerva::CScriptValue WrapDispatch(nerva::CScriptEngine& engine, IDispatch* dispatch);
// The interface of an ActiveXObject instance, or null.
IDispatch* DispatchOf(nerva::CScriptEngine& engine, const nerva::CScriptValue& value);

}  // namespace vantor::hostlib
