// The members the control answers by name: their table (name, dispatch id, access), Invoke
// and GetIDsOfNames, every property read and write and every method, and the property bag
// that applies them at start-up.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "moviectl/win/control.h"

namespace moviectl {

namespace {

// How Invoke treats a member: Get members can only be read, GetPut members can also be written and
// are the ones the property bag loads and saves, and Method members are called. Invoke does not
// tell a read from a call, so either flag reaches getOrCall for a member of any kind.
enum class Access : uint8_t { Get, GetPut, Method };

// Dispatch ids of the members; hosts normally look them up by name.
enum : DISPID {
  // getOrCall and putProperty switch on these ids, and memberById takes the first table entry with
  // a matching id, so each id has to stay unique.
  dMovie = 0x66, dQuality = 0x69, dLoop = 0x6a, dFrameNum = 0x6b, dSetZoomRect = 0x6d, dPlay = 0x70,
  dStop = 0x71, dBack = 0x72, dForward = 0x73, dRewind = 0x74, dZoom = 0x76, dPan = 0x77, dScaleMode = 0x78,
  dAlignMode = 0x79, dBackgroundColor = 0x7b, dTotalFrames = 0x7c, dPlaying = 0x7d, dStopPlay = 0x7e,
  dGotoFrame = 0x7f, dCurrentFrame = 0x80, dIsPlaying = 0x81, dPercentLoaded = 0x82, dFrameLoaded = 0x83,
  dFlashVersion = 0x84, dWMode = 0x85, dSAlign = 0x86, dMenu = 0x87, dBase = 0x88, dScale = 0x89,
  dDeviceFont = 0x8a, dEmbedMovie = 0x8b, dBGColor = 0x8c, dQuality2 = 0x8d, dLoadMovie = 0x8e,
  dTGotoFrame = 0x8f, dTGotoLabel = 0x90, dTCurrentFrame = 0x91, dTCurrentLabel = 0x92, dTPlay = 0x93,
  dTStopPlay = 0x94, dSetVariable = 0x97, dGetVariable = 0x98, dTSetProperty = 0x99, dTGetProperty = 0x9a,
  dTCallFrame = 0x9b, dTCallLabel = 0x9c, dTSetPropertyNum = 0x9d, dTGetPropertyNum = 0x9e, dSWRemote = 0x9f,
  dFlashVars = 0xaa, dAllowScriptAccess = 0xab, dTGetPropertyAsNumber = 0xac, dReadyState = DISPID_READYSTATE
};

// One entry of kMembers. GetIDsOfNames matches the name without regard to case, and loadFrom and
// saveTo use it as the property bag key.
struct MemberInfo {
  const wchar_t* name;
  DISPID id;
  Access access;
};

// loadFrom applies the bag values of GetPut entries in this order, except Movie, which it holds
// back to a second pass. saveTo writes them in the same order. ReadyState is Get only, so it is
// neither loaded nor saved.
const MemberInfo kMembers[] = {
    {L"ReadyState", dReadyState, Access::Get},
    {L"TotalFrames", dTotalFrames, Access::Get},
    {L"Playing", dPlaying, Access::GetPut},
    {L"Quality", dQuality, Access::GetPut},
    {L"ScaleMode", dScaleMode, Access::GetPut},
    {L"AlignMode", dAlignMode, Access::GetPut},
    {L"BackgroundColor", dBackgroundColor, Access::GetPut},
    {L"Loop", dLoop, Access::GetPut},
    {L"Movie", dMovie, Access::GetPut},
    {L"FrameNum", dFrameNum, Access::GetPut},
    {L"WMode", dWMode, Access::GetPut},
    {L"SAlign", dSAlign, Access::GetPut},
    {L"Menu", dMenu, Access::GetPut},
    {L"Base", dBase, Access::GetPut},
    {L"Scale", dScale, Access::GetPut},
    {L"DeviceFont", dDeviceFont, Access::GetPut},
    {L"EmbedMovie", dEmbedMovie, Access::GetPut},
    {L"BGColor", dBGColor, Access::GetPut},
    {L"Quality2", dQuality2, Access::GetPut},
    {L"SWRemote", dSWRemote, Access::GetPut},
    {L"FlashVars", dFlashVars, Access::GetPut},
    {L"AllowScriptAccess", dAllowScriptAccess, Access::GetPut},
    {L"SetZoomRect", dSetZoomRect, Access::Method},
    {L"Zoom", dZoom, Access::Method},
    {L"Pan", dPan, Access::Method},
    {L"Play", dPlay, Access::Method},
    {L"Stop", dStop, Access::Method},
    {L"Back", dBack, Access::Method},
    {L"Forward", dForward, Access::Method},
    {L"Rewind", dRewind, Access::Method},
    {L"StopPlay", dStopPlay, Access::Method},
    {L"GotoFrame", dGotoFrame, Access::Method},
    {L"CurrentFrame", dCurrentFrame, Access::Method},
    {L"IsPlaying", dIsPlaying, Access::Method},
    {L"PercentLoaded", dPercentLoaded, Access::Method},
    {L"FrameLoaded", dFrameLoaded, Access::Method},
    {L"FlashVersion", dFlashVersion, Access::Method},
    {L"LoadMovie", dLoadMovie, Access::Method},
    {L"TGotoFrame", dTGotoFrame, Access::Method},
    {L"TGotoLabel", dTGotoLabel, Access::Method},
    {L"TCurrentFrame", dTCurrentFrame, Access::Method},
    {L"TCurrentLabel", dTCurrentLabel, Access::Method},
    {L"TPlay", dTPlay, Access::Method},
    {L"TStopPlay", dTStopPlay, Access::Method},
    {L"SetVariable", dSetVariable, Access::Method},
    {L"GetVariable", dGetVariable, Access::Method},
    {L"TSetProperty", dTSetProperty, Access::Method},
    {L"TGetProperty", dTGetProperty, Access::Method},
    {L"TCallFrame", dTCallFrame, Access::Method},
    {L"TCallLabel", dTCallLabel, Access::Method},
    {L"TSetPropertyNum", dTSetPropertyNum, Access::Method},
    {L"TGetPropertyNum", dTGetPropertyNum, Access::Method},
    {L"TGetPropertyAsNumber", dTGetPropertyAsNumber, Access::Method},
};

// Linear scan of kMembers. It returns null for an id that is not in the table, and Invoke reports
// that as DISP_E_MEMBERNOTFOUND.
const MemberInfo* memberById(DISPID id) {
  for (const auto& m : kMembers)
    if (m.id == id) return &m;
  return nullptr;
}


// Builds the SAlign text from the bits, always in the order T, B, L, R. Top with left gives "TL",
// and no bits give "", which parseAlign reads back as 0.
std::string alignText(unsigned align) {
  std::string s;
  if (align & AlignTop) s += 'T';
  if (align & AlignBottom) s += 'B';
  if (align & AlignLeft) s += 'L';
  if (align & AlignRight) s += 'R';
  return s;
}

// "TL", "b", "" ...: letters L, R, T, B in any order and case; opposite sides cannot combine.
bool parseAlign(const std::string& s, unsigned& out) {
  unsigned a = 0;
  for (char c : s) {
    switch (c) {
      case 'L': case 'l': a |= AlignLeft; break;
      case 'R': case 'r': a |= AlignRight; break;
      case 'T': case 't': a |= AlignTop; break;
      case 'B': case 'b': a |= AlignBottom; break;
      // Any other character, a space included, rejects the whole text and leaves out unchanged.
      // Repeated letters are harmless, and "LR" parses here and is refused only by validAlign.
      default: return false;
    }
  }
  out = a;
  return true;
}

// Accepts only the four side bits and refuses both horizontal or both vertical sides together. 0,
// with no side at all, is accepted.
bool validAlign(long a) {
  return a >= 0 && a <= 15 && (a & (AlignLeft | AlignRight)) != (AlignLeft | AlignRight) &&
         (a & (AlignTop | AlignBottom)) != (AlignTop | AlignBottom);
}

// "#RRGGBB" or "RRGGBB"; "" (no colour of the host's own) gives -1.
bool parseColor(const std::string& s, long& out) {
  if (s.empty()) {
    out = -1;
    return true;
  }
  // Only one leading '#' is dropped, and exactly six hex digits must remain, so "#FFF" and
  // "##FFFFFF" both fail.
  std::string hex = s[0] == '#' ? s.substr(1) : s;
  if (hex.size() != 6) return false;
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  // Six hex digits always fit in a long. For example "#FF8000" gives 0xFF8000, which setBackground
  // splits into red 255, green 128 and blue 0.
  out = std::stol(hex, nullptr, 16);
  return true;
}

}  // namespace

// No type information is offered, so hosts bind by name through GetIDsOfNames and call through
// Invoke.
HRESULT STDMETHODCALLTYPE MovieControl::GetTypeInfoCount(UINT* n) {
  if (!n) return E_POINTER;
  *n = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieControl::GetTypeInfo(UINT, LCID, ITypeInfo** t) {
  if (t) *t = nullptr;
  return DISP_E_BADINDEX;
}

// Resolves only names[0], comparing it case-insensitively with each table name. Every further name
// (an argument name) gets DISPID_UNKNOWN. A null or unknown first name also gives DISPID_UNKNOWN
// and DISP_E_UNKNOWNNAME, and every slot of ids still gets a value.
HRESULT STDMETHODCALLTYPE MovieControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (i > 0) {
      hr = DISP_E_UNKNOWNNAME;  // named arguments are not supported
      continue;
    }
    for (const auto& m : kMembers)
      if (names[i] && _wcsicmp(names[i], m.name) == 0) ids[i] = m.id;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE MovieControl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT* argErr) {
  // Emptied first, so every early failure leaves the caller a VT_EMPTY result.
  if (result) VariantInit(result);
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const MemberInfo* m = memberById(id);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  // A put is allowed only on GetPut members. Anything else needs a method or property-get flag, so
  // a call with neither flag is refused as an unknown member.
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put ? m->access != Access::GetPut : (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0)
    return DISP_E_MEMBERNOTFOUND;
  Hold self(static_cast<IDispatch*>(this));  // an event handler run below may release the control
  return guardedCall([&] {
    InvokeArgs a(params, argErr);
    // afterPlayer then carries out the movie loads queued while the player ran during this call.
    HRESULT hr = put ? putProperty(id, a) : getOrCall(id, a, result);
    afterPlayer();
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE MovieControl::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  // Keeps the control alive while event handlers raised by applying the bag's values run.
  Hold self(static_cast<IDispatch*>(this));
  return guardedCall([&] { return loadFrom(bag, log); });
}

HRESULT MovieControl::loadFrom(IPropertyBag* bag, IErrorLog* log) {
  HRESULT result = S_OK;
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& m : kMembers) {
      // Two passes over the table: the first applies every GetPut property except Movie, and the
      // second applies only Movie. Because of this, FlashVars, Base, Playing and Loop are already
      // set when install reads them for the new movie.
      if (m.access != Access::GetPut || (m.id == dMovie) != (pass == 1)) continue;
      VARIANT v;
      VariantInit(&v);
      // A property missing from the bag is skipped. A value that is present goes to putProperty as
      // a one-argument DISPPARAMS, the same path a host's property put takes.
      if (bag->Read(m.name, &v, log) == S_OK) {
        DISPPARAMS dp{&v, nullptr, 1, 0};
        InvokeArgs a(&dp, nullptr);
        // A rejected value does not stop the remaining properties; it only turns the overall
        // result into E_FAIL.
        if (FAILED(putProperty(m.id, a))) result = E_FAIL;
      }
      VariantClear(&v);
    }
  // Loads queued while the bag's values were applied run here, once, after both passes.
  afterPlayer();
  return result;
}

HRESULT STDMETHODCALLTYPE MovieControl::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  return guardedCall([&] { return saveTo(bag); });
}

HRESULT MovieControl::saveTo(IPropertyBag* bag) {
  for (const auto& m : kMembers) {
    if (m.access != Access::GetPut) continue;
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    InvokeArgs a(&none, nullptr);
    // Properties without a value now (the frame of no movie) are left out.
    HRESULT hr = getOrCall(m.id, a, &v);
    if (SUCCEEDED(hr)) hr = bag->Write(m.name, &v);
    VariantClear(&v);
    // E_FAIL from the read or from the write skips only that property. Any other failure ends the
    // save and returns that code.
    if (FAILED(hr) && hr != E_FAIL) return hr;
  }
  return S_OK;
}

HRESULT MovieControl::gotoMain(long frame0) {
  // Frames count from 0. The negative check comes before the loaded check, so a negative frame
  // gives E_INVALIDARG even when no movie is loaded.
  if (frame0 < 0) return E_INVALIDARG;
  if (!player_->loaded()) return E_FAIL;
  run([&] { return player_->gotoFrame("", static_cast<int>(frame0), false); });
  return S_OK;
}

HRESULT MovieControl::getOrCall(DISPID id, const InvokeArgs& a, VARIANT* result) {
  std::string s1, s2;
  long n1 = 0, n2 = 0, n3 = 0;
  HRESULT hr = S_OK;
  // Taken once before the switch. Without a movie, Playing, IsPlaying and FrameLoaded report false
  // and PercentLoaded reports 0.
  bool loaded = player_->loaded();
  switch (id) {
    // properties
    case dReadyState: setLong(result, readyState_); return S_OK;
    case dTotalFrames: setLong(result, player_->totalFrames()); return S_OK;
    case dPlaying:
    case dIsPlaying: setBool(result, loaded && player_->isPlaying()); return S_OK;
    case dQuality: setLong(result, quality_); return S_OK;
    // Both Quality puts check the range, so quality_ always indexes kQualityNames.
    case dQuality2: setText(result, kQualityNames[quality_]); return S_OK;
    case dScaleMode: setLong(result, static_cast<long>(scaleMode_)); return S_OK;
    // scaleMode_ is only ever set from 0 to 3 or from a lookup in kScaleNames.
    case dScale: setText(result, kScaleNames[static_cast<int>(scaleMode_)]); return S_OK;
    case dAlignMode: setLong(result, static_cast<long>(align_)); return S_OK;
    case dSAlign: setText(result, alignText(align_)); return S_OK;
    case dBackgroundColor: setLong(result, backgroundValue()); return S_OK;
    case dBGColor: {
      char buf[16] = "";
      // With no colour of the host's own, the text stays "", which parseColor reads back as no
      // colour. Otherwise it is upper-case "#RRGGBB", so 0xFF8000 gives "#FF8000".
      if (hasBackground_) std::snprintf(buf, sizeof buf, "#%02X%02X%02X", background_.r, background_.g, background_.b);
      setText(result, buf);
      return S_OK;
    }
    case dLoop: setBool(result, loop_); return S_OK;
    case dMovie: setText(result, movieUrl_); return S_OK;
    case dFrameNum:
    case dCurrentFrame:
      // Without a movie these fail with E_FAIL, which saveTo treats as "no value" and leaves out
      // of the bag.
      if (!loaded) return E_FAIL;
      setLong(result, player_->currentFrame(""));
      return S_OK;
    case dWMode: setText(result, kWModeNames[wmode_]); return S_OK;
    case dMenu: setBool(result, menu_); return S_OK;
    case dBase: setText(result, base_); return S_OK;
    case dDeviceFont: setBool(result, deviceFont_); return S_OK;
    case dEmbedMovie: setBool(result, embedMovie_); return S_OK;
    case dSWRemote: setText(result, swRemote_); return S_OK;
    case dFlashVars: setText(result, flashVars_); return S_OK;
    case dAllowScriptAccess: setText(result, scriptAccess_); return S_OK;
    case dPercentLoaded: setLong(result, loaded ? 100 : 0); return S_OK;
    case dFlashVersion: setLong(result, 0x00070000); return S_OK;  // major version in the high word
    case dFrameLoaded:
      if (FAILED(hr = a.integer(0, n1))) return hr;
      // The frame index counts from 0: with 10 frames, 0 to 9 are reported loaded and 10 is not.
      setBool(result, loaded && n1 >= 0 && n1 < player_->totalFrames());
      return S_OK;

    // view
    case dZoom:
      if (FAILED(hr = a.integer(0, n1))) return hr;
      hr = zoom(n1);
      // The window is repainted whether or not the zoom succeeded.
      invalidate();
      return hr;
    case dSetZoomRect: {
      long l, t, r, b;
      if (FAILED(hr = a.integer(0, l)) || FAILED(hr = a.integer(1, t)) || FAILED(hr = a.integer(2, r)) ||
          FAILED(hr = a.integer(3, b)))
        return hr;
      if (r <= l || b <= t) return E_INVALIDARG;
      if (!loaded) return E_FAIL;
      // Arguments arrive as left, top, right, bottom, but Rect takes xmin, xmax, ymin, ymax. So
      // (0, 0, 5500, 4000) becomes Rect{0, 5500, 0, 4000}. The rectangle is stored as given,
      // without the clampZoom step that zoom and pan apply.
      zoom_ = Rect{static_cast<int32_t>(l), static_cast<int32_t>(r), static_cast<int32_t>(t), static_cast<int32_t>(b)};
      zoomed_ = true;
      invalidate();
      return S_OK;
    }
    case dPan:
      // Arguments are x, y and mode, in that order; pan checks the mode and whether a movie is
      // loaded.
      if (FAILED(hr = a.integer(0, n1)) || FAILED(hr = a.integer(1, n2)) || FAILED(hr = a.integer(2, n3))) return hr;
      hr = pan(n1, n2, n3);
      invalidate();
      return hr;

    // main timeline
    case dPlay: return run([&] { return playMain(); }) ? S_OK : E_FAIL;
    case dStop:
    case dStopPlay: return player_->stop("") ? S_OK : E_FAIL;
    case dRewind: return gotoMain(0);
    // std::max keeps Back on frame 0 when the movie is already there.
    case dBack: return loaded ? gotoMain(std::max(0, player_->currentFrame("") - 1)) : E_FAIL;
    case dForward: return loaded ? gotoMain(player_->currentFrame("") + 1) : E_FAIL;
    case dGotoFrame:
      if (FAILED(hr = a.integer(0, n1))) return hr;
      return gotoMain(n1);
    case dLoadMovie:
      if (FAILED(hr = a.integer(0, n1)) || FAILED(hr = a.text(1, s1))) return hr;
      // Only a negative level is refused here. An empty URL unloads that level through
      // requestLoad.
      if (n1 < 0) return E_INVALIDARG;
      return requestLoad(static_cast<int>(n1), s1) ? S_OK : E_FAIL;

    // variables and targets
    case dGetVariable:
      if (FAILED(hr = a.text(0, s1))) return hr;
      // A variable the player cannot read fails the call and leaves result empty.
      if (!run([&] { return player_->getVariable(s1, s2); })) return E_FAIL;
      setText(result, s2);
      return S_OK;
    case dSetVariable:
      if (FAILED(hr = a.text(0, s1)) || FAILED(hr = a.text(1, s2))) return hr;
      return run([&] { return player_->setVariable(s1, s2); }) ? S_OK : E_FAIL;
    case dTPlay:
    case dTStopPlay:
      if (FAILED(hr = a.text(0, s1))) return hr;
      // These two act on the player directly rather than through run.
      return (id == dTPlay ? player_->play(s1) : player_->stop(s1)) ? S_OK : E_FAIL;
    case dTGotoLabel:
    case dTCallLabel:
      if (FAILED(hr = a.text(0, s1)) || FAILED(hr = a.text(1, s2))) return hr;
      return run([&] { return id == dTCallLabel ? player_->callLabel(s1, s2) : player_->gotoLabel(s1, s2, false); })
                 ? S_OK
                 : E_FAIL;
    case dTGotoFrame:
    case dTCallFrame:
      if (FAILED(hr = a.text(0, s1)) || FAILED(hr = a.integer(1, n1))) return hr;
      return run([&] {
               int f = static_cast<int>(n1);
               return id == dTCallFrame ? player_->callFrame(s1, f) : player_->gotoFrame(s1, f, false);
             })
                 ? S_OK
                 : E_FAIL;
    case dTCurrentFrame:
      if (FAILED(hr = a.text(0, s1))) return hr;
      n1 = player_->currentFrame(s1);
      // A negative frame from the player fails the call.
      if (n1 < 0) return E_FAIL;
      setLong(result, n1);
      return S_OK;
    case dTCurrentLabel: {
      if (FAILED(hr = a.text(0, s1))) return hr;
      DisplayObject* t = player_->findTarget(s1);
      // Only a clip target has a current label; any other display object, or no target, fails.
      if (!t || !t->isClip()) return E_FAIL;
      setText(result, player_->currentLabel(s1));
      return S_OK;
    }
    case dTGetProperty:
    case dTGetPropertyNum:
    case dTGetPropertyAsNumber: {
      if (FAILED(hr = a.text(0, s1)) || FAILED(hr = a.integer(1, n1))) return hr;
      DisplayObject* t = player_->findTarget(s1);
      // Property indexes outside 0 to 21 fail in the same way as an unknown target.
      if (!t || n1 < 0 || n1 > 21) return E_FAIL;
      Value v = player_->getClipProperty(t, static_cast<int>(n1));
      // TGetProperty returns the value as text; the other two convert it to a double.
      if (id == dTGetProperty)
        setText(result, player_->toString(v));
      else
        setReal(result, player_->toNumber(v));
      return S_OK;
    }
    case dTSetProperty:
    case dTSetPropertyNum: {
      if (FAILED(hr = a.text(0, s1)) || FAILED(hr = a.integer(1, n1))) return hr;
      if (id == dTSetPropertyNum) {
        double d;
        if (FAILED(hr = a.real(2, d))) return hr;
        // The number is turned into text, so both setters hand setProperty the same text form.
        s2 = numberToString(d);
      } else if (FAILED(hr = a.text(2, s2))) {
        return hr;
      }
      return run([&] { return player_->setProperty(s1, static_cast<int>(n1), s2); }) ? S_OK : E_FAIL;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT MovieControl::putProperty(DISPID id, const InvokeArgs& a) {
  std::string s;
  long n = 0;
  bool b = false;
  HRESULT hr = S_OK;
  switch (id) {
    case dPlaying:
      if (FAILED(hr = a.boolean(0, b))) return hr;
      // With no movie loaded, only autoPlay_ changes; install then stops a later level 0 movie
      // after its first frame if autoPlay_ is false.
      autoPlay_ = b;  // also holds for movies loaded later
      if (player_->loaded()) b ? run([&] { return playMain(); }) : player_->stop("");
      return S_OK;
    case dQuality:
      if (FAILED(hr = a.integer(0, n))) return hr;
      // Quality is an index into kQualityNames. Quality2 takes a name, and lookup returns a
      // negative index for an unknown name.
      if (n < 0 || n >= static_cast<long>(std::size(kQualityNames))) return E_INVALIDARG;
      quality_ = static_cast<int>(n);
      invalidate();
      return S_OK;
    case dQuality2: {
      if (FAILED(hr = a.text(0, s))) return hr;
      int q = lookup(s, kQualityNames);
      if (q < 0) return E_INVALIDARG;
      quality_ = q;
      invalidate();
      return S_OK;
    }
    case dScaleMode:
    case dScale: {
      int m;
      if (id == dScaleMode) {
        if (FAILED(hr = a.integer(0, n))) return hr;
        // Numbers outside 0 to 3 become -1, so they share the rejection below with an unknown
        // Scale name.
        m = n >= 0 && n <= 3 ? static_cast<int>(n) : -1;
      } else {
        if (FAILED(hr = a.text(0, s))) return hr;
        m = lookup(s, kScaleNames);
      }
      if (m < 0) return E_INVALIDARG;
      scaleMode_ = static_cast<ScaleMode>(m);
      invalidate();
      return S_OK;
    }
    case dAlignMode:
      if (FAILED(hr = a.integer(0, n))) return hr;
      if (!validAlign(n)) return E_INVALIDARG;
      align_ = static_cast<unsigned>(n);
      invalidate();
      return S_OK;
    case dSAlign: {
      unsigned al;
      if (FAILED(hr = a.text(0, s))) return hr;
      // The letters are parsed first and then checked by the same rule as AlignMode, so "LR"
      // parses but is refused.
      if (!parseAlign(s, al) || !validAlign(al)) return E_INVALIDARG;
      align_ = al;
      invalidate();
      return S_OK;
    }
    case dBackgroundColor:
    case dBGColor:
      if (id == dBackgroundColor) {
        if (FAILED(hr = a.integer(0, n))) return hr;
        // Only values above 0xFFFFFF are refused. A negative value, like an empty BGColor text,
        // reaches setBackground and clears the host's colour.
        if (n > 0xFFFFFF) return E_INVALIDARG;
      } else {
        if (FAILED(hr = a.text(0, s))) return hr;
        if (!parseColor(s, n)) return E_INVALIDARG;
      }
      // setBackground records the colour and posts a check instead of painting here.
      setBackground(n);
      return S_OK;
    case dLoop:
      if (FAILED(hr = a.boolean(0, b))) return hr;
      loop_ = b;
      return S_OK;
    case dMovie:
      if (FAILED(hr = a.text(0, s))) return hr;
      // Movie always targets level 0, and an empty text unloads the movie.
      return requestLoad(0, s) ? S_OK : E_FAIL;
    case dFrameNum:
      if (FAILED(hr = a.integer(0, n))) return hr;
      // A zero-based goto, so it fails without a movie.
      return gotoMain(n);
    case dWMode: {
      if (FAILED(hr = a.text(0, s))) return hr;
      int w = lookup(s, kWModeNames);
      if (w < 0) return E_INVALIDARG;
      wmode_ = w;
      invalidate();
      return S_OK;
    }
    case dMenu:
    case dDeviceFont:
    case dEmbedMovie:
      if (FAILED(hr = a.boolean(0, b))) return hr;
      (id == dMenu ? menu_ : id == dDeviceFont ? deviceFont_ : embedMovie_) = b;
      return S_OK;
    case dBase:
    case dSWRemote:
    case dFlashVars:
    case dAllowScriptAccess:
      if (FAILED(hr = a.text(0, s))) return hr;
      (id == dBase ? base_ : id == dSWRemote ? swRemote_ : id == dFlashVars ? flashVars_ : scriptAccess_) = s;
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace moviectl
