// Host entry points: linking and running images, running source through the installed
// compiler, calls by name and by value, and the thin host wrapper with eval and evals.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/compiler_hook.h"
#include "runtime/engine.h"
#include "runtime/engine_internal.h"
#include "runtime/host.h"
#include "runtime/member.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace nerva {

namespace {

// An argument block whose only value is a count of zero; every entry point substitutes it when the
// host passes null values.
const CScriptValue kNoArgs[1] = {MakeInt(0)};

// The end of a run, inside its protected region: the collector runs with the run's result as
// a root, and the hook hears of it as of any other collection; its nonzero answer fails the
// run ("hook break"). Nested runs leave collecting to the outermost one.
struct RunEnd {
    // Shared between a protected region's body and the code after it, so it must outlive the
    // region.
    CScriptEngine& e;
    bool collected = false;
    void Collect() {
        if (e.nesting != 0) return;
        // Set before the collection, so a hook break raised inside it does not trigger a second
        // collection in AfterFailure.
        collected = true;
        CollectAtSafePoint(e);
    }
    // A run that failed before its end still gives back what it left behind.
    void AfterFailure() {
        // Qualified because the member Collect hides the free function; this path collects without
        // consulting the hook again.
        if (!collected && e.nesting == 0) nerva::Collect(e);
    }
};

// Runs main with null `this` and no arguments; an image without a main function still ends with a
// collection.
void RunMain(CScriptEngine& e, CCompiledScript& image, RunEnd& end) {
    if (CScriptFunction* main = LinkImage(e, image)) {
        CScriptValue result;
        RunFunction(e, main, MakeNull(), kNoArgs, result);
    }
    end.Collect();
}

bool RunImageRegion(CScriptEngine& e, CCompiledScript& image) {
    RunEnd end{e};
    // The region restores the stack and handler chain; `end` lives outside it so the failure path
    // can see whether the collection already ran.
    bool ok = Protected(e, [&] { RunMain(e, image, end); });
    if (!ok) end.AfterFailure();
    return ok;
}

bool RunCompiled(CScriptEngine& e, const std::vector<uint8_t>& bytes) {
    // The deleter frees the image on every return, including after a failed run.
    std::unique_ptr<CCompiledScript, void (*)(CCompiledScript*)> image(ReadImageBuffer(bytes.data(), bytes.size()),
                                                                       &FreeImage);
    if (!image) return false;
    return RunImageRegion(e, *image);
}

// Only the letters of s are folded to lower case, so the suffix must be given in lower case:
// "RUN.NSC" matches ".nsc".
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[s.size() - n + i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool RunImageFile(CScriptEngine& e, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    CCompiledScript* image = ReadImageFile(f);
    // The file is closed as soon as the image is read; the image itself is freed after the run,
    // whatever its outcome.
    std::fclose(f);
    if (!image) return false;
    bool ok = RunImageRegion(e, *image);
    FreeImage(image);
    return ok;
}

}  // namespace

bool RunImage(CScriptEngine& e, CCompiledScript& image) { return RunImageRegion(e, image); }

bool RunBuffer(CScriptEngine& e, const uint8_t* bytes, size_t length) {
    CCompiledScript* image = ReadImageBuffer(bytes, length);
    if (!image) return false;
    bool ok = RunImageRegion(e, *image);
    FreeImage(image);
    return ok;
}

bool RunSource(CScriptEngine& e, std::string_view text, uint32_t flags) {
    const SourceCompiler* compiler = InstalledSourceCompiler();
    if (!compiler) {
        SetMessage(e, "no script compiler is installed");
        return false;
    }
    std::vector<uint8_t> image;
    // A compiler failure returns false before anything runs; the compiled bytes are then read as
    // an image like any other buffer.
    if (!compiler->compileText(e, text, flags, image)) return false;
    return RunCompiled(e, image);
}

bool RunSourceFile(CScriptEngine& e, const std::string& path, uint32_t flags) {
    const SourceCompiler* compiler = InstalledSourceCompiler();
    if (!compiler) {
        SetMessage(e, "no script compiler is installed");
        return false;
    }
    std::vector<uint8_t> image;
    if (!compiler->compileFile(e, path, flags, image)) return false;
    return RunCompiled(e, image);
}

bool RunFile(CScriptEngine& e, const std::string& path, uint32_t flags) {
    if (EndsWithNoCase(path, ".nsc")) return RunImageFile(e, path);
    if (EndsWithNoCase(path, ".nvs")) return RunSourceFile(e, path, flags);
    // Any other name: the first bytes after an optional "#" line decide.
    bool image = false;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c = std::fgetc(f);
        // A leading "#" line is skipped up to and including its newline; c is then '\n', or EOF if
        // the file ended first.
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(f);
        } else if (c != EOF) {
            // Puts the first byte back so it becomes the first byte of the magic.
            std::ungetc(c, f);
        }
        unsigned char magic[4];
        // For example, "#!x\nNS1b…" runs as an image, while an empty file or a bare "#" line runs
        // as source.
        image = c != EOF && std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "NS1b", 4) == 0;
        std::fclose(f);
    }
    return image ? RunImageFile(e, path) : RunSourceFile(e, path, flags);
}

