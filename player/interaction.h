// What the title's mouse and key settings make of input over the movie: which messages reach
// the movie, when the left button drags the window, which keys end the projector, and the
// hot key's text form. Pure decisions; the window side performs them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "player/window_layout.h"

namespace vantor {

// Values of the button settings.
enum LeftButtonMode : uint32_t { LeftSend = 0, LeftDrag = 1, LeftIgnore = 2 };
enum RightButtonMode : uint32_t { RightPlayerMenu = 0, RightContextMenu = 1, RightIgnore = 2 };

// Hot-key modifier bits as the settings store them.
enum HotKeyModifierBits : uint16_t { HotShift = 0x1, HotCtrl = 0x2, HotAlt = 0x4, HotExtended = 0x8 };

enum class MouseEvent { LeftDown, LeftDoubleClick, Move, RightDown, RightDoubleClick };

struct CPoint {
    int32_t x = 0, y = 0;
    bool operator==(const CPoint&) const = default;
};

// The window-dragging state of the movie host: idle, armed by a left press in the drag area,
// dragging from the first move while nothing else holds the mouse.
class CWindowDrag {
public:
    struct Step {
        bool pass = true;                 // the movie sees the message
        bool takeCapture = false;         // capture the mouse for the movie host
        bool giveCaptureBack = false;     // hand the capture back to whoever held it before
        std::optional<CRect> moveWindowTo;  // new window rectangle
    };

    // A left press in drag mode; inDragArea is false when a drag region exists and the point
    // lies outside it.
    Step LeftDown(bool inDragArea, CPoint cursor, const CRect& window);
    // A mouse move in drag mode; cursor in screen pixels.
    Step Move(bool leftButtonDown, bool captureFree, CPoint cursor);
    bool Armed() const { return armed_; }
    bool Dragging() const { return dragging_; }

private:
    bool armed_ = false;
    bool dragging_ = false;
    CPoint start_;
    CRect window_;
};

// Whether a mouse message reaches the movie for the button settings (drag and the context
// menu are decided by their own steps; this answers the plain cases of the table).
bool PassesMouse(uint32_t lBtnClk, uint32_t rBtnClk, MouseEvent event);

// Whether a key message reaches the movie.
inline bool PassesKey(uint32_t keyPress) { return !(keyPress & KeyIgnore); }

// Whether releasing key vk ends the projector: Esc with the Esc exit key, or the hot key's
// key while every modifier it names is held (others may be held too).
bool IsExitKeyRelease(const CProjectSettings& settings, uint32_t vk, uint16_t modifiersDown);

// Keys the lockdown options swallow while the title has the focus: Alt+Tab, Alt+Esc and
// Ctrl+Esc with "disable Alt+Tab", the Windows and menu keys with "disable Windows keys".
bool IsLockedDownKey(uint32_t disableFlags, uint32_t keyPress, uint32_t vk, bool altDown, bool ctrlDown);

// The hot key's text: "CTRL+SHIFT+ALT+key" parts split at "+". Parsing sets the modifiers
// named and takes the last other word as the key (ins/home/end set the extended flag);
// an empty text gives no key.
struct CHotKey {
    uint16_t key = 0;
    uint16_t modifiers = 0;
    bool operator==(const CHotKey&) const = default;
};
CHotKey ParseHotKey(std::string_view text);
// "None" without a key; otherwise the modifiers in the order CTRL, SHIFT, ALT and the key's
// name as keyName gives it, joined by "+".
std::string FormatHotKey(const CHotKey& hotKey, const std::function<std::string(uint16_t key, bool extended)>& keyName);

// The tray icon's default double click: hidden shows and restores, shown minimises and
// hides, minimised restores.
enum class TrayWindowState { Hidden, Shown, Minimized };
enum class TrayToggle { ShowAndRestore, MinimizeAndHide, Restore };
TrayToggle ToggleFor(TrayWindowState state);
// The first item of the tray menu: "Show ", "Restore " or "Hide " and the caption.
std::string TrayFirstItemText(TrayWindowState state, std::string_view caption);

}  // namespace vantor
