// Reading a finished title back: `inspect` and `extract`.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_exception.h"
#include "app/archive.h"
#include "app/byte_stream.h"
#include "app/movie_list.h"
#include "app/packed_block.h"
#include "app/settings.h"
#include "app/title_files.h"
#include "builder.h"
#include "icon_resource.h"
#include "mask.h"
#include "version_resource.h"

#ifdef VANTOR_PACK_HAVE_COMPILER
#include "compiler/disasm.h"
#endif

namespace vantor::pack {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kVersionType = 16;

const std::pair<const char*, std::string VersionTexts::*> kVersionKeys[] = {
    {"productName", &VersionTexts::productName},         {"companyName", &VersionTexts::companyName},
    {"fileDescription", &VersionTexts::fileDescription}, {"legalCopyright", &VersionTexts::legalCopyright},
    {"version", &VersionTexts::version}};

// The texts that are set, as the "version" object of a project file.
JsonValue VersionJson(const VersionTexts& texts) {
    JsonValue out = JsonValue::Obj();
    for (const auto& [key, member] : kVersionKeys)
        if (!(texts.*member).empty()) out.Add(key, JsonValue::Str(texts.*member));
    return out;
}

std::string IconSizeText(const IconImage& image) {
    auto side = [](uint8_t v) { return std::to_string(v ? v : 256); };
    return side(image.width) + "x" + side(image.height) + " " + std::to_string(image.bitCount) + "-bit";
}

struct TitleEntry {
    uint32_t kind;
    std::string name;
    std::vector<uint8_t> content;
};

struct Title {
    ResourceTree tree;
    CProjectSettings settings;
    bool hasSettings = false;
    std::string helpName, pictureName;
    uint32_t listFlags = 0;
    std::vector<TitleEntry> movies;
    std::vector<TitleEntry> clipShapes;
    std::vector<TitleEntry> scripts, support;
    std::vector<uint8_t> background, flashPlayer, stamp;
    std::string registryKey;
    std::vector<std::string> stubResources;
    std::optional<VersionContent> version;
    std::optional<std::vector<IconImage>> icon;
    bool trayHasTheIcon = false;  // as vantor-pack writes a title's icon
};

// Returns the leaf of the first language under the named type and name, or null when the type or
// name is missing or has no language entries.
const ResLeaf* Find(const ResourceTree& tree, const std::string& type, const std::string& name) {
    auto t = tree.find(ResKey::Name(type));
    if (t == tree.end()) return nullptr;
    auto n = t->second.find(ResKey::Name(name));
    if (n == t->second.end() || n->second.empty()) return nullptr;
    return &n->second.begin()->second;
}

// The leaf must not be null. A block that does not unpack throws InputError naming the resource,
// e.g. "the ML resource cannot be unpacked".
std::vector<uint8_t> Unpack(const ResLeaf* leaf, const std::string& what) {
    UnpackedBytes out;
    if (!UnpackBlock(leaf->data.Read(), out)) throw InputError("the " + what + " resource cannot be unpacked");
    return out;
}

// Two lowercase hex digits per byte, with no separators: {0x0a, 0xff} gives "0aff", and no bytes
// give an empty string.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[3];
    for (uint8_t b : bytes) std::snprintf(buf, sizeof buf, "%02x", b), out += buf;
    return out;
}

// Standard resource types by name, others as "#N" or their own name.
std::string TypeName(const ResKey& type) {
    // Only numeric type ids are looked up here; for example id 24 prints as "MANIFEST". Named
    // types and ids not in the table fall through to their own text.
    static const std::pair<uint16_t, const char*> names[] = {
        {1, "CURSOR"}, {2, "BITMAP"}, {3, "ICON"}, {4, "MENU"}, {5, "DIALOG"}, {6, "STRING"}, {9, "ACCELERATOR"},
        {10, "RCDATA"}, {12, "GROUP_CURSOR"}, {14, "GROUP_ICON"}, {16, "VERSION"}, {24, "MANIFEST"}};
    if (!type.named)
        for (const auto& [id, name] : names)
            if (id == type.id) return name;
    return type.Text();
}

