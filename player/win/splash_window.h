// CSplashWindow: the borderless pop-up that plays a movie of its own while the title starts.
// It is made off the screen (scripts place it through its Window object), topmost, owned by
// the frame; its movie's commands and its one-shot timer go to the callbacks it was given.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/window.h"
#include "player/win/flash_host.h"

namespace vantor {

class CSplashWindow : public fw::CWnd {
public:
    using CommandHandler = CShockwaveFlash::CommandHandler;

    CSplashWindow(CommandHandler onCommand, std::function<void()> onTimeout, std::function<void()> onGone);

    bool Create(HWND owner, int width, int height, bool frame);
    bool LoadMovie(const std::string& utf8Path) { return flash_.LoadMovieFile(utf8Path); }
    void StartTimeout(UINT milliseconds);

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;
    void OnFinalDestroy() override;

private:
    bool CreateControl();

    CShockwaveFlash flash_;
    CommandHandler onCommand_;
    std::function<void()> onTimeout_, onGone_;
};

}  // namespace vantor
