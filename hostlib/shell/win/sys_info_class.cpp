// SysInfo: machine, user and display information, screen-saver settings and ending the
// session. No instance data: every member works on the class value as on instances.
#include <windows.h>
#include <intrin.h>

#include <cmath>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/shell/shell_classes.h"
#include "hostlib/shell/system_version.h"
#include "hostlib/shell/win/shell_support.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The method and property lists are expanded twice, once here into Member and once into the names
// handed to DefineHostClass, so both follow one order: the five methods first, then the
// properties.
#define SYSINFO_METHODS(X) X(powerOff) X(logOff) X(reboot) X(shutdown) X(getDisplaySettings)
#define SYSINFO_PROPERTIES(X)                                                                                   \
    X(computerName) X(userName) X(version) X(sysDir) X(winDir) X(workareaTop) X(workareaLeft) X(workareaBottom)  \
    X(workareaRight) X(totalPhysMemory) X(availPhysMemory) X(cpuSpeed) X(screenSaver) X(screenSaverActive)       \
    X(screenSaverTimeout) X(displaySetting)

enum Member {
#define AS_ENUM(name) k_##name,
    SYSINFO_METHODS(AS_ENUM) SYSINFO_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

// Turns on the shutdown privilege in the process token before calling ExitWindowsEx, because the
// power-off, reboot and shutdown requests fail without it. Failures while opening or adjusting the
// token are not checked, and ExitWindowsEx is still called. Its result is not reported back to the
// script.
void RequestSessionEnd(uint32_t exitFlags) {
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    ExitWindowsEx(exitFlags, SHTDN_REASON_FLAG_PLANNED);
}

// The four session methods call this pointer rather than RequestSessionEnd directly.
// SetSessionEndRequester can replace it.
SessionEndRequester g_sessionEnd = &RequestSessionEnd;

// The real version: the compatibility layer gives programs without a manifest entry for the
// running system an older one.
SystemVersion RunningVersion() {
    using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // RtlGetVersion is looked up at run time in ntdll, which every process has loaded. If the
    // export is missing or the call returns a nonzero status, a default SystemVersion is returned.
    auto getVersion = reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!getVersion || getVersion(&info) != 0) return {};
    SystemVersion v;
    v.major = info.dwMajorVersion, v.minor = info.dwMinorVersion, v.build = info.dwBuildNumber;
    v.workstation = info.wProductType == VER_NT_WORKSTATION;
    // Each UTF-16 unit of the service-pack text is narrowed to a char by truncation, which keeps
    // ASCII text as it is.
    for (const wchar_t* c = info.szCSDVersion; *c; ++c) v.servicePack.push_back(char(*c));
    return v;
}

// The result is in bytes. Any member other than k_totalPhysMemory gives the available amount, and
// NaN is returned when the query fails.
CScriptValue MemoryStatus(int member) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return MakeNaN();
    return MakeInt(int64_t(member == k_totalPhysMemory ? status.ullTotalPhys : status.ullAvailPhys));
}

bool HasTimeStampCounter() {
    int registers[4];
    __cpuid(registers, 1);
    // CPUID leaf 1 reports feature bits in EDX, and bit 4 is the time-stamp-counter flag that
    // __rdtsc needs.
    return (registers[3] & (1 << 4)) != 0;
}

// Time-stamp ticks against the performance counter over a fifth of a second, at the
// priority the program runs with: raising it to real time gains nothing on today's systems
// and could starve the machine.
CScriptValue CpuSpeed() {
    if (!HasTimeStampCounter()) return MakeNaN();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    Sleep(10);
    QueryPerformanceCounter(&start);
    uint64_t ticksStart = __rdtsc();
    Sleep(200);
    QueryPerformanceCounter(&end);
    uint64_t ticks = __rdtsc() - ticksStart;
    double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    // A zero or negative elapsed time would make the division below meaningless, so NaN is
    // returned instead.
    if (seconds <= 0) return MakeNaN();
    // The result is in MHz. For example, 600,000,000 ticks over 0.2 s give 3.0e9 per second, which
    // times 1e-6 is 3000.
    return MakeFloat(double(ticks) / seconds * 1e-6);
}

// SPI_GETWORKAREA gives the primary display's area without the taskbar. Any member other than top,
// left or bottom gives the right edge.
CScriptValue WorkArea(int member) {
    RECT area;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return MakeNaN();
    switch (member) {
        case k_workareaTop: return MakeInt(area.top);
        case k_workareaLeft: return MakeInt(area.left);
        case k_workareaBottom: return MakeInt(area.bottom);
        default: return MakeInt(area.right);
    }
}

CScriptValue ComputerName(CScriptEngine& e) {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success GetComputerNameW sets size to the number of characters written, not counting the
    // terminator, so the view holds exactly the name.
    return GetComputerNameW(name, &size) ? FromWide(e, std::wstring_view(name, size)) : MakeNull();
}