// Reads every title resource; embedded settings files go to `filesFolder`.
Title ReadTitle(const std::string& path, const std::string& filesFolder) {
    // The whole executable is read into memory before its resources are parsed.
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) throw InputError("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PeImage image(std::move(bytes), path);
    Title t;
    t.tree = image.ReadResources();
    for (const auto& [type, names] : t.tree) {
        // Types that hold title content are skipped; every other type/name pair is listed as
        // belonging to the projector stub, e.g. "GROUP_ICON/" followed by the name's text.
        if (type == ResKey::Name("VANTOR") || type == ResKey::Name("NERVA") || type == ResKey::Name("SUPPORT")) continue;
        for (const auto& [name, langs] : names) t.stubResources.push_back(TypeName(type) + "/" + name.Text());
    }
    // ST holds the packed settings. The folder is created before ReadSettings so the embedded help
    // and picture files have somewhere to land; only their file names are kept for the report, and
    // an empty path stays empty.
    if (const ResLeaf* st = Find(t.tree, "VANTOR", "ST")) {
        std::vector<uint8_t> raw = Unpack(st, "ST");
        CByteReader reader(raw);
        fs::create_directories(filesFolder);
        ReadSettings(reader, t.settings, filesFolder + kPathSeparator);
        t.hasSettings = true;
        t.helpName = t.settings.helpFile.empty() ? "" : FileNamePart(t.settings.helpFile);
        t.pictureName = t.settings.pictureFile.empty() ? "" : FileNamePart(t.settings.pictureFile);
    }
    // ML layout: flags, count, then per entry a kind and a name, plus a size and that many bytes
    // when ListEmbedded is set. The first failed read ends the list and keeps the entries read so
    // far; a missing name becomes empty.
    if (const ResLeaf* ml = Find(t.tree, "VANTOR", "ML")) {
        std::vector<uint8_t> raw = Unpack(ml, "ML");
        CByteReader r(raw);
        uint32_t count = 0;
        // These reads are not checked one by one: if either fails, the Failed test in the loop
        // condition stops it before any entry, and count stays 0 unless it was read.
        r.U32(t.listFlags), r.U32(count);
        for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
            TitleEntry e;
            std::optional<std::string> name;
            if (!r.U32(e.kind) || !r.Text(name)) break;
            e.name = name.value_or("");
            if (t.listFlags & ListEmbedded) {
                uint32_t size;
                std::span<const uint8_t> content;
                if (!r.U32(size) || !r.Bytes(size, content)) break;
                e.content.assign(content.begin(), content.end());
            }
            t.movies.push_back(std::move(e));
        }
    }
    // RG layout: count, then per shape a name, a size and the mask bytes. Reading stops at the
    // first incomplete entry; kind is unused for shapes and set to 0.
    if (const ResLeaf* rg = Find(t.tree, "VANTOR", "RG")) {
        std::vector<uint8_t> raw = Unpack(rg, "RG");
        CByteReader r(raw);
        uint32_t count = 0;
        r.U32(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::optional<std::string> name;
            uint32_t size;
            std::span<const uint8_t> content;
            if (!r.Text(name) || !r.U32(size) || !r.Bytes(size, content)) break;
            t.clipShapes.push_back({0, name.value_or(""), {content.begin(), content.end()}});
        }
    }
    // BK and FP are stored packed, so they go through Unpack.
    if (const ResLeaf* bk = Find(t.tree, "VANTOR", "BK")) t.background = Unpack(bk, "BK");
    if (const ResLeaf* fp = Find(t.tree, "VANTOR", "FP")) t.flashPlayer = Unpack(fp, "FP");
    // CS is taken raw, without unpacking.
    if (const ResLeaf* cs = Find(t.tree, "VANTOR", "CS")) t.stamp = cs->data.Read();
    // ID is read as little-endian UTF-16 units up to the first zero unit or the end of the data,
    // and an odd last byte is ignored. For example, the bytes 41 00 00 00 give "A".
    if (const ResLeaf* id = Find(t.tree, "VANTOR", "ID")) {
        std::vector<uint8_t> raw = id->data.Read();
        std::u16string text;
        for (size_t k = 0; k + 1 < raw.size(); k += 2) {
            char16_t unit = char16_t(raw[k] | (raw[k + 1] << 8));
            if (!unit) break;
            text += unit;
        }
        t.registryKey = Utf16ToUtf8(text);
    }
    // Only the first name and first language of the version type are read; any further version
    // resources are ignored.
    auto versions = t.tree.find(ResKey::Id(kVersionType));
    if (versions != t.tree.end() && !versions->second.empty() && !versions->second.begin()->second.empty())
        t.version = ReadVersionResource(versions->second.begin()->second.begin()->second.data.Read());
    // trayHasTheIcon is true only when the main group exists and the tray group yields equal
    // images; a missing main group leaves both unset or false.
    t.icon = GroupIconImages(t.tree, kMainIconGroup);
    t.trayHasTheIcon = t.icon && GroupIconImages(t.tree, kTrayIconGroup) == t.icon;
    // The first letter picks the list: NERVA entries go to scripts, SUPPORT entries to support.
    // Each name's first language is unpacked, and the name appears in any error message.
    for (const char* type : {"NERVA", "SUPPORT"}) {
        auto found = t.tree.find(ResKey::Name(type));
        if (found == t.tree.end()) continue;
        for (const auto& [name, langs] : found->second) {
            if (langs.empty()) continue;
            (type[0] == 'N' ? t.scripts : t.support).push_back({0, name.Text(), Unpack(&langs.begin()->second, name.Text())});
        }
    }
    return t;
}

