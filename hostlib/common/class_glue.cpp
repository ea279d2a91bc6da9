#include "hostlib/common/class_glue.h"

#include "runtime/engine.h"

namespace vantor::hostlib {

namespace {

int g_datalessInstance;

}  // namespace

void CallAsConstructor(nerva::CScriptEngine& e, nerva::CScriptClass* cls, void* data, nerva::CScriptValue* result,
                       const nerva::CArgBlock& args) {
    *result = nerva::MakeUndefined();
    if (data || !cls->onConstruct) {
        nerva::Warn(e, "Warning: call a undefined function");
        return;
    }
    cls->onConstruct(e, cls, args, result);
}

void ConstructDatalessInstance(nerva::CScriptEngine& e, nerva::CScriptClass* cls, const nerva::CArgBlock&,
                               nerva::CScriptValue* result) {
    nerva::DefineHostValue(e, result, cls, &g_datalessInstance);
}

}  // namespace vantor::hostlib
