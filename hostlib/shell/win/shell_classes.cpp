/*
 * Registers the five shell host classes with the engine, Shell first and DiskInfo last.
 */
#include "hostlib/shell/shell_classes.h"

namespace vantor::hostlib {

void RegisterShellClasses(nerva::CScriptEngine& e) {
    RegisterShell(e);
    RegisterShortcut(e);
    RegisterUrlShortcut(e);
    RegisterSysInfo(e);
    RegisterDiskInfo(e);
}

}  // namespace vantor::hostlib