// Builds an array with {name, files} for folders and {name, size, damaged?} for files. Recursion
// stops at depth 64, so a deeper folder gets its name only.
JsonValue ArchiveJson(CRandomAccess& file, const CArchiveDirectory& dir, int depth) {
    JsonValue list = JsonValue::Arr();
    std::vector<CArchiveEntry> entries;
    ReadArchiveDirectory(file, dir, entries);
    for (const CArchiveEntry& e : entries) {
        JsonValue item = JsonValue::Obj();
        item.Add("name", JsonValue::Str(e.name));
        if (e.folder) {
            if (depth < 64) item.Add("files", ArchiveJson(file, FolderContents(e), depth + 1));
        } else {
            std::vector<uint8_t> content;
            bool ok = false;
            // An exception from inflating is swallowed so one damaged file is marked instead of
            // ending the listing; the size then reports whatever was inflated before the failure.
            try {
                ok = InflateArchiveFile(file, e, content);
            } catch (const CAppException&) {
            }
            item.Add("size", JsonValue::Num(double(content.size())));
            if (!ok) item.Add("damaged", JsonValue::Bool(true));
        }
        list.Push(item);
    }
    return list;
}

// Mirrors the archive under `target`. Folders deeper than 64 levels are not created. Unlike
// ArchiveJson, a damaged file stops extraction with InputError.
void ExtractArchiveTree(CRandomAccess& file, const CArchiveDirectory& dir, const fs::path& target, int depth) {
    fs::create_directories(target);
    std::vector<CArchiveEntry> entries;
    ReadArchiveDirectory(file, dir, entries);
    for (const CArchiveEntry& e : entries) {
        // Converting through u8string makes the stored name's bytes be taken as UTF-8 when the
        // path is built.
        fs::path path = target / fs::path(std::u8string(e.name.begin(), e.name.end()));
        if (e.folder) {
            if (depth < 64) ExtractArchiveTree(file, FolderContents(e), path, depth + 1);
        } else if (!ExtractArchiveFile(file, e, path.string())) {
            throw InputError("the archive file " + e.name + " is damaged");
        }
    }
}

