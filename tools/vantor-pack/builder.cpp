// Building a title from a project; inspecting and extracting titles.
#include "builder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/archive.h"
#include "app/byte_stream.h"
#include "app/movie_list.h"
#include "app/packed_block.h"
#include "app/settings.h"
#include "app/title_files.h"
#include "icon_resource.h"
#include "mask.h"
#include "port/byte_order.h"
#include "version_resource.h"

#ifdef VANTOR_PACK_HAVE_COMPILER
#include "compiler/compiler.h"
#include "compiler/disasm.h"
#endif

#ifdef _WIN32
#include <io.h>
#define VANTOR_ISATTY _isatty
#define VANTOR_FSEEK _fseeki64
#define VANTOR_FTELL _ftelli64
#else
#include <unistd.h>
#define VANTOR_ISATTY isatty
#define VANTOR_FSEEK fseeko
#define VANTOR_FTELL ftello
#endif

namespace vantor::pack {

namespace {

namespace fs = std::filesystem;

// Resource type names under which the title's own data is stored; BuildTitle erases all three from
// the stub before adding fresh ones, so a stub that already is a title is not packed twice.
const ResKey kVantor = ResKey::Name("VANTOR");
const ResKey kNerva = ResKey::Name("NERVA");
const ResKey kSupport = ResKey::Name("SUPPORT");
constexpr uint16_t kVersionType = 16;
constexpr uint16_t kLanguageUsEnglish = 0x0409;

// Reads the whole file into memory; only used for inputs small enough to hold at once (the stub,
// scripts), while large inputs go through the streamed paths.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) throw InputError("missing input file " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Converts the filesystem error into the same "missing input file" InputError that ReadAll throws,
// so callers see one message for both.
uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    uint64_t size = fs::file_size(fs::path(path), ec);
    if (ec) throw InputError("missing input file " + path);
    return size;
}

// Bytes done against bytes planned, shown on a terminal for big titles.
class Progress {
public:
    void Plan(uint64_t bytes) { total_ += bytes; }
    // Must be called after every Plan call, since it tests the planned total: output appears only
    // when the total exceeds 4 MiB (4 << 20 bytes).
    void Enable(bool on) { on_ = on && total_ > (4u << 20); }
    void Add(uint64_t bytes) {
        done_ += bytes;
        if (!on_) return;
        // Redraws only when the whole-MiB count changes; shown_ starts at ~0 so the first Add
        // always prints, e.g. done_ = 3.5 MiB gives mb = 3, printed once until 4 MiB is passed.
        uint64_t mb = done_ >> 20;
        if (mb == shown_) return;
        shown_ = mb;
        std::fprintf(stderr, "\rpacking: %llu of %llu MB", (unsigned long long)mb, (unsigned long long)(total_ >> 20));
        std::fflush(stderr);
    }
    void End() {
        if (on_) std::fprintf(stderr, "\n");
    }

private:
    // total_ accumulates planned bytes, done_ bytes actually fed through Add, shown_ the MiB count
    // last printed.
    uint64_t total_ = 0, done_ = 0, shown_ = ~0ull;
    bool on_ = false;
};

// Shared by the packing helpers below; BuildTitle resets it at the start of each build before
// planning.
Progress g_progress;

class Scratch {
public:
    explicit Scratch(std::string prefix) : prefix_(std::move(prefix)) {}
    // Each call yields a new temp file name PREFIX.partN with N counting up from 0, so the packers
    // of one build never share a file.
    std::shared_ptr<TempFile> Next() { return std::make_shared<TempFile>(prefix_ + ".part" + std::to_string(counter_++)); }

private:
    std::string prefix_;
    int counter_ = 0;
};

Payload PackFileStreamed(const std::string& path, int level, Scratch& scratch) {
    BlockPacker packer(scratch.Next(), level);
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) throw InputError("missing input file " + path);
    std::vector<char> chunk(1 << 16);
    // The loop also runs when read fails on the last partial chunk, as long as gcount() is
    // nonzero, so the tail shorter than 64 KiB is not lost.
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
        packer.Write(chunk.data(), size_t(in.gcount()));
        g_progress.Add(uint64_t(in.gcount()));
    }
    return packer.Finish();
}

