#include "hostlib/common/handler_call.h"

#include <vector>

#include "runtime/engine.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

bool CallHandler(nerva::CScriptEngine& engine, const nerva::CScriptValue& self, const nerva::CScriptValue& handler,
                 std::initializer_list<nerva::CScriptValue> args, nerva::CScriptValue* result) {
    if (handler.tag != nerva::TagFunction) return false;
    // One rooted run: the argument block (count first), then the receiver, the handler and
    // the result, so nothing the call needs can be collected under it.
    std::vector<nerva::CScriptValue> held;
    held.reserve(args.size() + 4);
    held.push_back(nerva::MakeInt(int64_t(args.size())));
    held.insert(held.end(), args.begin(), args.end());
    size_t selfAt = held.size();
    held.push_back(self);
    held.push_back(handler);
    held.push_back(nerva::MakeUndefined());
    nerva::CValueRoot root(engine, held.data(), held.size());
    bool ok = nerva::CallFromNative(engine, held[selfAt], held[selfAt + 1], held.data(), held[selfAt + 2]);
    if (ok && result) *result = held[selfAt + 2];
    return ok;
}

}  // namespace vantor::hostlib