// Renders an ArchiveJson array as text: a folder's name ends in "/" and its children are indented
// two more spaces; a file shows its byte count and DAMAGED when marked.
void ArchiveText(const JsonValue& list, const std::string& indent, std::string& out) {
    for (const JsonValue& item : list.items) {
        const JsonValue* files = item.Find("files");
        out += indent + item.Find("name")->text;
        if (files) {
            out += "/\n";
            ArchiveText(*files, indent + "  ", out);
        } else {
            out += "  " + std::to_string(uint64_t(item.Find("size")->number)) + " bytes";
            out += item.Find("damaged") ? "  DAMAGED\n" : "\n";
        }
    }
}

// A temporary folder that exists for the object's lifetime and is removed with its contents on
// destruction; errors from removal are ignored through the error_code.
class ScratchFolder {
public:
    ScratchFolder() {
        // The name combines the object's address with rand() so that runs in progress are unlikely
        // to share a folder.
        path_ = fs::temp_directory_path() / ("vantor-pack-inspect-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                                            std::to_string(std::rand()));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string Path() const { return path_.string(); }

private:
    fs::path path_;
};

}  // namespace

// The title is read into a scratch folder, so embedded settings files exist only during this call.
// A JSON tree is built first; the text report then reuses parts of it: clip shapes, archive,
// certificate table and settings.
std::string InspectTitle(const std::string& path, const InspectOptions& options) {
    ScratchFolder scratch;
    Title t = ReadTitle(path, scratch.Path());
    JsonValue root = JsonValue::Obj();
    root.Add("registryKey", JsonValue::Str(t.registryKey));
    // The stamp is empty when the title has no CS resource.
    root.Add("buildStamp", JsonValue::Str(Hex(t.stamp)));
    if (t.hasSettings) root.Add("settings", SettingsToJson(t.settings, t.helpName, t.pictureName));
    JsonValue movies = JsonValue::Obj();
    movies.Add("embed", JsonValue::Bool(t.listFlags & ListEmbedded));
    movies.Add("randomFirst", JsonValue::Bool(t.listFlags & ListRandomFirst));
    JsonValue files = JsonValue::Arr();
    for (const TitleEntry& m : t.movies) {
        JsonValue item = JsonValue::Obj();
        item.Add("name", JsonValue::Str(m.name));
        // The two known kinds are named; any other kind number is shown as a number.
        item.Add("kind", m.kind == KindMovie ? JsonValue::Str("movie") : m.kind == KindAttachment ? JsonValue::Str("attachment") : JsonValue::Num(m.kind));
        // Size is shown only for embedded lists, because without ListEmbedded no content was read
        // and every size would be 0.
        if (t.listFlags & ListEmbedded) item.Add("size", JsonValue::Num(double(m.content.size())));
        files.Push(item);
    }
    movies.Add("files", files);
    root.Add("movies", movies);
    JsonValue shapes = JsonValue::Arr();
    for (const TitleEntry& c : t.clipShapes) {
        JsonValue item = JsonValue::Obj();
        item.Add("name", JsonValue::Str(c.name));
        item.Add("size", JsonValue::Num(double(c.content.size())));
        std::vector<MaskRect> rects;
        MaskRect bound;
        // Rectangle count and bounds are added only when the mask parses; otherwise the shape
        // shows its name and size alone.
        if (ParseMaskFile(c.content, rects, bound)) {
            item.Add("rectangles", JsonValue::Num(double(rects.size())));
            JsonValue b = JsonValue::Arr();
            for (int32_t v : {bound.left, bound.top, bound.right, bound.bottom}) b.Push(JsonValue::Num(v));
            item.Add("bounds", b);
        }
        shapes.Push(item);
    }
    root.Add("clipShapes", shapes);
    std::string listings;
    for (const char* kind : {"scripts", "support"}) {
        JsonValue list = JsonValue::Arr();
        // "scripts" and "support" differ at the second letter, so this picks t.scripts for
        // "scripts" and t.support otherwise.
        for (const TitleEntry& s : kind[0] == 's' && kind[1] == 'c' ? t.scripts : t.support) {
            JsonValue item = JsonValue::Obj();
            item.Add("name", JsonValue::Str(s.name));
            item.Add("size", JsonValue::Num(double(s.content.size())));
#ifdef VANTOR_PACK_HAVE_COMPILER
            // Disassembly is produced only for scripts and only when the compiler is built in. The
            // same text is gathered into `listings` for the end of the text report, with any error
            // appended.
            if (options.disassemble && kind[1] == 'c') {
                std::string text, error;
                nerva::DisassembleImage(s.content.data(), s.content.size(), {}, text, error);
                if (!error.empty()) text += "error: " + error + "\n";
                item.Add("disassembly", JsonValue::Str(text));
                listings += "--- " + s.name + "\n" + text;
            }
#endif
            list.Push(item);
        }
        root.Add(kind, list);
    }
    if (!t.background.empty()) root.Add("background", JsonValue::Num(double(t.background.size())));
    if (!t.flashPlayer.empty()) root.Add("flashPlayer", JsonValue::Num(double(t.flashPlayer.size())));
    // The archive is looked for by reopening the title file; LocateArchive is tried only when Open
    // succeeds, otherwise the key is simply absent.
    CFileAccess file(path);
    if (auto archive = file.Open() ? LocateArchive(file) : std::nullopt) root.Add("archive", ArchiveJson(file, *archive, 0));
    // Only the certificate table's size is reported as the signature.
    if (auto table = file.Open() ? FindCertificateTable(file) : std::nullopt)
        root.Add("certificateTable", JsonValue::Num(double(table->size)));
    if (t.version) {
        JsonValue version = VersionJson(t.version->texts);
        version.Add("fileVersion", JsonValue::Str(VersionNumberText(t.version->fileVersion)));
        root.Add("version", version);
    }
    if (t.icon) {
        JsonValue icon = JsonValue::Arr();
        for (const IconImage& image : *t.icon) {
            JsonValue item = JsonValue::Obj();
            item.Add("width", JsonValue::Num(image.width ? image.width : 256));
            item.Add("height", JsonValue::Num(image.height ? image.height : 256));
            item.Add("bitCount", JsonValue::Num(image.bitCount));
            item.Add("size", JsonValue::Num(double(image.data.size())));
            icon.Push(item);
        }
        root.Add("icon", icon);
    }
    JsonValue stub = JsonValue::Arr();
    for (const std::string& r : t.stubResources) stub.Push(JsonValue::Str(r));
    root.Add("stubResources", stub);
    // The JSON form returns here; everything below builds the plain-text report.
    if (options.json) return WriteJson(root);

    std::string out;
    out += "registry key: " + t.registryKey + "\n";
    out += "build stamp:  " + Hex(t.stamp) + "\n";
    // With both flags set this prints "movies (embedded, first chosen at random):".
    out += "movies (" + std::string(t.listFlags & ListEmbedded ? "embedded" : "beside the executable") +
           (t.listFlags & ListRandomFirst ? ", first chosen at random" : "") + "):\n";
    for (const TitleEntry& m : t.movies)
        out += "  " + std::string(m.kind == KindAttachment ? "attachment " : "movie      ") + m.name +
               ((t.listFlags & ListEmbedded) ? "  " + std::to_string(m.content.size()) + " bytes" : "") + "\n";
    out += "clip shapes:\n";
    // Read from the JSON tree, so each mask is not parsed a second time.
    for (const JsonValue& c : root.Find("clipShapes")->items) {
        out += "  " + c.Find("name")->text;
        if (const JsonValue* r = c.Find("rectangles")) out += "  " + std::to_string(uint64_t(r->number)) + " rectangles";
        out += "\n";
    }
    out += "scripts:\n";
    for (const TitleEntry& s : t.scripts) out += "  " + s.name + "  " + std::to_string(s.content.size()) + " bytes\n";
    out += "support files:\n";
    for (const TitleEntry& s : t.support) out += "  " + s.name + "  " + std::to_string(s.content.size()) + " bytes\n";
    if (!t.background.empty()) out += "about bitmap: " + std::to_string(t.background.size()) + " bytes\n";
    if (!t.flashPlayer.empty()) out += "movie control: " + std::to_string(t.flashPlayer.size()) + " bytes\n";
    if (const JsonValue* archive = root.Find("archive")) {
        out += "extra files:\n";
        ArchiveText(*archive, "  ", out);
    }
    if (const JsonValue* table = root.Find("certificateTable"))
        out += "signature: certificate table of " + std::to_string(uint64_t(table->number)) + " bytes\n";
    if (t.version) {
        const VersionTexts& v = t.version->texts;
        out += "version: " + v.productName + (v.companyName.empty() ? "" : ", " + v.companyName) + "\n";
        out += "  description: " + v.fileDescription + "\n";
        out += "  copyright:   " + v.legalCopyright + "\n";
        out += "  version:     " + v.version + " (" + VersionNumberText(t.version->fileVersion) + ")\n";
    }
    if (t.icon) {
        out += "icon:";
        // e.g. "icon: 16x16 32-bit, 256x256 32-bit (window and tray)" when the tray group matches.
        for (size_t i = 0; i < t.icon->size(); ++i) out += (i ? ", " : " ") + IconSizeText((*t.icon)[i]);
        out += t.trayHasTheIcon ? " (window and tray)\n" : "\n";
    }
    out += "projector resources: ";
    for (size_t i = 0; i < t.stubResources.size(); ++i) out += (i ? ", " : "") + t.stubResources[i];
    out += "\n";
    if (t.hasSettings) {
        JsonValue fragment = JsonValue::Obj();
        // Settings are nested under a "settings" key so the printed fragment has the same shape as
        // a project file.
        fragment.Add("settings", *root.Find("settings"));
        out += "settings:\n" + WriteJson(fragment);
    }
    if (!listings.empty()) out += listings;
    return out;
}

// Unpacks a title into `dirText`: the payloads are written as files and project.json describes
// them. Its fields mirror Project, with paths relative to the folder, and it is written after
// every file it names.
void ExtractTitle(const std::string& path, const std::string& dirText) {
    fs::path dir(dirText);
    fs::create_directories(dir / "files");
    // Embedded settings files land in dir/files, so the help and picture paths point inside dir
    // and can be made relative further down.
    Title t = ReadTitle(path, (dir / "files").string());
    // Creates parent folders and truncates any existing file; a failed write is detected at the
    // flush and throws InputError.
    auto write = [&](const fs::path& file, const std::vector<uint8_t>& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) throw InputError("cannot write " + file.string());
    };
    // Paths in project.json use forward slashes and are relative to dir.
    auto relative = [&](const fs::path& file) { return fs::relative(file, dir).generic_string(); };

    JsonValue root = JsonValue::Obj();
    // The title itself serves as the stub: its title resources and archive are replaced.
    fs::copy_file(path, dir / "stub.exe", fs::copy_options::overwrite_existing);
    root.Add("stub", JsonValue::Str("stub.exe"));
    root.Add("registryKey", JsonValue::Str(t.registryKey));
    // A stamp of exactly 16 bytes becomes hex, matching the 16-byte buildStamp in Project; a
    // missing or other-sized stamp becomes "auto".
    root.Add("buildStamp", JsonValue::Str(t.stamp.size() == 16 ? Hex(t.stamp) : "auto"));
    // A title without a control says so, or a rebuild would take the default one.
    if (!t.flashPlayer.empty()) write(dir / "moviectl.dll", t.flashPlayer), root.Add("flashPlayer", JsonValue::Str("moviectl.dll"));
    else root.Add("flashPlayer", JsonValue{});
    // The about bitmap is written and named only when the title has one.
    if (!t.background.empty()) write(dir / "background.bmp", t.background), root.Add("background", JsonValue::Str("background.bmp"));
    // Only an icon shared by window and tray is a title's own; a projector's icons stay in the stub.
    if (t.trayHasTheIcon) write(dir / "icon.ico", IconFile(*t.icon)), root.Add("icon", JsonValue::Str("icon.ico"));
    // Only version texts that are set go out, so empty ones again take their defaults from the
    // about texts.
    if (t.version) root.Add("version", VersionJson(t.version->texts));