void Seek(FILE* f, uint64_t at) {
    // Uses the 64-bit seek variants chosen above so offsets past 2 GB work; a failed seek becomes
    // an InputError.
    if (VANTOR_FSEEK(f, (long long)at, SEEK_SET) != 0) throw InputError("cannot seek in the output file");
}
uint64_t Tell(FILE* f) { return uint64_t(VANTOR_FTELL(f)); }
void Put(FILE* f, const void* data, size_t size) {
    // A zero size is skipped so fwrite's return of 0 is not taken as a failed write.
    if (size && std::fwrite(data, 1, size, f) != size) throw InputError("cannot write the output file (disk full?)");
}
void PutU32(FILE* f, uint32_t v) {
    uint8_t b[4];
    WriteLE32(b, v);
    Put(f, b, 4);
}
void PutText(FILE* f, const std::string& text) {
    CByteWriter w;
    // Writes the text in CByteWriter's Name encoding, the same form the movie list and clip shapes
    // use.
    w.Name(text);
    Put(f, w.Data().data(), w.Data().size());
}
// Writes `value` at `at` and returns to the end.
void PatchU32(FILE* f, uint64_t at, uint64_t value) {
    // Checked before seeking, so on failure the file position is unchanged.
    if (value > UINT32_MAX) throw InputError("the archive of extra files exceeds 4 GB");
    uint64_t end = Tell(f);
    Seek(f, at);
    PutU32(f, uint32_t(value));
    Seek(f, end);
}

std::vector<fs::path> SortedEntries(const fs::path& dir) {
    std::vector<fs::path> entries;
    // Sorted by UTF-8 file name so the archive has the same order on every machine, whatever order
    // the directory iterator returns.
    for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().u8string() < b.filename().u8string();
    });
    return entries;
}

void PlanFolder(const fs::path& dir) {
    // Plans only regular files, matching what WriteArchiveFolder compresses, so done_ can reach
    // total_.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) g_progress.Plan(e.file_size());
}

// Directory entries of `dir`, each file a zlib stream and its CRC; sizes are patched in once
// known, so nothing is held in memory but the fixed buffers.
void WriteArchiveFolder(FILE* out, const fs::path& dir, int level) {
    for (const fs::path& entry : SortedEntries(dir)) {
        bool folder = fs::is_directory(entry);
        // Entries that are neither folders nor regular files (devices, sockets) are left out of
        // the archive entirely.
        if (!folder && !fs::is_regular_file(entry)) continue;
        std::u8string name8 = entry.filename().u8string();
        std::string name(name8.begin(), name8.end());
        // Each entry is: kind (1 folder, 0 file), name, a 4-byte size placeholder, then the
        // contents.
        PutU32(out, folder ? 1 : 0);
        PutText(out, name);
        // Remembers where the placeholder sits; PatchU32 at the end of the entry fills in the byte
        // count from after the placeholder to the entry's end.
        uint64_t sizeAt = Tell(out);
        PutU32(out, 0);
        uint64_t start = Tell(out);
        if (folder) {
            // A folder's contents are its own nested entries, so the patched size of a folder
            // covers all of them.
            WriteArchiveFolder(out, entry, level);
        } else {
            std::ifstream in(entry, std::ios::binary);
            if (!in) throw InputError("cannot read " + entry.string());
            z_stream z{};
            if (deflateInit(&z, level) != Z_OK) throw InputError("the compression level must be 0 to 9");
            // Guard that calls deflateEnd on every exit, including the InputErrors thrown during
            // reading or writing.
            struct End {
                z_stream& z;
                ~End() { deflateEnd(&z); }
            } end{z};
            std::vector<uint8_t> inBuf(1 << 16), outBuf(1 << 16);
            uLong crc = crc32(0, nullptr, 0);
            bool finished = false;
            while (!finished) {
                in.read(reinterpret_cast<char*>(inBuf.data()), std::streamsize(inBuf.size()));
                size_t got = size_t(in.gcount());
                if (in.bad()) throw InputError("cannot read " + entry.string());
                crc = crc32(crc, inBuf.data(), uInt(got));
                g_progress.Add(got);
                z.next_in = inBuf.data();
                z.avail_in = uInt(got);
                // A short read means end of file and switches to Z_FINISH; a file whose size is an
                // exact multiple of 64 KiB finishes on the following read, which returns 0 bytes.
                int flush = got < inBuf.size() ? Z_FINISH : Z_NO_FLUSH;
                int result;
                do {
                    z.next_out = outBuf.data();
                    z.avail_out = uInt(outBuf.size());
                    result = deflate(&z, flush);
                    Put(out, outBuf.data(), outBuf.size() - z.avail_out);
                } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
                finished = flush == Z_FINISH;
            }
            // The CRC of the uncompressed bytes follows the zlib stream and is counted in the
            // entry size.
            PutU32(out, uint32_t(crc));
        }
        // E.g. a file compressed to 1000 bytes gets size 1004 (stream plus CRC).
        PatchU32(out, sizeAt, Tell(out) - start);
    }
}

