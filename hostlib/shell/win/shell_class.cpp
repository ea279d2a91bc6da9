// Shell: programs and documents, special folders, environment variables, wallpaper, version
// resources and the recent-documents list. No instance data: every member works on the class
// value as on instances.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwctype>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/common/win/system_error.h"
#include "hostlib/host_context.h"
#include "hostlib/shell/shell_classes.h"
#include "hostlib/shell/win/shell_support.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The method list feeds both the Member enum and the registered names, so its order ties each name
// to its case in Method.
#define SHELL_METHODS(X)                                                                                        \
    X(runAndWait) X(open) X(explore) X(print) X(findExecutable) X(getSpecialFolder) X(addToRecentDocs)           \
    X(clearRecentDocs) X(emptyRecycleBin) X(getEnvironmentStrings) X(getEnvironmentVariable)                     \
    X(setEnvironmentVariable) X(delEnvironmentVariable) X(expandEnvironmentStrings) X(setDesktopWallpaper)       \
    X(settingChange) X(getFileVersionInfo)

enum Member {
#define AS_ENUM(name) k_##name,
    SHELL_METHODS(AS_ENUM)
#undef AS_ENUM
};

// Null when no host context is set, so owner windows are then left out.
HWND MainWindow() {
    IHostContext* context = HostContext();
    return context ? reinterpret_cast<HWND>(context->MainWindow()) : nullptr;
}

// A text argument the system can take: a string without NUL characters.
bool IsSystemText(const CScriptValue& v) { return IsString(v) && View(v).find(u'\0') == std::u16string_view::npos; }

// Show state, position and size of the new program's first window, each pair only when both
// of its values are integers.
STARTUPINFOW StartupInfo(const CArgBlock& args) {
    STARTUPINFOW info{};
    info.cb = sizeof info;
    // Argument 1 is the show state, 2 and 3 the x and y position, and 4 and 5 the width and
    // height.
    if (IsInteger(args[1])) {
        info.dwFlags |= STARTF_USESHOWWINDOW;
        info.wShowWindow = WORD(args[1].i);
    }
    if (IsInteger(args[2]) && IsInteger(args[3])) {
        info.dwFlags |= STARTF_USEPOSITION;
        info.dwX = DWORD(args[2].i), info.dwY = DWORD(args[3].i);
    }
    if (IsInteger(args[4]) && IsInteger(args[5])) {
        info.dwFlags |= STARTF_USESIZE;
        info.dwXSize = DWORD(args[4].i), info.dwYSize = DWORD(args[5].i);
    }
    return info;
}

void RunAndWait(CScriptEngine& e, const CArgBlock& args) {
    if (!IsSystemText(args[0])) return;
    // Kept in a local because CreateProcessW may write into the command line it is given.
    std::wstring commandLine = WideText(args[0]);
    STARTUPINFOW startup = StartupInfo(args);
    PROCESS_INFORMATION process{};
    // Focus is remembered before the child starts so that it can be handed back once the child has
    // exited.
    HWND focus = GetFocus();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process)) {
        // Failure is reported to the script through ReportSystemError with the system's error
        // code, and nothing is waited for.
        ReportSystemError(e, GetLastError());
        return;
    }
    // Blocks the calling thread until the child ends, however long that takes; both handles are
    // then closed.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The host's main window is brought to the front first and the old focus restored after, since
    // the child's windows may have taken both.
    if (HWND main = MainWindow()) SetForegroundWindow(main);
    if (focus) SetFocus(focus);
}

// Argument 0 is the file, 1 the working directory and 2 the parameters; a missing or empty
// directory or parameter text is passed as null.
void ShellVerb(const wchar_t* verb, const CArgBlock& args) {
    if (!IsSystemText(args[0])) return;
    std::wstring file = WideText(args[0]);
    std::wstring directory = IsSystemText(args[1]) ? WideText(args[1]) : L"";
    std::wstring parameters = IsSystemText(args[2]) ? WideText(args[2]) : L"";
    ShellExecuteW(MainWindow(), verb, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                  directory.empty() ? nullptr : directory.c_str(), SW_SHOWNORMAL);
}

CScriptValue FindExecutable(CScriptEngine& e, const CScriptValue& file) {
    if (!IsSystemText(file)) return MakeNull();
    wchar_t program[MAX_PATH] = L"";
    // FindExecutableW signals failure with a value of 32 or less, which gives null just like an
    // unusable argument.
    if (reinterpret_cast<INT_PTR>(FindExecutableW(WideText(file).c_str(), nullptr, program)) <= 32) return MakeNull();
    return FromWide(e, program);
}

void EmptyRecycleBin() {
    using EmptyFn = HRESULT(WINAPI*)(HWND, LPCWSTR, DWORD);
    // The function is looked up at run time in an already loaded shell32; when the module or the
    // export is absent, nothing happens.
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    auto empty = shell ? reinterpret_cast<EmptyFn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHEmptyRecycleBinW")))
                       : nullptr;
    // A null root means every drive, and flags of 0 keep the system's confirmation and progress
    // display.
    if (empty) empty(MainWindow(), nullptr, 0);
}

// The names before each "=", skipping the leading "=" of the per-drive entries.
CScriptValue EnvironmentNames(CScriptEngine& e) {
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return MakeNull();
    CScriptValue names = NewArrayValue(e, 0);
    uint64_t n = 0;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // The search starts after the first character, so =C:=C:\dir yields =C: and PATH=x yields
        // PATH; an entry with no later = is taken whole.
        size_t equals = text.find(L'=', 1);
        PutElement(e, names.a, n, FromWide(e, text.substr(0, equals)));
        // The length is raised after each element so that the array stays dense as it grows.
        names.a->length = ++n;
    }
    FreeEnvironmentStringsW(block);
    return names;
}

