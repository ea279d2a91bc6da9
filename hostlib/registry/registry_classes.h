// The registry family (Windows): RegKey, RegValue and Ini.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterRegistryClasses(nerva::CScriptEngine& engine);

void RegisterRegValue(nerva::CScriptEngine& engine);
void RegisterRegKey(nerva::CScriptEngine& engine);
void RegisterIni(nerva::CScriptEngine& engine);

// A RegValue's native data: the data bytes as value_data.h describes them.
struct RegValueData {
    bool hasName = false;
    std::u16string name;
    uint32_t type = 1;
    std::string bytes;
};

// A new RegValue instance owning data; null when the engine has no RegValue class.
nerva::CScriptValue NewRegValue(nerva::CScriptEngine& engine, RegValueData data);
// The data of a RegValue instance, else null.
RegValueData* RegValueOf(const nerva::CScriptValue& value);

}  // namespace vantor::hostlib
