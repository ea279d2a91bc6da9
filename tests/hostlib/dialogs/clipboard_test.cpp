// Clipboard under Wine, in-process: the test reads and writes the clipboard through the
// system's own calls, as another program would.
#include <windows.h>

#include "tests/hostlib/host_script_test.h"
#include "tests/hostlib/window/test_host.h"

namespace vantor::hostlib::test {
namespace {

class ClipboardTest : public HostScriptTest {
protected:
    std::string Run(const std::string& source) { return RunWithHelpers(source); }

    std::string SystemText() {
        std::string text = "<none>";
        if (!OpenClipboard(host.Main())) return "<closed>";
        if (HANDLE block = GetClipboardData(CF_TEXT)) {
            text = static_cast<const char*>(GlobalLock(block));
            GlobalUnlock(block);
        }
        CloseClipboard();
        return text;
    }
    void PutSystemBytes(UINT format, const void* bytes, size_t size) {
        ASSERT_TRUE(OpenClipboard(host.Main()));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
        SetClipboardData(format, block);
        CloseClipboard();
    }
    // Width and height of the clipboard's device-independent bitmap, or {-1, -1}.
    std::pair<long, long> SystemBitmapSize() {
        std::pair<long, long> size{-1, -1};
        if (!OpenClipboard(host.Main())) return size;
        if (HANDLE block = GetClipboardData(CF_DIB)) {
            auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block));
            size = {header->biWidth, header->biHeight};
            GlobalUnlock(block);
        }
        CloseClipboard();
        return size;
    }

    CTestHost host;
};

TEST_F(ClipboardTest, TextRoundTrips) {
    EXPECT_EQ(Run("trace(Clipboard + ' ' + _Clipboard_.copyText('first') + ' ' + Clipboard.copyText(42));"),
              "[object Clipboard] true true");
    EXPECT_EQ(SystemText(), "42");  // the first block went to the system; replacing it freed nothing of ours
    PutSystemBytes(CF_TEXT, "from outside", 13);
    EXPECT_EQ(Run("trace(Clipboard.paste());"), "from outside");
    // No terminator: the read stops at the block's end (the system may keep the last byte as one).
    PutSystemBytes(CF_TEXT, "abc", 3);
    EXPECT_EQ(Run("var t = Clipboard.paste(); trace(t.length >= 2 && t.length <= 3 && 'abc'.indexOf(t) == 0);"), "true");
    ASSERT_TRUE(OpenClipboard(host.Main()));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(Run("trace(show(Clipboard.paste()) + ' ' + show(Clipboard.pasteBitmap()) + ' ' + Clipboard.copyText());"),
              "null null false");
}

TEST_F(ClipboardTest, PicturesAreClippedToTheirSource) {
    const long screenW = GetSystemMetrics(SM_CXVIRTUALSCREEN), screenH = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    struct Case {
        const char* call;
        const char* result;
        std::pair<long, long> size;
    } cases[] = {
        {"Clipboard.copyBitmap_Screen(10, 20, 50, 40)", "true", {40, 20}},
        {"Clipboard.copyBitmap_Screen(-50, -50, 10, 10)", "true", {10, 10}},
        {"Clipboard.copyBitmap_Screen()", "true", {screenW, screenH}},
        {"Clipboard.copyBitmap_Screen(screenW - 5, 0, screenW + 100, 8)", "true", {5, 8}},
        {"Clipboard.copyBitmap_Screen(screenW + 10, 0, screenW + 20, 10)", "false", {5, 8}},
        {"Clipboard.copyBitmap_Movie()", "false", {5, 8}},  // this host has no movie to draw
    };
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "screenW")) = nerva::MakeInt(screenW);
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string("trace(") + c.call + ");"), c.result) << c.call;
        EXPECT_EQ(SystemBitmapSize(), c.size) << c.call;
    }
}

}  // namespace
}  // namespace vantor::hostlib::test
