// Packed titles under Wine, observed from outside: start-up and its verdicts, the installer
// hook, the movie's commands as a trace, FlashPlayer's reach into the movie, calls from other
// processes, closing while a script pumps messages, clean-up, and the settings cache.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "title_driver.h"

namespace vantor::e2e {
namespace {

using namespace std::chrono_literals;

// Reads the whole file as bytes; a missing file gives an empty vector.
std::vector<uint8_t> FileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian; the top byte is widened to uint32_t before the shift by 24, since a uint8_t
    // promotes to int and a byte of 0x80 or more shifted that far would overflow it.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(Title, WindowShowsTheMovieAtItsSizeAndTheCommandsRunInOrder) {
    CTitleRun run(L"basic.exe");
    ASSERT_TRUE(run.Started());
    HWND frame = run.WaitForFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(run.WaitForTrace("async B")) << "the idle scripts ran";

    RECT client{};
    GetClientRect(frame, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);
    // The pause gives the window time to paint before pixels are read from the screen.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ClientPixel(frame, 150, 100), RGB(0x33, 0x66, 0x99)) << "the movie's background";
    EXPECT_EQ(ClientPixel(frame, 30, 30), RGB(0xff, 0xcc, 0x00)) << "the movie's shape";
    wchar_t caption[64];
    GetWindowTextW(frame, caption, 64);
    EXPECT_STREQ(caption, L"Basic Title");

    std::vector<std::string> lines = run.TraceLines();
    // The first seven lines are compared, or fewer if the trace is shorter, so a short trace fails
    // the comparison instead of reading past its end.
    std::vector<std::string> start(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 7));
    std::vector<std::string> expected = {
        "init", "run 1", "eval 1", "Warning: using undefined variable \"x\"", "fresh undefined", "async A",
        "answer 42 undefined",
    };
    EXPECT_EQ(start, expected) << "Nerva_Run in any case, Eval, Quit then Eval in a fresh engine, two "
                                  "AsynRun on idle passes in order; Trace, unknown commands and a missing "
                                  "script do nothing";
    EXPECT_TRUE(run.WaitForTrace("bound 12 number object")) << "a bound variable read through its clip";
    EXPECT_TRUE(run.WaitForTrace("written back 13"));
    std::this_thread::sleep_for(500ms);
    // The run's private folder is also the title's current directory, which is where the marker
    // file is looked for.
    std::ifstream marker(std::filesystem::path(run.Folder() + L"\\exec-marker.txt"));
    std::string started;
    std::getline(marker, started);
    EXPECT_EQ(started.substr(0, 7), "started") << "exec started the program";
}

TEST(Title, MovieInformationOfPlainCompressedAndAppendedMovies) {
    CTitleRun run(L"basic.exe");
    ASSERT_TRUE(run.WaitForTrace("async B"));
    std::vector<uint8_t> plain = FileBytes(TitlePath(L"plain.swf"));
    std::vector<uint8_t> packed = FileBytes(TitlePath(L"packed.swf"));
    ASSERT_GT(plain.size(), 8u);
    // A compressed movie starts with C, and in the SWF header bytes 4 to 7 hold the length of the
    // whole movie once inflated, which is the size the title must report.
    ASSERT_EQ(packed[0], 'C');
    std::string plainInfo = " 200x150 v6 frames 1 rate 12 size " + std::to_string(plain.size());
    std::string packedInfo = " 200x150 v6 frames 1 rate 12 size " + std::to_string(U32At(packed, 4));
    EXPECT_TRUE(run.WaitForTrace("plain.swf" + plainInfo));
    EXPECT_TRUE(run.WaitForTrace("packed.swf" + packedInfo)) << "the inflated length of a compressed movie";
    // The projector with a movie appended reports the same information as the plain file.
    EXPECT_TRUE(run.WaitForTrace("appended.exe" + plainInfo)) << "the movie at the end of a projector";
    EXPECT_TRUE(run.WaitForTrace("missing.swf null"));
}

TEST(Title, StartupScriptDecidesWhetherTheTitleRuns) {
    CTitleRun refused(L"startfalse.exe");
    std::optional<DWORD> code = refused.WaitForExit();
    ASSERT_TRUE(code) << "a start-up script ending in false ends the process";
    // The trace holds that one line and nothing after it.
    EXPECT_EQ(refused.TraceLines(), std::vector<std::string>{"refusing to start"});
    EXPECT_TRUE(refused.LeftInTemp().empty()) << "and leaves nothing behind";

    CTitleRun numbered(L"basic.exe");
    EXPECT_NE(numbered.WaitForFrame(), nullptr) << "one ending in a number runs";
}