void InvokeValue(CScriptEngine& e, const CScriptValue& self, const CScriptValue& function, const CScriptValue* values,
                 CScriptValue& result) {
    const CScriptValue* args = values ? values : kNoArgs;
    if (function.tag == TagFunction) {
        RunFunction(e, function.fn, self, args, result);
        return;
    }
    if (function.tag == TagHost && function.h->cls && function.h->cls->onCall) {
        // The function and the result slot are both rooted, so a collection during onCall keeps
        // them alive.
        CScriptValue rooted[2] = {function, MakeUndefined()};
        CValueRoot root(e, rooted, 2);
        function.h->cls->onCall(e, function.h->cls, function.h->data, &rooted[1], CArgBlock(args));
        result = rooted[1];
        // Only the host path sets lastResult here; on the script path it is left to RunFunction.
        e.lastResult = result;
        return;
    }
    // Neither kind of callable: only a warning is issued and the result becomes undefined, with no
    // error raised.
    Warn(e, "Warning: call a undefined function");
    result = MakeUndefined();
}

bool CallValue(CScriptEngine& e, const CScriptValue& self, const CScriptValue& function, const CScriptValue* values) {
    // The same test InvokeValue makes, done up front so an uncallable value fails with a message
    // instead of running a region.
    bool callable = function.tag == TagFunction ||
                    (function.tag == TagHost && function.h->cls && function.h->cls->onCall);
    if (!callable) {
        // Nothing runs: the host learns why from the message, as for an unknown method.
        SetMessageText(e, "Warning: call a undefined function");
        e.lastResult = MakeUndefined();
        return false;
    }
    // Copies of the caller's values, rooted for the whole run.
    CScriptValue held[2] = {self, function};
    CValueRoot root(e, held, 2);
    RunEnd end{e};
    bool ok = Protected(e, [&] {
        CScriptValue result;
        InvokeValue(e, held[0], held[1], values, result);
        // Stored before the collection, because Collect marks lastResult and so keeps the result
        // alive.
        e.lastResult = result;
        end.Collect();
    });
    if (!ok) end.AfterFailure();
    return ok;
}

bool CallByName(CScriptEngine& e, std::string_view name, const CScriptValue* values) {
    int32_t atom = FindAtom(e, name);
    // An unknown name yields undefined, which CallValue then rejects with the warning message.
    CScriptValue fn = atom >= 0 ? e.globals[atom] : MakeUndefined();
    return CallValue(e, MakeNull(), fn, values);
}

