// Which class families exist on which platform: the portable ones everywhere, the ones over
// Win32 calls only in the Windows build.
#include "hostlib/register_host_classes.h"

#include "hostlib/crypto/encryption_class.h"
#include "hostlib/dll/dll_classes.h"
#include "hostlib/host_context.h"
#include "hostlib/mail/mail_class.h"
#include "hostlib/streams/stream_classes.h"
#include "runtime/engine.h"

#ifdef _WIN32
#include "hostlib/automation/automation_classes.h"
#include "hostlib/dialogs/dialog_classes.h"
#include "hostlib/files/file_classes.h"
#include "hostlib/net/net_classes.h"
#include "hostlib/registry/registry_classes.h"
#include "hostlib/shell/shell_classes.h"
#include "hostlib/window/window_classes.h"
#endif

namespace vantor::hostlib {

namespace {

// Stays null until SetHostContext runs; readers such as PConn check for null before use.
IHostContext* g_context = nullptr;

// AddClassRegistrar receives the families in this order, and the Windows-only ones come after the
// portable ones.
constexpr nerva::ClassRegistrar kFamilies[] = {
    &RegisterStreamClasses,
    &RegisterEncryptionClass,
    &RegisterMailClasses,
    &RegisterDllClasses,
#ifdef _WIN32
    &RegisterFileClasses,
    &RegisterRegistryClasses,
    &RegisterNetClasses,
    &RegisterShellClasses,
    &RegisterAutomationClasses,
    &RegisterWindowClasses,
    &RegisterDialogClasses,
#endif
};

}  // namespace

// Only the pointer is stored, without ownership; the caller keeps the context alive while scripts
// can reach HostContext.
void SetHostContext(IHostContext* context) { g_context = context; }
IHostContext* HostContext() { return g_context; }

void RegisterHostClasses() {
    for (nerva::ClassRegistrar family : kFamilies) nerva::AddClassRegistrar(family);
}

}  // namespace vantor::hostlib
