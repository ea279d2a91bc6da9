// The shell family (Windows): Shell, Shortcut, URLShortcut, SysInfo and DiskInfo.
#pragma once

#include <cstdint>

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterShellClasses(nerva::CScriptEngine& engine);

void RegisterShell(nerva::CScriptEngine& engine);
void RegisterShortcut(nerva::CScriptEngine& engine);
void RegisterUrlShortcut(nerva::CScriptEngine& engine);
void RegisterSysInfo(nerva::CScriptEngine& engine);
void RegisterDiskInfo(nerva::CScriptEngine& engine);

// What SysInfo asks of the system to end the session: the exit flags of ExitWindowsEx
// (log off, shut down, reboot, power off). The default enables the shutdown privilege and
// asks without forcing; tests replace it, as the real request would end their session.
using SessionEndRequester = void (*)(uint32_t exitFlags);
void SetSessionEndRequester(SessionEndRequester requester);

}  // namespace vantor::hostlib
