// Start-up services under Wine: the registry location from the ID resource, the run folder
// from TMP and TEMP, and its removal that never leaves the folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "app/resources.h"
#include "app/win/startup_win.h"

namespace vantor {
namespace {

// Builds UTF-16 little-endian bytes, optionally with a two-byte terminator, then pads to padTo:
// zeros after a terminator, 'x' without one, so an unterminated resource holds no zero pair.
// "Short/Id" is 16 bytes, 18 with the terminator, padded to 32.
std::vector<uint8_t> IdResource(std::u16string text, bool terminated, size_t padTo) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    if (bytes.size() < padTo) bytes.resize(padTo, terminated ? 0 : 'x');
    return bytes;
}

// The key is the text before the first slash and the profile everything after it, so a/b/c gives a
// and b/c; without a slash the profile is the default passed in.
TEST(Startup, RegistryLocationFromTheIdResource) {
    struct Case {
        std::vector<uint8_t> id;
        bool valid;
        std::string key, profile;
    } cases[] = {
        {IdResource(u"Northwind/Ocean Atlas", true, 64), true, "Northwind", "Ocean Atlas"},
        {IdResource(u"Northwind", true, 64), true, "Northwind", "Vantor Player"},
        {IdResource(u"a/b/c", true, 64), true, "a", "b/c"},
        {IdResource(u"Short/Id", true, 32), false, "", ""},  // not longer than 32 bytes
        {IdResource(u"Northwind/Ocean Atlas", false, 64), false, "", ""},  // no terminator inside
        {{}, false, "", ""},
    };
    for (const Case& c : cases) {
        auto table = std::make_unique<InMemoryResources>();
        // The empty case installs no ID resource at all.
        if (!c.id.empty()) table->Add("ID", "VANTOR", c.id);
        auto previous = SetCurrentResources(std::move(table));
        std::optional<CRegistryLocation> location = ReadRegistryLocation("Vantor Player");
        // The previous resources go back before any assertion, since a failed ASSERT returns from
        // the test and would leave the in-memory table installed.
        SetCurrentResources(std::move(previous));
        ASSERT_EQ(location.has_value(), c.valid) << c.key;
        if (c.valid) {
            EXPECT_EQ(location->key, c.key);
            EXPECT_EQ(location->profile, c.profile);
        }
    }
}

// An unset variable and a value of 2048 characters or more both give an empty string, because the
// call returns 0 or the size it needs; the restore below treats empty as unset.
std::wstring Env(const wchar_t* name) {
    wchar_t buffer[2048];
    DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
    return n && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

TEST(Startup, RunFolderComesFromTmpThenTempThenWindows) {
    std::wstring savedTmp = Env(L"TMP"), savedTemp = Env(L"TEMP");
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring tmp = std::wstring(base) + L"vantor-runfolder-tmp";
    std::wstring temp = std::wstring(base) + L"vantor-runfolder-temp/";  // a trailing slash
    CreateDirectoryW(tmp.c_str(), nullptr);
    CreateDirectoryW(temp.c_str(), nullptr);
    // The narrow copies keep the low byte of each character; narrowTemp drops the trailing slash,
    // as the run folder is expected under the path without it.
    std::string narrowTmp(tmp.begin(), tmp.end()), narrowTemp(temp.begin(), temp.end() - 1);

    SetEnvironmentVariableW(L"TMP", tmp.c_str());
    std::string folder = CreateRunFolder();
    EXPECT_EQ(folder.rfind(narrowTmp + "\\{", 0), 0u) << folder;
    // The length is the base, a backslash, the 38-character braced GUID and a closing backslash.
    EXPECT_EQ(folder.size(), narrowTmp.size() + 1 + 38 + 1) << "a GUID in registry form and a backslash";
    EXPECT_TRUE(DeleteRunFolder(folder));

    // With TMP removed, TEMP is the next source.
    SetEnvironmentVariableW(L"TMP", nullptr);
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    folder = CreateRunFolder();
    EXPECT_EQ(folder.rfind(narrowTemp + "\\{", 0), 0u) << folder;
    EXPECT_TRUE(DeleteRunFolder(folder));

    // A 300-character TEMP exceeds MAX_PATH while TMP is still unset, so neither variable can be
    // used.
    SetEnvironmentVariableW(L"TEMP", std::wstring(300, L'x').c_str());
    folder = CreateRunFolder();
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring w = windows;
    EXPECT_EQ(folder.rfind(std::string(w.begin(), w.end()) + "\\{", 0), 0u) << "too long: the Windows folder";
    EXPECT_TRUE(DeleteRunFolder(folder));

    SetEnvironmentVariableW(L"TMP", savedTmp.empty() ? nullptr : savedTmp.c_str());
    SetEnvironmentVariableW(L"TEMP", savedTemp.empty() ? nullptr : savedTemp.c_str());
    RemoveDirectoryW(tmp.c_str());
    RemoveDirectoryW(temp.c_str());
}

// The run folder gets a nested folder with a file, a read-only file, and a directory link to a
// folder outside; deletion must remove all of it without following the link.
TEST(Startup, RunFolderRemovalStaysInsideTheFolder) {
    std::string folder = CreateRunFolder();
    ASSERT_FALSE(folder.empty());
    std::wstring wide(folder.begin(), folder.end());
    CreateDirectoryW((wide + L"Plug_Ins").c_str(), nullptr);
    HANDLE f = CreateFileW((wide + L"Plug_Ins\\a.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    f = CreateFileW((wide + L"readonly.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY,
                    nullptr);
    CloseHandle(f);
    // A folder outside, reached from inside through a link: it and its file must survive.
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring outside = std::wstring(base) + L"vantor-outside";
    CreateDirectoryW(outside.c_str(), nullptr);
    f = CreateFileW((outside + L"\\keep.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    bool linked = CreateSymbolicLinkW((wide + L"link").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;

    EXPECT_TRUE(DeleteRunFolder(folder));
    EXPECT_EQ(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << "the run folder is gone";
    // The link check comes after the deletion, so the removal itself is exercised even where links
    // cannot be made.
    ASSERT_TRUE(linked) << "links can be made here";
    EXPECT_NE(GetFileAttributesW((outside + L"\\keep.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW((outside + L"\\keep.txt").c_str());
    RemoveDirectoryW(outside.c_str());

    EXPECT_FALSE(DeleteRunFolder("")) << "a run folder that was never made deletes nothing";
    EXPECT_FALSE(DeleteRunFolder("C:\\")) << "never a drive root";
}

}  // namespace
}  // namespace vantor