bool CallMethodByName(CScriptEngine& e, const CScriptValue& receiver, std::string_view method,
                      const CScriptValue* values) {
    CScriptValue held[2] = {receiver, MakeUndefined()};
    CValueRoot root(e, held, 2);
    bool known = true;
    RunEnd end{e};
    bool ok = Protected(e, [&] {
        const CScriptValue* args = values ? values : kNoArgs;
        uint32_t atom = Intern(e, method);
        CScriptFunction* fn = nullptr;
        // A native method writes its result into held[1]; a script method is returned in fn and
        // run with the receiver as `this`.
        MethodResult r = ResolveMethod(e, &held[0], atom, args, &held[1], &fn);
        if (r == MethodResult::Native) {
            e.lastResult = held[1];
        } else if (r == MethodResult::Script) {
            CScriptValue result;
            RunFunction(e, fn, held[0], args, result);
        } else {
            known = false;
        }
        end.Collect();
    });
    if (!ok) end.AfterFailure();
    // Set after the region, so this message replaces whatever the region left, and the call
    // reports false even when the region succeeded.
    if (!known) {
        char text[kMessageSize];
        std::snprintf(text, sizeof text, "Warning: unknown method \"%.*s\"", int(method.size()), method.data());
        SetMessageText(e, text);
        return false;
    }
    return ok;
}

bool CallFromNative(CScriptEngine& e, const CScriptValue& self, const CScriptValue& function,
                    const CScriptValue* values, CScriptValue& result) {
    CScriptValue held[3] = {self, function, MakeUndefined()};
    CValueRoot root(e, held, 3);
    // Its own protected region but no RunEnd: no collection follows, and a failure leaves result
    // undefined.
    bool ok = Protected(e, [&] { InvokeValue(e, held[0], held[1], values, held[2]); });
    result = ok ? held[2] : MakeUndefined();
    return ok;
}

bool TextFromNative(CScriptEngine& e, const CScriptValue& value, std::string& text) {
    CScriptValue held[2] = {value, MakeUndefined()};
    CValueRoot root(e, held, 2);
    // ToString may run script code, so the converted string stays rooted in held[1] until it is
    // narrowed.
    bool ok = Protected(e, [&] { held[1] = ToString(e, held[0]); });
    text = ok ? ToNarrow(held[1]) : std::string();
    return ok;
}

const char* FunctionNameAt(const CScriptEngine& e, const uint32_t* pc) {
    // Frames are searched innermost first for the one whose code range holds pc; if none does, the
    // name is ".main".
    for (uint32_t i = e.frameCount; i-- > 0;) {
        const CCompiledFunction* f = e.frames[i].fn;
        if (f && f->words && pc >= f->words && pc < f->words + f->wordCount) return f->name->c_str();
    }
    return ".main";
}

uint32_t SourceLineAt(const CScriptEngine& e, const uint32_t* pc, std::string* sourceName) {
    for (uint32_t i = e.frameCount; i-- > 0;) {
        const CCompiledFunction* f = e.frames[i].fn;
        if (!f || !f->words || pc < f->words || pc >= f->words + f->wordCount) continue;
        if (sourceName) *sourceName = f->sourceName ? *f->sourceName : std::string();
        if (!f->lines) return 0;
        uint32_t offset = uint32_t(pc - f->words), line = 0;
        // Entries are taken in ascending word order; the last one at or before the offset wins.
        // With {0,1},{5,3},{9,4} and offset 7, the line is 3; an offset before the first entry
        // gives 0.
        for (const LineEntry& entry : *f->lines) {
            if (entry.word > offset) break;
            line = entry.line;
        }
        return line;
    }
    if (sourceName) sourceName->clear();
    return 0;
}

// ---- host wrapper ----------------------------------------------------------------------

uint32_t CompileFlagsFromOptions(uint32_t options) {
    uint32_t flags = 0;
// Each option bit named in the flag list adds its compile flag.
#define NERVA_OPTION_TO_FLAG(name, flag, option) \
    if (options & (option)) flags |= name;
    NERVA_COMPILE_FLAGS(NERVA_OPTION_TO_FLAG)
#undef NERVA_OPTION_TO_FLAG
    return flags;
}

