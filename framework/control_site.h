// COleControlHost: hosts one ActiveX control as a child window: our client site, in-place
// site and frame, ambient properties, an event sink connected to the control's events
// through its connection point, and drawing through its view object. The control comes from
// a DLL file (loaded privately, nothing registered) or from the system's registration of its
// class.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <oleidl.h>

#include <functional>
#include <map>
#include <string>

#include "framework/dispatch.h"
#include "framework/handles.h"

namespace vantor::fw {

class CControlSite;

struct CControlSpec {
    CLSID classId{};
    IID eventsId{};          // the control's event interface, connected when it has one
    std::wstring dllPath;    // empty: the registered server of the class
    std::map<std::wstring, std::wstring> initialProperties;  // given through a property bag
};

class COleControlHost {
public:
    // Receives every event the control raises: its dispatch id and arguments (last first).
    using EventHandler = std::function<void(DISPID, const DISPPARAMS&)>;

    COleControlHost() = default;
    COleControlHost(const COleControlHost&) = delete;
    COleControlHost& operator=(const COleControlHost&) = delete;
    ~COleControlHost() { Destroy(); }

    // Creates and activates the control in place inside parent. Returns false (and holds
    // nothing) when any step fails.
    bool Create(const CControlSpec& setup, HWND parent, UINT id, const RECT& rect, EventHandler events);
    // Deactivates, disconnects and releases the control, then its DLL.
    void Destroy();

    explicit operator bool() const { return bool(object_); }
    HWND Window() const { return window_; }
    CDispatchDriver& Dispatch() { return dispatch_; }
    void Move(const RECT& rect);
    // Draws the control's content into dc within bounds (device units). DVASPECT_TRANSPARENT
    // asks for the content without its background, over what dc holds.
    bool Draw(HDC dc, const RECT& bounds, DWORD aspect = DVASPECT_CONTENT);

    // Ambient values the control may ask for.
    void SetAmbientBackColor(COLORREF color) { ambientBack_ = color; }
    COLORREF AmbientBackColor() const { return ambientBack_; }

    // Called by the event sink for each event.
    void OnEventFromSink(DISPID id, const DISPPARAMS& params);

private:
    friend class CControlSite;
    bool Activate(HWND parent, const RECT& rect);

    CModule module_;
    CComPtr<IOleObject> object_;
    CControlSite* site_ = nullptr;
    CComPtr<IConnectionPoint> connection_;
    IDispatch* sink_ = nullptr;
    DWORD cookie_ = 0;
    CDispatchDriver dispatch_;
    HWND parent_ = nullptr;
    HWND window_ = nullptr;
    RECT rect_{};
    COLORREF ambientBack_ = RGB(255, 255, 255);
    EventHandler events_;
};

}  // namespace vantor::fw
