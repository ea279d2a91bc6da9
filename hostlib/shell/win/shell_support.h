// Pieces the shell classes share: environment and special-folder look-ups, the settings
// broadcast and version resources.
#pragma once

#include <optional>
#include <string>

#include "runtime/engine.h"

namespace vantor::hostlib {

// The variable's value; null when it is not set.
std::optional<std::wstring> ReadEnvironment(const std::wstring& name);

// The path of a special folder by its script name (any case); null for unknown names and for
// folders the system cannot give.
std::optional<std::wstring> SpecialFolderPath(const std::wstring& name);

// Tells every top-level window that a system setting changed (area may be null); windows that
// do not answer within a second are skipped rather than waited for.
void BroadcastSettingChange(const wchar_t* area);

// The object getFileVersionInfo returns; null for a file without a version resource.
nerva::CScriptValue FileVersionInfo(nerva::CScriptEngine& engine, const std::wstring& path);

}  // namespace vantor::hostlib
