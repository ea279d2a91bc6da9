// The streams family: StringStream (the byte buffer), FileStream (also Stream) and DataFile.
#pragma once

#include <string>

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterStreamClasses(nerva::CScriptEngine& engine);

// Each class's own registration, called by the one above.
void RegisterStringStream(nerva::CScriptEngine& engine);
void RegisterFileStream(nerva::CScriptEngine& engine);
void RegisterDataFile(nerva::CScriptEngine& engine);

class IniDocument;

// DataFile's two directions on a document in memory: loading recreates the variables its
// sections describe; saving adds the sections of the named global variable.
void LoadDataFileSections(nerva::CScriptEngine& engine, const IniDocument& doc);
void SaveDataFileVariable(nerva::CScriptEngine& engine, IniDocument& doc, const std::string& name);

}  // namespace vantor::hostlib
