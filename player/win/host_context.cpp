/*
 * Gives the host library its view of the projector through one function-local instance of a
 * private IHostContext implementation, which InstallHostContext registers. Every query fetches
 * CProjectorApp::Instance().Frame() afresh and returns 0 or false while there is no frame, so
 * callers may ask before the frame exists or after it is gone. Message filters are kept in a map
 * keyed by the (function, context) pair. The map's value is the id the application returned, so
 * adding the same pair twice installs only one filter, and removal has the id it needs.
 */
#include "player/win/host_context.h"

#include <windows.h>

#include <map>
#include <utility>

#include "player/win/appearance.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"

namespace vantor {

namespace {

class CProjectorHostContext : public hostlib::IHostContext {
public:
    hostlib::WindowHandle MainWindow() const override {
        CMainFrame* frame = CProjectorApp::Instance().Frame();
        return frame ? hostlib::WindowHandle(frame->Handle()) : 0;
    }
    hostlib::WindowHandle MovieHostWindow() const override {
        CMainFrame* frame = CProjectorApp::Instance().Frame();
        return frame ? hostlib::WindowHandle(frame->Flash().ControlWindow()) : 0;
    }
    void AddMessageFilter(hostlib::MessageFilterFn filter, void* context) override {
        auto key = std::make_pair(filter, context);
        // A pair that is already present is ignored, so each pair maps to exactly one application
        // filter.
        if (filters_.count(key)) return;
        // The lambda captures the plain function and its context, so the application calls
        // filter(context, &msg) on each pre-translated message; the id it returns is what
        // RemoveMessageFilter hands back.
        filters_[key] = CProjectorApp::Instance().AddMessageFilter(
            [filter, context](MSG& msg) { return filter(context, &msg); });
    }
    void RemoveMessageFilter(hostlib::MessageFilterFn filter, void* context) override {
        auto it = filters_.find(std::make_pair(filter, context));
        if (it == filters_.end()) return;
        CProjectorApp::Instance().RemoveMessageFilter(it->second);
        filters_.erase(it);
    }
    // Dispatches every message already queued without blocking, and returns false as soon as
    // WM_QUIT appears so a waiting script can stop.
    bool PumpWaitingMessages() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));  // the outer loop must see it too
                return false;
            }
            CProjectorApp::Instance().DispatchOne(msg);
        }
        return true;
    }

    // A script's menu bar took its strip of the client area: the title's size and shape
    // apply again to what is left, once a movie gives them a size.
    void MenuBarChanged() override {
        CMainFrame* frame = CProjectorApp::Instance().Frame();
        if (!frame || !frame->Flash().HasControl()) return;
        std::string movie = frame->Flash().GetMovie();
        if (movie.empty()) return;
        CProjectSettings& settings = CProjectorApp::Instance().Settings();
        ApplySizeAndPosition(*frame, settings, movie);
        ApplyWindowShape(*frame, settings);
    }

    bool DrawMovie(void* deviceContext, const int32_t* box) override {
        CMainFrame* frame = CProjectorApp::Instance().Frame();
        if (!frame || !frame->Flash().HasControl()) return false;
        // box gives the drawing's left and top offset, and negating it shifts the movie so that
        // point lands on the device context's origin; e.g. box {100, 50} with a 400×300 client
        // gives bounds {-100, -50, 300, 250}.
        RECT bounds{-box[0], -box[1], 0, 0};
        RECT client{};
        GetClientRect(frame->Flash().ControlWindow(), &client);
        bounds.right = bounds.left + client.right;
        bounds.bottom = bounds.top + client.bottom;
        return frame->Flash().DrawInto(static_cast<HDC>(deviceContext), bounds);
    }

private:
    std::map<std::pair<hostlib::MessageFilterFn, void*>, int> filters_;
};

}  // namespace

void InstallHostContext() {
    // Created on the first call and kept until the process ends, so the pointer handed to
    // SetHostContext stays valid.
    static CProjectorHostContext context;
    hostlib::SetHostContext(&context);
}

}  // namespace vantor
