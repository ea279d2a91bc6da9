// SysInfo and DiskInfo under Wine. Ending the session goes through the replaceable
// requester, which records the flags instead of ending the test's session.
#include <windows.h>

#include <regex>
#include <vector>

#include "hostlib/shell/shell_classes.h"
#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// Flags handed to the session-end requester, in call order; SetUp empties it before each test.
std::vector<uint32_t> g_requests;

class SysInfoTest : public HostScriptTest {
protected:
    void SetUp() override {
        HostScriptTest::SetUp();
        g_requests.clear();
        // The recorder is installed after the base SetUp, so logOff and the rest only record flags
        // here. TearDown clears it with nullptr before the base teardown runs.
        SetSessionEndRequester([](uint32_t flags) { g_requests.push_back(flags); });
    }
    void TearDown() override {
        SetSessionEndRequester(nullptr);
        HostScriptTest::TearDown();
    }
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
};

TEST_F(SysInfoTest, SessionEndRequestsCarryTheirFlags) {
    // logOff returns nothing, and both static and instance calls reach the requester, each giving
    // one flag in the order called.
    EXPECT_EQ(Run("trace(SysInfo.logOff()); new SysInfo().shutdown(); SysInfo.reboot(); SysInfo.powerOff();"), "undefined");
    EXPECT_EQ(g_requests, (std::vector<uint32_t>{EWX_LOGOFF, EWX_SHUTDOWN, EWX_REBOOT, EWX_POWEROFF}));
}

TEST_F(SysInfoTest, VersionNamesTheRunningSystem) {
    std::string version = Run("trace(SysInfo.version);");
    // The text is Windows and a name, then major, two-digit minor and four-digit build joined by
    // dots, then whatever follows after a space.
    EXPECT_TRUE(std::regex_match(version, std::regex("Windows [0-9A-Za-z. ]+ [0-9]+\\.[0-9]{2}\\.[0-9]{4} .*"))) << version;
}

TEST_F(SysInfoTest, MemoryIsTheSixtyFourBitStatus) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    // The total must equal the 64-bit ullTotalPhys digit for digit; the available amount changes
    // between calls, so it is only bounded.
    EXPECT_EQ(Run("trace(SysInfo.totalPhysMemory);"), std::to_string(status.ullTotalPhys));
    EXPECT_EQ(Run("var a = SysInfo.availPhysMemory; trace((a > 0) + ' ' + (a <= SysInfo.totalPhysMemory));"), "true true");
}

TEST_F(SysInfoTest, MachineAndFolders) {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The wide path is copied unit by unit into a narrow string to compare with the traced winDir.
    std::string expected(windows, windows + wcslen(windows));
    // sysDir must start with winDir, and the computer and user names must be non-empty.
    EXPECT_EQ(Run("trace(SysInfo.winDir + '|' + (SysInfo.sysDir.indexOf(SysInfo.winDir) == 0) + ' '"
                  " + (SysInfo.computerName.length > 0) + ' ' + (SysInfo.userName.length > 0));"),
              expected + "|true true true");
    RECT area;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(Run("trace([SysInfo.workareaLeft, SysInfo.workareaTop, SysInfo.workareaRight, SysInfo.workareaBottom].join(','));"),
              std::to_string(area.left) + "," + std::to_string(area.top) + "," + std::to_string(area.right) + "," +
                  std::to_string(area.bottom));
}

// cpuSpeed must be a number strictly between 200 and 10000.
TEST_F(SysInfoTest, CpuSpeedIsAPlausibleClock) {
    EXPECT_EQ(Run("var mhz = SysInfo.cpuSpeed; trace((typeof mhz) + ' ' + (mhz > 200) + ' ' + (mhz < 10000));"),
              "number true true");
}

TEST_F(SysInfoTest, ScreenSaverSettingsRoundTrip) {
    // The current timeout and active flag are read first, so the two calls at the end can restore
    // them after the script changes both; those calls also write the values to the user profile.
    UINT timeout = 0;
    BOOL active = FALSE;
    SystemParametersInfoW(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0);
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    // The string '123' sets the timeout, 0 turns the saver off and the truthy 'yes' turns it back
    // on.
    EXPECT_EQ(Run("SysInfo.screenSaverTimeout = '123'; var t = SysInfo.screenSaverTimeout;"
                  "SysInfo.screenSaverActive = 0; var off = SysInfo.screenSaverActive;"
                  "SysInfo.screenSaverActive = 'yes'; trace(t + ' ' + off + ' ' + SysInfo.screenSaverActive);"),
              "123 false true");
    SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, timeout, nullptr, SPIF_UPDATEINIFILE);
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, active, nullptr, SPIF_UPDATEINIFILE);
}

TEST_F(SysInfoTest, ScreenSaverTakesOnlyAnExistingFile) {
    WriteFile("saver.scr", "MZ");
    // A path to a missing file leaves screenSaver as it was; an existing one is taken, and it
    // reads back with backslashes.
    EXPECT_EQ(Run("var before = SysInfo.screenSaver; SysInfo.screenSaver = dir + '/missing.scr';"
                  "trace(SysInfo.screenSaver === before); SysInfo.screenSaver = dir + '/saver.scr';"
                  "trace(SysInfo.screenSaver.replace(/\\\\/g, '/').toLowerCase() == (dir + '/saver.scr').toLowerCase());"),
              "true|true");
    // With the SCRNSAVE.EXE value deleted from the desktop key, screenSaver reads as null.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"SCRNSAVE.EXE");
    EXPECT_EQ(Run("trace(show(SysInfo.screenSaver));"), "null");
}

TEST_F(SysInfoTest, DisplayModesAndATestedChange) {
    // With test set, the setter writes a number back into want.test, and the width reads back
    // unchanged.
    EXPECT_EQ(Run("var m = SysInfo.displaySetting; var all = SysInfo.getDisplaySettings();"
                  "trace((m.pelsWidth > 0) + ' ' + (m.pelsHeight > 0) + ' ' + (m.bitsPerPel > 0) + ' ' + (all.length > 0));"
                  "var want = {pelsWidth: m.pelsWidth, pelsHeight: m.pelsHeight, test: true}; SysInfo.displaySetting = want;"
                  "var now = SysInfo.displaySetting; trace((typeof want.test) + ' ' + (now.pelsWidth == m.pelsWidth));"),
              "true true true true|number true");
}

TEST_F(SysInfoTest, DiskInfoIndexesOutsideTheTableGiveNull) {
    // An index of 5, of -1, the string '0', 4 called without new, and 1.5 each give null.
    EXPECT_EQ(Run("trace(show(new DiskInfo(5)) + ' ' + show(new DiskInfo(-1)) + ' ' + show(new DiskInfo('0')) + ' '"
                  " + show(DiskInfo(4)) + ' ' + show(new DiskInfo(1.5)));"),
              "null null null null null");
    // Wine may or may not offer the physical drive; when it does, the type is one of three.
    EXPECT_EQ(Run("var d = new DiskInfo(); trace(d === null || d.driveType == 'Fixed' || d.driveType == 'Removable'"
                  " || d.driveType == 'Unknown');"),
              "true");
}

}  // namespace
}  // namespace vantor::hostlib::test
