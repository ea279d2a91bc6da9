/*
 * Registers the Window class, then the Menu class, on one engine.
 */
#include "hostlib/window/window_classes.h"

namespace vantor::hostlib {

void RegisterWindow(nerva::CScriptEngine& engine);
void RegisterMenu(nerva::CScriptEngine& engine);

void RegisterWindowClasses(nerva::CScriptEngine& engine) {
    RegisterWindow(engine);
    RegisterMenu(engine);
}

}  // namespace vantor::hostlib
