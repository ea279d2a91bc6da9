/*
 * Keeps the title's lockdown in one process-wide instance. Apply first restores whatever an
 * earlier Apply held, then records the flags and sets bits in held_ for the keys, the display and
 * the cursor. UpdateHook installs the low-level keyboard hook only while held_ has LockKeys and
 * the title is active. OnActivateApp and Restore re-run that decision.
 */
#include "player/win/lockdown.h"

#include "app/settings.h"
#include "framework/guard.h"
#include "player/interaction.h"

namespace vantor {

CLockdown& CLockdown::Instance() {
    static CLockdown lockdown;
    return lockdown;
}

uint32_t CLockdown::Apply(uint32_t disableFlags, uint32_t keyPress) {
    Restore();
    disableFlags_ = disableFlags;
    keyPress_ = keyPress;
    if ((disableFlags & DisableAltTab) || (keyPress & KeyDisableWinKeys)) held_ |= LockKeys;
    // LockDisplayOn is recorded only when the execution-state call succeeds, so Restore undoes
    // only what was actually set.
    if ((disableFlags & DisableScreenSaver) && SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED))
        held_ |= LockDisplayOn;
    if (disableFlags & DisableHideCursor) held_ |= LockCursorHidden;
    if (GetForegroundWindow()) {
        DWORD process = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &process);
        // The starting activity comes from the foreground window's process; with no foreground
        // window, active_ keeps its previous value.
        active_ = process == GetCurrentProcessId();
    }
    UpdateHook();
    return held_;
}

void CLockdown::Restore() {
    if (held_ & LockDisplayOn) SetThreadExecutionState(ES_CONTINUOUS);
    held_ = 0;
    UpdateHook();
}

void CLockdown::OnActivateApp(bool active) {
    active_ = active;
    UpdateHook();
}

void CLockdown::UpdateHook() {
    bool wanted = active_ && (held_ & LockKeys);
    if (wanted && !hook_) {
        hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHook, GetModuleHandleW(nullptr), 0);
    } else if (!wanted && hook_) {
        UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
    }
}

LRESULT CALLBACK CLockdown::KeyboardHook(int code, WPARAM wp, LPARAM lp) {
    return fw::Guarded("keyboard hook", LRESULT(0), [&]() -> LRESULT {
        CLockdown& self = Instance();
        if (code == HC_ACTION) {
            const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
            bool alt = (key->flags & LLKHF_ALTDOWN) != 0;
            bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
            // Returning 1 without calling the next hook swallows the keystroke. Alt comes from the
            // event's own flags, while Ctrl is read from the live key state.
            if (IsLockedDownKey(self.disableFlags_, self.keyPress_, key->vkCode, alt, ctrl)) return 1;
        }
        return CallNextHookEx(nullptr, code, wp, lp);
    });
}

}  // namespace vantor
