// Clipboard (bound to _Clipboard_ too): text in and out, and screen or movie pictures put on
// the clipboard as device-independent bitmaps. A block handed to the system is the system's
// from then on; reads never go beyond the block's size. Pasting a picture waits for the
// image classes: it answers null.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/host_context.h"
#include "hostlib/dialogs/dialog_classes.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

#define CLIPBOARD_METHODS(X) X(copyBitmap_Screen) X(copyBitmap_Movie) X(copyText) X(paste) X(pasteBitmap)

enum Member {
#define AS_ENUM(name) k_##name,
    CLIPBOARD_METHODS(AS_ENUM)
#undef AS_ENUM
};

HWND MainWindow() {
    IHostContext* context = HostContext();
    return context ? HWND(context->MainWindow()) : nullptr;
}

class CClipboardSession {
public:
    CClipboardSession() : open_(MainWindow() && OpenClipboard(MainWindow())) {}
    ~CClipboardSession() {
        if (open_) CloseClipboard();
    }
    explicit operator bool() const { return open_; }

private:
    bool open_;
};

// Puts the bytes on the clipboard in that format; the system owns the block once it took it.
bool Place(UINT format, const void* bytes, size_t size) {
    CClipboardSession session;
    if (!session || !EmptyClipboard()) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return false;
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    if (SetClipboardData(format, block)) return true;
    GlobalFree(block);
    return false;
}

CScriptValue Paste(CScriptEngine& e) {
    CClipboardSession session;
    HANDLE block = session ? GetClipboardData(CF_TEXT) : nullptr;
    const char* text = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    if (!text) return MakeNull();
    size_t size = GlobalSize(block);
    size_t length = std::find(text, text + size, '\0') - text;
    CScriptValue result = FromNarrow(e, text, length);
    GlobalUnlock(block);
    return result;
}

RECT Rectangle(CScriptEngine& e, const CArgBlock& args) {
    auto at = [&](int i) { return IsIntOrFloat(args[i]) ? LONG(ToInt64(e, args[i])) : 0; };
    return {at(0), at(1), at(2), at(3)};
}

// A 24-bit device-independent bitmap (header and rows) of what draw paints into a memory
// context of that size.
template <typename Draw>
std::vector<uint8_t> Capture(int width, int height, Draw draw) {
    BITMAPINFOHEADER header{sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    std::vector<uint8_t> dib;
    if (bitmap && dc) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        bool drawn = draw(dc);
        GdiFlush();
        SelectObject(dc, old);
        if (drawn) {
            size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
            header.biSizeImage = DWORD(rowBytes * size_t(height));
            dib.resize(sizeof header + header.biSizeImage);
            std::memcpy(dib.data(), &header, sizeof header);
            std::memcpy(dib.data() + sizeof header, bits, header.biSizeImage);
        }
    }
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return dib;
}

// The asked rectangle within the screen; the whole screen when it is empty.
bool CopyScreen(CScriptEngine& e, const CArgBlock& args) {
    RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    screen.right = screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    RECT asked = Rectangle(e, args), area;
    if (IsRectEmpty(&asked)) asked = screen;
    if (!IntersectRect(&area, &asked, &screen)) return false;
    std::vector<uint8_t> dib = Capture(area.right - area.left, area.bottom - area.top, [&](HDC dc) {
        HDC source = GetDC(nullptr);
        bool ok = BitBlt(dc, 0, 0, area.right - area.left, area.bottom - area.top, source, area.left, area.top, SRCCOPY);
        ReleaseDC(nullptr, source);
        return ok;
    });
    return !dib.empty() && Place(CF_DIB, dib.data(), dib.size());
}

// The asked rectangle of the movie host's client area, the whole area when it is empty.
bool CopyMovie(CScriptEngine& e, const CArgBlock& args) {
    IHostContext* context = HostContext();
    HWND host = context ? HWND(context->MovieHostWindow()) : nullptr;
    RECT client{}, asked = Rectangle(e, args), area;
    if (!host || !GetClientRect(host, &client)) return false;
    if (IsRectEmpty(&asked)) asked = client;
    if (!IntersectRect(&area, &asked, &client)) return false;
    std::vector<uint8_t> dib = Capture(area.right - area.left, area.bottom - area.top, [&](HDC dc) {
        const int32_t box[4] = {area.left, area.top, area.right, area.bottom};
        return context->DrawMovie(dc, box);
    });
    return !dib.empty() && Place(CF_DIB, dib.data(), dib.size());
}

bool CopyText(CScriptEngine& e, const CArgBlock& args) {
    if (args.Count() < 1) return false;
    std::string text = ToNarrow(ToString(e, args[0]));
    return Place(CF_TEXT, text.c_str(), text.size() + 1);
}

int Method(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Clipboard]");
        return 1;
    }
    switch (MemberIndex(cls->classData, atom)) {
        case k_copyBitmap_Screen: *result = MakeBool(CopyScreen(e, args)); return 1;
        case k_copyBitmap_Movie: *result = MakeBool(CopyMovie(e, args)); return 1;
        case k_copyText: *result = MakeBool(CopyText(e, args)); return 1;
        case k_paste: *result = Paste(e); return 1;
        case k_pasteBitmap: *result = MakeNull(); return 1;
        default: return 0;
    }
}



}  // namespace

void RegisterClipboard(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        CLIPBOARD_METHODS(AS_NAME)
#undef AS_NAME
    }, {&Method, nullptr, &ConstructClassValue, &YieldClassValue, nullptr}, {"Clipboard", "_Clipboard_"});
}

}  // namespace vantor::hostlib
