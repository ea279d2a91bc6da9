// The control's child window: one line per message, mouse and keys into the movie, the
// context menu, and creating and destroying the window.
#include <algorithm>

#include "moviectl/win/control.h"
#include "moviectl/win/handle_owners.h"

namespace moviectl {

LRESULT CALLBACK MovieControl::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<MovieControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  Hold hold(static_cast<IDispatch*>(self));  // a handler run below may release the control
  return guardedMessage([&] { return self->handle(hwnd, msg, wp, lp); }, 0);
}

void MovieControl::mouseTo(HWND hwnd, LPARAM lp) {
  trackLeave(hwnd);
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return;
  Matrix inv = viewTransform(rc.right, rc.bottom).inverted();
  double x, y;
  inv.apply(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)), x, y);
  player_->mouseMove(x, y);
}

// The second press of a double click is a press like the first: the class asks for double
// clicks so that a host filtering the window's messages sees them, not for the movie.
// The mouse is captured only while the movie holds a press on one of its buttons, so that
// its release or roll-out reaches the button; any other press leaves the mouse with the
// system and the host.
void MovieControl::mouseButton(HWND hwnd, UINT msg, LPARAM lp) {
  if (!player_->loaded() || callbackDepth_ > 0) return;
  run([&] {
    mouseTo(hwnd, lp);
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
      SetFocus(hwnd);
      player_->mouseDown();
      if (player_->buttonPressed() && GetCapture() != hwnd) SetCapture(hwnd);
    } else if (msg == WM_LBUTTONUP) {
      player_->mouseUp();
      releaseMouse(hwnd);
    }
    return true;
  });
  afterPlayer();
}

void MovieControl::releaseMouse(HWND hwnd) {
  if (GetCapture() == hwnd) ReleaseCapture();
  player_->cancelPress();
}

LRESULT MovieControl::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == checkBackgroundMessage()) return onCheckBackground();
  switch (msg) {
    case WM_TIMER: return onTimer(wp);
    case WM_PAINT: return onPaint(hwnd);
    case WM_PRINTCLIENT: return onPrintClient(hwnd, reinterpret_cast<HDC>(wp));
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_SIZE: return onSize();
    // Inside a dialog the movie keeps arrows, tab and enter for its own buttons and keys.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_SETCURSOR: return onSetCursor(hwnd, wp, lp);
    case WM_MOUSELEAVE: return onMouseLeave();
    case WM_MOUSEWHEEL: return onMouseWheel(wp);
    case WM_SETFOCUS: return onFocus(true);
    case WM_KILLFOCUS: return onFocus(false);
    case WM_CHAR: return onChar(wp);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: return onMouseButton(hwnd, msg, lp);
    case WM_CANCELMODE: return onCancelMode(hwnd, wp, lp);
    case WM_CAPTURECHANGED: return onCaptureChanged(hwnd, reinterpret_cast<HWND>(lp));
    case WM_KEYDOWN:
    case WM_KEYUP: return onKey(msg, wp, lp);
    case WM_CONTEXTMENU: return onContextMenu(hwnd, wp, lp);
    case WM_COMMAND: return onCommand(hwnd, wp, lp);
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT MovieControl::onCheckBackground() {
  checkBackground();
  return 0;
}

LRESULT MovieControl::onTimer(WPARAM id) {
  if (id == kFrameTimer) tick();
  if (id == kClockTimer) timerStep();
  return 0;
}

LRESULT MovieControl::onPaint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  paint(dc, rc, false);
  paintedBackground_ = backgroundValue();
  EndPaint(hwnd, &ps);
  return 0;
}

LRESULT MovieControl::onPrintClient(HWND hwnd, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  paint(dc, rc, false);
  return 0;
}

LRESULT MovieControl::onSize() {
  RECT rc;
  if (hwnd_ && GetClientRect(hwnd_, &rc) && player_->loaded() && callbackDepth_ == 0) {
    run([&] {
      player_->viewResized(rc.right, rc.bottom);
      return true;
    });
    afterPlayer();
  }
  invalidate();
  return 0;
}

LRESULT MovieControl::onMouseButton(HWND hwnd, UINT msg, LPARAM lp) {
  mouseButton(hwnd, msg, lp);
  return 0;
}

LRESULT MovieControl::onCancelMode(HWND hwnd, WPARAM wp, LPARAM lp) {
  releaseMouse(hwnd);
  return DefWindowProcW(hwnd, WM_CANCELMODE, wp, lp);
}

// Whoever took the mouse keeps the release: the press the movie holds ends unanswered.
LRESULT MovieControl::onCaptureChanged(HWND hwnd, HWND taker) {
  if (taker != hwnd) player_->cancelPress();
  return 0;
}

LRESULT MovieControl::onKey(UINT msg, WPARAM wp, LPARAM lp) {
  if (!player_->loaded() || callbackDepth_ > 0) return 0;
  run([&] {
    if (msg == WM_KEYDOWN) {
      BYTE state[256];
      GetKeyboardState(state);
      WORD ch = 0;
      int n = ToAscii(static_cast<UINT>(wp), (lp >> 16) & 0xFF, state, &ch, 0);
      player_->keyDown(static_cast<int>(wp), n == 1 ? (ch & 0xFF) : 0);
    } else {
      player_->keyUp(static_cast<int>(wp));
    }
    return true;
  });
  afterPlayer();
  return 0;
}

// Typed text arrives as UTF-16 units; control characters come as keys (WM_KEYDOWN).
LRESULT MovieControl::onChar(WPARAM wp) {
  if (!player_->loaded() || callbackDepth_ > 0) return 0;
  run([&] {
    player_->charInput(static_cast<uint16_t>(wp));
    return true;
  });
  afterPlayer();
  invalidate();  // the focused field shows the new text and caret
  return 0;
}

