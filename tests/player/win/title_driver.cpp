/*
 * Launches a packed title as a child process with a private temporary folder and observes it only
 * from outside. CTitleRun owns the process handle from construction to its destructor, which asks
 * the frame to close and terminates the process if it has not exited within ten seconds. Its waits
 * poll every 50 ms: the frame is found by enumerating top-level windows for a visible VantorFrame
 * of the child's process id, and trace lines are reread from the file on each pass. CallTitle
 * creates a named mapping before sending WM_COPYDATA, so the title can write its answer there
 * while SendMessageW blocks.
 */
#include "title_driver.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace vantor::e2e {

std::wstring MakeTempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id, tick count and this counter keep names apart across processes and across
    // calls made within one tick.
    static int counter = 0;
    wchar_t name[64];
    swprintf(name, 64, L"vantor-e2e-%lu-%llu-%d", GetCurrentProcessId(), GetTickCount64(), ++counter);
    std::wstring folder = std::wstring(base) + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

namespace {

// The process environment with TMP and TEMP replaced (Wine would put its own in otherwise).
std::vector<wchar_t> EnvironmentWithTemp(const std::wstring& folder) {
    // The block is a run of NAME=value strings, each ending in a zero; every entry except TMP and
    // TEMP is copied, and matching with the '=' keeps names such as TMPDIR.
    std::vector<wchar_t> block;
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        if (_wcsnicmp(entry.c_str(), L"TMP=", 4) == 0 || _wcsnicmp(entry.c_str(), L"TEMP=", 5) == 0) continue;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(0);
    }
    FreeEnvironmentStringsW(env);
    for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
        std::wstring entry = name + folder;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(0);
    }
    // This second zero ends the whole block.
    block.push_back(0);
    return block;
}

struct FindData {
    DWORD pid;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first visible VantorFrame of the process; TRUE moves on
// to the next window.
BOOL CALLBACK FindFrame(HWND hwnd, LPARAM lp) {
    auto* data = reinterpret_cast<FindData*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64];
    GetClassNameW(hwnd, cls, 64);
    if (pid == data->pid && wcscmp(cls, L"VantorFrame") == 0 && IsWindowVisible(hwnd)) {
        data->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::wstring TitlePath(const std::wstring& name) {
    // VANTOR_TITLES is a build-time path; a Unix path is reached through Wine's Z: drive with its
    // slashes flipped, so /src/titles with basic.exe gives Z:\src\titles\basic.exe.
    std::string root = VANTOR_TITLES;
    std::wstring path(root.begin(), root.end());
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path + L"\\" + name;
}

CTitleRun::CTitleRun(const std::wstring& title, const std::wstring& arguments, bool traced) {
    folder_ = MakeTempFolder();
    // The command line is the quoted title path, then /trace with the quoted trace file, then the
    // extra arguments.
    std::wstring line = L"\"" + TitlePath(title) + L"\"";
    if (traced) line += L" /trace \"" + TracePath() + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    std::vector<wchar_t> env = EnvironmentWithTemp(folder_);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets line's own buffer; the wide
    // environment block needs CREATE_UNICODE_ENVIRONMENT, and the private folder becomes the
    // current directory. On failure process_ stays null and Started reports false.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                       folder_.c_str(), &startup, &info)) {
        // Only the process handle is kept.
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
    }
}

CTitleRun::~CTitleRun() {
    if (process_) {
        if (Running()) {
            // A zero timeout still makes one pass over the windows, so an already visible frame is
            // asked to close.
            if (HWND frame = WaitForFrame(std::chrono::milliseconds(0))) PostMessageW(frame, WM_CLOSE, 0, 0);
            if (!WaitForExit(std::chrono::seconds(10))) TerminateProcess(process_, 1);
        }
        CloseHandle(process_);
    }
}

HWND CTitleRun::WaitForFrame(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // The do-while makes one search even with a zero timeout, and an exited process ends the wait
    // early with null.
    do {
        FindData data{pid_, nullptr};
        EnumWindows(&FindFrame, reinterpret_cast<LPARAM>(&data));
        if (data.found) return data.found;
        if (!Running()) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

std::vector<std::string> CTitleRun::TraceLines() const {
    std::vector<std::string> lines;
    // A missing trace file gives no lines; each call rereads the file from the start.
    std::ifstream in{std::filesystem::path(TracePath())};
    std::string line;
    while (std::getline(in, line)) {
        // Lines written with CRLF lose the carriage return so they compare equal to plain text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool CTitleRun::WaitForTrace(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        // Only a whole line equal to text counts, not a line that merely contains it.
        for (const std::string& line : TraceLines())
            if (line == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// A zero wait gives WAIT_TIMEOUT only while the process handle is not yet signalled, that is,
// while the process runs.
bool CTitleRun::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> CTitleRun::WaitForExit(std::chrono::milliseconds timeout) {
    // A run that never started, or a timeout, gives nullopt instead of an exit code.
    if (!process_ || WaitForSingleObject(process_, DWORD(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

std::vector<std::wstring> CTitleRun::LeftInTemp() const {
    std::vector<std::wstring> left;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return left;
    do {
        std::wstring name = found.cFileName;
        // Apart from the dot entries, the trace file and exec-marker.txt are left out of the
        // listing.
        if (name != L"." && name != L".." && name != L"trace.txt" && name != L"exec-marker.txt") left.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return left;
}

CCallOutcome CallTitle(HWND frame, const std::vector<std::string>& strings, size_t mappingSize, bool terminated) {
    static int counter = 0;
    // The name holds the process id and a per-process counter, so each call has its own mapping.
    std::string name = "VantorE2EAnswer" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
    // A page-file mapping starts zeroed, so an answer the title never writes reads back as an
    // empty string.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(mappingSize), name.c_str());
    std::string block = name;
    block.push_back('\0');
    for (const std::string& s : strings) {
        block += s;
        block.push_back('\0');
    }
    // For {"echo", "a"} the block is NAME\0echo\0a\0\0; unterminated, it ends at a with no zero at
    // all.
    if (terminated)
        block.push_back('\0');
    else
        block.pop_back();  // the last string loses its terminator too
    COPYDATASTRUCT data{0, DWORD(block.size()), block.data()};
    CCallOutcome outcome;
    // SendMessageW returns only after the title has handled the call, so any answer is already in
    // the mapping.
    outcome.code = SendMessageW(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
        const char* text = static_cast<const char*>(view);
        // strnlen stops at the first zero or at mappingSize, so the read stays inside the view.
        outcome.answer.assign(text, strnlen(text, mappingSize));
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return outcome;
}

COLORREF ClientPixel(HWND frame, int x, int y) {
    POINT p{x, y};
    // The point is read from the screen, so the window must be visible and uncovered there.
    ClientToScreen(frame, &p);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return c;
}

}  // namespace vantor::e2e
