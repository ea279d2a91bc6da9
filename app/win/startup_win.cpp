// Run folder, registry location, movie control provisioning and mute for the projector's
// start-up and shut-down.
#include "app/win/startup_win.h"

#include <mmsystem.h>
#include <objbase.h>

#include <vector>

#include "app/app_exception.h"
#include "app/byte_stream.h"
#include "app/resources.h"
#include "app/title_files.h"
#include "port/code_page.h"

namespace vantor {

namespace {

// Class ID of the movie control, used both to create a probe instance and to find its registered
// server file.
const CLSID kControlClass = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Compared with dwFileVersionMS and dwFileVersionLS packed the same way, so 64-bit ordering
// follows major, minor, build and revision in turn.
constexpr uint64_t kMinimumInstalledVersion = (uint64_t(0x00070000) << 32) | 0x00200000;  // 7.0.32.0

std::wstring ToWide(const std::string& utf8) {
    std::u16string w = Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

std::string FromWide(const std::wstring& w) { return Utf16ToUtf8(std::u16string(w.begin(), w.end())); }

std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    // n counts characters without the terminator. 0 means the variable is unset and n >= 1024
    // means the buffer was too small; both give an empty string.
    return (n > 0 && n < 1024) ? std::wstring(buffer, n) : std::wstring();
}

// An empty value, or one longer than 259 characters, is rejected, and the next source is tried.
bool AcceptableBase(const std::wstring& value) { return !value.empty() && value.size() <= 259; }

}  // namespace

// Tries TMP, then TEMP, then the Windows folder, and creates a new folder named by a fresh braced
// GUID inside the first acceptable one. Returns it with a trailing backslash, or empty on any
// failure.
std::string CreateRunFolder() {
    std::wstring base = Environment(L"TMP");
    if (!AcceptableBase(base)) base = Environment(L"TEMP");
    if (!AcceptableBase(base)) {
        wchar_t windows[MAX_PATH];
        UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        base = (n > 0 && n < MAX_PATH) ? std::wstring(windows, n) : std::wstring();
        if (!AcceptableBase(base)) return {};
    }
    if (base.back() == L'/') base.back() = L'\\';
    if (base.back() != L'\\') base += L'\\';
    GUID guid;
    wchar_t text[64];
    // StringFromGUID2 counts the terminator, so 39 is the 38-character braced form.
    if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 64) != 39) return {};
    std::wstring folder = base + text;
    // A fresh profile may name a temporary folder that does not exist yet.
    if (!CreateDirectoryW(folder.c_str(), nullptr) &&
        !(GetLastError() == ERROR_PATH_NOT_FOUND && MakeDirectories(FromWide(base)) &&
          CreateDirectoryW(folder.c_str(), nullptr)))
        return {};
    return FromWide(folder) + "\\";
}

namespace {

// Removes everything below a folder without ever entering a reparse point (a link or a
// junction): those are removed as entries, so their targets stay untouched.
bool DeleteTree(const std::wstring& folder) {
    bool ok = true;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        std::vector<std::wstring> folders;
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            bool isDir = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            bool isLink = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            // Read-only entries are made writable first so the delete calls below can remove them.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(path.c_str(), found.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
            // Real sub-folders are collected and entered only after the find handle is closed, so
            // one handle at a time is open while recursing. Failures are gathered in ok but do not
            // stop the walk.
            if (isDir && !isLink)
                folders.push_back(path);
            else if (isDir)
                ok &= RemoveDirectoryW(path.c_str()) != FALSE;
            else
                ok &= DeleteFileW(path.c_str()) != FALSE;
        } while (FindNextFileW(find, &found));
        FindClose(find);
        for (const std::wstring& sub : folders) ok &= DeleteTree(sub);
    }
    // The folder itself is removed last; any entry left behind makes this fail and the result
    // false.
    return RemoveDirectoryW(folder.c_str()) != FALSE && ok;
}

}  // namespace

bool DeleteRunFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::wstring path = ToWide(folder);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    // Never the current folder or a drive root: only the folder start-up made.
    if (path.size() < 4) return false;
    // Only an existing, real directory is accepted, so a link standing in place of the run folder
    // is not followed.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return DeleteTree(path);
}

