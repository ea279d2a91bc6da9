// 100,000 late-bound calls of Scripting.Dictionary's Exists from a script against the same
// calls made from C++ through IDispatch::Invoke with the member id looked up once; median of
// several runs in one process. Usage: automation_bench [RUNS]
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "hostlib/register_host_classes.h"
#include "runtime/engine.h"

namespace {

constexpr int kCalls = 100000;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double ScriptRun(nerva::CScriptEngine& engine) {
    // The script adds 'k' before its loop, so every Exists call should be true and n should end at
    // 100,000. Its time covers everything RunSource does, including making and filling the
    // dictionary.
    std::string source = "var d = new ActiveXObject('Scripting.Dictionary'); d.Add('k', 1); var n = 0;"
                         "for (var i = 0; i < " + std::to_string(kCalls) + "; i++) if (d.Exists('k')) n++; n;";
    auto start = std::chrono::steady_clock::now();
    if (!nerva::RunSource(engine, source, 0)) {
        std::fprintf(stderr, "script failed: %s\n", nerva::ErrorText(engine));
        std::exit(1);
    }
    return Seconds(start);
}

// The same work from C++: the dictionary made and filled, then Exists invoked with its id
// found once and the key converted on every call, as a script's string is.
double NativeRun() {
    CLSID clsid;
    IDispatch* dictionary = nullptr;
    CLSIDFromProgID(L"Scripting.Dictionary", &clsid);
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&dictionary));
    OLECHAR addName[] = L"Add", existsName[] = L"Exists";
    LPOLESTR names[] = {addName};
    DISPID add, exists;
    dictionary->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &add);
    names[0] = existsName;
    dictionary->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &exists);
    // IDispatch takes arguments in reverse order: pair[1], the key, is Add's first argument and
    // pair[0], the item, its second.
    VARIANT pair[2];
    pair[1].vt = VT_BSTR, pair[1].bstrVal = SysAllocString(L"k");
    pair[0].vt = VT_I4, pair[0].lVal = 1;
    DISPPARAMS addParams{pair, nullptr, 2, 0};
    dictionary->Invoke(add, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &addParams, nullptr, nullptr, nullptr);
    SysFreeString(pair[1].bstrVal);
    // The clock starts only after the dictionary is made and filled, so only the Exists calls are
    // timed, unlike the script run.
    auto start = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < kCalls; ++i) {
        VARIANT key, result;
        key.vt = VT_BSTR, key.bstrVal = SysAllocString(L"k");
        // Clearing result at the bottom of the loop is valid only because it starts as VT_EMPTY,
        // even when Invoke leaves it untouched.
        VariantInit(&result);
        DISPPARAMS params{&key, nullptr, 1, 0};
        // Both flags are passed so the server may treat Exists either as a method or as a property
        // read.
        dictionary->Invoke(exists, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                           &result, nullptr, nullptr);
        // A true VT_BOOL holds VARIANT_TRUE (-1), which is nonzero and adds 1. Any other answer
        // adds 0.
        found += result.vt == VT_BOOL && result.boolVal;
        // This frees the key's BSTR allocated above and anything the call put in result, so
        // nothing grows across 100,000 calls.
        VariantClear(&key);
        VariantClear(&result);
    }
    double elapsed = Seconds(start);
    dictionary->Release();
    // A count below kCalls means some calls failed or gave other answers. The time is still
    // returned.
    if (found != kCalls) std::fprintf(stderr, "unexpected answers: %d\n", found);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives atoi 0, which is raised to 1, so Median always has at least one
    // element.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // COM must be initialised before either run creates the dictionary.
    OleInitialize(nullptr);
    nerva::InstallCompiler();
    vantor::hostlib::RegisterHostClasses();
    nerva::CScriptEngine* engine = nerva::CreateEngine(nerva::kDefaultStackSize, nullptr, 0);
    std::vector<double> script, native;
    // The two kinds of run alternate so that both see similar machine state.
    for (int r = 0; r < runs; ++r) {
        script.push_back(ScriptRun(*engine));
        native.push_back(NativeRun());
    }
    double s = Median(script), n = Median(native);
    std::printf("%d calls of Dictionary.Exists, median of %d runs\n", kCalls, runs);
    std::printf("script, late bound       %.3f s\n", s);
    std::printf("C++, cached member id    %.3f s\n", n);
    // For example, 0.30 s for the script against 0.15 s for C++ prints 2.00.
    std::printf("ratio                    %.2f (target: at most 2)\n", s / n);
    nerva::DestroyEngine(engine);
    return 0;
}
