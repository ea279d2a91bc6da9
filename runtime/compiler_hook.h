// The meeting point of the engine and the compiler. The engine compiles source text (for
// RunSource, RunFile, eval, evals and new Function) through whatever compiler is installed
// here; the compiler library installs itself, so the runtime never depends on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nerva {

class CScriptEngine;

// Compile option flags, as the compile entry takes them: X(enumerator, flag, the bit of the
// host option word that selects it).
#define NERVA_COMPILE_FLAGS(X)                                \
    X(kCompileDebugInfo, 0x4, 0x20)                           \
    X(kCompileStackWindow, 0x20, 0x8000)                      \
    X(kCompileThreadJumps, 0x40, 0x10000)                     \
    X(kCompileCleanup, 0x80, 0x20000)                         \
    X(kCompileDeadStores, 0x100, 0x40000)                     \
    X(kCompileWarnMissingSemicolon, 0x100000, 0x1000)         \
    X(kCompileWarnLineTerminators, 0x200000, 0x2000)

enum CompileFlags : uint32_t {
#define NERVA_COMPILE_FLAG_ENUM(name, flag, option) name = flag,
    NERVA_COMPILE_FLAGS(NERVA_COMPILE_FLAG_ENUM)
#undef NERVA_COMPILE_FLAG_ENUM
    // The optimizer passes; the compile entry always adds them all.
    kCompileOptimizePasses = kCompileStackWindow | kCompileThreadJumps | kCompileCleanup | kCompileDeadStores,
};

struct SourceCompiler {
    // Compile source text (ending at its first NUL, if any) into an "NS1b" image. On failure
    // return false; the diagnostics are then already in the engine's messages.
    bool (*compileText)(CScriptEngine& engine, std::string_view text, uint32_t flags, std::vector<uint8_t>& image);
    // The same for a source file; a file that cannot be opened adds
    // "can't open the script file: PATH\n" to the engine's message buffer.
    bool (*compileFile)(CScriptEngine& engine, const std::string& path, uint32_t flags, std::vector<uint8_t>& image);
};

// Installs the compiler every engine uses (nullptr: none; source cannot then be run).
void InstallSourceCompiler(const SourceCompiler* compiler);
const SourceCompiler* InstalledSourceCompiler();

// The engine's diagnostics, as the compiler hands them over at the end of a compilation:
// a text shorter than 1023 characters replaces the 1024-byte message buffer, a longer one
// goes whole into the engine's long-message copy and leaves the buffer as it was.
void SetCompilerMessages(CScriptEngine& engine, std::string_view text);
// Appends to the message buffer (kept NUL-terminated within its 1024 bytes).
void AppendEngineMessage(CScriptEngine& engine, std::string_view text);
// Drops the long-message copy of an earlier compilation.
void FreeLongMessage(CScriptEngine& engine);
// The anonymous-function counter the linker uses to rename "@F_" functions.
uint32_t AnonymousFunctionCounter(const CScriptEngine& engine);

}  // namespace nerva