TEST(Title, InstallerHookRunsItsScriptWithoutWindowOrRunFolder) {
    // Both spellings of the switch must be accepted.
    for (const wchar_t* spelling : {L"/afterinstall", L"/AFTERINSTALL"}) {
        std::wstring markers = MakeTempFolder();
        // Runs untraced, with the marker file path quoted after the switch; the marker folder
        // comes from MakeTempFolder, apart from the run's own folder, so LeftInTemp can be checked
        // empty.
        CTitleRun hook(L"basic.exe", std::wstring(spelling) + L" \"" + markers + L"\\hook.txt\"", false);
        EXPECT_TRUE(hook.WaitForExit()) << "it ends by itself";
        // With the process gone, the frame search returns null after one pass.
        EXPECT_EQ(hook.WaitForFrame(0ms), nullptr);
        std::ifstream marker(std::filesystem::path(markers + L"\\hook.txt"));
        std::string line;
        std::getline(marker, line);
        // The marker may end in CRLF, so the carriage return is dropped before comparing.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_EQ(line, "after install ran");
        EXPECT_TRUE(hook.LeftInTemp().empty()) << "no run folder";
    }
}

TEST(Title, CallsFromAnotherProcess) {
    CTitleRun quiet(L"noscripts.exe", L"", false);
    HWND bare = quiet.WaitForFrame();
    ASSERT_NE(bare, nullptr);
    // noscripts.exe has no engine yet, so its frame answers with code 0.
    EXPECT_EQ(CallTitle(bare, {"echo", "a"}).code, 0) << "before any script: no engine, 0";

    CTitleRun run(L"basic.exe");
    HWND frame = run.WaitForFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(run.WaitForTrace("async B"));

    CCallOutcome echo = CallTitle(frame, {"echo", "one", "two"});
    EXPECT_EQ(echo.answer, "one|two|2");
    // The code is the answer's length: one|two|2 is 9 characters.
    EXPECT_EQ(echo.code, 9);
    EXPECT_EQ(CallTitle(frame, {"count"}).answer, "0") << "no arguments";
    EXPECT_EQ(CallTitle(frame, {"", "x"}).code, -1) << "empty function name";

    // The 80000-byte mapping is larger than the 70000-byte answer, yet the answer must stay empty
    // while the code still gives its length.
    CCallOutcome oversized = CallTitle(frame, {"big", "70000"}, 80000);
    EXPECT_EQ(oversized.code, 70000) << "the full length is returned";
    EXPECT_EQ(oversized.answer, "") << "but the answer is left empty";

    // A 4096-byte mapping against a 5000-byte answer: the length is reported and nothing lands in
    // the view.
    CCallOutcome onePage = CallTitle(frame, {"big", "5000"}, 4096);
    EXPECT_EQ(onePage.code, 5000);
    EXPECT_EQ(onePage.answer, "") << "an answer that does not fit the caller's view is not written past it";

    EXPECT_EQ(CallTitle(frame, {"echo", "a", "b"}, 65536, false).code, -1) << "an unterminated block";
    EXPECT_TRUE(run.Running()) << "the title survived every call";
}

// A window that answers every WM_COPYDATA with a length but never writes an answer.
LRESULT CALLBACK ClaimsAnAnswer(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    // Every WM_COPYDATA gets a nonzero length back, and nothing is written anywhere.
    return message == WM_COPYDATA ? 12345 : DefWindowProcW(window, message, wp, lp);
}

// A named section in the layout a listening title publishes: its window in the first 4 bytes.
HANDLE PublishWindow(const char* name, uint32_t window) {
    // The view is unmapped right away, but the section lives on until the returned handle is
    // closed, so its name stays findable.
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, name);
    if (void* view = section ? MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0) : nullptr) {
        std::memcpy(view, &window, sizeof window);
        UnmapViewOfFile(view);
    }
    return section;
}

