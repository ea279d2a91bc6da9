// The network family: Socket and PConn (Windows), Inet with Inet.Ftp and IPConfig.
#pragma once

#include "runtime/engine.h"
#include "runtime/script_class.h"

namespace vantor::hostlib {

void RegisterNetClasses(nerva::CScriptEngine& engine);

void RegisterSocket(nerva::CScriptEngine& engine);
void RegisterPConn(nerva::CScriptEngine& engine);
void RegisterInet(nerva::CScriptEngine& engine);
void RegisterInetFtp(nerva::CScriptEngine& engine);
void RegisterIpConfig(nerva::CScriptEngine& engine);

// A new IPConfig holding the interface table as it is now.
nerva::CScriptValue NewIpConfig(nerva::CScriptEngine& engine);

// A new Inet.Ftp from openFtp's arguments; null without a server name.
nerva::CScriptValue OpenFtp(nerva::CScriptEngine& engine, const nerva::CArgBlock& args);

}  // namespace vantor::hostlib