// The resource holds UTF-16LE text ending in a zero unit. Text without one, or a resource of 32
// bytes or fewer, gives nullopt.
std::optional<CRegistryLocation> ReadRegistryLocation(const std::string& applicationName) {
    std::vector<uint8_t> raw;
    try {
        raw = ReadRawResource("ID", "VANTOR");
    } catch (const CAppException&) {
        return std::nullopt;
    }
    if (raw.size() <= 32) return std::nullopt;
    std::u16string text;
    bool terminated = false;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        // Little-endian units; an odd last byte is never read.
        char16_t unit = char16_t(raw[i] | (raw[i + 1] << 8));
        if (unit == 0) {
            terminated = true;
            break;
        }
        text.push_back(unit);
    }
    if (!terminated) return std::nullopt;
    // Converted to the ANSI code page. The part before the first '/' is the key and the rest is
    // the profile name; without a '/' the profile defaults to applicationName.
    std::string ansi = WideToAnsi(text);
    CRegistryLocation location;
    size_t slash = ansi.find('/');
    if (slash == std::string::npos) {
        location.key = ansi;
        location.profile = applicationName;
    } else {
        location.key = ansi.substr(0, slash);
        location.profile = ansi.substr(slash + 1);
    }
    return location;
}

// Returns 0 when the control cannot be created or its version cannot be read, so the
// minimum-version check fails.
uint64_t InstalledControlVersion() {
    IDispatch* probe = nullptr;
    if (FAILED(CoCreateInstance(kControlClass, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&probe))) ||
        !probe)
        return 0;
    // The instance only proves that the class can be created, so it is released at once.
    probe->Release();
    wchar_t key[128] = L"CLSID\\";
    // The braced ID is written right after the 6-character "CLSID\" prefix; with "\InprocServer32"
    // the key is 59 characters plus terminator, well within the buffer.
    StringFromGUID2(kControlClass, key + 6, 64);
    wcscat(key, L"\\InprocServer32");
    wchar_t path[MAX_PATH];
    // RegQueryValueW takes and returns the size in bytes, not characters.
    LONG size = sizeof path;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key, path, &size) != ERROR_SUCCESS) return 0;
    DWORD ignored = 0, length = GetFileVersionInfoSizeW(path, &ignored);
    if (length == 0) return 0;
    std::vector<uint8_t> info(length);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!GetFileVersionInfoW(path, 0, length, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed)
        return 0;
    return (uint64_t(fixed->dwFileVersionMS) << 32) | fixed->dwFileVersionLS;
}

namespace {

// A trial load through the normal search order; the module is freed again right away.
bool LibraryLoads(const char* name) {
    HMODULE m = LoadLibraryA(name);
    if (!m) return false;
    FreeLibrary(m);
    return true;
}

// Writes a support library into the run folder unless the system already has one.
bool EnsureSupportLibrary(const char* resource, const char* fileName) {
    if (LibraryLoads(fileName)) return true;
    UnpackedBytes bytes;
    try {
        if (!UnpackResource(resource, "SUPPORT", bytes)) return false;
    } catch (const CAppException&) {
        return false;  // the title carries none
    }
    // Written under its plain file name in the run folder; an empty path from PlaceFile means
    // failure.
    return !PlaceFile(RunFolder(), fileName, bytes).empty();
}

void AppendRunFolderToPath() {
    // 32768 characters is the largest size an environment variable can have, so the whole path
    // fits.
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetEnvironmentVariableW(L"path", buffer.data(), DWORD(buffer.size()));
    std::wstring path = (n > 0 && n < buffer.size()) ? std::wstring(buffer.data(), n) : std::wstring();
    std::wstring folder = ToWide(RunFolder());
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    // The run folder goes last, so libraries found earlier on the path are still found first.
    path += L";" + folder;
    SetEnvironmentVariableW(L"path", path.c_str());
}

}  // namespace

