/*
 * Turns the title's input settings and raw mouse and key events into decisions that the window
 * code then carries out. The window-drag state machine moves from armed on a left press to
 * dragging on the first move while the mouse is free, and returns to idle when the button is
 * released. The other functions are stateless: they filter mouse and key messages, detect exit and
 * lockdown keys, convert hot keys between text and codes, and choose the tray icon's toggle.
 */
#include "player/interaction.h"

#include <cctype>

#include "player/text_util.h"

namespace vantor {

namespace {

// Virtual-key codes as the system defines them.
constexpr uint32_t kVkTab = 0x09, kVkEscape = 0x1B, kVkEnd = 0x23, kVkHome = 0x24, kVkInsert = 0x2D,
                   kVkLeftWin = 0x5B, kVkRightWin = 0x5C, kVkApps = 0x5D, kVkNumpad0 = 0x60, kVkF1 = 0x70;

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The key a word of a hot-key text names, with the extended flag; nullopt for modifiers.
std::optional<CHotKey> KeyOfWord(std::string_view word) {
    if (EqualsNoCase(word, "ins")) return CHotKey{uint16_t(kVkInsert), HotExtended};
    if (EqualsNoCase(word, "home")) return CHotKey{uint16_t(kVkHome), HotExtended};
    if (EqualsNoCase(word, "end")) return CHotKey{uint16_t(kVkEnd), HotExtended};
    // "num 3" gives virtual key 0x60 + 3 = 0x63 with no extended flag.
    if (word.size() == 5 && EqualsNoCase(word.substr(0, 4), "num ") && word[4] >= '0' && word[4] <= '9')
        return CHotKey{uint16_t(kVkNumpad0 + (word[4] - '0')), 0};
    if ((word.size() == 2 || word.size() == 3) && (word[0] == 'f' || word[0] == 'F')) {
        int n = 0;
        bool digits = true;
        for (char c : word.substr(1)) {
            if (c < '0' || c > '9') digits = false;
            n = n * 10 + (c - '0');
        }
        // "F5" gives 0x70 + 4 = 0x74. "F13" and "Fx" fail this test and fall through to the letter
        // F.
        if (digits && n >= 1 && n <= 12) return CHotKey{uint16_t(kVkF1 + n - 1), 0};
    }
    // Any other word names the key by its first character in upper case, so "a" and "apple" both
    // give 0x41.
    return CHotKey{uint16_t(std::toupper(static_cast<unsigned char>(word[0]))), 0};
}

}  // namespace

CWindowDrag::Step CWindowDrag::LeftDown(bool inDragArea, CPoint cursor, const CRect& window) {
    Step step;
    // The press itself still reaches the movie; the drag only starts on a later move.
    if (!inDragArea) return step;
    armed_ = true;
    start_ = cursor;
    window_ = window;
    return step;
}

CWindowDrag::Step CWindowDrag::Move(bool leftButtonDown, bool captureFree, CPoint cursor) {
    Step step;
    // The capture is taken only on the first move after arming, and only while nothing else holds
    // it. Otherwise the drag stays armed until a move finds the mouse free.
    if (armed_ && captureFree) {
        step.takeCapture = true;
        dragging_ = true;
        armed_ = false;
    }
    if (!dragging_) return step;
    // Releasing the button ends the drag and hands the capture back, and the release still reaches
    // the movie.
    if (!leftButtonDown) {
        step.giveCaptureBack = true;
        dragging_ = false;
        return step;
    }
    // The offset is taken from the press position and applied to the window rectangle saved at the
    // press. For example, a press at (100,100) with left 10 and a move to (130,90) give left 40
    // and top shifted up by 10.
    int32_t dx = cursor.x - start_.x, dy = cursor.y - start_.y;
    step.moveWindowTo = CRect{window_.left + dx, window_.top + dy, window_.right + dx, window_.bottom + dy};
    step.pass = false;
    return step;
}

bool PassesMouse(uint32_t lBtnClk, uint32_t rBtnClk, MouseEvent event) {
    switch (event) {
        // In drag mode the press still passes, because LeftDown decides the drag on its own; a
        // double click passes only in send mode.
        case MouseEvent::LeftDown: return lBtnClk != LeftIgnore;
        case MouseEvent::LeftDoubleClick: return lBtnClk == LeftSend;
        case MouseEvent::Move: return true;
        case MouseEvent::RightDown: return rBtnClk == RightPlayerMenu;
        case MouseEvent::RightDoubleClick: return rBtnClk != RightIgnore;
    }
    return true;
}

bool IsExitKeyRelease(const CProjectSettings& settings, uint32_t vk, uint16_t modifiersDown) {
    if ((settings.exitKeys & ExitOnEsc) && vk == kVkEscape) return true;
    if (!(settings.exitKeys & ExitOnHotKey) || settings.hotKeyCode == 0 || vk != settings.hotKeyCode) return false;
    // The extended bit is masked out, so only Shift, Ctrl and Alt have to be held.
    uint16_t wanted = settings.hotKeyModifiers & (HotShift | HotCtrl | HotAlt);
    return (modifiersDown & wanted) == wanted;
}

bool IsLockedDownKey(uint32_t disableFlags, uint32_t keyPress, uint32_t vk, bool altDown, bool ctrlDown) {
    if (disableFlags & DisableAltTab) {
        if (altDown && (vk == kVkTab || vk == kVkEscape)) return true;
        if (ctrlDown && vk == kVkEscape) return true;
    }
    // With the Windows-key option set, the Alt and Ctrl checks above have already returned, and
    // this test is the only remaining answer.
    if (keyPress & KeyDisableWinKeys) return vk == kVkLeftWin || vk == kVkRightWin || vk == kVkApps;
    return false;
}

CHotKey ParseHotKey(std::string_view text) {
    CHotKey hotKey;
    while (true) {
        size_t plus = text.find('+');
        std::string_view word = Trimmed(text.substr(0, plus));
        if (EqualsNoCase(word, "ctrl")) {
            hotKey.modifiers |= HotCtrl;
        } else if (EqualsNoCase(word, "shift")) {
            hotKey.modifiers |= HotShift;
        } else if (EqualsNoCase(word, "alt")) {
            hotKey.modifiers |= HotAlt;
        } else if (!word.empty()) {
            // A key word replaces any earlier key. Its extended flag replaces the previous one
            // while the modifier bits are kept, so "ctrl+alt+ins" gives key 0x2D with Ctrl, Alt
            // and the extended bit.
            CHotKey key = *KeyOfWord(word);
            hotKey.key = key.key;
            hotKey.modifiers = uint16_t((hotKey.modifiers & ~HotExtended) | key.modifiers);
        }
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    return hotKey;
}

// The key's name comes from the caller's keyName callback, which receives the extended flag so it
// can tell the extended keys apart.
std::string FormatHotKey(const CHotKey& hotKey, const std::function<std::string(uint16_t, bool)>& keyName) {
    if (hotKey.key == 0) return "None";
    std::string text;
    if (hotKey.modifiers & HotCtrl) text += "CTRL+";
    if (hotKey.modifiers & HotShift) text += "SHIFT+";
    if (hotKey.modifiers & HotAlt) text += "ALT+";
    return text + keyName(hotKey.key, (hotKey.modifiers & HotExtended) != 0);
}

TrayToggle ToggleFor(TrayWindowState state) {
    switch (state) {
        case TrayWindowState::Hidden: return TrayToggle::ShowAndRestore;
        case TrayWindowState::Shown: return TrayToggle::MinimizeAndHide;
        case TrayWindowState::Minimized: return TrayToggle::Restore;
    }
    return TrayToggle::Restore;
}

std::string TrayFirstItemText(TrayWindowState state, std::string_view caption) {
    const char* verb = state == TrayWindowState::Hidden      ? "Show "
                       : state == TrayWindowState::Minimized ? "Restore "
                                                             : "Hide ";
    return verb + std::string(caption);
}

}  // namespace vantor
