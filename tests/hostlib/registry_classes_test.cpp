// RegKey, RegValue and Ini as scripts use them, in the Wine prefix's registry and file
// system. Each test works below a key of its own (the global `root`) and removes it after.
#include <windows.h>

#include "tests/hostlib/host_script_test.h"

namespace vantor::hostlib::test {
namespace {

// Each test gets a key named from the process id and the tick count, so runs side by side or one
// after another do not share a key.
class RegistryTest : public HostScriptTest {
protected:
    void SetUp() override {
        // The base setup runs first so the engine exists before the `root` global is stored in it.
        HostScriptTest::SetUp();
        keyName = L"Software\\VantorHostlibTest\\" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(GetTickCount64());
        // The key name holds only a literal and digits, so copying each wide unit into a char
        // keeps it intact.
        std::string narrow(keyName.begin(), keyName.end());
        nerva::GlobalSlot(*engine, nerva::Intern(*engine, "root")) = nerva::FromNarrow(*engine, "HKCU\\" + narrow);
    }
    void TearDown() override {
        // Removes the key with everything the test made below it; the result is not checked.
        RegDeleteTreeW(HKEY_CURRENT_USER, keyName.c_str());
        HostScriptTest::TearDown();
    }
    std::string Run(const std::string& source) { return RunWithHelpers(source); }
    std::wstring keyName;
};

// A path opens only when a root abbreviation, in any case, is followed by a backslash, and only
// when the key exists. Otherwise, and for a number, the result is null.
TEST_F(RegistryTest, OpeningNeedsARootAndAnExistingKey) {
    EXPECT_EQ(Run("trace('' + show(new RegKey('Software\\\\Wine')) + ' ' + show(RegKey('HKCU')) + ' ' + show(new RegKey(5)) + ' '"
                  " + show(new RegKey(root + '\\\\missing')) + ' ' + (new RegKey('hkcu\\\\Software') != null) + ' ' + RegKey);"),
              "null null null null true [object RegKey]");
}

TEST_F(RegistryTest, CreateTellsANewKeyFromAnExistingOne) {
    // newCreated tells whether create made the key or found it. create without a path or with a
    // number gives null, and the instance form takes a path below its own key.
    EXPECT_EQ(Run("var a = RegKey.create(root + '\\\\sub', 'MyClass'); var name = a.className; var b = RegKey.create(root + '\\\\sub');"
                  "trace('' + a.newCreated + ' ' + b.newCreated + ' ' + name + ' ' + (a.lastWriteTime > 1.6e12) + ' '"
                  " + show(RegKey.create()) + ' ' + show(a.create(5)));"
                  "var c = a.create('deeper', 'x', 3); trace('' + c.newCreated + ' ' + (a.open('deeper') != null) + ' '"
                  " + show(a.open('HKCU\\\\Software\\\\VantorNoSuchKey')));"),
              "true false MyClass true null null|true true null");
}

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
    // Each put fills one RegValue and returns what write returns. The character 937 survives in
    // both data and name, the %TEMP% text comes back unexpanded, and -1 written as type 4 reads
    // back as the unsigned 4294967295.
    EXPECT_EQ(Run("var k = RegKey.create(root); var omega = String.fromCharCode(937); function put(name, type, data) { var v = new RegValue(); v.name = name;"
                  " v.type = type; v.data = data; return k.write(v); }"
                  "trace('' + put('s', 1, 'text ' + omega) + put('e', 2, '%TEMP%\\\\x') + put('b', 3, 'ab') + put('d', 4, -1)"
                  " + put('be', 5, 7) + put('m', 7, ['one', 'two']) + put(omega + 'name', 1, 'greek'));"
                  "var s = k.getValue('s'); trace('' + (s.data == 'text ' + omega) + (s.data.charCodeAt(5) == 937) + ' ' + s.type + ' ' + s.name);"
                  "trace('' + k.getValue('e').data + ' ' + k.getValue('b').data + ' ' + k.getValue('d').data + ' '"
                  " + k.getValue('be').data + ' ' + k.getValue('m').data.length + k.getValue('m').data[1]);"
                  "trace('' + k.getValue(omega + 'name').data + ' ' + show(k.getValue('missing')));"),
              "truetruetruetruetruetruetrue|truetrue 1 s|%TEMP%\\x ab 4294967295 7 2two|greek null");
}

TEST_F(RegistryTest, DefaultValueAndEnumerations) {
    // A RegValue without a name writes the key's default value. Read back, it has an undefined
    // name and type 1, although the script never set a type. Subkey names are sorted so the check
    // does not depend on enumeration order, and in getValues the default value shows as an empty
    // name.
    EXPECT_EQ(Run("var k = RegKey.create(root); var v = new RegValue(); v.data = 'default'; k.write(v);"
                  "v.name = 'x'; v.type = 4; v.data = 3; k.write(v); k.create('b'); k.create('a');"
                  "var d = k.getValue(); trace('' + d.data + ' ' + d.name + ' ' + d.type);"
                  "var names = k.getSubkeyNames(); names.sort(); trace(names.length + ' ' + names[0] + names[1]);"
                  "var all = k.getValues(); var seen = ''; for (var i = 0; i < all.length; i++) seen += '[' + all[i].name + ']'"
                  " + all[i].type; trace(all.length + ' ' + seen);"),
              "default undefined 1|2 ab|2 []1[x]4");
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    // Deleting the grandchild and then the child both succeed. A repeated delete of a key or value
    // gives false, as do deleteValue without a name and the static deleteKey with a path that has
    // no root.
    EXPECT_EQ(Run("var k = RegKey.create(root); k.create('child\\\\grandchild'); var v = new RegValue(); v.name = 'n';"
                  " v.data = 'x'; k.write(v);"
                  "trace('' + k.deleteKey('child\\\\grandchild') + ' ' + k.deleteKey('child') + ' ' + k.deleteKey('child') + ' '"
                  " + k.deleteValue('n') + ' ' + k.deleteValue('n') + ' ' + k.deleteValue() + ' ' + RegKey.deleteKey('child'));"
                  "var c = k.clone(); trace('' + c.getSubkeyNames().length + ' ' + RegKey.deleteKey(root) + ' ' + show(new RegKey(root)));"),
              "true true false true false false false|0 true null");
    EXPECT_FALSE(engine->message[0] == 0);  // the system's text of the last failure
}

TEST_F(RegistryTest, ReleasedKeysAnswerNothing) {
    // delete k releases the key behind both variables. A method called through copy then warns as
    // unknown, while the object still prints as a RegKey.
    EXPECT_EQ(Run("var k = RegKey.create(root); var copy = k; delete k; copy.getValues(); trace(copy);"),
              "Warning: unknown method \"getValues\"|[object RegKey]");
}

// Ini tests reuse the registry fixture, together with its `root` global and key cleanup.
class IniTest : public RegistryTest {};

TEST_F(IniTest, ReadsAndWritesThroughTheProfileFunctions) {
    // Section and key names are found in any case. A missing key gives the text "key not found"
    // from getString and 0 from getInt. A write whose key is a number leaves Main unchanged, and
    // deleteSection with a second argument removes nothing.
    EXPECT_EQ(Run("var f = new Ini(dir + '/t.ini'); f.writeString('Main', 'name', 'Zo\\u00eb'); f.writeString('Main', 'n', '-12');"
                  "f.writeString('Other', 'k', 'v'); f.writeString('Main', 5, 'x');"
                  "trace('' + f.getString('main', 'NAME') + ' ' + f.getInt('Main', 'n') + ' ' + f.getString('Main', 'none') + ' '"
                  " + f.getInt('Main', 'none') + ' ' + f.getSectionNames() + ' ' + f.getSection('Main'));"
                  "f.writeSection('Lines', ['a=1', 2, 'b=2.5', null]); trace(f.getSection('Lines'));"
                  // A number among the lines must not cut the section short (its raw bytes would end the
                  // list at their first zero byte); it becomes a line without "=", which readers skip.
                  "f.deleteKey('Main', 'n'); f.deleteSection('Other', 'extra'); trace(f.getSection('Main') + ' ' + f.getSectionNames());"
                  "f.deleteSection('Other'); trace(f.getSectionNames() + ' ' + f);"),
              "Zo\xeb -12 key not found 0 Main,Other name=Zo\xeb,n=-12|a=1,b=2.5|name=Zo\xeb Main,Other,Lines|Main,Lines [object INI]");
}

TEST_F(IniTest, ConstructionNeedsAStringAndHasNoCallForm) {
    EXPECT_EQ(Run("trace('' + show(new Ini()) + ' ' + show(new Ini(5)) + ' ' + Ini);"), "null null [object INI]");
    // Ini without new is not callable, so the script gets a warning instead of an object.
    EXPECT_EQ(Run("Ini('x.ini');"), "Warning: call a undefined function");
}

// A relative name is the program's folder, never the Windows folder.
TEST_F(IniTest, RelativeNamesMeanTheProgramFolder) {
    wchar_t module[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::filesystem::path programFolder = std::filesystem::path(std::wstring(module, n)).parent_path();
    // The process id keeps the file name apart from other runs; the file is removed at the end.
    std::string name = "hostlib-relative-" + std::to_string(GetCurrentProcessId()) + ".ini";
    EXPECT_EQ(Run("new Ini('" + name + "').writeString('s', 'k', 'v'); trace(new Ini('" + name + "').getString('s', 'k'));"), "v");
    EXPECT_TRUE(std::filesystem::exists(programFolder / name));
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The profile functions alone would put a bare file name in the Windows folder, so the file
    // must not appear there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(windows) / name));
    std::filesystem::remove(programFolder / name);
}

}  // namespace
}  // namespace vantor::hostlib::test
