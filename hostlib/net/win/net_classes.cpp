// The network family as Windows has it.
#include "hostlib/net/net_classes.h"

namespace vantor::hostlib {

void RegisterNetClasses(nerva::CScriptEngine& engine) {
    RegisterSocket(engine);
    RegisterPConn(engine);
    RegisterInet(engine);
    RegisterInetFtp(engine);
    RegisterIpConfig(engine);
}

}  // namespace vantor::hostlib