void WriteArchive(FILE* out, const std::string& folder, int level) {
    uint64_t start = Tell(out);
    // Header: magic, format number 1, root name "Application", then the directory's byte size,
    // patched once written.
    Put(out, "VAF\0", 4);
    PutU32(out, 1);
    PutText(out, "Application");
    uint64_t dirAt = Tell(out);
    PutU32(out, 0);
    WriteArchiveFolder(out, fs::path(folder), level);
    // The size excludes its own 4-byte field, hence the minus 4.
    PatchU32(out, dirAt, Tell(out) - dirAt - 4);
    // The title ends on eight bytes, so signing appends its certificate table right after the
    // trailer without padding; readers skip bytes between the directory and the trailer.
    static const uint8_t zeros[8] = {};
    // Pads so the file ends on a multiple of 8 after the 8-byte trailer: at position 1003, (1011 %
    // 8) = 3, so 5 zeros go in and the file ends at 1016.
    Put(out, zeros, size_t((8 - (Tell(out) + 8) % 8) % 8));
    uint64_t length = Tell(out) - start;
    if (length > UINT32_MAX) throw InputError("the archive of extra files exceeds 4 GB");
    // Trailer: archive length from the magic to here, counting the padding, then 1; a reader can
    // find the archive start from the end of the file.
    PutU32(out, uint32_t(length));
    PutU32(out, 1);
}

// The shipping copy of the projector: beside the tool (an installation on Windows), in the
// shared data folder of an installation elsewhere, or in the build tree's shipping folder.
std::string DefaultStub(const BuildOptions& options) {
    fs::path folder = fs::path(options.toolPath).parent_path();
    // Searched in this order; the first regular file found wins, and all paths tried are listed in
    // the error when none exists.
    std::vector<fs::path> candidates = {folder / "vantor.exe", folder / ".." / "share" / "vantor" / "vantor.exe"};
#ifdef VANTOR_PACK_BUILD_SHIP_DIR
    candidates.push_back(folder / VANTOR_PACK_BUILD_SHIP_DIR / "vantor.exe");
#endif
    std::string looked;
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
        looked += "\n  " + candidate.lexically_normal().string();
    }
    throw InputError("no projector stub given (--stub or \"stub\") and none found at" + looked);
}

