/*
 * Looks up environment variables, special-folder paths and file version resources for the shell
 * classes, and broadcasts setting changes. Folder names resolve first through a table of shell
 * folder ids, then through four computed folders, several of which fall back from environment
 * variables to the system. FileVersionInfo loads the whole resource once and fills one script
 * object from it: first the fixed numeric versions, then the translation key and the named strings
 * for that translation.
 */
#include "hostlib/shell/win/shell_support.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwctype>
#include <vector>

#include "hostlib/common/script_text.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

struct ShellFolder {
    const wchar_t* name;
    int csidl;
};

// Script names are all lower case, since SpecialFolderPath compares them against the lowered
// input.
constexpr ShellFolder kShellFolders[] = {
    {L"appdata", CSIDL_APPDATA},
    {L"cookies", CSIDL_COOKIES},
    {L"desktop", CSIDL_DESKTOPDIRECTORY},
    {L"desktop all", CSIDL_COMMON_DESKTOPDIRECTORY},
    {L"favorites", CSIDL_FAVORITES},
    {L"fonts", CSIDL_FONTS},
    {L"history", CSIDL_HISTORY},
    {L"internet cache", CSIDL_INTERNET_CACHE},
    {L"my documents", CSIDL_PERSONAL},
    {L"nethood", CSIDL_NETHOOD},
    {L"printers", CSIDL_PRINTHOOD},
    {L"programs", CSIDL_PROGRAMS},
    {L"programs all", CSIDL_COMMON_PROGRAMS},
    {L"recent", CSIDL_RECENT},
    {L"sendto", CSIDL_SENDTO},
    {L"startmenu", CSIDL_STARTMENU},
    {L"startmenu all", CSIDL_COMMON_STARTMENU},
    {L"startup", CSIDL_STARTUP},
    {L"startup all", CSIDL_COMMON_STARTUP},
    {L"templates", CSIDL_TEMPLATES},
};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(c));
    return text;
}

std::optional<std::wstring> ShellFolderPath(int csidl) {
    wchar_t path[MAX_PATH];
    // The path is taken only when the call succeeds; SHGFP_TYPE_CURRENT asks for where the folder
    // is now.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::nullopt;
    return std::wstring(path);
}

std::wstring WindowsFolder() {
    wchar_t path[MAX_PATH] = L"";
    UINT n = GetWindowsDirectoryW(path, MAX_PATH);
    // A failed call, or a path too long for the buffer, gives an empty text rather than null.
    return std::wstring(path, n < MAX_PATH ? n : 0);
}

std::optional<std::wstring> SystemFolder() {
    wchar_t path[MAX_PATH];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    return std::wstring(path, n);
}

std::wstring TempFolder() {
    // TMP wins over TEMP, and the Windows folder is the last resort, so this never yields null.
    if (auto tmp = ReadEnvironment(L"TMP")) return *tmp;
    if (auto temp = ReadEnvironment(L"TEMP")) return *temp;
    return WindowsFolder();
}

std::optional<std::wstring> ProgramFilesFolder() {
    if (auto fromEnvironment = ReadEnvironment(L"ProgramFiles")) return fromEnvironment;
    wchar_t path[MAX_PATH];
    // RegGetValueW takes the buffer size in bytes, not characters.
    DWORD size = sizeof path;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"software\\microsoft\\windows\\currentversion", L"ProgramFilesDir",
                     RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(path);
}

// Strings of the version resource by their names; the product version is looked up with the
// lower-case first letter, which the resource compiler's matching does not care about.
constexpr const wchar_t* kVersionStrings[][2] = {
    {L"comments", L"Comments"},
    {L"companyName", L"CompanyName"},
    {L"fileDescription", L"FileDescription"},
    {L"fileVersion", L"FileVersion"},
    {L"internalName", L"InternalName"},
    {L"legalCopyright", L"LegalCopyright"},
    {L"legalTrademarks", L"LegalTrademarks"},
    {L"originalFilename", L"OriginalFilename"},
    {L"privateBuild", L"PrivateBuild"},
    {L"productName", L"ProductName"},
    {L"productVersion", L"productVersion"},
    {L"specialBuild", L"SpecialBuild"},
};

