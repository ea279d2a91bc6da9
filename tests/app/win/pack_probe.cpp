// A projector stand-in for the packing test under Wine: packed by vantor-pack, it reads every
// resource of the title back through the module's own resource directory, and the appended
// archive through GetAdditionalFile. Prints each failed check; exit code 0 when all pass.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/archive.h"
#include "app/movie_header.h"
#include "app/movie_list.h"
#include "app/resources.h"
#include "app/settings.h"
#include "app/title_files.h"
#include "app/win/title_win.h"

using namespace vantor;

namespace {

// Count of failed CHECKs; the closing message and the exit code both come from it, and it is
// file-scope so the macro can bump it from anywhere in main.
int g_failures = 0;

// Records a failed condition with its source line and goes on rather than stopping, so one run
// reports every failed check; the do/while(0) makes the macro a single statement, so it stays
// correct after an unbraced if such as the menu check.
#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::printf("FAILED line %d: %s\n", __LINE__, #cond);          \
            ++g_failures;                                                  \
        }                                                                  \
    } while (0)

// Reads a whole file as bytes; a missing file leaves the stream failed and gives an empty vector,
// so the size checks fail instead of throwing.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks the resource up in the running module; 0 stands for "not found", so a check for a size
// above zero also checks that the resource is there.
DWORD ResourceSize(const char* name, const char* type) {
    HRSRC info = FindResourceA(nullptr, name, type);
    return info ? SizeofResource(nullptr, info) : 0;
}

}  // namespace

