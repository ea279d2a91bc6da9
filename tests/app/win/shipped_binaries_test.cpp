// The shipping copies that titles carry: stripped, joined to a debug file whose checksum the
// link records, loadable, with a version resource of their own, and for an executable the
// manifest (common controls 6, asInvoker, the supported systems); a DLL carries none.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One shipped file; executable decides the manifest expectations, the expected file type, and
// whether the class-factory test skips it.
struct Shipped {
    const char* file;
    const char* description;
    bool executable;
};

const Shipped kShipped[] = {
#include "shipped_binaries.inc"
};

// The four version parts, major first.
const WORD kVersion[4] = {VANTOR_VERSION_NUMBERS};

std::string ShipPath(const std::string& file) { return std::string(VANTOR_SHIP_DIR) + "/" + file; }

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian reads that give 0 past the end of the buffer, so a truncated image makes the
// expectations fail instead of reading out of bounds.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24 : 0; }
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0; }

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Narrows each UTF-16 unit to a char by truncation, which keeps ASCII values intact; "(none)" when
// the key is absent.
std::string VersionText(const std::vector<uint8_t>& info, const wchar_t* key) {
    wchar_t* text = nullptr;
    UINT length = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || !text) return "(none)";
    std::string out;
    for (; *text; ++text) out += char(*text);
    return out;
}

// Empty when the resource is absent; the length comes from SizeofResource, not from a terminating
// zero.
std::string ResourceText(HMODULE module, WORD id, LPCWSTR type) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

}  // namespace

TEST(ShippedBinaries, AreStrippedAndLinkedToTheirDebugFile) {
    for (const Shipped& s : kShipped) {
        SCOPED_TRACE(s.file);
        std::vector<uint8_t> image = Slurp(ShipPath(s.file));
        std::vector<uint8_t> debug = Slurp(ShipPath(std::string(s.file) + ".debug"));
        ASSERT_GT(image.size(), 0x200u);
        ASSERT_GT(debug.size(), 0u);
        // Offset 0x3C holds the PE header offset; the COFF symbol count sits 16 bytes past it and
        // must be 0 after stripping.
        uint32_t pe = U32(image, 0x3C);
        EXPECT_EQ(U32(image, pe + 12 + 4), 0u) << "symbols left";
        // The section table follows the optional header, whose size is at pe+20; entries are 40
        // bytes with the name first, and comparing six characters catches every .debug_* section.
        uint16_t sections = U16(image, pe + 6);
        size_t table = pe + 24 + U16(image, pe + 20);
        for (uint16_t i = 0; i < sections; ++i)
            EXPECT_NE(std::string(reinterpret_cast<const char*>(&image[table + 40 * i]), 6), ".debug") << "section " << i;
        // The debug file holds what was stripped.
        std::string debugText(debug.begin(), debug.end());
        EXPECT_NE(debugText.find(".debug_info"), std::string::npos);

        // The link: the debug file's name, zeros to four bytes, and its CRC-32.
        std::string name = std::string(s.file) + ".debug";
        std::string bytes(image.begin(), image.end());
        size_t at = bytes.find(name + '\0');
        ASSERT_NE(at, std::string::npos);
        // Rounds the offset after the name and its zero byte up to a multiple of 4: a 14-character
        // name at 100 ends at 115, and (115+3)&~3 gives 116.
        size_t crcAt = (at + name.size() + 1 + 3) & ~size_t(3);
        // zlib's crc32 started from 0 over the whole debug file.
        EXPECT_EQ(U32(image, crcAt), uint32_t(crc32(0, debug.data(), uInt(debug.size()))));
    }
}

TEST(ShippedBinaries, CarryTheirVersionAndManifest) {
    for (const Shipped& s : kShipped) {
        SCOPED_TRACE(s.file);
        std::wstring path = Wide(ShipPath(s.file));
        std::vector<uint8_t> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
        ASSERT_FALSE(info.empty());
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, DWORD(info.size()), info.data()));
        EXPECT_EQ(VersionText(info, L"ProductName"), "Vantor");
        EXPECT_EQ(VersionText(info, L"FileDescription"), s.description);
        EXPECT_EQ(VersionText(info, L"OriginalFilename"), s.file);
        std::string number = std::to_string(kVersion[0]) + "." + std::to_string(kVersion[1]) + "." + std::to_string(kVersion[2]) +
                             "." + std::to_string(kVersion[3]);
        EXPECT_EQ(VersionText(info, L"FileVersion"), number);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(kVersion[0]) << 16 | kVersion[1]);
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(kVersion[2]) << 16 | kVersion[3]);
        EXPECT_EQ(fixed->dwFileType, DWORD(s.executable ? VFT_APP : VFT_DLL));

        // Loaded as a data file so its resources can be read without running any of its code.
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
        // Type 24 is the manifest resource type; a DLL must carry one under neither id 1 nor id 2.
        std::string manifest = ResourceText(module, 1, MAKEINTRESOURCEW(24));
        if (s.executable) {
            for (const char* part : {"level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                                     "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                     "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
                EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
        } else {
            EXPECT_EQ(manifest, "");
            EXPECT_EQ(ResourceText(module, 2, MAKEINTRESOURCEW(24)), "");
        }
        FreeLibrary(module);
    }
}

TEST(ShippedBinaries, TheControlLoadsAndHandsOutItsClassFactory) {
    for (const Shipped& s : kShipped) {
        if (s.executable) continue;
        SCOPED_TRACE(s.file);
        // A real load, which runs the DLL's entry point; the error code is shown if it fails.
        HMODULE module = LoadLibraryW(Wide(ShipPath(s.file)).c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
        EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
        FreeLibrary(module);
    }
}
