// A registered native function: its address (holding its library), the types of its
// result and parameters, and the call description the foreign-function library prepared for
// them. Calling it marshals script values into typed temporaries, makes the call with the
// platform's one calling convention, writes pointed-to values back into the script's objects
// and converts the result.
//
// Callbacks: a parameter of type "callback:RET(ARGS)" takes a script function; the function
// gets a native entry point with that signature, made on first use and kept (the script
// function with it) as long as the registered function lives.
#pragma once

#include <ffi.h>

#include <map>
#include <memory>
#include <vector>

#include "hostlib/dll/module_cache.h"
#include "hostlib/dll/param_type.h"
#include "runtime/engine.h"
#include "runtime/script_class.h"

namespace vantor::hostlib {

struct CallbackThunk;

// A struct of the foreign-function library describing a buffer passed or returned by value.
struct BufferFfiType {
    ffi_type type{};
    std::vector<ffi_type*> elements;
};

struct NativeFunction {
    ModuleExport target;
    ParamType result;
    std::vector<ParamType> params;
    size_t fixedCount = 0;  // parameters before "...", all when the function is not variadic
    bool variadic = false;

    ffi_cif cif{};
    std::vector<ffi_type*> ffiParams;
    std::vector<std::unique_ptr<BufferFfiType>> bufferTypes;
    std::map<const void*, std::unique_ptr<CallbackThunk>> thunks;  // by script function

    NativeFunction();
    ~NativeFunction();
};

// Prepares the call description; false when the library refuses the signature.
bool PrepareNativeFunction(NativeFunction& function);

// Performs a call with the script's arguments; undefined (and no call) when there are fewer
// arguments than parameters or one of them cannot be marshalled.
nerva::CScriptValue CallNativeFunction(nerva::CScriptEngine& engine, NativeFunction& function,
                                       const nerva::CArgBlock& args);

// Reports the script functions the callbacks of the function hold.
void MarkNativeFunction(nerva::CScriptEngine& engine, const NativeFunction& function);

// Buffers larger than this are refused as by-value parameters and results (they would be
// copied on every call; pass them by address).
constexpr uint32_t kMaxByValueBuffer = 4096;

}  // namespace vantor::hostlib
