// The network family: Socket and PConn (Windows), Inet with Inet.Ftp and IPConfig.
#pragma once

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterNetClasses(nerva::CScriptEngine& engine);

void RegisterSocket(nerva::CScriptEngine& engine);
void RegisterInet(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib
