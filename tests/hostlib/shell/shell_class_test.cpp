// Shell as scripts use it under Wine: special folders, environment variables, version
// resources of two programs of ours, starting a program and waiting for it.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>

#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

class ShellTest : public HostScriptTest {
protected:
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
};

// Copies each UTF-16 unit into one char by truncation, the narrow form in which expected texts are
// compared with script output.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(char(*text));
    return out;
}

std::string ShellFolder(int csidl) {
    wchar_t path[MAX_PATH];
    // A failed lookup gives "?" so the comparison fails instead of matching an empty result.
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)) ? Narrow(path) : "?";
}

// Folder names match in any case, on the class and on an instance. The expected paths come from
// the same system calls, not from fixed text.
TEST_F(ShellTest, SpecialFoldersByNameInAnyCase) {
    wchar_t windows[MAX_PATH], system[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    GetSystemDirectoryW(system, MAX_PATH);
    const ScriptCase cases[] = {
        {"Shell.getSpecialFolder('Desktop')", nullptr},
        {"Shell.getSpecialFolder('DESKTOP')", nullptr},
        {"new Shell().getSpecialFolder('desktop')", nullptr},
        {"Shell.getSpecialFolder('startmenu all')", nullptr},
        {"Shell.getSpecialFolder('my documents')", nullptr},
        {"Shell.getSpecialFolder('windows')", nullptr},
        {"Shell.getSpecialFolder('System')", nullptr},
    };
    const std::string expected[] = {ShellFolder(CSIDL_DESKTOPDIRECTORY), ShellFolder(CSIDL_DESKTOPDIRECTORY),
                                    ShellFolder(CSIDL_DESKTOPDIRECTORY), ShellFolder(CSIDL_COMMON_STARTMENU),
                                    ShellFolder(CSIDL_PERSONAL), Narrow(windows), Narrow(system)};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Run(std::string("trace(") + cases[i].source + ");"), expected[i]) << cases[i].source;
    // A name without a folder path ("recycle bin"), an unknown name and a number each give null.
    EXPECT_EQ(Run("trace(show(Shell.getSpecialFolder('recycle bin')) + ' ' + show(Shell.getSpecialFolder('nowhere')) + ' '"
                  " + show(Shell.getSpecialFolder(3)));"),
              "null null null");
}

TEST_F(ShellTest, TempAndProgramFilesFollowTheEnvironment) {
    // 'temp' is read from TMP at each call. TMP is restored before the second read, which must
    // then equal the saved value, and 'program files' follows ProgramFiles the same way.
    EXPECT_EQ(Run("var t = Shell.getEnvironmentVariable('TMP'); Shell.setEnvironmentVariable('TMP', 'C:\\\\elsewhere');"
                  "var moved = Shell.getSpecialFolder('temp'); Shell.setEnvironmentVariable('TMP', t);"
                  "Shell.setEnvironmentVariable('ProgramFiles', 'C:\\\\Programs Here');"
                  "trace(moved + '|' + (Shell.getSpecialFolder('temp') == t) + '|' + Shell.getSpecialFolder('program files'));"),
              "C:\\elsewhere|true|C:\\Programs Here");
}

TEST_F(ShellTest, EnvironmentVariables) {
    // A number set as a value reads back as its text. A name holding '=', a missing value and an
    // empty name are refused, and the refused "A=B" creates no variable A.
    EXPECT_EQ(Run("trace('' + Shell.setEnvironmentVariable('VANTOR_TEST_VAR', 42) + ' ' + Shell.getEnvironmentVariable('VANTOR_TEST_VAR'));"
                  "var names = Shell.getEnvironmentStrings(); var found = false;"
                  "for (var i = 0; i < names.length; i++) if (names[i] == 'VANTOR_TEST_VAR') found = true;"
                  "trace('' + found + ' ' + Shell.expandEnvironmentStrings('[%VANTOR_TEST_VAR%]'));"
                  "trace('' + Shell.delEnvironmentVariable('VANTOR_TEST_VAR') + ' ' + show(Shell.getEnvironmentVariable('VANTOR_TEST_VAR')));"
                  "trace('' + Shell.setEnvironmentVariable('A=B', 'x') + ' ' + Shell.setEnvironmentVariable('only one') + ' '"
                  " + Shell.setEnvironmentVariable('', 'x') + ' ' + show(Shell.getEnvironmentVariable('A')));"),
              "true 42|true [42]|true null|false false false null");
    // No entry of the list starts with "=" or holds one (the per-drive entries "=C:=..." are
    // named without their leading "=").
    EXPECT_EQ(Run("var names = Shell.getEnvironmentStrings(); var bad = 0;"
                  "for (var i = 0; i < names.length; i++) if (names[i].indexOf('=') >= 0 || names[i] == '') bad++;"
                  "trace('' + (names.length > 3) + ' ' + bad);"),
              "true 0");
}

TEST_F(ShellTest, VersionResourcesOfProgramsWithAndWithoutOne) {
    // The two macros name the fixture programs; storing them as globals lets the script hand them
    // to Shell.
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "versioned")) = nerva::FromNarrow(*engine, VERSIONED_PROGRAM);
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "plain")) = nerva::FromNarrow(*engine, PLAIN_PROGRAM);
    EXPECT_EQ(Run("var v = Shell.getFileVersionInfo(versioned);"
                  "trace((v.fileVersionNum == 0x0001000200030004) + ' ' + (v.productVersionNum == 0x0005000600070008) + ' '"
                  " + v.translation.toString(16));"
                  "trace(v.companyName + '|' + v.fileDescription + '|' + v.fileVersion + '|' + v.productName + '|'"
                  " + v.productVersion + '|' + v.comments + '|' + v.specialBuild.length);"
                  "trace(show(Shell.getFileVersionInfo(plain)) + ' ' + show(Shell.getFileVersionInfo(dir + '/missing.exe')) + ' '"
                  " + show(Shell.getFileVersionInfo()));"),
              "true true 40904b0|Test Company|Version fixture|1.2.3.4|Fixture Product|5.6.7.8||0|null null null");
}

TEST_F(ShellTest, RunAndWaitReturnsAfterTheProgramEnded) {
    // The marker goes in the test's folder. cmd pings twice before writing it, so a return before
    // the program ends would find no file yet.
    std::string marker = (folder / "ran.txt").string();
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "marker")) = nerva::FromNarrow(*engine, marker);
    EXPECT_EQ(Run("trace(typeof Shell.runAndWait('cmd.exe /c ping -n 2 127.0.0.1 > nul & echo done> \"' + marker + '\"', 0));"),
              "undefined");
    EXPECT_EQ(FileText("ran.txt").substr(0, 4), "done");  // written last, so the wait saw the end

    // A program that cannot start does not stop the script, which goes on to its trace.
    EXPECT_EQ(Run("Shell.runAndWait(dir + '/no such program.exe'); trace('after');"), "after");
    EXPECT_NE(engine->message[0], 0);  // the system's text of the failed start
}

TEST_F(ShellTest, FindExecutableOfAProgramAndOfAMissingFile) {
    nerva::GlobalSlot(*engine, nerva::Intern(*engine, "plain")) = nerva::FromNarrow(*engine, PLAIN_PROGRAM);
    // The executable found for a program must contain that program's file name past the start of
    // the path.
    EXPECT_EQ(Run("var p = Shell.findExecutable(plain); trace(p.toLowerCase().indexOf('shell_plain_program.exe') > 0);"
                  "trace(show(Shell.findExecutable(dir + '/missing.txt')) + ' ' + show(Shell.findExecutable()));"),
              "true|null null");
}

TEST_F(ShellTest, ClassTexts) {
    // The classes and an instance convert to text as "[object Name]".
    EXPECT_EQ(Run("trace(Shell + ' ' + new Shell() + ' ' + SysInfo + ' ' + Shortcut + ' ' + URLShortcut + ' ' + DiskInfo);"),
              "[object Shell] [object Shell] [object SysInfo] [object Shortcut] [object URLShortcut] [object DiskInfo]");
}

}  // namespace
}  // namespace vantor::hostlib::test