void Put(CScriptEngine& e, CScriptObject* object, const char* name, const CScriptValue& value) {
    SetProperty(e, object, Intern(e, name), value);
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    // Casting each wide character is enough for the ASCII names of kVersionStrings that this is
    // used on.
    for (; *text; ++text) out.push_back(char(*text));
    return out;
}

void PutFixedVersions(CScriptEngine& e, CScriptObject* info, const std::vector<uint8_t>& resource) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) || size < sizeof *fixed) return;
    Put(e, info, "fileVersionNum", MakeInt(int64_t(uint64_t(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS)));
    Put(e, info, "productVersionNum",
        MakeInt(int64_t(uint64_t(fixed->dwProductVersionMS) << 32 | fixed->dwProductVersionLS)));
}

void PutVersionStrings(CScriptEngine& e, CScriptObject* info, const std::vector<uint8_t>& resource) {
    WORD* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < 4)
        return;
    // Only the first language and code-page pair is used; language 0x0409 with code page 0x04B0
    // gives key 0x040904B0, formatted as 040904B0 in each query.
    uint32_t key = uint32_t(translation[0]) << 16 | translation[1];
    Put(e, info, "translation", MakeInt(key));
    for (const auto& entry : kVersionStrings) {
        wchar_t query[64];
        std::swprintf(query, 64, L"\\StringFileInfo\\%08X\\%ls", key, entry[1]);
        wchar_t* text = nullptr;
        UINT length = 0;
        bool found = VerQueryValueW(resource.data(), query, reinterpret_cast<void**>(&text), &length) && text;
        // A missing string becomes an empty text, so once a translation exists every name in the
        // table is present; wcsnlen keeps the read within the reported length.
        Put(e, info, Narrow(entry[0]).c_str(), found ? FromWide(e, std::wstring_view(text, wcsnlen(text, length)))
                                                     : NewString(e, u""));
    }
}

}  // namespace

std::optional<std::wstring> ReadEnvironment(const std::wstring& name) {
    std::vector<wchar_t> value(256);
    while (true) {
        // The error is cleared first because a return of 0 is also what a variable that is set but
        // empty gives.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), DWORD(value.size()));
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        // When the buffer was too small, n is the needed size including its NUL: a 300-character
        // value first returns 301, the buffer grows to 301, and the next call returns 300.
        if (n < value.size()) return std::wstring(value.data(), n);
        value.resize(n);
    }
}

std::optional<std::wstring> SpecialFolderPath(const std::wstring& name) {
    std::wstring key = Lower(name);
    // Table names are checked before the four computed names.
    for (const ShellFolder& folder : kShellFolders)
        if (key == folder.name) return ShellFolderPath(folder.csidl);
    if (key == L"windows") return WindowsFolder();
    if (key == L"system") return SystemFolder();
    if (key == L"temp") return TempFolder();
    if (key == L"program files") return ProgramFilesFolder();
    return std::nullopt;  // "recycle bin" has no path, like any unknown name
}

void BroadcastSettingChange(const wchar_t* area) {
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG, 1000,
                        nullptr);
}

CScriptValue FileVersionInfo(CScriptEngine& e, const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size of 0 means there is no version resource or the file cannot be read; both give null.
    if (size == 0) return MakeNull();
    std::vector<uint8_t> resource(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, resource.data())) return MakeNull();
    CScriptObject* info = NewObject(e);
    CScriptValue result = MakeObjectValue(info);
    PutFixedVersions(e, info, resource);
    PutVersionStrings(e, info, resource);
    return result;
}

}  // namespace vantor::hostlib
