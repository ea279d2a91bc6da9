// Building titles: the stub's resources stay intact, ours read back, the output is
// deterministic and valid, extract-and-rebuild gives the same title, and errors leave nothing
// half-written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/archive.h"
#include "app/movie_list.h"
#include "app/packed_block.h"
#include "app/settings.h"
#include "app/title_files.h"
#include "builder.h"
#include "icon_resource.h"
#include "pe_image.h"
#include "port/byte_order.h"
#include "version_resource.h"

using namespace vantor;
using namespace vantor::pack;
namespace fs = std::filesystem;

namespace {

// Reads a whole file as bytes. A missing file gives an empty vector, and the comparisons that
// follow then fail.
std::vector<uint8_t> Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TitleBuild : public ::testing::Test {
protected:
    // When the build defines no stub path, the tests are skipped rather than failed.
    void SetUp() override {
#ifndef VANTOR_PACK_STUB
        GTEST_SKIP() << "no mingw compiler to make the projector stand-in";
#else
        stub_ = VANTOR_PACK_STUB;
#endif
        // The folder name joins the random seed and the test name, so separate runs and separate
        // tests do not share a folder. Removing it first clears whatever an aborted earlier run
        // left behind.
        dir_ = fs::temp_directory_path() / ("vantor-pack-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Removal uses the error_code overload so cleanup cannot throw. The executable path and run
    // folder are process-wide and set by some tests, so they are reset before the next test.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        SetExecutablePath("");
        SetRunFolder("");
    }

    // Reads the project, builds it into the test folder and returns the output path. The fixture
    // stub is used unless another is given, and BuildTitle's exceptions reach the caller.
    fs::path Build(const std::string& name, const std::string& project = Fixture("title/project.json"), std::string stub = "") {
        BuildOptions options;
        options.output = (dir_ / name).string();
        options.stub = stub.empty() ? stub_ : stub;
        BuildTitle(ReadProject(project), options);
        return dir_ / name;
    }
    static std::string Fixture(const std::string& relative) { return std::string(VANTOR_PACK_FIXTURE) + "/" + relative; }

    std::string stub_;
    fs::path dir_;
};

// Both Leaf overloads return the leaf of the first language. at() throws when the type or name is
// absent, which fails the test.
const ResLeaf& Leaf(const ResourceTree& tree, const ResKey& type, const ResKey& name) { return tree.at(type).at(name).begin()->second; }

const ResLeaf& Leaf(const ResourceTree& tree, const std::string& type, const std::string& name) {
    return tree.at(ResKey::Name(type)).at(ResKey::Name(name)).begin()->second;
}

// Unpacks a packed resource. A failed unpack is reported with its type and name, and whatever was
// produced is still returned.
std::vector<uint8_t> Unpacked(const ResourceTree& tree, const std::string& type, const std::string& name) {
    UnpackedBytes out;
    EXPECT_TRUE(UnpackBlock(Leaf(tree, type, name).data.Read(), out)) << type << "/" << name;
    return out;
}

// The projector's resources a title's icon and version replace: its version resource, the
// window and tray group icons and their images (the stand-in's icon 1 has images of its own).
bool ReplacedByTheTitle(const ResKey& type, const ResKey& name) {
    if (type == ResKey::Id(16)) return true;
    if (type == ResKey::Id(14)) return name == ResKey::Id(kMainIconGroup) || name == ResKey::Id(kTrayIconGroup);
    return type == ResKey::Id(3) && name.id > 1;
}

}  // namespace

// Every stub resource the title does not replace must be byte-identical in each language; a
// resource missing from the title makes at() throw.
TEST_F(TitleBuild, StubResourcesStayAndTitleResourcesReadBack) {
    fs::path title = Build("title.exe");
    PeImage before(Slurp(stub_), "stub");
    PeImage after(Slurp(title), "title");
    ResourceTree stubTree = before.ReadResources(), tree = after.ReadResources();
    ASSERT_FALSE(stubTree.empty());
    for (const auto& [type, names] : stubTree)
        for (const auto& [name, langs] : names)
            if (!ReplacedByTheTitle(type, name)) {
                for (const auto& [lang, leaf] : langs)
                    EXPECT_EQ(tree.at(type).at(name).at(lang).data.Read(), leaf.data.Read()) << type.Text() << "/" << name.Text();
            }

    // Settings and movie list, read by the projector's own readers.
    SetRunFolder((dir_ / "run").string());
    fs::create_directories(dir_ / "run");
    CProjectSettings settings;
    std::vector<uint8_t> st = Unpacked(tree, "VANTOR", "ST");
    CByteReader in(st);
    // ReadSettings receives the run folder, and the help file path it reports must hold the
    // fixture's help file contents.
    ASSERT_TRUE(ReadSettings(in, settings, RunFolder()));
    EXPECT_EQ(settings.caption, "Packed Title");
    EXPECT_EQ(settings.hotKeyModifiers, 0x6);
    EXPECT_EQ(Slurp(settings.helpFile), Slurp(Fixture("title/title.chm")));
    CMovieListBlock block;
    ReadMovieListFrom(Unpacked(tree, "VANTOR", "ML"), block);
    ASSERT_EQ(block.list.entries.size(), 3u);
    EXPECT_EQ(Slurp(block.list.entries[1].path), Slurp(Fixture("title/second.swf")));
    EXPECT_EQ(Unpacked(tree, "NERVA", "INITIALIZE"), Slurp(Fixture("title/init.nsc")));
    EXPECT_EQ(Unpacked(tree, "SUPPORT", "$1"), Slurp(Fixture("title/support1.dll")));
    EXPECT_EQ(Unpacked(tree, "VANTOR", "BK"), Slurp(Fixture("title/about.bmp")));
    // CS is the 16-byte stamp that the next test shows changing with the movie content.
    EXPECT_EQ(Leaf(tree, "VANTOR", "CS").data.Size(), 16u);

    // The appended archive, through the projector's reader.
    SetExecutablePath(title.string());
    // Stored names are found with forward and back slashes alike.
    EXPECT_EQ(Slurp(GetAdditionalFile("docs/readme.txt")), Slurp(Fixture("title/extra/docs/readme.txt")));
    EXPECT_EQ(Slurp(GetAdditionalFile("media\\tones.bin")), Slurp(Fixture("title/extra/media/tones.bin")));

    // Headers: the checksum is the one the loader computes; the image size covers every section.
    std::vector<uint8_t> bytes = Slurp(title);
    // Offset 0x3C holds the PE header offset. Adding 24 skips the 4-byte signature and the 20-byte
    // file header to the optional header, where the checksum is at 64 and the image size at 56.
    uint32_t pe = ReadLE32(&bytes[0x3C]);
    FILE* f = std::fopen(title.string().c_str(), "rb");
    EXPECT_EQ(ComputeChecksum(f, pe + 24 + 64), ReadLE32(&bytes[pe + 24 + 64]));
    std::fclose(f);
    uint32_t sizeOfImage = ReadLE32(&bytes[pe + 24 + 56]);
    // The sum is widened to 64 bits so a section near the 4 GiB limit cannot wrap past the
    // comparison.
    for (const PeSection& s : after.Sections()) EXPECT_LE(uint64_t(s.virtualAddress) + s.virtualSize, sizeOfImage) << s.name;
    // In the PE32+ optional header the data directories start at 112, and entry 2, the resource
    // table, lies 16 bytes later. Its address must be that of the last section.
    uint32_t rsrc = ReadLE32(&bytes[pe + 24 + 112 + 16]);
    EXPECT_EQ(rsrc, after.Sections().back().virtualAddress);
}

TEST_F(TitleBuild, OutputIsDeterministicAndTheStampFollowsTheContent) {
    // Two builds under different output names must match byte for byte, so neither the time nor
    // the output path can enter the file.
    std::vector<uint8_t> a = Slurp(Build("a.exe")), b = Slurp(Build("b.exe"));
    EXPECT_EQ(a, b);

    // Another movie content gives another stamp.
    fs::copy(Fixture("title"), dir_ / "project", fs::copy_options::recursive);
    // One byte is appended to a copy of a movie, so the movie's content is the only input that
    // differs from the earlier builds.
    std::ofstream(dir_ / "project" / "intro.swf", std::ios::binary | std::ios::app) << "x";
    fs::path c = Build("c.exe", (dir_ / "project" / "project.json").string());
    ResourceTree ta = PeImage(a).ReadResources(), tc = PeImage(Slurp(c)).ReadResources();
    EXPECT_NE(Leaf(ta, "VANTOR", "CS").data.Read(), Leaf(tc, "VANTOR", "CS").data.Read());
}

TEST_F(TitleBuild, ExtractThenBuildGivesTheSameTitle) {
    fs::path title = Build("title.exe");
    // Extraction writes project.json and stub.exe into out, and rebuilding from them with that
    // stub must reproduce the title.
    ExtractTitle(title.string(), (dir_ / "out").string());
    ASSERT_TRUE(fs::exists(dir_ / "out" / "project.json"));
    fs::path again = Build("again.exe", (dir_ / "out" / "project.json").string(), (dir_ / "out" / "stub.exe").string());
    // Inspect output is compared first, then each VANTOR block byte for byte.
    EXPECT_EQ(InspectTitle(again.string(), {true, false}), InspectTitle(title.string(), {true, false}));
    ResourceTree t1 = PeImage(Slurp(title)).ReadResources(), t2 = PeImage(Slurp(again)).ReadResources();
    for (const char* name : {"ST", "ML", "RG", "BK", "ID", "CS"})
        EXPECT_EQ(Leaf(t1, "VANTOR", name).data.Read(), Leaf(t2, "VANTOR", name).data.Read()) << name;
    // A title used as the stub has its resource section rewritten in place, not stacked.
    EXPECT_EQ(fs::file_size(again), fs::file_size(title));
}

TEST_F(TitleBuild, TheMovieControlBesideTheStubIsPackedUnlessTheProjectSaysNull) {
    // The stub is copied as vantor.exe beside a moviectl.dll whose bytes are a short text, so the
    // FP resource can be matched exactly.
    fs::create_directories(dir_ / "bin");
    fs::copy_file(stub_, dir_ / "bin" / "vantor.exe");
    const std::string control = "MZ stand-in for the movie control";
    std::ofstream(dir_ / "bin" / "moviectl.dll", std::ios::binary) << control;
    std::string stub = (dir_ / "bin" / "vantor.exe").string();

    ResourceTree packed = PeImage(Slurp(Build("with.exe", Fixture("title/project.json"), stub))).ReadResources();
    std::vector<uint8_t> fp = Unpacked(packed, "VANTOR", "FP");
    EXPECT_EQ(std::string(fp.begin(), fp.end()), control);

    // An explicit null packs none, and so does a stub with no control beside it.
    fs::copy(Fixture("title"), dir_ / "project", fs::copy_options::recursive);
    std::string text;
    {
        std::ifstream in(dir_ / "project" / "project.json");
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The null member goes right after the first brace with a trailing comma; the result stays
    // valid JSON only because the fixture's object has members after it.
    text.insert(text.find('{') + 1, "\"flashPlayer\": null,");
    std::ofstream(dir_ / "project" / "project.json", std::ios::trunc) << text;
    ResourceTree none = PeImage(Slurp(Build("without.exe", (dir_ / "project" / "project.json").string(), stub))).ReadResources();
    EXPECT_FALSE(none.at(ResKey::Name("VANTOR")).count(ResKey::Name("FP")));
    // The fixture stub has no control beside it, so a build from it has no FP either.
    ResourceTree plain = PeImage(Slurp(Build("plain.exe"))).ReadResources();
    EXPECT_FALSE(plain.at(ResKey::Name("VANTOR")).count(ResKey::Name("FP")));

    // Extracting a title records its control, or its absence, so a rebuild gives the same title.
    ExtractTitle((dir_ / "with.exe").string(), (dir_ / "out").string());
    // Extraction writes the packed control out as moviectl.dll beside stub.exe, and a rebuild with
    // that stub packs it again.
    EXPECT_EQ(Slurp(dir_ / "out" / "moviectl.dll"), fp);
    fs::path again = Build("again.exe", (dir_ / "out" / "project.json").string(), (dir_ / "out" / "stub.exe").string());
    EXPECT_EQ(Unpacked(PeImage(Slurp(again)).ReadResources(), "VANTOR", "FP"), fp);
}

TEST_F(TitleBuild, InspectShowsWhatTheTitleHolds) {
    fs::path title = Build("title.exe");
    // Substrings are searched instead of whole lines, so the column padding matters only inside
    // each expected piece.
    std::string text = InspectTitle(title.string(), {});
    for (const char* part : {"registry key: Vantor Tests/Packed Title", "movie      scenes\\second.swf  30 bytes",
                             "attachment pictures\\about.bmp", "round  5 rectangles", "INITIALIZE  64 bytes",
                             "tones.bin  40000 bytes", "\"caption\": \"Packed Title\"", "\"hotKey\": \"Ctrl+Alt+Q\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(TitleBuild, ErrorsLeaveNothingBehind) {
    // The project is copied so its files can be removed and spoiled. Both a missing extra file and
    // a broken bitmap are present, and the message must name round.bmp.
    fs::copy(Fixture("title"), dir_ / "project", fs::copy_options::recursive);
    std::string project = (dir_ / "project" / "project.json").string();
    fs::remove(dir_ / "project" / "extra" / "docs" / "readme.txt");
    fs::remove(dir_ / "project" / "round.bmp");
    std::ofstream(dir_ / "project" / "round.bmp") << "not a picture";
    try {
        Build("broken.exe", project);
        ADD_FAILURE() << "built";
    } catch (const InputError& e) {
        EXPECT_NE(e.Describe().find("round.bmp: not a BMP file"), std::string::npos) << e.Describe();
    }
    // Only the copied project may remain: no output and no partial file.
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "project");

    // A missing stub and an unsafe stored movie name.
    BuildOptions options;
    options.output = (dir_ / "x.exe").string();
    options.stub = (dir_ / "nothing.exe").string();
    // A stub path that does not exist is an input error.
    EXPECT_THROW(BuildTitle(ReadProject(Fixture("title/project.json")), options), InputError);
    Project unsafe = ReadProject(Fixture("title/project.json"));
    unsafe.movies[0].name = "..\\..\\evil.swf";
    options.stub = stub_;
    try {
        BuildTitle(unsafe, options);
        ADD_FAILURE() << "built";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("outside the run folder"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.exe"));
}

TEST_F(TitleBuild, ScriptSourcesAreCompiledOrRefusedClearly) {
    fs::create_directories(dir_ / "s");
    std::ofstream(dir_ / "s" / "good.nvs") << "var x = 1;\nx = x + 2;\n";
    std::ofstream(dir_ / "s" / "bad.nvs") << "var x = 1;\nvar = ;\n";
#ifdef VANTOR_PACK_HAVE_COMPILER
    // A compiled image begins with the NS1b tag, and compiling the same source twice gives
    // identical bytes.
    std::vector<uint8_t> image = ScriptImage((dir_ / "s" / "good.nvs").string());
    ASSERT_GE(image.size(), 4u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "NS1b");
    EXPECT_EQ(ScriptImage((dir_ / "s" / "good.nvs").string()), image);
    try {
        ScriptImage((dir_ / "s" / "bad.nvs").string());
        ADD_FAILURE() << "compiled";
    } catch (const InputError& e) {
        std::string expected = (dir_ / "s" / "bad.nvs").string() + ":2: error: ";
        EXPECT_EQ(e.Describe().substr(0, expected.size()), expected) << e.Describe();
    }
#else
    try {
        ScriptImage((dir_ / "s" / "good.nvs").string());
        ADD_FAILURE() << "compiled";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("without the Nerva Script compiler"), std::string::npos);
    }
#endif
    // A ready .nsc image is returned unchanged, whether or not the compiler was built in.
    std::ofstream(dir_ / "s" / "ready.nsc") << "NS1b....";
    EXPECT_EQ(ScriptImage((dir_ / "s" / "ready.nsc").string()), (std::vector<uint8_t>{'N', 'S', '1', 'b', '.', '.', '.', '.'}));
}

TEST_F(TitleBuild, TheTitleCarriesItsAuthorsIconAndVersion) {
    ResourceTree stub = PeImage(Slurp(stub_)).ReadResources();
    ResourceTree title = PeImage(Slurp(Build("title.exe"))).ReadResources();

    // The fixture icon has three images, and the title's window and tray groups must each hold all
    // three.
    std::vector<IconImage> icon = ReadIconFile(Fixture("title/title.ico"));
    ASSERT_EQ(icon.size(), 3u);
    EXPECT_EQ(GroupIconImages(title, kMainIconGroup), icon);
    EXPECT_EQ(GroupIconImages(title, kTrayIconGroup), icon);
    // Group 1 is not replaced, so the title keeps the stub's images for it.
    EXPECT_EQ(GroupIconImages(title, 1), GroupIconImages(stub, 1));
    // The stand-in's three icons had one image each; the two replaced ones are gone.
    EXPECT_EQ(title.at(ResKey::Id(3)).size(), 1u + icon.size());

    // The version resource: the project's company and description, the rest from the about
    // texts; it replaces the projector's, whose own (made by the resource compiler) reads too.
    auto stubVersion = ReadVersionResource(Leaf(stub, ResKey::Id(16), ResKey::Id(1)).data.Read());
    ASSERT_TRUE(stubVersion);
    EXPECT_EQ(stubVersion->texts, (VersionTexts{"Vantor", "Vantor", "Vantor probe", "", "3.4.5.6"}));
    EXPECT_EQ(stubVersion->fileVersion, (VersionNumber{3, 4, 5, 6}));
    // Only one name exists under type 16, so the title's version resource replaced the stub's and
    // was not added beside it.
    ASSERT_EQ(title.at(ResKey::Id(16)).size(), 1u);
    auto version = ReadVersionResource(Leaf(title, ResKey::Id(16), ResKey::Id(1)).data.Read());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->texts, (VersionTexts{"Packed Title", "Vantor Tests", "Packed Title player", "(c) the authors", "1.2"}));
    EXPECT_EQ(version->fileVersion, (VersionNumber{1, 2, 0, 0}));

    std::string text = InspectTitle((dir_ / "title.exe").string(), {});
    for (const char* part : {"version: Packed Title, Vantor Tests", "  version:     1.2 (1.2.0.0)",
                             "icon: 16x16 32-bit, 32x32 32-bit, 48x48 32-bit (window and tray)"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    // Extracting writes the icon back as it was given.
    ExtractTitle((dir_ / "title.exe").string(), (dir_ / "out").string());
    // The icon written out on extraction is byte-identical to the icon given to the build.
    EXPECT_EQ(Slurp(dir_ / "out" / "icon.ico"), Slurp(Fixture("title/title.ico")));

    // A project with no version text and no icon leaves the projector's own.
    std::ofstream(dir_ / "bare.json") << "{ \"registryKey\": \"Bare\" }";
    ResourceTree bare = PeImage(Slurp(Build("bare.exe", (dir_ / "bare.json").string()))).ReadResources();
    // For icon images, groups and the version resource, the bare title holds as many names as the
    // stub, each with the stub's bytes in its first language.
    for (const auto& type : {ResKey::Id(3), ResKey::Id(14), ResKey::Id(16)}) {
        ASSERT_EQ(bare.at(type).size(), stub.at(type).size()) << type.Text();
        for (const auto& [name, langs] : stub.at(type))
            EXPECT_EQ(bare.at(type).at(name).begin()->second.data.Read(), langs.begin()->second.data.Read()) << type.Text();
    }
}

TEST_F(TitleBuild, ABadIconStopsTheBuildWithNoOutput) {
    fs::copy(Fixture("title"), dir_ / "project", fs::copy_options::recursive);
    // Six bytes: reserved 0, type 2 and a count of 1, which must be rejected as a cursor file.
    std::ofstream(dir_ / "project" / "title.ico", std::ios::binary | std::ios::trunc) << std::string("\0\0\2\0\1\0", 6);
    try {
        Build("title.exe", (dir_ / "project" / "project.json").string());
        ADD_FAILURE() << "built";
    } catch (const InputError& e) {
        // The message names the icon's path normalised from the project folder.
        EXPECT_EQ(e.Describe(), (dir_ / "project" / "title.ico").lexically_normal().string() + ": error: a cursor file, not an icon file");
    }
    EXPECT_FALSE(fs::exists(dir_ / "title.exe"));
    // Neither the output nor a leftover .part file may exist.
    EXPECT_FALSE(fs::exists(dir_ / "title.exe.part"));
}

// Without --stub or "stub", the shipping copies are taken from an installation (beside the
// tool, or its shared data folder) or the build tree; the movie control beside the chosen stub
// shows which one was taken.
TEST_F(TitleBuild, TheDefaultStubIsAShippingCopy) {
    struct Case {
        const char* what;
        std::vector<std::string> folders;  // each gets vantor.exe and a moviectl.dll naming the folder
        std::string chosen;
    } cases[] = {
        {"beside the tool", {"bin"}, "bin"},
        {"an installation's shared data", {"share/vantor"}, "share/vantor"},
        {"beside the tool before shared data", {"share/vantor", "bin"}, "bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own root, named by its index in the array, so copies from an earlier
        // case cannot be chosen.
        fs::path root = dir_ / std::to_string(&c - cases);
        // bin is always created because the tool path lies inside it, even when only the shared
        // data folder holds a stub.
        fs::create_directories(root / "bin");
        for (const std::string& folder : c.folders) {
            fs::create_directories(root / folder);
            fs::copy_file(stub_, root / folder / "vantor.exe");
            std::ofstream(root / folder / "moviectl.dll", std::ios::binary) << "control in " << folder;
        }
        BuildOptions options;
        options.output = (root / "title.exe").string();
        // The stub is looked for beside this tool path and in share/vantor under the folder above
        // bin. When both hold one, the copy beside the tool wins.
        options.toolPath = (root / "bin" / "vantor-pack").string();
        BuildTitle(ReadProject(Fixture("title/project.json")), options);
        std::vector<uint8_t> fp = Unpacked(PeImage(Slurp(root / "title.exe")).ReadResources(), "VANTOR", "FP");
        EXPECT_EQ(std::string(fp.begin(), fp.end()), "control in " + c.chosen);
    }

    // Nowhere: the message names every place looked at, and nothing is written.
    BuildOptions options;
    options.output = (dir_ / "none.exe").string();
    // No stub exists under empty, so the message must list every place searched: beside the tool,
    // the shared data folder and the build tree's ship folder.
    options.toolPath = (dir_ / "empty" / "bin" / "vantor-pack").string();
    try {
        BuildTitle(ReadProject(Fixture("title/project.json")), options);
        ADD_FAILURE() << "built";
    } catch (const InputError& e) {
        std::string message = e.what();
        for (const fs::path& place : {dir_ / "empty" / "bin" / "vantor.exe", dir_ / "empty" / "share" / "vantor" / "vantor.exe"})
            EXPECT_NE(message.find(place.string()), std::string::npos) << place << "\n" << message;
        // The separator is the platform's own, because the message shows the path in native form.
        EXPECT_NE(message.find(std::string("ship") + char(fs::path::preferred_separator) + "vantor.exe"), std::string::npos) << message;
    }
    EXPECT_FALSE(fs::exists(dir_ / "none.exe"));
}
