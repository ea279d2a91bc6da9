/*
 * Shared callbacks for host classes, and the function that builds a class from its member names
 * and callbacks. DefineHostClass stores the interned member list as class data with its free
 * function, installs the given callbacks, and binds each given global name to the same class
 * object.
 */
#include "hostlib/common/class_glue.h"

#include "runtime/engine.h"

namespace vantor::hostlib {

namespace {

// Only its address is used, as the non-null native data every dataless instance shares; its value
// is never read.
int g_datalessInstance;

}  // namespace

void CallAsConstructor(nerva::CScriptEngine& e, nerva::CScriptClass* cls, void* data, nerva::CScriptValue* result,
                       const nerva::CArgBlock& args) {
    *result = nerva::MakeUndefined();
    // Non-null data means the callee is an instance and not the class value; a class without
    // onConstruct cannot be constructed by a call either.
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

void YieldClassValue(nerva::CScriptEngine& e, nerva::CScriptClass* cls, void*, nerva::CScriptValue* result,
                     const nerva::CArgBlock&) {
    // Null native data makes the result the class value itself rather than an instance.
    nerva::DefineHostValue(e, result, cls, nullptr);
}

void ConstructClassValue(nerva::CScriptEngine& e, nerva::CScriptClass* cls, const nerva::CArgBlock&,
                         nerva::CScriptValue* result) {
    nerva::DefineHostValue(e, result, cls, nullptr);
}

nerva::CScriptClass* DefineHostClass(nerva::CScriptEngine& e, std::initializer_list<const char*> members,
                                     const HostClassOps& ops, std::initializer_list<std::string_view> globalNames) {
    nerva::CScriptClass* cls = nerva::NewClass(e);
    cls->classData = nerva::InternMembers(e, members);
    cls->freeClassData = &nerva::FreeMemberList;
    cls->onMethod = ops.method;
    cls->onProperty = ops.property;
    cls->onConstruct = ops.construct;
    cls->onCall = ops.call;
    cls->onRelease = ops.release;
    for (std::string_view name : globalNames) nerva::DefineGlobalClass(e, name, cls);
    return cls;
}

}  // namespace vantor::hostlib