namespace {

CScriptHost* HostOf(CScriptEngine& e) { return e.host; }

uint32_t HostCompileFlags(CScriptEngine& e) {
    CScriptHost* host = HostOf(e);
    // With no host attached, sources compile with no flags.
    return host ? CompileFlagsFromOptions(host->options.flags) : 0;
}

// eval and evals: a nested run in this engine; the result is that run's last result.
void EvalCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    // No argument gives undefined; any value that is not a string is returned unchanged.
    if (args.Count() < 1) return;
    const CScriptValue& x = args[0];
    if (x.tag != TagString) {
        *result = x;
        return;
    }
    std::string text = ToNarrow(x.s);
    // A failed nested run leaves undefined; otherwise the result is that run's last result.
    if (RunSource(e, text, HostCompileFlags(e))) *result = e.lastResult;
}

void EvalsCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (args.Count() < 1 || args[0].tag != TagString) return;
    std::string path = ToNarrow(args[0].s);
    if (RunSourceFile(e, path, HostCompileFlags(e))) *result = e.lastResult;
}

int FunctionText(CScriptEngine& e, CScriptClass*, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    // Only toString is answered (returning 1); 0 for every other method.
    if (atom != AtomToString) return 0;
    *result = StaticText(e, "[type Function]");
    return 1;
}

void DefineGlobalFunction(CScriptEngine& e, const char* name, OnCallFn call) {
    // Each global function gets a class of its own, whose onCall does the work.
    CScriptClass* cls = NewClass(e);
    cls->onCall = call;
    cls->onMethod = &FunctionText;
    DefineGlobalClass(e, name, cls);
}

}  // namespace

CScriptHost* CreateHost(const CHostOptions* options) {
    // Null options mean the default option values.
    CHostOptions opts = options ? *options : CHostOptions{};
    auto* host = new (std::nothrow) CScriptHost;
    if (!host) return nullptr;
    host->options = opts;
    CScriptEngine* e = CreateEngine(opts.stackSize, opts.hostPointer, opts.flags & 0x2);
    if (!e) {
        delete host;
        return nullptr;
    }
    // Option bits 0x4 and 0x8 become engine flag bits 0x2 and 0x4.
    e->flags |= (opts.flags >> 1) & 0x6;
    if (opts.flags & 0x200)
        e->flags |= kEngineWarnUndefinedVariables;
    else
        e->flags &= ~uint32_t(kEngineWarnUndefinedVariables);
    // The low two option bits are kept as the engine's compiler flags.
    e->compilerFlags = opts.flags & 0x3;
    e->hook = opts.hook;
    e->hookData = opts.hookData;
    host->engine = e;
    // The back pointer is set before eval and evals exist, so HostCompileFlags can find the
    // options.
    e->host = host;
    // Defining the globals may raise, so it runs inside a region; on failure both the engine and
    // the host are freed.
    bool ok = Protected(*e, [&] {
        DefineGlobalFunction(*e, "eval", &EvalCall);
        DefineGlobalFunction(*e, "evals", &EvalsCall);
    });
    if (!ok) {
        DestroyEngine(e);
        delete host;
        return nullptr;
    }
    return host;
}

void DestroyHost(CScriptHost* host) {
    // A null host is ignored.
    if (!host) return;
    DestroyEngine(host->engine);
    delete host;
}

bool RunSource(CScriptHost& host, std::string_view text) {
    // The host's options are translated into compile flags on every call; RunBuffer below takes an
    // image and so needs none.
    return RunSource(*host.engine, text, CompileFlagsFromOptions(host.options.flags));
}

bool RunFile(CScriptHost& host, const std::string& path) {
    return RunFile(*host.engine, path, CompileFlagsFromOptions(host.options.flags));
}

bool RunBuffer(CScriptHost& host, const uint8_t* bytes, size_t length) { return RunBuffer(*host.engine, bytes, length); }

}  // namespace nerva
