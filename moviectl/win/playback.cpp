// Loading movies (paths, start variables, loads asked for while the player runs), the
// view (scale, alignment, zoom, pan), drawing into a device context and frame ticks.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "moviectl/core/title_paths.h"
#include "moviectl/format/url_encoding.h"
#include "moviectl/win/control.h"
#include "moviectl/win/device_fonts.h"
#include "moviectl/win/handle_owners.h"

#include <shellapi.h>
#include <shlobj.h>

namespace moviectl {

namespace {

// Files are read with C stdio rather than streams: streams bring the library's whole locale
// machinery into the DLL, which doubles the size of the control every title carries.
bool readWholeFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.append(chunk, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return !failed;
}

// A folder of the user's own for the values of the title whose movie is `moviePath`: one per
// movie file name and place, made on first use.
std::string sharedObjectFolderFor(const std::string& moviePath) {
  wchar_t appData[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, appData))) return "";
  uint32_t hash = 2166136261u;
  for (unsigned char c : moviePath) hash = (hash ^ static_cast<unsigned char>(std::tolower(c))) * 16777619u;
  size_t slash = moviePath.find_last_of("\\/");
  std::string name = moviePath.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  char tail[16];
  std::snprintf(tail, sizeof tail, "-%08x", hash);
  std::string folder = narrow(appData) + "\\Vantor\\MovieData\\" + name.substr(0, 40) + tail;
  BSTR w = wide(folder);
  int rc = SHCreateDirectoryExW(nullptr, w, nullptr);
  SysFreeString(w);
  return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS ? folder : std::string();
}

}  // namespace

void MovieControl::newPlayer() {
  audio_.attach(nullptr);
  player_ = std::make_unique<Player>();
  audio_.attach(&player_->mixer());
  player_->onFSCommand = [this](const std::string& c, const std::string& a) {
    VARIANT v[2];
    v[0].vt = VT_BSTR;  // arguments are passed last to first
    v[0].bstrVal = wide(a);
    v[1].vt = VT_BSTR;
    v[1].bstrVal = wide(c);
    fireEvent(kFsCommandEvent, v, 2);
    VariantClear(&v[0]);
    VariantClear(&v[1]);
  };
  player_->onLoadMovie = [this](int level, const std::string& url) {
    pending_.push_back({level, url, nullptr, true});
  };
  player_->readFile = [this](const std::string& url, std::string& bytes) { return readTitleFile(url, bytes); };
  player_->onOpenUrl = [](const std::string& url, const std::string&) {
    BSTR w = wide(url);
    ShellExecuteW(nullptr, L"open", w, nullptr, nullptr, SW_SHOWNORMAL);
    SysFreeString(w);
  };
  player_->deviceFont = loadDeviceFont;
}

// The title's own folder: Base, else the folder of the level 0 movie.
std::string MovieControl::titleFolder() const {
  if (!base_.empty()) return stripFileScheme(base_);
  std::string dir = stripFileScheme(movieUrl_);
  size_t slash = dir.find_last_of('\\');
  return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

// A URL or path the host gave made into a file path: "file:" prefixes dropped, slashes turned
// round, relative paths taken from the title's folder.
std::string MovieControl::resolvePath(const std::string& url) const {
  std::string p = stripFileScheme(url);
  bool absolute = (p.size() > 1 && p[1] == ':') || (!p.empty() && p[0] == '\\');
  if (absolute) return p;
  std::string dir = titleFolder();
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir + p;
}

// A file the movie asks for: only inside the title's folder.
bool MovieControl::readTitleFile(const std::string& url, std::string& bytes) const {
  std::string path;
  return resolveTitlePath(titleFolder(), url, false, path) && readWholeFile(path, bytes);
}

std::string MovieControl::stripFileScheme(const std::string& url) {
  std::string p = url;
  if (_strnicmp(p.c_str(), "file:///", 8) == 0)
    p = p.substr(8);
  else if (_strnicmp(p.c_str(), "file://", 7) == 0)
    p = p.substr(7);
  for (auto& c : p)
    if (c == '/') c = '\\';
  return p;
}

std::pair<std::string, std::string> MovieControl::splitQuery(const std::string& url) {
  size_t q = url.find('?');
  if (q == std::string::npos) return {url, ""};
  return {url.substr(0, q), url.substr(q + 1)};
}

std::shared_ptr<const MovieDef> MovieControl::readMovie(const std::string& url, bool fromMovie) const {
  std::string bytes;
  bool read = fromMovie ? readTitleFile(url, bytes) : readWholeFile(resolvePath(splitQuery(url).first), bytes);
  if (!read) return nullptr;
  LoadError err;
  return loadSwf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), err);
}