CScriptValue UserName(CScriptEngine& e) {
    wchar_t name[257];
    DWORD size = 257;
    // For GetUserNameW, size on success counts the terminating NUL, so one is taken off. The
    // buffer is sized for the longest user name plus that NUL.
    return GetUserNameW(name, &size) && size > 0 ? FromWide(e, std::wstring_view(name, size - 1)) : MakeNull();
}

CScriptValue Folder(CScriptEngine& e, UINT (*get)(LPWSTR, UINT)) {
    wchar_t path[MAX_PATH];
    UINT n = get(path, MAX_PATH);
    // The getter returns the length without the terminator, or the size it needs when the buffer
    // is too small, so n >= MAX_PATH means a truncated path. Both failure cases give false here,
    // not null as the other readers do.
    return n == 0 || n >= MAX_PATH ? MakeBool(false) : FromWide(e, std::wstring_view(path, n));
}

CScriptValue ScreenSaverPath(CScriptEngine& e) {
    wchar_t path[MAX_PATH];
    // RegGetValueW takes the buffer size in bytes, not in characters.
    DWORD size = sizeof path;
    // RRF_RT_REG_SZ accepts only a plain string value. A missing value, another value type, a path
    // too long for the buffer or an empty value all give null.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"SCRNSAVE.EXE", RRF_RT_REG_SZ, nullptr, path,
                     &size) != ERROR_SUCCESS || path[0] == 0)
        return MakeNull();
    return FromWide(e, path);
}

// Only an existing file is taken, by its long path.
void SetScreenSaver(CScriptEngine& e, const CScriptValue& value) {
    std::wstring path = WideText(ToString(e, value));
    // Empty text is refused, and so is text with an embedded NUL, because c_str() would cut it
    // short.
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return;
    wchar_t longPath[MAX_PATH];
    DWORD n = GetLongPathNameW(path.c_str(), longPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || GetFileAttributesW(longPath) == INVALID_FILE_ATTRIBUTES) return;
    // The size is in bytes and counts the terminator. For example, a 30-character path is stored
    // as (30 + 1) * 2 = 62 bytes.
    if (RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"SCRNSAVE.EXE", REG_SZ, longPath,
                        DWORD((n + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        return;
    BroadcastSettingChange(L"Control Panel\\Desktop");
    // Storing a path also switches the screen saver on.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
}

CScriptValue ScreenSaverActive() {
    BOOL active = FALSE;
    // When the query fails, this returns undefined rather than the null or NaN the other readers
    // give.
    return SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0) ? MakeBool(active) : MakeUndefined();
}

CScriptValue ScreenSaverTimeout() {
    UINT seconds = 0;
    // The timeout is in seconds.
    return SystemParametersInfoW(SPI_GETSCREENSAVETIMEOUT, 0, &seconds, 0) ? MakeInt(seconds) : MakeUndefined();
}

void Put(CScriptEngine& e, CScriptObject* object, const char* name, int64_t value) {
    SetProperty(e, object, Intern(e, name), MakeInt(value));
}

// The property names match the ones ChangeDisplayMode reads, so an element from getDisplaySettings
// can be assigned to displaySetting as it is.
CScriptValue DisplayModeObject(CScriptEngine& e, const DEVMODEW& mode) {
    CScriptObject* object = NewObject(e);
    Put(e, object, "bitsPerPel", mode.dmBitsPerPel);
    Put(e, object, "pelsWidth", mode.dmPelsWidth);
    Put(e, object, "pelsHeight", mode.dmPelsHeight);
    Put(e, object, "displayFrequency", mode.dmDisplayFrequency);
    return MakeObjectValue(object);
}

CScriptValue DisplayModes(CScriptEngine& e) {
    CScriptValue modes = NewArrayValue(e, 0);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    uint64_t n = 0;
    // Indices are counted up from 0 until EnumDisplaySettingsW fails, which lists every mode of
    // the primary display. The same DEVMODEW is reused for each call.
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
        PutElement(e, modes.a, n, DisplayModeObject(e, mode));
        // The length is raised by hand after each PutElement, as Target::Set does in DataFile.
        modes.a->length = ++n;
    }
    return modes;
}

CScriptValue CurrentDisplayMode(CScriptEngine& e) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    return EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) ? DisplayModeObject(e, mode) : MakeNull();
}