// A project that does not name a movie control gets the one built with the projector: the
// moviectl.dll beside the stub. Without one there, the title relies on an installed control.
Project WithMovieControl(Project p, const std::string& stubPath) {
    // An explicit control, empty or not, is kept as given.
    if (p.flashPlayer) return p;
    fs::path beside = fs::path(stubPath).parent_path() / "moviectl.dll";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) {
        p.flashPlayer = beside.string();
    } else {
        // An empty value marks "no control": TitleResources then skips the FP resource, and
        // BuildTitle can always dereference flashPlayer afterwards.
        p.flashPlayer = "";
        std::fprintf(stderr, "vantor-pack: no movie control packed (%s not found); the title will use an installed one\n",
                     beside.string().c_str());
    }
    return p;
}

// The ID resource: the registry location as a zero-ended UTF-16 text; the projector wants
// more than 32 bytes, so it is padded with zeros.
std::vector<uint8_t> IdResource(const std::string& text) {
    CByteWriter w;
    for (char16_t unit : Utf8ToUtf16(text)) w.U16(uint16_t(unit));
    w.U16(0);
    std::vector<uint8_t> bytes = w.Data();
    // E.g. "ABC" is 3 UTF-16 units plus the terminator, 8 bytes, padded to 64; longer texts keep
    // their size.
    if (bytes.size() < 64) bytes.resize(64, 0);
    return bytes;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What makes the title look like its author's program: the icon of its window and tray, and
// the version resource Explorer and installers show. Without any version text the
// projector's own version resource stays.
void ApplyTitleIdentity(ResourceTree& tree, const Project& p) {
    // The same icon file replaces both the main and the tray icon groups.
    if (!p.icon.empty()) ReplaceGroupIcons(tree, ReadIconFile(p.icon), {kMainIconGroup, kTrayIconGroup});
    VersionTexts texts = TitleVersionTexts(p);
    if (texts.Empty()) return;
    ResKey type = ResKey::Id(kVersionType);
    // The whole version type is dropped before one entry (ID 1, US English) is added, so none of
    // the stub's versions in other languages remain.
    tree.erase(type);
    tree[type][ResKey::Id(1)][kLanguageUsEnglish] = ResLeaf{Payload::FromBytes(VersionResource(texts)), 0};
}

}  // namespace

std::vector<uint8_t> ScriptImage(const std::string& path) {
    // Lowercased so ".NVS" also compiles; any other extension is taken as an already compiled
    // image.
    std::string ext = Lower(fs::path(path).extension().string());
    if (ext != ".nvs") return ReadAll(path);
#ifdef VANTOR_PACK_HAVE_COMPILER
    std::vector<uint8_t> source = ReadAll(path);
    nerva::CompileOptions options;
    options.fixedTagSeed = true;  // identical input, identical title
    // A fixed seed with fixedTagSeed makes the compiler output repeatable.
    options.tagSeed = 0x56414E54;
    nerva::CompileResult result =
        nerva::CompileText(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), 0, options);
    if (result.ok) return result.image;
    // "error: line N: text" (lines from 0) becomes "FILE:N+1: error: text".
    std::string report, line;
    std::istringstream lines(result.messages);
    while (std::getline(lines, line)) {
        // Strips a trailing carriage return so CRLF messages parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        unsigned number;
        char kind[16];
        int consumed = 0;
        if (std::sscanf(line.c_str(), "%15[a-z]: line %u: %n", kind, &number, &consumed) == 2 && consumed > 0)
            report += path + ":" + std::to_string(number + 1) + ": " + kind + ": " + line.substr(size_t(consumed)) + "\n";
        else if (!line.empty())
            report += path + ": " + line + "\n";
    }
    // Guarantees at least one newline so the pop_back below, which drops the final newline, never
    // runs on an empty string.
    if (report.empty()) report = path + ": error: the script does not compile\n";
    report.pop_back();
    throw InputError::Formatted(report);
#else
    throw InputError(path + ": error: this vantor-pack was built without the Nerva Script compiler; "
                     "compile the script to .nsc with nervac and list that file instead");
#endif
}