// The executable path and the run folder are set before any call that extracts files, because
// every later path check compares against the run folder.
int main() {
    HINSTANCE self = GetModuleHandleA(nullptr);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    SetExecutablePath(exe);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // Unique per process and ending in a backslash, so file names append directly, e.g. run +
    // "intro.swf".
    std::string run = std::string(temp) + "vantor-pack-probe-" + std::to_string(GetCurrentProcessId()) + "\\";
    // The result is ignored; if the folder cannot be made, the extraction checks further down fail
    // instead.
    CreateDirectoryA(run.c_str(), nullptr);
    SetRunFolder(run);

    // The stub's own resources survived the packing.
    CHECK(LoadIconA(self, MAKEINTRESOURCEA(1)) != nullptr);
    HMENU menu = LoadMenuA(self, MAKEINTRESOURCEA(130));
    CHECK(menu != nullptr);
    if (menu) CHECK(GetMenuItemCount(GetSubMenu(menu, 0)) == 2);
    CHECK(FindResourceA(nullptr, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(5)) != nullptr);
    CHECK(LoadAcceleratorsA(self, MAKEINTRESOURCEA(128)) != nullptr);
    char title[64] = {};
    // If the string is missing, the buffer stays zero-filled, so the comparison fails on an empty
    // string rather than on garbage.
    LoadStringA(self, 57344, title, sizeof title);
    CHECK(std::string(title) == "Vantor Player");

    // The title's icon for window and tray, and its version as the shell reads it.
    for (int group : {128, 198})
        for (int side : {16, 32, 48}) {
            // The colour bitmap below stays zeroed when the icon fails to load or has no info, so
            // the width check fails along with the load check.
            HICON icon = HICON(LoadImageA(self, MAKEINTRESOURCEA(group), IMAGE_ICON, side, side, 0));
            CHECK(icon != nullptr);
            ICONINFO info{};
            BITMAP colour{};
            // GetIconInfo hands back bitmaps the caller owns, which is why both are deleted right
            // after the width is read.
            if (icon && GetIconInfo(icon, &info)) {
                GetObjectA(info.hbmColor, sizeof colour, &colour);
                DeleteObject(info.hbmColor), DeleteObject(info.hbmMask);
            }
            CHECK(colour.bmWidth == side);
            if (icon) DestroyIcon(icon);
        }
    // A file without version data gives size 0 and an empty vector; every use below tests for
    // empty before touching data().
    std::vector<uint8_t> version(GetFileVersionInfoSizeA(exe, nullptr));
    CHECK(!version.empty() && GetFileVersionInfoA(exe, 0, DWORD(version.size()), version.data()));
    // Gives "(none)" when the block or the key is absent, so a failed comparison still shows a
    // readable value.
    auto versionText = [&](const char* key) {
        char* text = nullptr;
        UINT length = 0;
        std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        return !version.empty() && VerQueryValueA(version.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) && text
                   ? std::string(text)
                   : std::string("(none)");
    };
    CHECK(versionText("ProductName") == "Packed Title");
    CHECK(versionText("CompanyName") == "Vantor Tests");
    CHECK(versionText("FileDescription") == "Packed Title player");
    CHECK(versionText("LegalCopyright") == "(c) the authors");
    CHECK(versionText("FileVersion") == "1.2");
    CHECK(versionText("ProductVersion") == "1.2");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    CHECK(!version.empty() && VerQueryValueA(version.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength));
    // The fixed part packs major<<16|minor into the high word pair: version 1.2 gives 0x00010002
    // with 0 in the low pair, matching the "1.2" strings above.
    CHECK(fixed && fixed->dwSignature == 0xFEEF04BD && fixed->dwFileVersionMS == 0x00010002 && fixed->dwFileVersionLS == 0);

    // Every title resource, found by name and type as the projector asks for them.
    for (const char* name : {"ST", "ML", "RG", "BK", "ID", "CS"}) CHECK(ResourceSize(name, "VANTOR") > 0);
    CHECK(ResourceSize("INITIALIZE", "Nerva") > 0);
    CHECK(ResourceSize("$1", "SUPPORT") > 0);
    CHECK(ResourceSize("CS", "VANTOR") == 16);

    // Keeps every other byte from the start and stops at a zero byte at an even offset or at the
    // end; for ASCII text stored two bytes per character, low byte first, this yields the text.
    std::vector<uint8_t> id = ReadRawResource("ID", "VANTOR");
    CHECK(id.size() > 32);
    std::string key;
    for (size_t i = 0; i + 1 < id.size() && id[i]; i += 2) key += char(id[i]);
    CHECK(key == "Vantor Tests/Packed Title");

    // Settings through the registry cache: the first load reads ST, the second the cache.
    std::string profileName = "Probe " + std::to_string(GetTickCount()) + "-" + std::to_string(GetCurrentProcessId());
    {
        // The profile name carries the tick count and process id, so no cache left by an earlier
        // run can make the first load report Cache.
        CRegistryProfile profile("Vantor Pack Tests", profileName);
        CProjectSettings first, second;
        // Order matters: the first load reads the ST resource and fills the registry cache, so
        // only the second can come from the cache.
        CHECK(LoadProjectSettings(first, profile) == SettingsSource::Resource);
        CHECK(LoadProjectSettings(second, profile) == SettingsSource::Cache);
        // Both loads must decode the same values whatever their source.
        for (const CProjectSettings* s : {&first, &second}) {
            CHECK(s->caption == "Packed Title");
            CHECK(s->aboutTexts[0] == std::optional<std::string>("Packed Title"));
            CHECK(s->windowShape == 2 && s->clipShape == "round");
            CHECK(s->borderStyle == (BorderNone | BorderHideTaskbarButton));
            CHECK(s->windowSize == 4 && s->customHeight == 75 && s->pos == 4 && s->bKeepRatio == 1);
            CHECK(s->hotKeyCode == 'Q' && s->hotKeyModifiers == 0x6);
            CHECK(s->backColor == 0x00302010);
            // The help and picture files are written into the run folder, and their extracted
            // sizes are checked just below.
            CHECK(s->helpFile == run + "title.chm");
            CHECK(s->pictureFile == run + "about.bmp");
        }
        CHECK(Slurp(run + "title.chm").size() == 24);
        CHECK(Slurp(run + "about.bmp").size() == 198);
        // Removes this run's profile key so repeated runs leave no keys behind.
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\Vantor Pack Tests\\" + profileName).c_str());
    }

    // Movies and attachments, extracted into the run folder.
    CMovieListBlock block;
    ReadMovieList(block);
    CHECK(block.flags == ListEmbedded);
    CHECK(block.list.entries.size() == 3);
    // Guarded so the entry checks never index past a list of the wrong length.
    if (block.list.entries.size() == 3) {
        CHECK(block.list.entries[0].path == run + "intro.swf");
        CHECK(block.list.entries[1].path == run + "scenes\\second.swf");
        CHECK(block.list.entries[2].path == run + "Plug_Ins\\pictures\\about.bmp");
        CHECK(block.list.entries[2].kind == KindAttachment);
        CHECK(ChooseFirstMovie(block) == run + "intro.swf");
        // The header is read from the extracted file before DeleteExtractedMovies removes it.
        auto header = ReadMovieHeader(block.list.entries[1].path);
        CHECK(header && header->Width() == 320 && header->Height() == 240 && header->background == 0x1020F0);
        CHECK(header && header->version == 7);
        DeleteExtractedMovies(block);
        // After deletion the extracted file must be gone, which GetFileAttributesA reports as
        // INVALID_FILE_ATTRIBUTES.
        CHECK(GetFileAttributesA((run + "intro.swf").c_str()) == INVALID_FILE_ATTRIBUTES);
    }

    // Clip shape: the mask file makes a region of the picture's shape.
    std::optional<std::vector<std::string>> shapes;
    ReadClipShapes(shapes);
    CHECK(shapes && shapes->size() == 1 && (*shapes)[0] == "round");
    std::vector<uint8_t> mask = Slurp(run + "round.msk");
    CHECK(mask.size() > 4 + 32);
    if (mask.size() > 4 + 32) {
        // The first four bytes are a little-endian count that must equal the length of the rest;
        // e.g. bytes 40 00 00 00 give 64 and a 68-byte file.
        DWORD n = DWORD(mask[0] | (mask[1] << 8) | (mask[2] << 16) | (mask[3] << 24));
        CHECK(n + 4 == mask.size());
        HRGN region = ExtCreateRegion(nullptr, n - 32, reinterpret_cast<const RGNDATA*>(&mask[4]));
        CHECK(region != nullptr);
        RECT box{};
        if (region) GetRgnBox(region, &box);
        // The region's box is 8 by 6, the same size as the about bitmap checked below.
        CHECK(box.left == 0 && box.top == 0 && box.right == 8 && box.bottom == 6);
        // The corner (0,0) lies outside while (3,0) and (0,3) lie inside, so the region is cut
        // away at the corner.
        CHECK(region && PtInRegion(region, 3, 0) && !PtInRegion(region, 0, 0) && PtInRegion(region, 0, 3));
        if (region) DeleteObject(region);
    }

    // The about bitmap and the packed script and support library.
    HBITMAP bitmap = ExtractBitmap("BK", "VANTOR");
    CHECK(bitmap != nullptr);
    BITMAP info{};
    // info stays zeroed when no bitmap came back, so the size check fails too.
    if (bitmap) GetObjectA(bitmap, sizeof info, &info);
    CHECK(info.bmWidth == 8 && info.bmHeight == 6);
    UnpackedBytes script;
    CHECK(UnpackResource("INITIALIZE", "Nerva", script) && script.size() == 64 && script[0] == 'N' && script[63] == 59);
    UnpackedBytes support;
    CHECK(UnpackResource("$1", "SUPPORT", support) && support.size() == 560);

    // The appended archive.
    CHECK(GetAttachmentsFolder() == run + "_extra\\");
    // A name with forward slashes maps to a path under the run folder's _extra folder with
    // backslashes.
    std::string readme = GetAdditionalFile("docs/readme.txt");
    CHECK(readme == run + "_extra\\docs\\readme.txt");
    std::vector<uint8_t> text = Slurp(readme);
    CHECK(std::string(text.begin(), text.end()) == "Read me first.\n");
    // Backslash separators are accepted in the name as well.
    std::vector<uint8_t> tones = Slurp(GetAdditionalFile("MEDIA\\tones.bin"));
    bool tonesOk = tones.size() == 40000;
    // Byte i must be (i*7919)%251, e.g. i=1 gives 138; the loop stops at the first mismatch.
    for (size_t i = 0; tonesOk && i < tones.size(); ++i) tonesOk = tones[i] == (i * 7919) % 251;
    CHECK(tonesOk);
    // An entry the archive does not hold gives an empty path.
    CHECK(GetAdditionalFile("media/none.bin").empty());

    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing, so cleanup never changes the
    // result.
    std::filesystem::remove_all(std::filesystem::path(run), ec);
    std::printf(g_failures ? "%d checks failed\n" : "all checks passed\n", g_failures);
    // Exit code 0 only when no check failed.
    return g_failures ? 1 : 0;
}
