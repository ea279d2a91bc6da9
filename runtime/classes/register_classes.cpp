// The core classes every engine starts with: the global values and functions first, then the
// built-in classes. They join engines through the class registrar as the program starts,
// before any other family can add its registrar.
#include "runtime/classes/class_util.h"

namespace nerva {

void RegisterCoreClasses(CScriptEngine& engine) {
    RegisterGlobals(engine);
    RegisterObjectAndFunction(engine);
    RegisterArray(engine);
    RegisterString(engine);
    RegisterDate(engine);
    RegisterRegExp(engine);
    RegisterNumberBooleanMath(engine);
}

namespace {

struct CoreClassesJoin {
    CoreClassesJoin() { AddClassRegistrar(&RegisterCoreClasses); }
} joinAtStart;

}  // namespace

}  // namespace nerva

// The symbol nerva_runtime's link options name, so that the linker takes this object from the
// library and its registration runs.
extern "C" {
extern const int nerva_core_classes_join;
const int nerva_core_classes_join = 1;
}
