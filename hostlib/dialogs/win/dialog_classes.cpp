#include "hostlib/dialogs/dialog_classes.h"

namespace vantor::hostlib {

void RegisterDialogClasses(nerva::CScriptEngine& engine) {
    RegisterClipboard(engine);
}

}  // namespace vantor::hostlib