// Returns the full path of a private control copy to load, or empty to use the installed one. The
// script hook's answer wins outright, then an installed control of at least the minimum version
// when preferred, and otherwise the embedded control after its support libraries.
std::string ProvisionFlashPlayer(const ControlPathHook& askScript, bool preferInstalled) {
    if (askScript)
        if (std::optional<std::string> chosen = askScript()) return *chosen;
    if (preferInstalled && InstalledControlVersion() >= kMinimumInstalledVersion) return {};

    UnpackedBytes control;
    try {
        if (!UnpackResource("FP", "VANTOR", control)) return {};
    } catch (const CAppException&) {
        return {};  // no private copy: the installed control, if any
    }
    // The system's own runtime libraries are always newer than the ones titles carry; only a
    // missing one is supplied, and only into the run folder.
    if (!EnsureSupportLibrary("$1", "MSVCRT.DLL")) return {};
    if (!EnsureSupportLibrary("$3", "URLMON.DLL")) return {};
    if (!EnsureSupportLibrary("$4", "WININET.DLL")) return {};
    // Done after the support libraries are placed, so the ones written into the run folder are on
    // the search path.
    AppendRunFolderToPath();

    std::string target = RunFolder() + "flash.ocx";
    // A flash.ocx already in the run folder is reused as it is.
    if (!FileExists(target) && !WriteWholeFile(target, control)) return {};
    // Without a run folder the file lies in the current folder; the control is loaded by its
    // full path all the same.
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(ToWide(target).c_str(), MAX_PATH, full, nullptr);
    // When the full path cannot be obtained, the target is returned as built.
    return (n > 0 && n < MAX_PATH) ? FromWide(std::wstring(full, n)) : target;
}

namespace {

// Runs fn on the master mute control of the speakers of mixer device 0 (its details record
// and value prepared for reading or writing); false when the mixer, the line or the control
// is missing, or fn fails.
template <class Fn>
bool WithSpeakerMute(Fn&& fn) {
    HMIXER mixer = nullptr;
    // Only mixer device 0 is used; if it cannot be opened, the result is false.
    if (mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return false;
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    bool ok = false;
    if (mixerGetLineInfoW(HMIXEROBJ(mixer), &line, MIXER_GETLINEINFOF_COMPONENTTYPE) == MMSYSERR_NOERROR) {
        controls.dwLineID = line.dwLineID;
        if (mixerGetLineControlsW(HMIXEROBJ(mixer), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR) {
            MIXERCONTROLDETAILS_BOOLEAN value{};
            MIXERCONTROLDETAILS details{};
            details.cbStruct = sizeof details;
            details.dwControlID = control.dwControlID;
            details.cChannels = 1;
            details.cbDetails = sizeof value;
            details.paDetails = &value;
            // fn receives details pointing at `value`, one channel wide.
            ok = fn(HMIXEROBJ(mixer), details, value);
        }
    }
    // The mixer is closed on every path after opening, whatever fn returned.
    mixerClose(mixer);
    return ok;
}

}  // namespace

void CMuteState::MuteIfAsked(bool muteOption) {
    if (!muteOption || changed_) return;  // muted by us already: keep what was there before
    WithSpeakerMute([&](HMIXEROBJ mixer, MIXERCONTROLDETAILS& details, MIXERCONTROLDETAILS_BOOLEAN& value) {
        if (mixerGetControlDetailsW(mixer, &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) return false;
        // The prior state is recorded before anything changes. A speaker that is already muted is
        // left alone and changed_ stays false, so Restore does nothing.
        wasMuted_ = value.fValue != 0;
        if (wasMuted_) return true;
        value.fValue = TRUE;
        changed_ = mixerSetControlDetails(mixer, &details, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
        return changed_;
    });
}

void CMuteState::Restore() {
    if (!changed_) return;
    // changed_ is cleared before restoring, so a failed restore is not tried again.
    changed_ = false;
    WithSpeakerMute([&](HMIXEROBJ mixer, MIXERCONTROLDETAILS& details, MIXERCONTROLDETAILS_BOOLEAN& value) {
        value.fValue = wasMuted_;
        return mixerSetControlDetails(mixer, &details, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
    });
}

}  // namespace vantor
