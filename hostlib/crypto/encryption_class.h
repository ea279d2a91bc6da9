// The encryption family: the Encryption class (MD5 digests, Blowfish and Triple-DES text
// encryption with base64 cipher text).
#pragma once

#include "runtime/engine.h"

namespace vantor::hostlib {

void RegisterEncryptionClass(nerva::CScriptEngine& engine);

}  // namespace vantor::hostlib
