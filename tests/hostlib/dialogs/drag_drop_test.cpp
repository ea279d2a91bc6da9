// DragDrop under Wine, in-process: this test drags text, files or both onto the host window
// with OLE drag and drop, steered by mouse input from a helper thread, and the script's
// handlers report what arrived.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>

#include "tests/hostlib/host_script_test.h"
#include "tests/hostlib/window/test_host.h"

namespace vantor::hostlib::test {
namespace {

using namespace std::chrono_literals;

// Copies the text with its NUL into a movable global block, the form CF_TEXT data takes; the
// caller owns the block.
HGLOBAL TextBlock(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}

// A DROPFILES block naming the files (wide paths, a double NUL at the end).
HGLOBAL FileBlock(const std::vector<std::wstring>& files) {
    std::wstring names;
    for (const std::wstring& f : files) names += f + L'\0';
    names += L'\0';
    // The size is the header plus every name with its NUL and the final extra NUL, counted in wide
    // characters.
    size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    // GMEM_ZEROINIT leaves the header's drop point and fNC at zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    // pFiles is the offset from the start of the header to the name list, which follows the header
    // directly.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    return block;
}

// Offers a copy of each block it holds, by format.
class CTestData : public IDataObject {
public:
    // The object takes ownership of each block and frees it in the destructor. GetData hands out
    // copies so the receiver can free what it gets.
    void Add(CLIPFORMAT format, HGLOBAL block) { blocks_.emplace_back(format, block); }
    ~CTestData() {
        for (auto& [format, block] : blocks_) GlobalFree(block);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = iid == IID_IUnknown || iid == IID_IDataObject ? this : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Reference counts are not tracked. The object lives on the test's stack for the whole drag,
    // so these methods return fixed numbers and never delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // A null pUnkForRelease makes the receiver free the returned HGLOBAL itself, which is why a
    // fresh copy is returned each time.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
        HGLOBAL block = Find(f);
        if (!block) return DV_E_FORMATETC;
        size_t size = GlobalSize(block);
        HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
        memcpy(GlobalLock(copy), GlobalLock(block), size);
        GlobalUnlock(copy);
        GlobalUnlock(block);
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = copy;
        m->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override { return Find(f) ? S_OK : DV_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        for (auto& [format, block] : blocks_) formats.push_back({format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        return SHCreateStdEnumFmtEtc(UINT(formats.size()), formats.data(), out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // A match needs the same clipboard format and a request that accepts HGLOBAL storage; a null
    // request matches nothing.
    HGLOBAL Find(const FORMATETC* f) const {
        for (auto& [format, block] : blocks_)
            if (f && f->cfFormat == format && (f->tymed & TYMED_HGLOBAL)) return block;
        return nullptr;
    }
    std::vector<std::pair<CLIPFORMAT, HGLOBAL>> blocks_;
};

class CTestSource : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = iid == IID_IUnknown || iid == IID_IDropSource ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The drag goes on while the left button is held, drops when it is released and is cancelled
    // by Escape.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Without MOUSEEVENTF_ABSOLUTE, which no caller here passes, dx and dy are relative movements.
void Mouse(DWORD flags, int dx = 0, int dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.dx = dx;
    input.mi.dy = dy;
    SendInput(1, &input, sizeof input);
}

class DragDropTest : public HostScriptTest {
protected:
    // OLE starts before the base setup and stops after its teardown, so it brackets everything the
    // base class starts and stops.
    void SetUp() override {
        OleInitialize(nullptr);
        HostScriptTest::SetUp();
    }
    void TearDown() override {
        HostScriptTest::TearDown();
        OleUninitialize();
    }
    std::string Run(const std::string& source) { return RunWithHelpers(source); }

    // Drags the data from the middle of the main window a few pixels and lets go there.
    HRESULT Drag(CTestData& data) {
        RECT box{};
        GetWindowRect(host.Main(), &box);
        // The button is pressed in the window's middle and messages are pumped briefly, so the
        // press is handled before the drag loop starts.
        SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        Mouse(MOUSEEVENTF_LEFTDOWN);
        host.PumpFor(150ms);
        // DoDragDrop runs its own loop on this thread, so another thread supplies the movement. It
        // makes six steps of (3, 2), then a button release that QueryContinueDrag turns into a
        // drop.
        CInputThread steer(200ms, [] {
            for (int i = 0; i < 6; ++i) {
                Mouse(MOUSEEVENTF_MOVE, 3, 2);
                Sleep(40);
            }
            Mouse(MOUSEEVENTF_LEFTUP);
        });
        CTestSource source;
        DWORD effect = DROPEFFECT_NONE;
        // Only copying is offered; the effect written back is ignored and the tests check the
        // result code.
        return DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect);
    }

    CTestHost host;
};

// Each handler traces its event and 'this', so the tests see both the order of events and the
// object the handler ran on.
const char kHandlers[] =
    "DragDrop.onDragEnter_Text = function() { trace('enter text ' + this); };"
    "DragDrop.onDragEnter_Files = function() { trace('enter files ' + this); };"
    "DragDrop.onDragOver_Text = function() { trace('over text ' + this); };"
    "DragDrop.onDragLeave = function() { trace('leave ' + this); };"
    "DragDrop.onDropText = function(text) { trace('text ' + text + ' ' + this); };"
    "DragDrop.onDropFiles = function(files) { trace('files ' + files + ' ' + this); };";

// Removes every line starting with prefix. It is used to drop the 'over' lines, whose number
// depends on how many moves land on the window.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix) {
    std::erase_if(lines, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    return lines;
}

TEST_F(DragDropTest, DroppedTextAndFilesReachTheHandlers) {
    EXPECT_EQ(Run(std::string(kHandlers) + "DragDrop.enable = true; trace(DragDrop.enable + ' ' + _DragDrop_);"),
              "true [object DragDrop]");
    const std::wstring a = L"C:\\first file.txt", b = L"C:\\second.txt";
    struct Case {
        const char* what;
        bool text, files;
        std::vector<std::string> expected;
    } cases[] = {
        {"text", true, false, {"enter text [object DragDrop]", "text dropped words [object DragDrop]"}},
        {"files", false, true, {"enter files [object DragDrop]", "files C:\\first file.txt,C:\\second.txt [object DragDrop]"}},
        {"both", true, true,
         {"enter files [object DragDrop]", "enter text [object DragDrop]", "text dropped words [object DragDrop]"}},
    };
    for (const Case& c : cases) {
        CTestData data;
        if (c.text) data.Add(CF_TEXT, TextBlock("dropped words"));
        if (c.files) data.Add(CF_HDROP, FileBlock({a, b}));
        traced.clear();
        EXPECT_EQ(Drag(data), DRAGDROP_S_DROP) << c.what;
        // When both kinds are offered, both enter handlers run, files first, but only the text
        // drop handler fires.
        EXPECT_EQ(Without(traced, "over "), c.expected) << c.what;
        // Whenever text was offered, at least one over-text line must have been traced.
        EXPECT_TRUE(!c.text || std::count(traced.begin(), traced.end(), "over text [object DragDrop]") > 0) << c.what;
    }
}

TEST_F(DragDropTest, EnablingTwiceRevokesAndDisabledDropsNothing) {
    // Setting enable a second time turns it off, so the reads give true then false. A non-function
    // handler reads back as undefined.
    EXPECT_EQ(Run(std::string(kHandlers) + "DragDrop.enable = true; var first = DragDrop.enable; DragDrop.enable = 1;"
                  "trace(first + ' ' + DragDrop.enable + ' ' + show(DragDrop.onDragGetData));"
                  "DragDrop.onDropText = 5; trace(show(DragDrop.onDropText));"),
              "true false undefined|undefined");
    CTestData data;
    data.Add(CF_TEXT, TextBlock("nobody takes this"));
    traced.clear();
    // With dropping disabled no handler runs, so nothing is traced; Drag's result is not checked
    // here.
    Drag(data);
    EXPECT_TRUE(traced.empty());
}

}  // namespace
}  // namespace vantor::hostlib::test
