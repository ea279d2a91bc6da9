// moviectl.dll: the movie control as an in-process COM server.
//
// One object answers IDispatch by member name (the operations a projector calls), raises its
// events (FSCommand with command and argument, ready-state changes, load progress) through a
// connection point, draws through IViewObjectEx into any device context, takes its start-up
// properties from a property bag, and activates in place as a child window of its site with a
// frame timer at the movie's rate. Everything runs on the thread that created the object.
//
// Host code runs only inside event handlers. Whatever such a handler asks that would replace
// or unload a movie while the player is still executing it (Movie, LoadMovie) is checked at
// once and carried out when the player has returned.
//
// The class is split by concern: ole_object.cpp (COM identity, view, in-place activation),
// members.cpp (the dispatch table of members and the property bag), playback.cpp (loading,
// view, drawing, frames), window.cpp (the child window and its input), server.cpp (class
// factory, DLL entry points, registration).
#pragma once

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "moviectl/core/scope_guards.h"
#include "moviectl/win/alpha_picture.h"
#include "moviectl/win/audio_output.h"
#include "moviectl/render/raster.h"
#include "moviectl/timeline/player.h"
#include "moviectl/win/com_support.h"
#include "moviectl/win/connection_point.h"

namespace moviectl {

inline HMODULE g_module = nullptr;
inline std::atomic<long> g_objects{0};
inline std::atomic<long> g_locks{0};

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
const CLSID kClsid = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr DISPID kFsCommandEvent = 150;
constexpr DISPID kReadyStateEvent = -609;
constexpr DISPID kProgressEvent = 0x7a6;
constexpr UINT_PTR kFrameTimer = 1;  // a message of this timer plays one frame
constexpr UINT_PTR kClockTimer = 2;  // short steps that play frames on the movie's clock
const wchar_t kWindowClass[] = L"MovieCtlWindow";
// Posted to the control's window after the host changed the background colour; registered, so
// that no message of a host that subclasses the window can be taken for it.
inline UINT checkBackgroundMessage() {
  static const UINT msg = RegisterWindowMessageW(L"MovieCtlCheckBackground");
  return msg;
}

// Kinds of view in the view-object calls: the content view is the only one drawn, any other
// gets the view-kind error.
constexpr DWORD kContentView = 1;
constexpr HRESULT kOtherViewKind = static_cast<HRESULT>(0x8004006BL);

// Ready states: nothing to play, and a movie fully loaded (loading is synchronous).
constexpr long kStateEmpty = 0;
constexpr long kStateComplete = 4;

// Draws larger than this many pixels are rendered smaller and stretched onto the target.
constexpr double kMaxRenderPixels = 4096.0 * 4096.0;
// Zooming in stops at this magnification.
constexpr double kMaxZoom = 100.0;

// Text forms of the enumerated properties. Quality numbers index kQualityNames.
const char* const kQualityNames[] = {"Low", "High", "AutoLow", "AutoHigh", "Medium", "Best"};
const char* const kScaleNames[] = {"ShowAll", "NoBorder", "ExactFit", "NoScale"};
const char* const kWModeNames[] = {"Window", "Opaque", "Transparent"};
enum WMode { WModeWindow = 0, WModeOpaque = 1, WModeTransparent = 2 };

// Context menu commands of the control's own window.
enum MenuCommand : UINT {
  kCmdZoomIn = 1, kCmdZoomOut, kCmdShowAll, kCmdLow, kCmdMedium, kCmdHigh, kCmdPlay, kCmdLoop, kCmdRewind,
  kCmdForward, kCmdBack
};

class MovieControl final : public IDispatch,
                           public IConnectionPointContainer,
                           public IViewObjectEx,
                           public IOleObject,
                           public IOleInPlaceObject,
                           public IPersistPropertyBag {
 public:
  MovieControl();
  ~MovieControl();

  // --- IUnknown --------------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;

  // --- IDispatch -------------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** t) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT* argErr) override;

  // --- IConnectionPointContainer -----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** e) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // --- IViewObjectEx -----------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE Draw(DWORD kind, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds,
                                 LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** p) override;
  HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink** s) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD kind, LONG, DVTARGETDEVICE*, LPSIZEL size) override;
  HRESULT STDMETHODCALLTYPE GetRect(DWORD kind, LPRECTL rect) override;
  HRESULT STDMETHODCALLTYPE GetViewStatus(DWORD* status) override;
  HRESULT STDMETHODCALLTYPE QueryHitPoint(DWORD kind, LPCRECT bounds, POINT pt, LONG, DWORD* hit) override;
  HRESULT STDMETHODCALLTYPE QueryHitRect(DWORD kind, LPCRECT bounds, LPCRECT loc, LONG, DWORD* hit) override;
  HRESULT STDMETHODCALLTYPE GetNaturalExtent(DWORD kind, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*,
                                             LPSIZEL size) override;

  // --- IOleObject --------------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(DWORD) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override;
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** d) override;
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** e) override;
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* id) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* t) override;
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD kind, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD kind, SIZEL* size) override { return extentOf(kind, size); }
  HRESULT extentOf(DWORD kind, SIZEL* size);
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* c) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** e) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* s) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // --- IOleInPlaceObject ---------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

  // --- IPersistPropertyBag ---------------------------------------------------------------------
  // A container passes start-up properties (Movie, FlashVars, Quality, ...) by name. Movie is
  // applied last so that the others are in force when its first frame runs.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return GetUserClassID(id); }
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT loadFrom(IPropertyBag* bag, IErrorLog* log);
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL, BOOL) override;
  HRESULT saveTo(IPropertyBag* bag);

 private:
  struct PendingLoad {
    int level;
    std::string url;
    std::shared_ptr<const MovieDef> def;  // null: read when carried out
    bool fromMovie;                       // asked for by the movie: only inside the title's folder
  };
  void newPlayer();

  // --- loading ---------------------------------------------------------------------------------

  std::string titleFolder() const;
  std::string resolvePath(const std::string& url) const;
  bool readTitleFile(const std::string& url, std::string& bytes) const;
  static std::string stripFileScheme(const std::string& url);
  static std::pair<std::string, std::string> splitQuery(const std::string& url);
  std::shared_ptr<const MovieDef> readMovie(const std::string& url, bool fromMovie = false) const;
  bool requestLoad(int level, const std::string& url);
  bool install(int level, const std::string& url, std::shared_ptr<const MovieDef> def);
  void afterPlayer();
  void setReadyState(long state);
  void fireEvent(DISPID id, VARIANT* argsLastToFirst, UINT count);

  // --- view: scale, alignment, zoom and pan -----------------------------------------------------

  Rect stage() const;
  void resetView() { zoomed_ = false; }

  Matrix viewTransform(int w, int h) const;
  void outputSize(int& w, int& h) const;
  void clampZoom();
  HRESULT zoom(long percent);
  HRESULT pan(long x, long y, long mode);

  // --- drawing ---------------------------------------------------------------------------------

  bool paint(HDC hdc, const RECT& r, bool forHost);
  bool paintWithAlpha(HDC hdc, const RECT& r);
  static bool readBack(HDC hdc, const RECT& r, Surface& s);
  void invalidate();
  void setBackground(long rgb);
  long backgroundValue() const;
  void checkBackground();

  // --- frames ----------------------------------------------------------------------------------

  void startTimer();
  bool atLastFrame() const;
  void tick();
  // A timer step came: a frame is played when its time on the movie's clock has come.
  void timerStep();
  RenderOptions qualityOptions() const;
  bool playMain();

  // --- dispatch --------------------------------------------------------------------------------

  // Runs a player operation that may execute scripts (and so raise events and change what
  // the movie shows: the window repaints once the outermost run is over).
  template <typename F>
  bool run(F&& f) {
    ScopedCount running(callbackDepth_);
    playerRan_ = true;
    return f();
  }

  HRESULT getOrCall(DISPID id, const InvokeArgs& a, VARIANT* result);
  HRESULT putProperty(DISPID id, const InvokeArgs& a);
  HRESULT gotoMain(long frame0);

  // --- window ----------------------------------------------------------------------------------

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void mouseTo(HWND hwnd, LPARAM lp);
  void mouseButton(HWND hwnd, UINT msg, LPARAM lp);
  void releaseMouse(HWND hwnd);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT onCheckBackground();
  LRESULT onTimer(WPARAM id);
  LRESULT onPaint(HWND hwnd);
  LRESULT onPrintClient(HWND hwnd, HDC dc);
  LRESULT onSize();
  LRESULT onMouseButton(HWND hwnd, UINT msg, LPARAM lp);
  LRESULT onCancelMode(HWND hwnd, WPARAM wp, LPARAM lp);
  LRESULT onCaptureChanged(HWND hwnd, HWND taker);
  LRESULT onKey(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT onChar(WPARAM wp);
  LRESULT onSetCursor(HWND hwnd, WPARAM wp, LPARAM lp);
  LRESULT onMouseLeave();
  LRESULT onMouseWheel(WPARAM wp);
  LRESULT onFocus(bool gained);
  void trackLeave(HWND hwnd);
  LRESULT onContextMenu(HWND hwnd, WPARAM wp, LPARAM lp);
  LRESULT onCommand(HWND hwnd, WPARAM wp, LPARAM lp);
  HMENU buildMenu() const;
  void menuCommand(UINT cmd);
  void createWindow(HWND parent, const RECT& pos);
  void destroyWindow();
  std::atomic<ULONG> refs_{1};
  ConnectionPoint cp_;
  IOleClientSite* site_ = nullptr;
  HWND hwnd_ = nullptr;
  SIZEL extent_{14552, 10583};  // 550 x 400 pixels in HIMETRIC
  std::unique_ptr<Player> player_;
  AudioOutput audio_;  // plays player_'s mixer; declared after it, so it stops first
  int callbackDepth_ = 0;  // > 0 while the player runs and may call out to host code
  bool trackingLeave_ = false;  // the window asked to hear when the pointer leaves it
  int wheelRest_ = 0;  // wheel movement short of a whole notch
  bool playerRan_ = false;  // since the last repaint request
  std::vector<PendingLoad> pending_;
  long readyState_ = kStateEmpty;
  std::string movieUrl_;
  std::string base_;
  std::string flashVars_, swRemote_, scriptAccess_;
  int quality_ = 1;  // index into kQualityNames
  ScaleMode scaleMode_ = ScaleMode::ShowAll;
  unsigned align_ = 0;  // Align bits
  int wmode_ = WModeWindow;
  bool autoPlay_ = true;
  bool loop_ = true;
  bool menu_ = true;
  bool deviceFont_ = false;
  bool embedMovie_ = false;
  bool hasBackground_ = false;
  RGBA background_;
  long paintedBackground_ = -1;  // the colour of the window's last paint, as BackgroundColor reads
  bool backgroundCheckPosted_ = false;
  bool zoomed_ = false;
  Rect zoom_;  // visible part of the stage in twips while zoomed
  int lastDrawW_ = 0, lastDrawH_ = 0;
  // The transparent view's picture and bitmap, kept while their size stays.
  Surface alphaSurface_;
  Surface frameSurface_;  // reused by every paint of the same size
  double framePeriodMs_ = 1000.0 / 12;
  double nextFrameMs_ = 0;  // on the performance counter's clock
  AlphaPicture alphaPicture_;
};

}  // namespace moviectl