// One title listens under a name; another asks it, by that name, to run its functions.
TEST(Title, TitlesMeetByNameAndCallEachOther) {
    // The listener runs untraced; the asker's trace shows when its scripts are done.
    CTitleRun listener(L"basic.exe", L"", false), asker(L"basic.exe");
    HWND listening = listener.WaitForFrame(), asking = asker.WaitForFrame();
    ASSERT_NE(listening, nullptr);
    ASSERT_NE(asking, nullptr);
    ASSERT_TRUE(asker.WaitForTrace("async B"));
    // The listener's functions exist once its scripts ran: a call from outside answers.
    for (int i = 0; i < 100 && CallTitle(listening, {"count"}).answer != "0"; ++i) Sleep(100);
    // listenAs publishes the listener under the name that the ask cases below use.
    ASSERT_EQ(CallTitle(listening, {"listenAs", "Vantor Tests PConn"}).answer, "true");

    const struct {
        std::vector<std::string> call;
        std::string answer;
    } cases[] = {
        {{"ask", "Vantor Tests PConn", "echo", "one,two"}, "string:one|two|2"},
        {{"ask", "Vantor Tests PConn", "echo", "a,,b"}, "string:a|b|2"},  // empty items are left out
        {{"ask", "Vantor Tests PConn", "count", ",,"}, "string:0"},
        {{"ask", "Vantor Tests PConn", "count"}, "string:0"},
        {{"ask", "Vantor Tests PConn", "nothing", ""}, "string:undefined"},
        {{"ask", "Vantor Tests PConn", "empty", ""}, "undefined:undefined"},
        {{"ask", "Vantor Tests PConn", "big", "70000"}, "undefined:undefined"},  // too long for the reply
        {{"ask", "Vantor Tests PConn", "big", "65531"}, "string:length 65531"},  // the longest that fits
        {{"ask", "Vantor Tests Nobody", "echo", "x"}, "undefined:undefined"},
        // The name still leads to the listener after every answer above.
        {{"ask", "Vantor Tests PConn", "echo", "again,and again"}, "string:again|and again|2"},
    };
    // Each answer has the form type:value; a failure names the called function and its last
    // argument.
    for (const auto& c : cases) EXPECT_EQ(CallTitle(asking, c.call).answer, c.answer) << c.call[2] << " " << c.call.back();

    // Sections that lead nowhere sensible give undefined: a window that is gone, and one that
    // claims a long answer it never wrote (nothing is read past what was written).
    HANDLE stale = PublishWindow("Vantor Tests Stale", 0x7FFFFFF0u);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ClaimsAnAnswer;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VantorTestsClaimsAnAnswer";
    RegisterClassW(&wc);
    HWND claimer = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    // The claimer's handle is stored in 32 bits, the width of the section's first field.
    HANDLE silent = PublishWindow("Vantor Tests Silent", uint32_t(uintptr_t(claimer)));
    // The claimer answers while this thread waits for the title: a thread waiting for a sent
    // message takes the messages sent to its own windows.
    std::string toStale = CallTitle(asking, {"ask", "Vantor Tests Stale", "echo", "x"}).answer;
    std::string toSilent = CallTitle(asking, {"ask", "Vantor Tests Silent", "echo", "x"}).answer;
    EXPECT_EQ(toStale, "undefined:undefined");
    EXPECT_EQ(toSilent, "undefined:undefined");
    DestroyWindow(claimer);
    // Closing the handles releases both sections.
    CloseHandle(stale);
    CloseHandle(silent);
    // No bad section may bring either title down.
    EXPECT_TRUE(listener.Running());
    EXPECT_TRUE(asker.Running());
}

std::wstring ClassesRootDefault(const wchar_t* key) {
    wchar_t value[512] = L"";
    // RegQueryValueW reads the key's default value; its size is counted in bytes.
    LONG size = sizeof value;
    // <missing> marks an absent key and differs from every value compared below.
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key, value, &size) != ERROR_SUCCESS) return L"<missing>";
    return value;
}

TEST(Title, ApplicationMembersAndGlobalFunctions) {
    CTitleRun run(L"basic.exe");
    HWND frame = run.WaitForFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(run.WaitForTrace("async B"));
    // appChecks runs to completion and answers done; its checks land in the trace, each line
    // waited for up to 2 s, and a failure prints the whole trace.
    EXPECT_EQ(CallTitle(frame, {"appChecks"}).answer, "done");
    for (const char* line : {"profile: hello 42 undefined", "movies: 1 true", "exe: true true",
                             "flags: false false true", "base: 0 true", "send: 0", "extra: true",
                             "items: 2 true"})
        EXPECT_TRUE(run.WaitForTrace(line, 2s)) << line << " in " << ::testing::PrintToString(run.TraceLines());

    EXPECT_EQ(CallTitle(frame, {"arrayChecks"}).answer, "3:3,four,true:number|4:a/b//c|3fourtrue|n2undefined")
        << "putArray/getArray converts texts back, a plain variable splits at commas, get/putObject";

    HKEY key;
    // appChecks' profile strings must have created this key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vantor Tests\\Basic\\Checks", 0, KEY_READ, &key),
              ERROR_SUCCESS)
        << "profile strings live under the title's registry location";
    RegCloseKey(key);
    std::wstring exe = TitlePath(L"basic.exe");
    // The title registered a file type: the extension names the document class, whose open command
    // passes the file as %1 and whose icon is index 1 in the exe.
    EXPECT_EQ(ClassesRootDefault(L".vantortest"), L"VantorTest.Document");
    EXPECT_EQ(ClassesRootDefault(L"VantorTest.Document\\shell\\open\\command"), exe + L" \"%1\"");
    EXPECT_EQ(ClassesRootDefault(L"VantorTest.Document\\DefaultIcon"), exe + L",1");
    // Both classes-root keys are removed so later runs start without them.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"VantorTest.Document");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".vantortest");
}

