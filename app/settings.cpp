// Reading and writing the project settings record, and its registry cache.
#include "app/settings.h"
#include "port/file.h"


#include "app/app_exception.h"
#include "app/resources.h"
#include "app/title_files.h"

namespace vantor {

namespace {

// Registry section that holds both the stamp (entry "crc") and the serialized settings (entry
// "Options").
constexpr const char* kSection = "Settings";

// Each reader assigns only a field that was read whole: after the first short field the
// stream has failed, and every later field keeps the value it had.
struct FieldReader {
    // The stream shared by every field reader; its failed state is what ReadSettings returns.
    CByteReader& in;
    // Folder that embedded files are written into while they are read.
    const std::string& folder;

    void U32(uint32_t& field) {
        uint32_t v;
        if (in.U32(v)) field = v;
    }
    void I32(int32_t& field) {
        uint32_t v;
        // Stored as 32 unsigned bits and reinterpreted, so 0xFFFFFFFF reads as -1.
        if (in.U32(v)) field = int32_t(v);
    }
    void U16(uint16_t& field) {
        uint16_t v;
        if (in.U16(v)) field = v;
    }
    void U8(uint8_t& field) {
        uint8_t v;
        if (in.U8(v)) field = v;
    }
    void Text(vantor::Text& field) {
        vantor::Text v;
        if (in.Text(v)) field = std::move(v);
    }
    void Name(std::string& field, size_t maxUnits = kMaxPathUnits) {
        vantor::Text v;
        // A null text is read as an empty string. maxUnits is passed on to the reader as its
        // length limit.
        if (in.Text(v, maxUnits)) field = v.value_or(std::string());
    }
    void Font(CLogFont& font) {
        // The order must match WriteFont exactly: five 32-bit values, eight bytes, then the face
        // name.
        I32(font.height), I32(font.width), I32(font.escapement), I32(font.orientation), I32(font.weight);
        U8(font.italic), U8(font.underline), U8(font.strikeOut), U8(font.charSet);
        U8(font.outPrecision), U8(font.clipPrecision), U8(font.quality), U8(font.pitchAndFamily);
        Name(font.faceName, kMaxFaceNameUnits);
    }
    void Time(CSystemTime& time) {
        // Each time field is one 16-bit value, read in array order.
        for (uint16_t& f : time.fields) U16(f);
    }
    void Opaque(std::vector<uint8_t>& field) {
        uint32_t length;
        std::span<const uint8_t> bytes;
        // A 32-bit length followed by that many bytes. The field keeps its old content when either
        // part is short.
        if (in.U32(length) && in.Bytes(length, bytes)) field.assign(bytes.begin(), bytes.end());
    }
    void Embedded(std::string& field) {
        vantor::Text name;
        uint32_t length;
        std::span<const uint8_t> bytes;
        if (!in.Text(name, kMaxPathUnits) || !in.U32(length) || !in.Bytes(length, bytes)) return;
        // A zero length is how WriteEmbedded marks "no file"; the field is left unchanged rather
        // than cleared.
        if (length == 0) return;
        // An unsafe name or a file that cannot be written: skip the bytes, no path.
        field = PlaceFile(folder, name.value_or(std::string()), bytes);
    }
};

// Writes the same layout that FieldReader::Font reads back.
void WriteFont(CByteWriter& out, const CLogFont& font) {
    for (int32_t v : {font.height, font.width, font.escapement, font.orientation, font.weight}) out.U32(uint32_t(v));
    for (uint8_t v : {font.italic, font.underline, font.strikeOut, font.charSet, font.outPrecision,
                      font.clipPrecision, font.quality, font.pitchAndFamily})
        out.U8(v);
    out.Name(font.faceName);
}

void WriteEmbedded(CByteWriter& out, const std::string& path) {
    // Anything but an existing regular file, an empty path included, is written as an empty name
    // and a zero length, which Embedded reads back as no file.
    if (KindOfPath(path) != PathKind::File) {
        out.Name("");
        out.U32(0);
        return;
    }
    CStdFile in(path, CStdFile::Mode::Read);
    // An unreadable file is stored with zero length, so on reading it is treated as absent even
    // though its name is stored.
    std::vector<uint8_t> content = in.ReadRest().value_or(std::vector<uint8_t>());
    // Only the file name part is stored; when read back, the file is placed inside the reader's
    // folder.
    out.Name(FileNamePart(path));
    out.U32(uint32_t(content.size()));
    out.Bytes(content);
}

}  // namespace

// Fields are read in the fixed order WriteSettings writes them, so changing one side alone shifts
// every later field. Fields not reached keep their values in `s`, and the result is false if any
// read fell short.
bool ReadSettings(CByteReader& in, CProjectSettings& s, const std::string& folder) {
    FieldReader r{in, folder};
    for (Text& t : s.aboutTexts) r.Text(t);

    r.U32(s.windowShape), r.U32(s.borderStyle), r.U32(s.borderIcons), r.U32(s.scaleMode);
    r.Name(s.clipShape), r.Name(s.caption);

    r.U32(s.windowSize), r.U16(s.customWidth), r.U16(s.customHeight);
    r.U32(s.pos), r.U16(s.left), r.U16(s.top), r.U32(s.bKeepRatio);

    r.U32(s.lBtnClk), r.U32(s.rBtnClk), r.U32(s.keyPress), r.U32(s.exitKeys), r.U32(s.disableFlags);
    r.U16(s.hotKeyCode), r.U16(s.hotKeyModifiers);

    r.U32(s.contextMenu), r.U32(s.behaviourFlags);

    // An opaque block, kept as it is and written back with its length by WriteSettings.
    r.Opaque(s.group6);

    // Embedded files are written into `folder` while they are read, so reading settings creates
    // files on disk.
    r.U32(s.miscFlags), r.U32(s.backColor), r.Embedded(s.helpFile);

    r.Text(s.webCaption), r.Text(s.webAddress), r.Text(s.mailCaption), r.Text(s.mailAddress);
    r.U32(s.webColor), r.U32(s.mailColor);
    r.Font(s.webFont), r.Font(s.mailFont);
    r.U32(s.pictureFlags), r.U32(s.aboutUnused);
    r.Embedded(s.pictureFile), r.Name(s.aboutUnusedPath);

    r.U32(s.reserved1), r.Text(s.reservedText), r.U32(s.reserved2), r.Time(s.reservedTime);
    r.U32(s.reserved3), r.Name(s.reservedPath), r.U16(s.reserved4), r.U16(s.reserved5);
    return !in.Failed();
}

void WriteSettings(CByteWriter& out, const CProjectSettings& s) {
    for (const Text& t : s.aboutTexts) out.Text(t);

    for (uint32_t v : {s.windowShape, s.borderStyle, s.borderIcons, s.scaleMode}) out.U32(v);
    out.Name(s.clipShape), out.Name(s.caption);

    out.U32(s.windowSize), out.U16(s.customWidth), out.U16(s.customHeight);
    out.U32(s.pos), out.U16(s.left), out.U16(s.top), out.U32(s.bKeepRatio);

    for (uint32_t v : {s.lBtnClk, s.rBtnClk, s.keyPress, s.exitKeys, s.disableFlags}) out.U32(v);
    out.U16(s.hotKeyCode), out.U16(s.hotKeyModifiers);

    out.U32(s.contextMenu), out.U32(s.behaviourFlags);

    out.U32(uint32_t(s.group6.size())), out.Bytes(s.group6);

    out.U32(s.miscFlags), out.U32(s.backColor);
    WriteEmbedded(out, s.helpFile);

    out.Text(s.webCaption), out.Text(s.webAddress), out.Text(s.mailCaption), out.Text(s.mailAddress);
    out.U32(s.webColor), out.U32(s.mailColor);
    WriteFont(out, s.webFont), WriteFont(out, s.mailFont);
    out.U32(s.pictureFlags), out.U32(s.aboutUnused);
    WriteEmbedded(out, s.pictureFile);
    out.Name(s.aboutUnusedPath);

    out.U32(s.reserved1), out.Text(s.reservedText), out.U32(s.reserved2);
    for (uint16_t f : s.reservedTime.fields) out.U16(f);
    out.U32(s.reserved3), out.Name(s.reservedPath), out.U16(s.reserved4), out.U16(s.reserved5);
}

// Resets every field to its default by assigning a fresh object.
void FreeSettings(CProjectSettings& settings) { settings = CProjectSettings(); }

// A key joins section and entry with a newline. The search is linear and returns the first match.
std::optional<std::vector<uint8_t>> CMemoryProfile::GetBinary(const std::string& section, const std::string& entry) {
    for (auto& [key, value] : values_)
        if (key == section + '\n' + entry) return value;
    return std::nullopt;
}

bool CMemoryProfile::WriteBinary(const std::string& section, const std::string& entry, std::span<const uint8_t> bytes) {
    // `writes` counts every call, overwrites included.
    ++writes;
    for (auto& [key, value] : values_)
        if (key == section + '\n' + entry) {
            value.assign(bytes.begin(), bytes.end());
            return true;
        }
    values_.emplace_back(section + '\n' + entry, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return true;
}

// The cache is used only when the stamp resource exists and equals the cached stamp. A changed
// stamp is stored at once, before the settings themselves.
SettingsSource LoadProjectSettings(CProjectSettings& settings, CProfile& profile) {
    std::optional<std::vector<uint8_t>> stamp;
    try {
        stamp = ReadRawResource("CS", "VANTOR");
    } catch (const CAppException&) {
    }
    std::optional<std::vector<uint8_t>> cachedStamp = profile.GetBinary(kSection, "crc");
    bool cacheValid = stamp && cachedStamp && *stamp == *cachedStamp;
    if (!cacheValid && stamp) profile.WriteBinary(kSection, "crc", *stamp);

    if (cacheValid) {
        if (std::optional<std::vector<uint8_t>> options = profile.GetBinary(kSection, "Options")) {
            CByteReader in(*options);
            // The cache path returns without rewriting the cache, and ReadSettings' result is
            // ignored, so a short cached record leaves its later fields as they were.
            ReadSettings(in, settings, RunFolder());
            return SettingsSource::Cache;
        }
    }

    // Defaults means the settings were left as the caller passed them in.
    SettingsSource source = SettingsSource::Defaults;
    try {
        UnpackedBytes bytes;
        if (UnpackResource("ST", "VANTOR", bytes)) {
            CByteReader in(bytes);
            ReadSettings(in, settings, RunFolder());
            source = SettingsSource::Resource;
        }
    } catch (const CAppException&) {
    }
    // Whatever was loaded, or the untouched settings, becomes the new cache. With no stamp the
    // cache is still written, but it is never trusted later.
    SaveSettingsToCache(settings, profile);
    return source;
}

bool SaveSettingsToCache(const CProjectSettings& settings, CProfile& profile) {
    CByteWriter out;
    WriteSettings(out, settings);
    return profile.WriteBinary(kSection, "Options", out.Data());
}

}  // namespace vantor