// Applies the fields the object has; with a true `test` the change is only tested. The
// system's result code goes back into `test`.
void ChangeDisplayMode(CScriptEngine& e, const CScriptValue& request) {
    if (request.tag != TagObject) return;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    // Each entry links a property name to its DEVMODEW field and its dmFields bit.
    // ChangeDisplaySettingsW uses only the fields whose bits are set, so properties the object
    // lacks are not changed.
    struct Field {
        const char* name;
        DWORD flag;
        DWORD* target;
    } fields[] = {{"bitsPerPel", DM_BITSPERPEL, &mode.dmBitsPerPel},
                  {"pelsWidth", DM_PELSWIDTH, &mode.dmPelsWidth},
                  {"pelsHeight", DM_PELSHEIGHT, &mode.dmPelsHeight},
                  {"displayFrequency", DM_DISPLAYFREQUENCY, &mode.dmDisplayFrequency}};
    for (const Field& field : fields) {
        CScriptValue value;
        if (!GetProperty(e, request.o, Intern(e, field.name), value) || value.tag == TagUndefined) continue;
        *field.target = DWORD(ToInt32(e, value));
        mode.dmFields |= field.flag;
    }
    uint32_t testAtom = Intern(e, "test");
    CScriptValue test;
    bool onlyTest = GetProperty(e, request.o, testAtom, test) && ToBoolean(test);
    // CDS_TEST only checks whether the mode could be set. CDS_UPDATEREGISTRY applies it and also
    // stores it for later sessions.
    LONG code = ChangeDisplaySettingsW(&mode, onlyTest ? CDS_TEST : CDS_UPDATEREGISTRY);
    // The result code replaces `test`. For example, success (0) leaves `test` false, so assigning
    // the same object a second time applies the mode instead of testing it.
    SetProperty(e, request.o, testAtom, MakeInt(code));
}

// toString is answered before any member lookup. Any atom that is not one of the five methods
// returns 0, including property names.
int Method(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object SysInfo]");
        return 1;
    }
    switch (MemberIndex(cls->classData, atom)) {
        // The session methods return undefined and report nothing about whether the request
        // succeeded.
        case k_powerOff: g_sessionEnd(EWX_POWEROFF); return 1;
        case k_logOff: g_sessionEnd(EWX_LOGOFF); return 1;
        case k_reboot: g_sessionEnd(EWX_REBOOT); return 1;
        case k_shutdown: g_sessionEnd(EWX_SHUTDOWN); return 1;
        case k_getDisplaySettings: *result = DisplayModes(e); return 1;
        default: return 0;
    }
}

void WriteMember(CScriptEngine& e, int member, const CScriptValue& value) {
    switch (member) {
        case k_computerName:
            // Text with an embedded NUL is rejected because it would cut the name short.
            // Non-string values are ignored.
            if (IsString(value) && View(value).find(u'\0') == std::u16string_view::npos)
                SetComputerNameW(WideText(value).c_str());
            break;
        case k_screenSaver: SetScreenSaver(e, value); break;
        case k_screenSaverActive:
            SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, ToBoolean(value), nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
            break;
        case k_screenSaverTimeout:
            // The seconds pass through ToInt32 and are then cast to UINT, so a negative value
            // wraps.
            SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, UINT(ToInt32(e, value)), nullptr,
                                  SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
            break;
        case k_displaySetting: ChangeDisplayMode(e, value); break;
        // Assignments to any other property are ignored without an error.
        default: break;  // read-only
    }
}

CScriptValue ReadMember(CScriptEngine& e, int member) {
    switch (member) {
        case k_computerName: return ComputerName(e);
        case k_userName: return UserName(e);
        case k_version: return FromNarrow(e, SystemVersionText(RunningVersion()));
        case k_sysDir: return Folder(e, &GetSystemDirectoryW);
        case k_winDir: return Folder(e, &GetWindowsDirectoryW);
        case k_workareaTop: case k_workareaLeft: case k_workareaBottom: case k_workareaRight: return WorkArea(member);
        case k_totalPhysMemory: case k_availPhysMemory: return MemoryStatus(member);
        case k_cpuSpeed: return CpuSpeed();
        case k_screenSaver: return ScreenSaverPath(e);
        case k_screenSaverActive: return ScreenSaverActive();
        case k_screenSaverTimeout: return ScreenSaverTimeout();
        // The only property left for default is displaySetting. Every read queries the system
        // again, and nothing is cached.
        default: return CurrentDisplayMode(e);
    }
}

int Property(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberIndex(cls->classData, atom);
    // Indices below the first property belong to methods, so they are left to Method.
    if (member < k_computerName) return 0;
    if (set)
        WriteMember(e, member, *value);
    else
        *value = ReadMember(e, member);
    return 1;
}

}  // namespace

// Passing null restores RequestSessionEnd.
void SetSessionEndRequester(SessionEndRequester requester) { g_sessionEnd = requester ? requester : &RequestSessionEnd; }

void RegisterSysInfo(CScriptEngine& e) {
    // The names are expanded in the same order as Member. ConstructDatalessInstance is used
    // because SysInfo keeps no per-instance state.
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        SYSINFO_METHODS(AS_NAME) SYSINFO_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &ConstructDatalessInstance, &CallAsConstructor, nullptr}, {"SysInfo"});
}

}  // namespace vantor::hostlib
