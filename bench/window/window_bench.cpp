// The transparent window's cost and the drag's lag.
//
//   window_bench CONTROL.dll MOVIE.swf TITLE.exe [RUNS]
//
// 1. In this process, an 800x600 movie hosted from the control's file: the median time of the
//    control drawing one frame into a bitmap, against the median time of one layered repaint
//    of a transparent window (the drawing with alpha and the hand-over to the system), and
//    of the same repaint the way any other control needs (two drawings on black and white).
// 2. The title (a transparent window dragged by the left button) is dragged through 100
//    pointer moves; after each move the window's position is read and its lag counted in
//    moves.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/control_site.h"
#include "framework/variant.h"
#include "player/win/layered_painter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The class id passed to the host together with the DLL path from the command line.
const CLSID kControlClass = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Dispatches pending messages in 5 ms steps until the duration has passed; the do-while makes at
// least one pass.
void Pump(std::chrono::milliseconds duration) {
    auto end = Clock::now() + duration;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(5ms);
    } while (Clock::now() < end);
}

// Upper middle of the sorted copy, and 0 for an empty vector.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Adapts the hosted control to the painter's drawing interface: the background colour goes through
// the control's BackgroundColor property and drawing through the site. The site is referenced, not
// owned, and must outlive this object.
class CHostedMovie : public vantor::IMovieDrawing {
public:
    explicit CHostedMovie(vantor::fw::COleControlHost& site) : site_(site) {}
    HWND DrawingWindow() override { return site_.Window(); }
    // No colour when the property read fails or its value is not an integer.
    std::optional<int32_t> BackgroundColor() override {
        vantor::fw::CVariant v;
        if (FAILED(site_.Dispatch().Get(L"BackgroundColor", v))) return std::nullopt;
        std::optional<long> value = v.AsInt();
        return value ? std::optional<int32_t>(int32_t(*value)) : std::nullopt;
    }
    bool SetBackgroundColor(int32_t rgb) override {
        return SUCCEEDED(site_.Dispatch().Put(L"BackgroundColor", vantor::fw::CVariant::Int(rgb)));
    }
    bool DrawInto(HDC dc, const RECT& bounds) override { return site_.Draw(dc, bounds); }
    // With alpha drawing switched off this returns false without calling the control.
    bool DrawWithAlpha(HDC dc, const RECT& bounds) override {
        return withAlpha_ && site_.Draw(dc, bounds, DVASPECT_TRANSPARENT);
    }
    // Off: the painter takes the way of any other control (two drawings).
    void UseAlphaDrawing(bool on) { withAlpha_ = on; }

private:
    vantor::fw::COleControlHost& site_;
    bool withAlpha_ = true;
};

// A movie that draws nothing: what the layering itself costs.
class CEmptyMovie : public vantor::IMovieDrawing {
public:
    // Every call succeeds without drawing, so a paint through it times only the painter's own
    // work.
    explicit CEmptyMovie(HWND window) : window_(window) {}
    HWND DrawingWindow() override { return window_; }
    std::optional<int32_t> BackgroundColor() override { return -1; }
    bool SetBackgroundColor(int32_t) override { return true; }
    bool DrawInto(HDC, const RECT&) override { return true; }
    bool DrawWithAlpha(HDC, const RECT&) override { return true; }

private:
    HWND window_;
};

HWND MakeFrame(int width, int height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VantorWindowBench";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, width,
                           height, nullptr, nullptr, wc.hInstance, nullptr);
}

// Whether the control draws its transparent view into a 32-bit bitmap.
bool DrawsWithAlpha(vantor::fw::COleControlHost& site, const RECT& rect) {
    // A 32-bit top-down bitmap (negative height) of the rect's right by bottom size; only whether
    // Draw reports success is returned, the pixels are not looked at.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = rect.right;
    info.bmiHeader.biHeight = -rect.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    bool drawn = site.Draw(dc, rect, DVASPECT_TRANSPARENT);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return drawn;
}