CScriptValue EnvironmentVariable(CScriptEngine& e, const CScriptValue& name) {
    if (!IsSystemText(name)) return MakeNull();
    std::optional<std::wstring> value = ReadEnvironment(WideText(name));
    return value ? FromWide(e, *value) : MakeNull();
}

// A name may not be empty or hold "=": the system would read the rest as the value.
bool IsVariableName(const std::wstring& name) { return !name.empty() && name.find(L'=') == std::wstring::npos; }

bool SetVariable(CScriptEngine& e, const CArgBlock& args) {
    if (args.Count() < 2) return false;
    // Both arguments go through ToString, so numbers and other values are accepted here, unlike
    // the members that take only strings.
    std::wstring name = WideText(ToString(e, args[0])), value = WideText(ToString(e, args[1]));
    if (!IsVariableName(name) || name.find(L'\0') != std::wstring::npos || value.find(L'\0') != std::wstring::npos)
        return false;
    return SetEnvironmentVariableW(name.c_str(), value.c_str());
}

bool DeleteVariable(const CScriptValue& name) {
    // Only a string name is taken; passing null as the value makes the system remove the variable.
    if (!IsSystemText(name) || !IsVariableName(WideText(name))) return false;
    return SetEnvironmentVariableW(WideText(name).c_str(), nullptr);
}

CScriptValue ExpandText(CScriptEngine& e, const CScriptValue& text) {
    if (!IsSystemText(text)) return MakeNull();
    std::wstring source = WideText(text);
    // Starts 256 characters above the source length. ExpandEnvironmentStringsW returns the size it
    // needs, counting the NUL, and while the buffer was too small it grows to that size and the
    // call is retried.
    std::vector<wchar_t> out(source.size() + 256);
    DWORD n;
    while ((n = ExpandEnvironmentStringsW(source.c_str(), out.data(), DWORD(out.size()))) > out.size()) out.resize(n);
    if (n == 0) return MakeNull();
    // n counts the terminating NUL, hence n - 1: for example, %X% with X set to abc returns 4 and
    // gives abc.
    return FromWide(e, std::wstring_view(out.data(), n - 1));
}

bool SetWallpaper(const CArgBlock& args) {
    if (!IsSystemText(args[0])) return false;
    std::wstring path = WideText(args[0]);
    UINT flags = 0;
    // Omitted flag arguments count as true, so a single argument both writes the setting to the
    // profile and broadcasts the change.
    if (args.Count() < 2 || ToBoolean(args[1])) flags |= SPIF_UPDATEINIFILE;
    if (args.Count() < 3 || ToBoolean(args[2])) flags |= SPIF_SENDCHANGE;
    return SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, path.data(), flags);
}

int Method(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Shell]");
        return 1;
    }
    // Unknown atoms return 0, so the call is reported as not handled here.
    switch (MemberIndex(cls->classData, atom)) {
        case k_runAndWait: RunAndWait(e, args); return 1;
        case k_open: ShellVerb(L"open", args); return 1;
        case k_explore: ShellVerb(L"explore", args); return 1;
        case k_print: ShellVerb(L"print", args); return 1;
        case k_findExecutable: *result = FindExecutable(e, args[0]); return 1;
        case k_getSpecialFolder: {
            // Only strings are looked up; any other value gives null.
            std::optional<std::wstring> path = IsString(args[0]) ? SpecialFolderPath(WideText(args[0])) : std::nullopt;
            *result = path ? FromWide(e, *path) : MakeNull();
            return 1;
        }
        case k_addToRecentDocs:
            if (IsSystemText(args[0])) SHAddToRecentDocs(SHARD_PATHW, WideText(args[0]).c_str());
            return 1;
        // A null path empties the recent-documents list.
        case k_clearRecentDocs: SHAddToRecentDocs(SHARD_PATHW, nullptr); return 1;
        case k_emptyRecycleBin: EmptyRecycleBin(); return 1;
        case k_getEnvironmentStrings: *result = EnvironmentNames(e); return 1;
        case k_getEnvironmentVariable: *result = EnvironmentVariable(e, args[0]); return 1;
        case k_setEnvironmentVariable: *result = MakeBool(SetVariable(e, args)); return 1;
        case k_delEnvironmentVariable: *result = MakeBool(DeleteVariable(args[0])); return 1;
        case k_expandEnvironmentStrings: *result = ExpandText(e, args[0]); return 1;
        case k_setDesktopWallpaper: *result = MakeBool(SetWallpaper(args)); return 1;
        case k_settingChange: BroadcastSettingChange(nullptr); return 1;
        case k_getFileVersionInfo:
            *result = IsSystemText(args[0]) ? FileVersionInfo(e, WideText(args[0])) : MakeNull();
            return 1;
        default: return 0;
    }
}

}  // namespace

// There is no property handler and no release, because the class keeps no instance data and
// ConstructDatalessInstance makes plain instances.
void RegisterShell(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        SHELL_METHODS(AS_NAME)
#undef AS_NAME
    }, {&Method, nullptr, &ConstructDatalessInstance, &CallAsConstructor, nullptr}, {"Shell"});
}

}  // namespace vantor::hostlib