// Over a button, or a clip that acts as one, the pointer is the hand (unless the movie asked
// for the arrow); a movie that hid the pointer shows none over the window.
LRESULT MovieControl::onSetCursor(HWND hwnd, WPARAM wp, LPARAM lp) {
  if (LOWORD(lp) != HTCLIENT || reinterpret_cast<HWND>(wp) != hwnd || !player_->loaded())
    return DefWindowProcW(hwnd, WM_SETCURSOR, wp, lp);
  if (player_->pointerHidden)
    SetCursor(nullptr);
  else
    SetCursor(LoadCursor(nullptr, player_->wantsHandCursor() ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

void MovieControl::trackLeave(HWND hwnd) {
  if (trackingLeave_) return;
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
  trackingLeave_ = TrackMouseEvent(&t) != FALSE;
}

LRESULT MovieControl::onMouseLeave() {
  trackingLeave_ = false;
  if (!player_->loaded() || callbackDepth_ > 0) return 0;
  run([&] {
    player_->mouseLeave();
    return true;
  });
  afterPlayer();
  return 0;
}

// Whole notches of the wheel (120 units each) reach the movie; the rest waits for more.
LRESULT MovieControl::onMouseWheel(WPARAM wp) {
  if (!player_->loaded() || callbackDepth_ > 0) return 0;
  wheelRest_ += GET_WHEEL_DELTA_WPARAM(wp);
  int notches = wheelRest_ / WHEEL_DELTA;
  wheelRest_ -= notches * WHEEL_DELTA;
  if (notches == 0) return 0;
  run([&] {
    player_->mouseWheel(notches * 3);
    return true;
  });
  afterPlayer();
  return 0;
}

LRESULT MovieControl::onFocus(bool gained) {
  player_->focusChanged(gained);
  invalidate();  // the caret shows only while the player has the keyboard
  return 0;
}

// Without Menu the request goes on to the default procedure, which hands it to the parent.
LRESULT MovieControl::onContextMenu(HWND hwnd, WPARAM wp, LPARAM lp) {
  if (!menu_) return DefWindowProcW(hwnd, WM_CONTEXTMENU, wp, lp);
  POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  if (lp == -1) {  // from the keyboard: the window's centre
    RECT rc;
    GetClientRect(hwnd, &rc);
    pt = POINT{rc.right / 2, rc.bottom / 2};
    ClientToScreen(hwnd, &pt);
  }
  ScopedMenu menu(buildMenu());
  TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
  return 0;
}

LRESULT MovieControl::onCommand(HWND hwnd, WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) != 0 || lp != 0) return DefWindowProcW(hwnd, WM_COMMAND, wp, lp);
  menuCommand(LOWORD(wp));
  return 0;
}

HMENU MovieControl::buildMenu() const {
  bool loaded = player_->loaded();
  UINT on = loaded ? MF_ENABLED : MF_GRAYED;
  auto check = [](bool b) { return b ? MF_CHECKED : MF_UNCHECKED; };
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING | on, kCmdZoomIn, L"Zoom In");
  AppendMenuW(m, MF_STRING | (zoomed_ ? on : MF_GRAYED), kCmdZoomOut, L"Zoom Out");
  AppendMenuW(m, MF_STRING | on | check(!zoomed_), kCmdShowAll, L"Show All");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING | check(quality_ == 0), kCmdLow, L"Low");
  AppendMenuW(m, MF_STRING | check(quality_ == 4), kCmdMedium, L"Medium");
  AppendMenuW(m, MF_STRING | check(quality_ == 1), kCmdHigh, L"High");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING | on | check(loaded && player_->isPlaying()), kCmdPlay, L"Play");
  AppendMenuW(m, MF_STRING | on | check(loop_), kCmdLoop, L"Loop");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING | on, kCmdRewind, L"Rewind");
  AppendMenuW(m, MF_STRING | on, kCmdForward, L"Forward");
  AppendMenuW(m, MF_STRING | on, kCmdBack, L"Back");
  return m;
}

void MovieControl::menuCommand(UINT cmd) {
  switch (cmd) {
    case kCmdZoomIn: zoom(50); break;
    case kCmdZoomOut: zoom(200); break;
    case kCmdShowAll: zoom(0); break;
    case kCmdLow: quality_ = 0; invalidate(); break;
    case kCmdMedium: quality_ = 4; invalidate(); break;
    case kCmdHigh: quality_ = 1; invalidate(); break;
    case kCmdPlay:
      if (player_->isPlaying())
        player_->stop("");
      else
        run([&] { return playMain(); });
      break;
    case kCmdLoop: loop_ = !loop_; break;
    case kCmdRewind: gotoMain(0); break;
    case kCmdForward: gotoMain(player_->currentFrame("") + 1); break;
    case kCmdBack: gotoMain(std::max(0, player_->currentFrame("") - 1)); break;
    default: return;
  }
  afterPlayer();
  invalidate();  // the view, quality or frame may have changed
}

void MovieControl::createWindow(HWND parent, const RECT& pos) {
  if (hwnd_) {
    SetParent(hwnd_, parent);
    MoveWindow(hwnd_, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top, TRUE);
    ShowWindow(hwnd_, SW_SHOW);
    return;
  }
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = g_module;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);  // fails harmlessly when already registered
  hwnd_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, pos.left,
                          pos.top, pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, g_module, this);
  startTimer();
}

void MovieControl::destroyWindow() {
  if (hwnd_) {
    KillTimer(hwnd_, kClockTimer);
    if (GetCapture() == hwnd_) ReleaseCapture();
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
}

}  // namespace moviectl
