/*
 * Registers every class of the desktop family on the engine, one registration after another.
 */
#include "hostlib/dialogs/dialog_classes.h"

namespace vantor::hostlib {

void RegisterDialogClasses(nerva::CScriptEngine& engine) {
    RegisterClipboard(engine);
    RegisterFontObject(engine);
    RegisterDialogs(engine);
    RegisterDesktopToy(engine);
    RegisterDragDropClass(engine);
}

}  // namespace vantor::hostlib
