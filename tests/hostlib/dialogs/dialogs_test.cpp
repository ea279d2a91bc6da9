// Dialogs and FontObject under Wine, in-process: each dialog is driven from a helper thread
// that finds it among the test thread's windows and fills or confirms it.
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>

#include <filesystem>
#include <fstream>

#include "tests/hostlib/host_script_test.h"
#include "tests/hostlib/window/test_host.h"

namespace vantor::hostlib::test {
namespace {

using namespace std::chrono_literals;

// The visible dialog of the thread, waiting up to two seconds.
HWND WaitForDialog(DWORD thread) {
    // Polls every 10 ms. EnumThreadWindows lists only top-level windows of the given thread, so
    // the dialog must belong to the test thread.
    for (int i = 0; i < 200; ++i) {
        HWND found = nullptr;
        // A lambda without captures converts to WNDENUMPROC, so the match comes back through the
        // LPARAM that points at found.
        EnumThreadWindows(thread, [](HWND w, LPARAM out) {
            wchar_t cls[16] = L"";
            GetClassNameW(w, cls, 16);
            // "#32770" is the system dialog class used by message boxes and the common dialogs.
            // Invisible windows are skipped so a dialog still being built is not driven.
            if (IsWindowVisible(w) && wcscmp(cls, L"#32770") == 0) {
                *reinterpret_cast<HWND*>(out) = w;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        }, LPARAM(&found));
        if (found) return found;
        Sleep(10);
    }
    return nullptr;
}

class DialogsTest : public HostScriptTest {
protected:
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
    // Runs the script while the helper drives the dialog it opens.
    std::string RunWithDialog(const std::string& source, std::function<void(HWND)> drive) {
        DWORD thread = GetCurrentThreadId();
        // The helper thread looks for the dialog while Run is blocked inside it on this thread. If
        // no dialog shows up within the wait, drive is never called.
        CInputThread helper(100ms, [thread, drive] {
            HWND dialog = WaitForDialog(thread);
            if (dialog) drive(dialog);
        });
        return Run(source);
    }
    // Posting rather than sending queues the click for the dialog's own loop on the test thread,
    // so the helper never waits for it.
    static void Press(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    CTestHost host;
};

// The answers are Win32 button ids, 7 for IDNO and 1 for IDOK. A numeric second argument becomes
// the caption, and without one the box gets a default title.
TEST_F(DialogsTest, MessageBoxCaptionAndAnswer) {
    const struct {
        const char* call;
        int button;
        const char* answer;
        const wchar_t* caption;
    } cases[] = {
        {"Dialogs.msgBox('Saved', 5, 4)", IDNO, "7", L"5"},
        {"Dialogs.msgBox('x')", IDOK, "1", L"Vantor"},
    };
    for (const auto& c : cases) {
        std::wstring caption;
        // caption is written on the helper thread and read only after RunWithDialog returns, by
        // which time the dialog has closed.
        EXPECT_EQ(RunWithDialog(std::string("trace(") + c.call + ");", [&](HWND box) {
                      wchar_t text[32] = L"";
                      GetWindowTextW(box, text, 32);
                      caption = text;
                      Press(box, c.button);
                  }),
                  c.answer)
            << c.call;
        EXPECT_EQ(caption, c.caption) << c.call;
    }
}

TEST_F(DialogsTest, FileOpenFiltersAndAnswers) {
    WriteFile("one.txt", "1");
    std::string path = (folder / "one.txt").string();
    // The dialog answers with backslash paths, so the expected path is converted from the generic
    // form.
    for (char& c : path)
        if (c == '/') c = '\\';
    LRESULT filters = -1;
    std::string source = "trace(Dialogs.fileOpen('Text|*.txt|All|*.*|', 'txt', 'start.txt', false));";
    EXPECT_EQ(RunWithDialog(source, [&](HWND dialog) {
                  // cmb1 is the file type list, and the filter string holds two name and pattern
                  // pairs, so two entries are expected.
                  filters = SendDlgItemMessageW(dialog, cmb1, CB_GETCOUNT, 0, 0);
                  SetDlgItemTextA(dialog, edt1, path.c_str());
                  // The name goes into both edt1 and cmb13, the file-name controls of the older
                  // and the newer dialog layouts.
                  SetDlgItemTextA(dialog, cmb13, path.c_str());
                  Press(dialog, IDOK);
              }),
              path);
    EXPECT_EQ(filters, 2);
    // Cancelling makes fileOpen return false.
    EXPECT_EQ(RunWithDialog("trace(Dialogs.fileOpen('All|*.*|'));", [](HWND dialog) { Press(dialog, IDCANCEL); }),
              "false");
}

TEST_F(DialogsTest, MultipleSelectionBeyondFourKilobytes) {
    std::string typed;
    const int count = 40;
    // Each quoted entry is 123 characters plus two quotes and a space, so 40 of them make 5040
    // characters.
    for (int i = 0; i < count; ++i) {
        std::string name = "file_" + std::to_string(100 + i) + "_" + std::string(110, 'n') + ".txt";
        WriteFile(name, "x");
        typed += "\"" + name + "\" ";
    }
    ASSERT_GT(typed.size(), 4096u);
    std::string dir = folder.string();
    for (char& c : dir)
        if (c == '/') c = '\\';
    // The start folder reaches the script as a global variable, with a trailing backslash.
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "start")) = nerva::FromNarrow(*engine, dir + "\\");
    // The 40 files fill indexes 1 to 40 in name order, giving count + 1 entries; index 0 is not
    // checked here.
    EXPECT_EQ(RunWithDialog("var a = Dialogs.fileOpen('All|*.*|', '', start, true);"
                            "trace(a.length + ' ' + a[1].substring(0, 9) + ' ' + a[40].substring(0, 9));",
                            [&](HWND dialog) {
                                SetDlgItemTextA(dialog, edt1, typed.c_str());
                                SetDlgItemTextA(dialog, cmb13, typed.c_str());
                                Press(dialog, IDOK);
                            }),
              std::to_string(count + 1) + " file_100_ file_139_");
}

TEST_F(DialogsTest, ColourRoundTrip) {
    // Two values with different byte patterns check that the colour comes back with its bytes in
    // the same order as it went in.
    EXPECT_EQ(RunWithDialog("trace(Dialogs.chooseColor(0xFF0000) == 0xFF0000);", [](HWND d) { Press(d, IDOK); }), "true");
    EXPECT_EQ(RunWithDialog("trace(Dialogs.chooseColor(0x123456) == 0x123456);", [](HWND d) { Press(d, IDOK); }), "true");
    EXPECT_EQ(RunWithDialog("trace(Dialogs.chooseColor());", [](HWND d) { Press(d, IDCANCEL); }), "false");
}

TEST_F(DialogsTest, FontObjectAndFontRoundTrip) {
    // The expected line shows several rules. 12.5 is rejected and 14 kept, 'red' and 5 leave the
    // earlier values, 0x102030 reads back as 1056816, and a 40-character name is cut to 31.
    EXPECT_EQ(Run("var f = new FontObject(); trace(f + ' [' + f.name + '] ' + f.size + ' ' + f.bold + ' ' + f.italic);"
                  "f.bold = 1; f.size = 12.5; f.size = 14; f.color = 'red'; f.color = 0x102030; f.name = 5;"
                  "f.name = '" + std::string(40, 'A') + "';"
                  "trace(f.bold + ' ' + f.size + ' ' + f.color + ' ' + f.name.length);"),
              "[object FontObject] [] 0 false false|true 14 1056816 31");
    // getFonts with no arguments lists faces; asking for a face that does not exist gives null.
    EXPECT_EQ(Run("var all = FontObject().getFonts(); trace(all.length > 0);"
                  "trace(show(new FontObject().getFonts(1, 'No Such Face At All')));"),
              "true|null");
    // chooseFont returns a new object, not f, whose values start from f's and survive a plain OK.
    EXPECT_EQ(RunWithDialog("var f = new FontObject(); f.name = new FontObject().getFonts()[0]; f.size = 12; f.color = 0xFF0000;"
                            "f.italic = true; var c = Dialogs.chooseFont(f);"
                            "trace((c.name == f.name) + ' ' + c.size + ' ' + (c.color == 0xFF0000) + ' ' + c.italic + ' ' + (c === f));",
                            [](HWND d) { Press(d, IDOK); }),
              "true 12 true true false");
    EXPECT_EQ(RunWithDialog("trace(show(Dialogs.chooseFont()));", [](HWND d) { Press(d, IDCANCEL); }), "null");
}

}  // namespace
}  // namespace vantor::hostlib::test
