// The compile entry: runs lexer and parser, code generator, optimizer and writer in turn over
// one source stream, and collects the diagnostics. An error ends the compilation at once by
// unwinding to here.
#include <cstdarg>
#include <cstdio>

#include "compiler/compiler_internal.h"
#include "runtime/compiler_hook.h"

namespace nerva {

namespace {

// Formats the message with vsnprintf into a 256-byte buffer, so longer text is cut to 255
// characters, then writes the kind, the line number, a colon and the text, ending with CR LF.
void Diagnostic(CScriptStream& out, const char* kind, int line, const char* format, va_list ap) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, ap);
    out.Write("sasss", kind, line, ": ", text, "\r\n");
}

// Copies the bytes collected so far in the in-memory message stream into a string.
std::string MessagesOf(CScriptCompiler& c) {
    const std::vector<uint8_t>& b = c.messages->buffer();
    return std::string(b.begin(), b.end());
}

// Drives one compilation: the parser generates, optimizes and writes each function as it
// completes, and the main program follows only after the whole source has parsed.
CompileResult Compile(std::unique_ptr<CScriptStream> source, uint32_t flags, const CompileOptions& options,
                      size_t sourceSize) {
    CScriptCompiler c;
    c.sourceSize = sourceSize;
    // The optimize-passes bit is forced on whatever the caller passed, so `passes` always carries
    // it.
    flags |= kCompileOptimizePasses;
    c.debugInfo = flags & kCompileDebugInfo;
    c.warnMissingSemicolon = flags & kCompileWarnMissingSemicolon;
    c.warnLineTerminators = flags & kCompileWarnLineTerminators;
    c.passes = flags & kCompileOptimizePasses;
    // The name is read before `source` is moved into the compiler record.
    c.sourceName = source->name();
    c.source = std::move(source);
    // Opened before the try block because Warning and Error write here from any stage.
    c.messages = CScriptStream::Open({}, kStreamWriteMemory);
    CompileResult result;
    try {
        GenerateBegin(c);
        ParseProgram(c);
        // A generator error held back by CompleteFunction surfaces only now, after ParseProgram
        // returned, so any syntax error found later in the source is reported in its place.
        if (c.generationFailed) {
            c.messages->WriteBytes(c.deferredError.data(), c.deferredError.size());
            throw CCompileAbort{};
        }
        GenerateMain(c);
        Optimize(c);
        WriteFunctions(c);
        if (!options.listingPath.empty()) {
            if (auto listing = CScriptStream::Open(options.listingPath, kStreamWriteFile)) listing->Write("s", "; -*- asm -*-\r\n");
        }
        CTagNoise noise(options);
        result.image = FinishImage(c, noise);
        result.ok = true;
    } catch (const CCompileAbort&) {
        result.ok = false;
    }
    result.messages = MessagesOf(c);
    if (result.ok && !options.outputPath.empty()) {
        if (auto out = CScriptStream::Open(options.outputPath, kStreamWriteFile)) out->WriteBytes(result.image.data(), result.image.size());
    }
    c.source->Close();
    return result;
}

}  // namespace

// Blocks are 64 KiB unless the request exceeds 60000 bytes, in which case the block is exactly
// that size: need 70000 gives 70000, need 50000 gives 65536. Whatever the old block still had left
// is abandoned.
void CArena::Grow(size_t need) {
    size_t size = need > 60000 ? need : 64 * 1024;
    blocks_.emplace_back(new char[size]);
    // The first block's size is remembered so Reset can hand it out again whole.
    if (blocks_.size() == 1) firstSize_ = size;
    cursor_ = blocks_.back().get();
    left_ = size;
}

void CompleteFunction(CScriptCompiler& c, Node* function) {
    // Once one function has failed, later ones are skipped while the parser keeps going to find
    // syntax errors.
    if (c.generationFailed) return;
    c.deferErrors = true;
    try {
        GenerateFunction(c, function);
        c.deferErrors = false;
    } catch (const CCompileAbort&) {
        // The partial instruction list and its arena are dropped so nothing of the failed function
        // reaches Optimize or the writer.
        c.deferErrors = false;
        c.generationFailed = true;
        c.first = c.last = nullptr;
        c.code.Reset();
        return;
    }
    Optimize(c);
    WriteFunctions(c);
    // Each function's instructions are released once written, keeping one function in memory at a
    // time.
    c.code.Reset();
}

void CScriptCompiler::Warning(int line, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    Diagnostic(*messages, "warning: line ", line, format, ap);
    va_end(ap);
}

void CScriptCompiler::Error(int line, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // A held error replaces any earlier held text.
    if (deferErrors) {
        // Generating a function inside the parse: hold the text until parsing ends.
        auto held = CScriptStream::Open({}, kStreamWriteMemory);
        Diagnostic(*held, "error: line ", line, format, ap);
        deferredError.assign(held->buffer().begin(), held->buffer().end());
    } else {
        Diagnostic(*messages, "error: line ", line, format, ap);
    }
    va_end(ap);
    throw CCompileAbort{};
}

CompileResult CompileText(std::string_view text, uint32_t flags, const CompileOptions& options) {
    // The text's length serves as the size hint for the image buffers.
    return Compile(CScriptStream::Open(text, kStreamReadText), flags, options, text.size());
}

CompileResult CompileFile(const std::string& path, uint32_t flags, const CompileOptions& options) {
    auto source = CScriptStream::Open(path, kStreamReadFile);
    if (!source) {
        CompileResult r;
        // `opened` false tells the caller the file could not be read, as distinct from a failed
        // compilation.
        r.opened = false;
        r.messages = "can't open the script file: " + path + "\n";
        return r;
    }
    size_t size = 0;
    // The size is measured through a separate handle; if that fails the hint stays 0 and
    // compilation still proceeds.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        if (std::fseek(f, 0, SEEK_END) == 0) {
            long end = std::ftell(f);
            if (end > 0) size = static_cast<size_t>(end);
        }
        std::fclose(f);
    }
    return Compile(std::move(source), flags, options, size);
}

}  // namespace nerva