// Hosts the movie, then on each run times, in this order, the layering alone, a plain draw into a
// memory bitmap, a layered repaint with alpha drawing and one without, and prints the medians.
bool MeasureRepaint(const std::wstring& control, const std::wstring& movie, int runs) {
    constexpr int kWidth = 800, kHeight = 600;
    HWND frame = MakeFrame(kWidth, kHeight);
    vantor::fw::COleControlHost site;
    vantor::fw::CControlSpec hosted;
    hosted.classId = kControlClass;
    hosted.dllPath = control;
    RECT rect{0, 0, kWidth, kHeight};
    if (!frame || !site.Create(hosted, frame, 1, rect, [](DISPID, const DISPPARAMS&) {})) {
        std::fprintf(stderr, "the movie control could not be hosted\n");
        return false;
    }
    // Pumping for half a second after setting Movie lets the control process its loading messages
    // before anything is timed.
    site.Dispatch().Put(L"Movie", vantor::fw::CVariant::Text(movie));
    Pump(500ms);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The screen DC is only needed to make the compatible DC and bitmap, so it is released at
    // once.
    ReleaseDC(nullptr, screen);
    if (!DrawsWithAlpha(site, rect))
        std::printf("the control cannot draw with alpha: the repaint takes two drawings\n");

    CHostedMovie drawing(site);
    vantor::CLayeredPainter painter;
    CEmptyMovie empty(site.Window());
    std::vector<double> draws, repaints, twoDrawRepaints, layering;
    // Milliseconds for one call of work, or -1 when it reports failure.
    auto timed = [](auto&& work) {
        auto start = Clock::now();
        bool ok = work();
        return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1.0;
    };
    for (int i = 0; i < runs; ++i) {
        layering.push_back(timed([&] { return painter.Paint(frame, empty); }));
        // GdiFlush makes the batched GDI calls finish inside the timed span.
        draws.push_back(timed([&] { return site.Draw(memory, rect) && GdiFlush(); }));
        // The same painter and movie alternate between the alpha path and the two-drawing path on
        // every run.
        drawing.UseAlphaDrawing(true);
        repaints.push_back(timed([&] { return painter.Paint(frame, drawing); }));
        drawing.UseAlphaDrawing(false);
        twoDrawRepaints.push_back(timed([&] { return painter.Paint(frame, drawing); }));
        if (repaints.back() < 0 || twoDrawRepaints.back() < 0) {
            std::fprintf(stderr, "the layered repaint failed\n");
            return false;
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    // The painter is reset before the site and frame it painted are destroyed.
    painter.Reset();
    site.Destroy();
    DestroyWindow(frame);

    // Ratios divide the repaint by the plain draw: a 4 ms draw and a 5 ms repaint give 1.25,
    // within the 1.5 target.
    double draw = Median(draws), repaint = Median(repaints), twoDraws = Median(twoDrawRepaints);
    std::printf("layering alone (clear, hand-over to the system): %.2f ms\n", Median(layering));
    std::printf("transparent 800x600: control draw %.2f ms, layered repaint %.2f ms, ratio %.2f (target <= 1.5), "
                "median of %d\n",
                draw, repaint, repaint / draw, runs);
    std::printf("  the same through two drawings on black and white (any other control): %.2f ms, ratio %.2f\n",
                twoDraws, twoDraws / draw);
    return true;
}

// Polls up to 400 times, 50 ms apart (about 20 s), for a visible window of the process with the
// projector's frame class; the lambda captures nothing, so it converts to the callback pointer
// EnumWindows takes.
HWND WaitForWindowOf(DWORD process) {
    for (int i = 0; i < 400; ++i) {
        struct Search {
            DWORD process;
            HWND found;
        } search{process, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                if (owner != s->process || !IsWindowVisible(w)) return TRUE;
                wchar_t name[32];
                GetClassNameW(w, name, 32);
                if (wcscmp(name, L"VantorFrame") != 0) return TRUE;
                s->found = w;
                return FALSE;
            },
            LPARAM(&search));
        if (search.found) return search.found;
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

// Sends one mouse event with zero offsets; the pointer's position comes from the preceding
// SetCursorPos.
void SendMouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// Starts the title, grips its window 100 pixels in from its top-left corner with the left button,
// and moves the pointer 100 times, reading the window's position after each move.
bool MeasureDrag(const std::wstring& title) {
    std::wstring line = L"\"" + title + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "the title did not start\n");
        return false;
    }
    HWND frame = WaitForWindowOf(process.dwProcessId);
    bool measured = frame != nullptr;
    if (measured) {
        // Half a second lets the title finish showing before the grip.
        std::this_thread::sleep_for(500ms);
        RECT start{};
        GetWindowRect(frame, &start);
        POINT grip{start.left + 100, start.top + 100};
        SetCursorPos(grip.x, grip.y);
        SendMouse(MOUSEEVENTF_LEFTDOWN);
        std::this_thread::sleep_for(100ms);
        constexpr int kMoves = 100, kStep = 3;
        int worst = 0, behindMoreThanOne = 0;
        for (int i = 1; i <= kMoves; ++i) {
            // Each move goes 3 pixels right and 1 down: i * 3 / 3 is i.
            SetCursorPos(grip.x + i * kStep, grip.y + i * kStep / 3);
            SendMouse(MOUSEEVENTF_MOVE);
            std::this_thread::sleep_for(8ms);  // a pointer reporting at 125 Hz
            RECT now{};
            GetWindowRect(frame, &now);
            // Lag is how far the window's left edge trails the pointer, rounded up to whole moves:
            // after move 10 from a left of 20 the edge should be at 50; at 44 the lag is (50 - 44
            // + 2) / 3 = 2, and an edge in step gives 0.
            int lag = (start.left + i * kStep - now.left + kStep - 1) / kStep;
            worst = std::max(worst, lag);
            if (lag > 1) ++behindMoreThanOne;
        }
        SendMouse(MOUSEEVENTF_LEFTUP);
        std::printf("drag of %d moves: worst lag %d moves, %d positions more than one move behind (target 0)\n",
                    kMoves, worst, behindMoreThanOne);
        PostMessageW(frame, WM_CLOSE, 0, 0);
    } else {
        std::fprintf(stderr, "the title's window did not appear\n");
    }
    // Whether or not the window appeared, the title gets 10 s to exit before it is terminated.
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return measured;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_bench CONTROL.dll MOVIE.swf TITLE.exe [RUNS]\n");
        return 2;
    }
    // Defaults to 40 runs, at least 1.
    int runs = argc > 4 ? std::max(1, _wtoi(argv[4])) : 40;
    OleInitialize(nullptr);
    // The drag is measured only when the repaint measure succeeded.
    bool ok = MeasureRepaint(argv[1], argv[2], runs) && MeasureDrag(argv[3]);
    OleUninitialize();
    return ok ? 0 : 1;
}