// Movie and LoadMovie: an empty URL unloads the level. A file that cannot be read or parsed
// fails and leaves the current movie playing.
bool MovieControl::requestLoad(int level, const std::string& url) {
  std::shared_ptr<const MovieDef> def;
  if (!url.empty() && !(def = readMovie(url))) return false;
  if (callbackDepth_ > 0) {
    pending_.push_back({level, url, def, false});
    return true;
  }
  return install(level, url, def);
}

// False when the player refuses the level.
bool MovieControl::install(int level, const std::string& url, std::shared_ptr<const MovieDef> def) {
  if (!def) {
    player_->unloadLevel(level);
    if (level == 0) {
      movieUrl_.clear();
      resetView();
      setReadyState(kStateEmpty);
    }
    invalidate();
    return true;
  }
  auto vars = parseUrlEncoded(splitQuery(url).second);
  if (level == 0) {
    auto own = parseUrlEncoded(flashVars_);
    vars.insert(vars.begin(), own.begin(), own.end());
    setReadyState(kStateEmpty);
    newPlayer();
    movieUrl_ = url;
    player_->sharedObjectFolder = sharedObjectFolderFor(resolvePath(splitQuery(url).first));
    resetView();
  }
  bool ok = run([&] { return player_->loadMovie(level, def, vars); });  // the first frame may raise events
  if (level == 0) {
    if (!autoPlay_) player_->stop("");
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = 100;
    fireEvent(kProgressEvent, &v, 1);
    setReadyState(kStateComplete);
  }
  startTimer();
  invalidate();
  return ok;
}

// Carries out loads asked for while the player was running (by its scripts or by event
// handlers). A movie that keeps loading movies is cut off after a bounded number of rounds.
void MovieControl::afterPlayer() {
  if (callbackDepth_ > 0) return;
  for (int round = 0; round < 16 && !pending_.empty(); ++round) {
    auto loads = std::move(pending_);
    pending_.clear();
    for (auto& l : loads) {
      if (l.def || l.url.empty())
        install(l.level, l.url, l.def);
      else if (auto def = readMovie(l.url, l.fromMovie))
        install(l.level, l.url, def);
    }
  }
  pending_.clear();
  if (playerRan_) invalidate();
  playerRan_ = false;
}

void MovieControl::setReadyState(long state) {
  if (state == readyState_) return;
  readyState_ = state;
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = state;
  fireEvent(kReadyStateEvent, &v, 1);
}

// Raises an event on every connected sink. A handler may unadvise others or release the
// control, so the sinks are held for the whole round.
void MovieControl::fireEvent(DISPID id, VARIANT* argsLastToFirst, UINT count) {
  std::vector<IDispatch*> sinks;
  for (IDispatch* s : cp_.sinks)
    if (s) {
      s->AddRef();
      sinks.push_back(s);
    }
  Hold self(static_cast<IDispatch*>(this));
  {
    ScopedCount inHandlers(callbackDepth_);
    for (IDispatch* s : sinks) {
      DISPPARAMS dp{argsLastToFirst, nullptr, count, 0};
      s->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr);
    }
  }
  for (IDispatch* s : sinks) s->Release();
}

Rect MovieControl::stage() const {
  auto m = player_->movie();
  return m ? m->header.frameSize : Rect{0, 11000, 0, 8000};
}