    JsonValue movies = JsonValue::Obj();
    // When the movies were not embedded, no content is written, but each entry still records the
    // path where its file is expected.
    bool embedded = t.listFlags & ListEmbedded;
    movies.Add("embed", JsonValue::Bool(embedded));
    movies.Add("randomFirst", JsonValue::Bool(t.listFlags & ListRandomFirst));
    JsonValue files = JsonValue::Arr();
    int index = 0;
    for (const TitleEntry& m : t.movies) {
        JsonValue item = JsonValue::Obj();
        // Each entry in its own folder: stored names may repeat or hold folders of their own.
        fs::path file = dir / "movies" / std::to_string(index++) / FileNamePart(m.name);
        if (embedded) write(file, m.content);
        item.Add("file", JsonValue::Str(relative(file)));
        item.Add("name", JsonValue::Str(m.name));
        // Add appends its member last, so members.back() is the "kind" just added; for a movie the
        // number is then replaced by "movie", and other kinds stay numbers.
        item.Add("kind", m.kind == KindAttachment ? JsonValue::Str("attachment") : JsonValue::Num(m.kind));
        if (m.kind == KindMovie) item.members.back().second = JsonValue::Str("movie");
        files.Push(item);
    }
    movies.Add("files", files);
    root.Add("movies", movies);