TEST(Title, IntervalHandlersSurviveCollectionsAndStopWhenCleared) {
    CTitleRun run(L"basic.exe");
    HWND frame = run.WaitForFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(run.WaitForTrace("async B"));
    EXPECT_EQ(CallTitle(frame, {"badInterval"}).answer, "0") << "arguments that do not fit start nothing";
    EXPECT_EQ(CallTitle(frame, {"startTicks"}).answer, "true");
    EXPECT_TRUE(run.WaitForTrace("ticks pq 4"));
    // The 400 ms pause leaves room for a fifth tick had the interval still been running.
    std::this_thread::sleep_for(400ms);
    std::vector<std::string> lines = run.TraceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ticks pq 4"), 1) << "cleared: no fifth tick";
}

TEST(Title, ClosingWaitsForAPumpingScriptAndCleansUp) {
    CTitleRun run(L"pump.exe");
    HWND frame = run.WaitForFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(run.WaitForTrace("pump start"));
    // The run folder is made inside the private temp folder, so a non-empty listing shows it
    // exists.
    EXPECT_FALSE(run.LeftInTemp().empty()) << "the run folder exists while the title plays";
    // The close is posted while the script is still pumping messages; the title must wait for the
    // script to return before closing.
    PostMessageW(frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitForExit()) << "the close proceeds once the script has returned";
    std::vector<std::string> lines = run.TraceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "pump end") << "the script ended before the window closed";
    EXPECT_TRUE(run.LeftInTemp().empty()) << "the run folder and the extracted movie are gone";
}

// Up to 63 characters of the frame's caption; a longer one is cut short.
std::wstring Caption(HWND frame) {
    wchar_t text[64] = L"";
    GetWindowTextW(frame, text, 64);
    return text;
}

// Gives nullopt only when the cache key is missing; a missing value gives an empty vector. The
// first query, with a null buffer, gets the size and the second reads the bytes.
std::optional<std::vector<uint8_t>> CachedValue(const wchar_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vantor Tests\\Cache\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0, type = 0;
    std::vector<uint8_t> bytes;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size);
    }
    RegCloseKey(key);
    return bytes;
}

TEST(Title, SettingsComeFromTheRegistryCacheUntilTheTitleIsRebuilt) {
    // Starting from an empty cache makes the first run fill it.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vantor Tests\\Cache");
    {
        // Each run lives in its own block, so its destructor closes the title before the registry
        // is read or changed.
        CTitleRun first(L"cache_a.exe", L"", false);
        HWND frame = first.WaitForFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Caption(frame), L"Cache A");
    }
    std::optional<std::vector<uint8_t>> options = CachedValue(L"Options");
    std::optional<std::vector<uint8_t>> stamp = CachedValue(L"crc");
    ASSERT_TRUE(options && stamp && !options->empty() && !stamp->empty()) << "the first run fills the cache";

    // Change the cached caption: the next run of the same build must show the cached text.
    std::u16string from = u"Cache A", to = u"Cache Q";
    // The caption is searched as UTF-16 little-endian bytes inside the binary value; "Cache Q" has
    // the same length as "Cache A", so the value keeps its size.
    auto it = std::search(options->begin(), options->end(), reinterpret_cast<const uint8_t*>(from.data()),
                          reinterpret_cast<const uint8_t*>(from.data() + from.size()));
    ASSERT_NE(it, options->end());
    std::copy(reinterpret_cast<const uint8_t*>(to.data()), reinterpret_cast<const uint8_t*>(to.data() + to.size()), it);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vantor Tests\\Cache\\Settings", 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    // Only Options is rewritten and crc is left as it was, so the second run of the same build
    // takes the cache as current.
    RegSetValueExW(key, L"Options", 0, REG_BINARY, options->data(), DWORD(options->size()));
    RegCloseKey(key);
    {
        CTitleRun second(L"cache_a.exe", L"", false);
        HWND frame = second.WaitForFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Caption(frame), L"Cache Q") << "read from the cache";
    }
    {
        // cache_b.exe is another build with a different stamp, so its own caption replaces the
        // cached one.
        CTitleRun rebuilt(L"cache_b.exe", L"", false);
        HWND frame = rebuilt.WaitForFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Caption(frame), L"Cache B") << "a new build stamp replaces the cache";
    }
    // The stored stamp must differ from the first build's.
    EXPECT_NE(CachedValue(L"crc"), stamp);
    // The cache key is removed at the end as well.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vantor Tests\\Cache");
}

}  // namespace
}  // namespace vantor::e2e