ResourceTree TitleResources(const Project& p, const std::string& scratchPrefix) {
    Scratch scratch(scratchPrefix);
    ResourceTree tree;
    auto add = [&](const ResKey& type, const std::string& name, Payload payload) {
        // Every title resource goes under a name key and language 0.
        tree[type][ResKey::Name(name)][0] = ResLeaf{std::move(payload), 0};
    };
    int level = p.compression;

    CByteWriter settings;
    WriteSettings(settings, p.settings);
    // Small in-memory data is packed with PackSmall; files that can be large go through
    // BlockPacker with a scratch file.
    add(kVantor, "ST", Payload::FromBytes(PackSmall(settings.Data(), level)));

    {
        BlockPacker ml(scratch.Next(), level);
        CByteWriter head;
        // Flag word: embedded movies, random first movie; then the movie count.
        head.U32((p.embedMovies ? uint32_t(ListEmbedded) : 0u) | (p.randomFirstMovie ? uint32_t(ListRandomFirst) : 0u));
        head.U32(uint32_t(p.movies.size()));
        ml.Write(head.Data().data(), head.Data().size());
        for (const MovieItem& m : p.movies) {
            // The name check applies only to embedded movies, which are written out under their
            // names at run time.
            if (p.embedMovies && !SafeRelativePath(m.name))
                throw InputError("the movie name \"" + m.name + "\" would be placed outside the run folder");
            CByteWriter entry;
            entry.U32(m.kind);
            entry.Name(m.name);
            if (p.embedMovies) {
                // The size is taken before streaming and written ahead of the bytes, so the file
                // must not change during the build.
                uint64_t size = FileSize(m.file);
                if (size > UINT32_MAX) throw InputError(m.file + " is larger than 4 GB");
                entry.U32(uint32_t(size));
            }
            ml.Write(entry.Data().data(), entry.Data().size());
            if (p.embedMovies) {
                std::ifstream in(fs::path(m.file), std::ios::binary);
                if (!in) throw InputError("missing input file " + m.file);
                std::vector<char> chunk(1 << 16);
                while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
                    ml.Write(chunk.data(), size_t(in.gcount()));
                    g_progress.Add(uint64_t(in.gcount()));
                }
            }
        }
        add(kVantor, "ML", ml.Finish());
    }

    if (!p.clipShapes.empty()) {
        CByteWriter rg;
        rg.U32(uint32_t(p.clipShapes.size()));
        for (const ClipShapeItem& c : p.clipShapes) {
            // The name is checked with the ".msk" suffix added to it.
            if (!SafeRelativePath(c.name + ".msk")) throw InputError("the clip shape name \"" + c.name + "\" is not a plain file name");
            std::vector<uint8_t> mask = LoadMaskFile(c.mask, c.invert);
            rg.Name(c.name);
            rg.U32(uint32_t(mask.size()));
            rg.Bytes(mask);
        }
        add(kVantor, "RG", Payload::FromBytes(PackSmall(rg.Data(), level)));
    }
    if (!p.background.empty()) add(kVantor, "BK", PackFileStreamed(p.background, level, scratch));
    if (p.flashPlayer && !p.flashPlayer->empty()) add(kVantor, "FP", PackFileStreamed(*p.flashPlayer, level, scratch));
    add(kVantor, "ID", Payload::FromBytes(IdResource(p.registryKey)));
    for (const NamedFile& s : p.scripts) add(kNerva, s.name, Payload::FromBytes(PackSmall(ScriptImage(s.file), level)));
    for (const NamedFile& s : p.support) add(kSupport, s.name, PackFileStreamed(s.file, level, scratch));

    std::array<uint8_t, 16> stamp{};
    if (p.buildStamp) {
        stamp = *p.buildStamp;
    } else {
        // Derived from everything else the title carries: identical input, identical stamp.
        Sha256 hash;
        // Hashes each leaf's "type/name" text with its terminating zero, its size as 8
        // little-endian bytes, then its data; CS is added only after this, so the stamp never
        // covers itself.
        for (const auto& [type, names] : tree)
            for (const auto& [name, langs] : names)
                for (const auto& [lang, leaf] : langs) {
                    std::string key = type.Text() + "/" + name.Text();
                    uint8_t size[8];
                    WriteLE64(size, leaf.data.Size());
                    hash.Update(key.data(), key.size() + 1);
                    hash.Update(size, 8);
                    leaf.data.ForEachChunk([&](std::span<const uint8_t> chunk) { hash.Update(chunk.data(), chunk.size()); });
                }
        auto digest = hash.Final();
        // The stamp is the first 16 bytes of the SHA-256 digest.
        std::copy(digest.begin(), digest.begin() + 16, stamp.begin());
    }
    add(kVantor, "CS", Payload::FromBytes(std::vector<uint8_t>(stamp.begin(), stamp.end())));
    return tree;
}