    JsonValue shapes = JsonValue::Arr();
    for (const TitleEntry& c : t.clipShapes) {
        // The mask is written under its stored name's file part plus ".msk", whatever format it
        // was built from.
        fs::path file = dir / "masks" / (FileNamePart(c.name) + ".msk");
        write(file, c.content);
        JsonValue item = JsonValue::Obj();
        item.Add("name", JsonValue::Str(c.name)).Add("mask", JsonValue::Str(relative(file)));
        shapes.Push(item);
    }
    root.Add("clipShapes", shapes);
    for (const char* kind : {"scripts", "support"}) {
        bool scripts = kind[1] == 'c';
        JsonValue list = JsonValue::Arr();
        for (const TitleEntry& s : scripts ? t.scripts : t.support) {
            // '$', '\\', '/' and ':' become '_' so the name is one plain file name, e.g.
            // "lib/core" becomes "lib_core.nsc" for a script and "lib_core.bin" for a support
            // file.
            std::string safe = s.name;
            for (char& c : safe)
                if (c == '$' || c == '\\' || c == '/' || c == ':') c = '_';
            fs::path file = dir / kind / (safe + (scripts ? ".nsc" : ".bin"));
            write(file, s.content);
            JsonValue item = JsonValue::Obj();
            item.Add("name", JsonValue::Str(s.name)).Add("file", JsonValue::Str(relative(file)));
            list.Push(item);
        }
        root.Add(kind, list);
    }
    CFileAccess file(path);
    // The extra files are unpacked into "extra", and extraFiles points at that folder.
    if (auto archive = file.Open() ? LocateArchive(file) : std::nullopt) {
        ExtractArchiveTree(file, *archive, dir / "extra", 0);
        root.Add("extraFiles", JsonValue::Str("extra"));
    }
    if (t.hasSettings) {
        // Help and picture paths become relative to dir, like every other path in the project
        // file.
        std::string help = t.settings.helpFile.empty() ? "" : relative(fs::path(t.settings.helpFile));
        std::string picture = t.settings.pictureFile.empty() ? "" : relative(fs::path(t.settings.pictureFile));
        root.Add("settings", SettingsToJson(t.settings, help, picture));
    }
    // project.json is written last, after every file it refers to has been written.
    std::ofstream(dir / "project.json", std::ios::binary) << WriteJson(root);
}

}  // namespace vantor::pack
