// The title's lockdown options on current Windows. While the title has the focus, a
// low-level keyboard hook swallows Alt+Tab, Alt+Esc and Ctrl+Esc ("disable Alt+Tab") and the
// Windows and menu keys ("disable Windows keys"); "disable screen saver" keeps the display on
// through the execution-state call (and the frame refuses the screen-saver command); "hide
// the cursor" hides it over the title's windows only. Everything is undone at exit, and the
// system undoes it too if the process ends abruptly: hooks, execution state and cursor
// visibility all belong to the process.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vantor {

// What the lockdown holds, as the word start-up keeps for shut-down.
enum LockdownState : uint32_t { LockKeys = 0x1, LockDisplayOn = 0x10, LockCursorHidden = 0x100 };

class CLockdown {
public:
    static CLockdown& Instance();

    // Applies the disable flags and the key-press setting; returns what is now held.
    uint32_t Apply(uint32_t disableFlags, uint32_t keyPress);
    // Releases everything Apply took.
    void Restore();
    // The title gained or lost the focus (WM_ACTIVATEAPP): the key hook lives only meanwhile.
    void OnActivateApp(bool active);
    bool HidesCursor() const { return (held_ & LockCursorHidden) != 0; }
    bool KeyHookInstalled() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK KeyboardHook(int code, WPARAM wp, LPARAM lp);
    void UpdateHook();

    uint32_t held_ = 0;
    uint32_t disableFlags_ = 0, keyPress_ = 0;
    bool active_ = false;
    HHOOK hook_ = nullptr;
};

}  // namespace vantor