// Stage twips to device pixels for an output of w x h pixels: the zoom rectangle (or the
// whole stage) placed by the scale mode and alignment.
Matrix MovieControl::viewTransform(int w, int h) const {
  return stageTransform(zoomed_ ? zoom_ : stage(), w, h, scaleMode_, align_);
}

// Size of the output that pixel arguments refer to: the window, else the last draw, else the
// stage at one pixel per 20 twips.
void MovieControl::outputSize(int& w, int& h) const {
  RECT rc{0, 0, 0, 0};
  if (hwnd_) GetClientRect(hwnd_, &rc);
  w = rc.right, h = rc.bottom;
  if (w <= 0 || h <= 0) w = lastDrawW_, h = lastDrawH_;
  if (w <= 0 || h <= 0) {
    Rect s = stage();
    w = std::max(1, (s.xmax - s.xmin) / 20), h = std::max(1, (s.ymax - s.ymin) / 20);
  }
}

// Keeps a zoomed view inside the stage on each axis where it is smaller than the stage.
void MovieControl::clampZoom() {
  Rect s = stage();
  auto clampAxis = [](int32_t& lo, int32_t& hi, int32_t smin, int32_t smax) {
    int32_t size = hi - lo;
    if (size >= smax - smin) return;
    if (lo < smin) lo = smin, hi = smin + size;
    if (hi > smax) hi = smax, lo = smax - size;
  };
  clampAxis(zoom_.xmin, zoom_.xmax, s.xmin, s.xmax);
  clampAxis(zoom_.ymin, zoom_.ymax, s.ymin, s.ymax);
}

// Zoom(percent): shows percent/100 of the current view about its centre; 0 shows the whole
// movie again. Zooming out past the whole movie shows the whole movie.
HRESULT MovieControl::zoom(long percent) {
  if (percent < 0) return E_INVALIDARG;
  if (!player_->loaded()) return E_FAIL;
  Rect s = stage();
  if (percent == 0) {
    resetView();
    return S_OK;
  }
  Rect cur = zoomed_ ? zoom_ : s;
  double f = percent / 100.0;
  double sw = s.xmax - s.xmin, sh = s.ymax - s.ymin;
  double w = (cur.xmax - cur.xmin) * f, h = (cur.ymax - cur.ymin) * f;
  if (w >= sw && h >= sh) {
    resetView();
    return S_OK;
  }
  double k = std::max({1.0, sw / kMaxZoom / w, sh / kMaxZoom / h});
  w *= k, h *= k;
  double cx = (cur.xmin + cur.xmax) / 2.0, cy = (cur.ymin + cur.ymax) / 2.0;
  zoom_ = Rect{static_cast<int32_t>(std::lround(cx - w / 2)), static_cast<int32_t>(std::lround(cx + w / 2)),
               static_cast<int32_t>(std::lround(cy - h / 2)), static_cast<int32_t>(std::lround(cy + h / 2))};
  zoomed_ = true;
  clampZoom();
  return S_OK;
}

// Pan(x, y, mode): moves a zoomed view right by x and down by y, in pixels of the output
// (mode 0) or in percent of the view's size (mode 1). Without zoom there is nothing to move.
HRESULT MovieControl::pan(long x, long y, long mode) {
  if (mode != 0 && mode != 1) return E_INVALIDARG;
  if (!player_->loaded()) return E_FAIL;
  if (!zoomed_) return S_OK;
  double dx, dy;
  if (mode == 1) {
    dx = (zoom_.xmax - zoom_.xmin) * x / 100.0;
    dy = (zoom_.ymax - zoom_.ymin) * y / 100.0;
  } else {
    int w, h;
    outputSize(w, h);
    Matrix v = viewTransform(w, h);
    dx = x / v.a;
    dy = y / v.d;
  }
  auto shift = [](int32_t& lo, int32_t& hi, double d) {
    d = std::clamp(d, -1e9, 1e9);
    lo = static_cast<int32_t>(std::lround(lo + d));
    hi = static_cast<int32_t>(std::lround(hi + d));
  };
  shift(zoom_.xmin, zoom_.xmax, dx);
  shift(zoom_.ymin, zoom_.ymax, dy);
  clampZoom();
  return S_OK;
}