void BuildTitle(const Project& project, const BuildOptions& options) {
    if (options.output.empty()) throw InputError("no output file given (-o TITLE.exe)");
    // Stub precedence: command line, then the project's "stub", then DefaultStub's search.
    std::string stubPath = !options.stub.empty() ? options.stub : !project.stub.empty() ? project.stub : DefaultStub(options);
    if (!fs::is_regular_file(fs::path(stubPath))) throw InputError("missing projector stub " + stubPath);
    // Resolved before planning so the movie control is counted in progress and packed.
    const Project p = WithMovieControl(project, stubPath);
    PeImage stub(ReadAll(stubPath), stubPath);
    ResourceTree tree = stub.ReadResources();
    // A stub that already is a title loses its title resources; its own stay intact.
    tree.erase(kVantor), tree.erase(kNerva), tree.erase(kSupport);
    ApplyTitleIdentity(tree, p);

    // Every input is planned before Enable, which needs the full total; progress also needs stderr
    // to be a terminal.
    g_progress = Progress();
    for (const MovieItem& m : p.movies)
        if (p.embedMovies) g_progress.Plan(FileSize(m.file));
    if (!p.flashPlayer->empty()) g_progress.Plan(FileSize(*p.flashPlayer));
    for (const NamedFile& s : p.support) g_progress.Plan(FileSize(s.file));
    if (!p.extraFiles.empty()) PlanFolder(p.extraFiles);
    g_progress.Enable(options.progress && VANTOR_ISATTY(2));

    std::string temp = options.output + ".part";
    FILE* out = nullptr;
    try {
        // The output path is the scratch prefix, so scratch files sit beside the output.
        ResourceTree ours = TitleResources(p, options.output);
        for (auto& [type, names] : ours)
            for (auto& [name, langs] : names) tree[type][name] = std::move(langs);
        out = std::fopen(temp.c_str(), "w+b");
        if (!out) throw InputError("cannot create " + temp);
        stub.WriteWithResources(tree, out);
        // The archive follows the image written by the stub, after its resources.
        if (!p.extraFiles.empty()) WriteArchive(out, p.extraFiles, p.compression);
        // Flushes and closes separately so a failed buffered write is still caught; out is cleared
        // before throwing so the handler does not close it again.
        bool ok = std::fflush(out) == 0;
        ok = std::fclose(out) == 0 && ok;
        out = nullptr;
        if (!ok) throw InputError("cannot write " + temp + " (disk full?)");
        // Done after closing because the checksum covers the whole file, archive included.
        FixChecksum(temp, stub.ChecksumOffset());
        std::error_code ec;
        fs::rename(fs::path(temp), fs::path(options.output), ec);
        if (ec) {
            // If rename will not replace an existing output, it is removed and the rename tried
            // once more.
            fs::remove(fs::path(options.output), ec);
            fs::rename(fs::path(temp), fs::path(options.output), ec);
            if (ec) throw InputError("cannot rename " + temp + " to " + options.output + ": " + ec.message());
        }
        g_progress.End();
    } catch (...) {
        g_progress.End();
        if (out) std::fclose(out);
        std::error_code ec;
        fs::remove(fs::path(temp), ec);
        throw;
    }
}

}  // namespace vantor::pack
