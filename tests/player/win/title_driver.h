// Starts a packed title as a user would and watches it from outside: its frame window, its
// trace file, its temporary folder and its answers to WM_COPYDATA calls.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantor::e2e {

// A new empty folder under the driver's temporary folder.
std::wstring MakeTempFolder();
// The Windows path of a file of the test titles.
std::wstring TitlePath(const std::wstring& name);

class CTitleRun {
public:
    // Starts TITLE.exe with the arguments after the program name, a private TMP and TEMP and
    // that folder as the current one. With traced, "/trace FILE" comes first.
    CTitleRun(const std::wstring& title, const std::wstring& arguments = L"", bool traced = true);
    ~CTitleRun();

    bool Started() const { return process_ != nullptr; }
    const std::wstring& Folder() const { return folder_; }
    std::wstring TracePath() const { return folder_ + L"\\trace.txt"; }

    // The title's visible frame, waiting up to the timeout.
    HWND WaitForFrame(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the trace file holds a line equal to text.
    bool WaitForTrace(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::vector<std::string> TraceLines() const;
    // Waits for the process to end; its exit code, or nullopt on time-out.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool Running() const;
    // Folders and files left in the private temporary folder (the trace file excluded).
    std::vector<std::wstring> LeftInTemp() const;

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::wstring folder_;
};

// A WM_COPYDATA call to the frame: the block made of the mapping name, the function and the
// arguments; the answer read back from a mapping of mappingSize bytes.
struct CCallOutcome {
    LRESULT code = 0;
    std::string answer;
};
CCallOutcome CallTitle(HWND frame, const std::vector<std::string>& strings, size_t mappingSize = 65536,
                       bool terminated = true);
// Waits until the condition holds, up to the timeout.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

// The colour at a point of the frame's client area, read from the screen.
COLORREF ClientPixel(HWND frame, int x, int y);

}  // namespace vantor::e2e