// Renders the movie into r of hdc. In transparent mode a draw for the host is composed over
// what the DC already shows; otherwise, and always in the control's own window (whose old
// pixels are only its previous frame), the background (the movie's, or BackgroundColor) fills r.
bool MovieControl::paint(HDC hdc, const RECT& r, bool forHost) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  lastDrawW_ = w, lastDrawH_ = h;
  // Very large targets (printers) get a smaller render stretched onto them.
  double shrink = std::min(1.0, std::sqrt(kMaxRenderPixels / (double(w) * h)));
  int rw = std::max(1, static_cast<int>(w * shrink)), rh = std::max(1, static_cast<int>(h * shrink));
  if (frameSurface_.width != rw || frameSurface_.height != rh) frameSurface_ = Surface(rw, rh);
  Surface& s = frameSurface_;
  RenderOptions ro = qualityOptions();
  ro.view = viewTransform(rw, rh);
  if (hasBackground_) {
    ro.hasBackgroundOverride = true;
    ro.backgroundOverride = background_;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = rw;
  bi.bmiHeader.biHeight = -rh;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  if (forHost && wmode_ == WModeTransparent && readBack(hdc, r, s)) ro.drawBackground = false;
  renderPlayer(*player_, s, ro);
  for (auto& p : s.pixels) p |= 0xFF000000u;  // every pixel is opaque once composed
  int old = SetStretchBltMode(hdc, HALFTONE);
  int lines = StretchDIBits(hdc, r.left, r.top, w, h, 0, 0, rw, rh, s.pixels.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(hdc, old);
  return lines != 0 && lines != static_cast<int>(GDI_ERROR);
}

// The transparent view: the movie without its background, composed with its alpha over the
// 32-bit bitmap selected into hdc (premultiplied, as the system blends it). One drawing gives
// a host the picture of a per-pixel transparent window. Fails (the host falls back) for any
// other DC and for targets too large to render at full size.
bool MovieControl::paintWithAlpha(HDC hdc, const RECT& r) {
  DIBSECTION target{};
  HGDIOBJ selected = GetCurrentObject(hdc, OBJ_BITMAP);
  if (!selected || GetObjectW(selected, sizeof target, &target) != sizeof target) return false;
  if (target.dsBm.bmBitsPixel != 32) return false;
  int w = r.right - r.left, h = r.bottom - r.top;
  if (double(w) * h > kMaxRenderPixels) return false;
  if (!alphaPicture_.prepare(w, h)) return false;
  lastDrawW_ = w, lastDrawH_ = h;
  if (alphaSurface_.width != w || alphaSurface_.height != h) alphaSurface_ = Surface(w, h);
  alphaSurface_.clear(0);
  RenderOptions ro = qualityOptions();
  ro.view = viewTransform(w, h);
  ro.drawBackground = false;
  renderPlayer(*player_, alphaSurface_, ro);
  std::copy(alphaSurface_.pixels.begin(), alphaSurface_.pixels.end(), alphaPicture_.bits());
  GdiFlush();
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return AlphaBlend(hdc, r.left, r.top, w, h, alphaPicture_.dc(), 0, 0, w, h, blend) != FALSE;
}

// Copies what the DC shows in r into the surface (opaque), scaled to the surface's size.
bool MovieControl::readBack(HDC hdc, const RECT& r, Surface& s) {
  ScopedDc mem(CreateCompatibleDC(hdc));
  if (!mem) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = s.width;
  bi.bmiHeader.biHeight = -s.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  ScopedGdiObject bmp(CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bmp || !bits) return false;
  ScopedSelection selected(mem.get(), bmp.get());
  SetStretchBltMode(mem.get(), HALFTONE);
  bool ok = StretchBlt(mem.get(), 0, 0, s.width, s.height, hdc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SRCCOPY) != FALSE;
  GdiFlush();
  if (ok) {
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = p[i] | 0xFF000000u;
  }
  return ok;
}

void MovieControl::invalidate() {
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

// A host may set the colour from its own paint handler (transparency painting sets black,
// then white, around its draws, and back again). Nothing is painted or invalidated at the
// write: one posted check compares the colour with the one the window last painted, so a
// colour set and restored within one paint costs nothing and a real change repaints once.
void MovieControl::setBackground(long rgb) {
  hasBackground_ = rgb >= 0;
  background_ = hasBackground_ ? RGBA{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                      static_cast<uint8_t>(rgb), 255}
                               : RGBA{};
  if (hwnd_ && !backgroundCheckPosted_) backgroundCheckPosted_ = PostMessageW(hwnd_, checkBackgroundMessage(), 0, 0);
}

long MovieControl::backgroundValue() const {
  return hasBackground_ ? (background_.r << 16) | (background_.g << 8) | background_.b : -1;
}

void MovieControl::checkBackground() {
  backgroundCheckPosted_ = false;
  if (backgroundValue() != paintedBackground_) invalidate();
}

namespace {

// The system timer runs in steps of 10 to 16 ms, so a timer set to a frame's length stretches
// each frame to a whole number of steps (a 24 or 30 fps movie then plays at about 21 fps).
// A timer of short steps checks a clock instead: frames come at the movie's rate on average,
// each within a step of its time.
constexpr UINT kTimerStepMs = 5;

double clockMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / perMs;
}

}  // namespace

void MovieControl::startTimer() {
  if (!hwnd_) return;
  auto m = player_->movie();
  double fps = m ? m->header.frameRate() : 12;
  if (fps < 1) fps = 12;
  framePeriodMs_ = 1000.0 / std::min(fps, 120.0);
  nextFrameMs_ = clockMs() + framePeriodMs_;
  SetTimer(hwnd_, kClockTimer, kTimerStepMs, nullptr);
}

void MovieControl::timerStep() {
  const double now = clockMs();
  if (now < nextFrameMs_) return;
  nextFrameMs_ += framePeriodMs_;
  // A player that fell more than a frame behind (a slow frame, a modal loop) goes on from now
  // rather than racing to catch up.
  if (now > nextFrameMs_) nextFrameMs_ = now + framePeriodMs_;
  tick();
}

// Low quality draws without anti-aliasing; only high and best smooth bitmaps.
RenderOptions MovieControl::qualityOptions() const {
  RenderOptions ro;
  const std::string q = kQualityNames[quality_];
  ro.antiAlias = q != "Low" && q != "AutoLow";
  ro.smoothBitmaps = q == "High" || q == "AutoHigh" || q == "Best";
  return ro;
}

bool MovieControl::atLastFrame() const {
  DisplayObject* r = player_->root(0);
  return r && r->currentFrame >= r->totalFrames();
}

// One frame tick. Without Loop the main timeline stops on its last frame instead of going
// back to the first; its clips keep playing.
// A tick that arrives while a handler of ours pumps messages waits: the player is still in
// the middle of the run that raised the event.
void MovieControl::tick() {
  if (!player_->loaded() || callbackDepth_ > 0) return;
  if (!loop_ && atLastFrame()) player_->stop("");
  run([&] {
    player_->advance();
    // A stream that has played further than the frames shown takes them along undrawn.
    for (int behind = player_->framesBehindSound(); behind > 0; --behind) player_->advance();
    return true;
  });
  if (player_->mixer().busy()) audio_.start();
  afterPlayer();
}

// Play from the end of a movie that does not loop starts it again.
bool MovieControl::playMain() {
  if (!player_->loaded()) return false;
  if (!loop_ && atLastFrame() && player_->totalFrames() > 1) return run([&] { return player_->gotoFrame("", 0, true); });
  return player_->play("");
}

}  // namespace moviectl
