// Folder (also File): a path on disk, absolute and spelled as the disk spells it, and whether
// it was a folder when the object was made. All calls use the wide-character functions.
//
// Kept as titles rely on it: constructing on a missing path creates a folder of that name,
// whichever of the two global names is used, and the folder flag never changes afterwards.
#include <windows.h>

#include <cmath>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/files/file_classes.h"
#include "hostlib/files/path_rules.h"
#include "hostlib/files/win/file_system.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

#define FOLDER_MEMBERS(X)                                                                                     \
    X(attributes) X(dateCreated) X(dateLastAccessed) X(dateLastModified) X(drive) X(isRootFolder) X(name)      \
    X(parentPath) X(path) X(shortName) X(shortPath) X(size) X(subFolders) X(files) X(type) X(copy) X(remove)  \
    X(move) X(exists)

enum Member {
#define AS_ENUM(name) k_##name,
    FOLDER_MEMBERS(AS_ENUM)
#undef AS_ENUM
};

struct FolderData {
    std::wstring path;
    bool isFolder = false;
};

enum class FileTimeKind { Created, Accessed, Modified };

std::u16string_view U16(const std::wstring& s) { return {reinterpret_cast<const char16_t*>(s.data()), s.size()}; }
std::wstring Wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

// A path argument the system may be given: a string without NULs, short enough.
bool PathArgument(const CScriptValue& v, std::wstring& path) {
    if (!IsString(v)) return false;
    path = WideText(v);
    return !path.empty() && path.size() <= kMaxPathUnits && path.find(L'\0') == std::wstring::npos;
}

bool FolderOnly(int member) {
    return member == k_isRootFolder || member == k_subFolders || member == k_files;
}

// Builds full paths from the names. A root already ends in a backslash, so "C:\" + "a.txt" gives
// "C:\a.txt", while "C:\Dir" gives "C:\Dir\a.txt".
CScriptValue PathList(CScriptEngine& e, const FolderData& d, const std::vector<std::wstring>& names) {
    CScriptValue list = NewArrayValue(e, 0);
    uint64_t n = 0;
    for (const std::wstring& name : names) {
        PutElement(e, list.a, n, FromWide(e, d.path + (d.path.back() == L'\\' ? L"" : L"\\") + name));
        list.a->length = ++n;
    }
    return list;
}

// A root such as "C:\" becomes "C:", so that ForEachEntry's added "\*.*" yields "C:\*.*".
std::wstring ListingFolder(const FolderData& d) {
    return d.path.back() == L'\\' ? d.path.substr(0, d.path.size() - 1) : d.path;
}

CScriptValue MatchingFiles(CScriptEngine& e, const FolderData& d, const CScriptValue& patterns) {
    std::vector<std::wstring> names = ListFolder(ListingFolder(d), false);
    // A patterns argument that is not a string returns every file. A string whose first pattern is
    // empty (such as "") yields no patterns, so no file is taken.
    if (!IsString(patterns)) return PathList(e, d, names);
    std::vector<std::u16string_view> list = SplitPatterns(View(patterns));
    std::vector<std::wstring> taken;
    for (const std::wstring& name : names) {
        // Each name is kept once, at the first pattern it matches. The result stays in listing
        // order, not pattern order.
        for (std::u16string_view pattern : list) {
            if (MatchWildcard(pattern, U16(name))) {
                taken.push_back(name);
                break;
            }
        }
    }
    return PathList(e, d, taken);
}

HANDLE OpenForTimes(const FolderData& d, bool write) {
    // Opening a folder handle needs backup semantics. Share mode 0 asks for exclusive access, so a
    // file held open elsewhere may fail to open here.
    DWORD flags = d.isFolder ? FILE_FLAG_BACKUP_SEMANTICS : 0;
    return CreateFileW(d.path.c_str(), write ? FILE_WRITE_ATTRIBUTES : GENERIC_READ, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The Created, Accessed, Modified order of the enum matches the order in which GetFileTime fills
// its creation, last-access and last-write arguments.
FILETIME* TimeSlot(FileTimeKind kind, FILETIME times[3]) { return &times[int(kind)]; }

// A failed read gives NaN for the creation time and false for the other two.
CScriptValue ReadTime(const FolderData& d, FileTimeKind kind) {
    CScriptValue failed = kind == FileTimeKind::Created ? MakeNaN() : MakeBool(false);
    HANDLE file = OpenForTimes(d, false);
    if (file == INVALID_HANDLE_VALUE) return failed;
    FILETIME times[3];
    BOOL ok = GetFileTime(file, &times[0], &times[1], &times[2]);
    CloseHandle(file);
    if (!ok) return failed;
    FILETIME t = *TimeSlot(kind, times);
    // The result is milliseconds since 1970 UTC, the unit script dates use.
    return MakeInt(FileTimeToMs((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}

// Integers, floats and Date objects carry a time; anything else is ignored.
std::optional<int64_t> TimeArgument(CScriptEngine& e, const CScriptValue& v) {
    if (v.tag == TagInteger) return v.i;
    // Floats are truncated toward zero. The 9e15 bound lies below 2^53, so the value converts to
    // int64 exactly and without overflow.
    if (v.tag == TagFloat && std::isfinite(v.f) && std::fabs(v.f) < 9e15) return int64_t(v.f);
    CScriptClass* date = ClassByGlobalName(e, "Date");
    // A Date is recognised by its class and read as the double its host data holds. A Date from a
    // class registered under another name is not accepted.
    if (v.tag == TagHost && date && v.h->cls == date && v.h->data) {
        double ms = *static_cast<const double*>(v.h->data);
        if (std::isfinite(ms) && std::fabs(ms) < 9e15) return int64_t(ms);
    }
    return std::nullopt;
}

void WriteTime(CScriptEngine& e, const FolderData& d, FileTimeKind kind, const CScriptValue& v) {
    std::optional<int64_t> ms = TimeArgument(e, v);
    if (!ms) return;
    HANDLE file = OpenForTimes(d, true);
    if (file == INVALID_HANDLE_VALUE) return;
    uint64_t ticks = MsToFileTime(*ms);
    FILETIME t{DWORD(ticks), DWORD(ticks >> 32)};
    // Passing nullptr for the other two times leaves them unchanged, so only the chosen time is
    // written.
    SetFileTime(file, kind == FileTimeKind::Created ? &t : nullptr, kind == FileTimeKind::Accessed ? &t : nullptr,
                kind == FileTimeKind::Modified ? &t : nullptr);
    CloseHandle(file);
}

// Renames within the same folder; the stored path follows only when the rename worked.
void Rename(FolderData& d, const CScriptValue& v) {
    if (!IsString(v) || !IsPlainName(View(v))) return;
    // ParentPart of "C:\Dir\a.txt" is "C:\Dir", and a name of "b.txt" gives "C:\Dir\b.txt". For
    // "C:\Dir" the parent is "C:", giving "C:\b.txt".
    std::wstring parent = Wide(ParentPart(U16(d.path)));
    std::wstring renamed = parent + L"\\" + WideText(v);
    // A root has no name to rename, and a target that would exceed the path limit is refused
    // before any move is tried.
    if (IsRootForm(U16(d.path)) || renamed.size() > kMaxPathUnits) return;
    if (MoveFileW(d.path.c_str(), renamed.c_str())) {
        // Normalising again picks up the disk's spelling of the new name. If that fails, the path
        // as built is kept.
        if (std::optional<std::wstring> normalised = NormalisedPath(renamed)) d.path = *normalised;
        else d.path = renamed;
    }
}

CScriptValue ShortForm(CScriptEngine& e, const FolderData& d, bool nameOnly) {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetShortPathNameW(d.path.c_str(), buffer, MAX_PATH);
    // Both failure (0) and a result too large for the buffer give an empty string.
    if (n == 0 || n >= MAX_PATH) return NewString(e, u"");
    std::wstring shortPath(buffer, n);
    return FromWide(e, nameOnly ? Wide(NamePart(U16(shortPath))) : shortPath);
}

CScriptValue Size(const FolderData& d) {
    if (IsRootForm(U16(d.path))) {
        // For a root the size is the bytes in use on the volume, worked out as total minus
        // available.
        std::optional<DiskSpace> space = QueryDiskSpace(d.path);
        return space ? MakeInt(int64_t(space->total - space->available)) : MakeNaN();
    }
    if (d.isFolder) return MakeInt(int64_t(FolderSize(d.path)));
    WIN32_FILE_ATTRIBUTE_DATA info;
    // A file whose attributes can't be read has size 0, unlike a root, which gives NaN on failure.
    if (!GetFileAttributesExW(d.path.c_str(), GetFileExInfoStandard, &info)) return MakeInt(0);
    return MakeInt(int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow));
}

bool Copy(const FolderData& d, const CScriptValue& dest) {
    std::wstring to;
    if (!PathArgument(dest, to)) return false;
    // FALSE means an existing target file is overwritten.
    if (!d.isFolder) return CopyFileW(d.path.c_str(), to.c_str(), FALSE) != 0;
    // The root's trailing backslash is stripped first, because CopyFolder appends separators of
    // its own.
    return CopyFolder(ListingFolder(d), to);
}

bool Exists(const CScriptValue& path) {
    std::wstring p;
    // This tests the argument's path, not the object's own. That is why Method answers exists
    // before it checks for an instance.
    return PathArgument(path, p) && GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Folder]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    if (member == k_exists) {
        *result = MakeBool(Exists(args[0]));
        return 1;
    }
    auto* d = static_cast<FolderData*>(self);
    // Methods other than exists need an instance. files (the method that takes patterns) also
    // needs the object to be a folder.
    if (!d || (FolderOnly(member) && !d->isFolder)) return 0;
    std::wstring to;
    switch (member) {
        case k_files: *result = MatchingFiles(e, *d, args[0]); return 1;
        case k_copy: *result = MakeBool(Copy(*d, args[0])); return 1;
        case k_remove:
            *result = MakeBool(d->isFolder ? RemoveDirectoryW(d->path.c_str()) != 0 : DeleteFileW(d->path.c_str()) != 0);
            return 1;
        case k_move:
            *result = MakeBool(PathArgument(args[0], to) && MoveFileW(d->path.c_str(), to.c_str()) != 0);
            return 1;
        default: return 0;
    }
}

CScriptValue ReadProperty(CScriptEngine& e, const FolderData& d, int member) {
    switch (member) {
        case k_attributes: return MakeInt(int64_t(GetFileAttributesW(d.path.c_str())));
        case k_dateCreated: return ReadTime(d, FileTimeKind::Created);
        case k_dateLastAccessed: return ReadTime(d, FileTimeKind::Accessed);
        case k_dateLastModified: return ReadTime(d, FileTimeKind::Modified);
        case k_drive: return NewString(e, DrivePart(U16(d.path)));
        case k_isRootFolder: return MakeBool(IsRootForm(U16(d.path)));
        case k_name: return NewString(e, NamePart(U16(d.path)));
        case k_parentPath: return NewString(e, ParentPart(U16(d.path)));
        case k_path: return FromWide(e, d.path);
        case k_shortName: return ShortForm(e, d, true);
        case k_shortPath: return ShortForm(e, d, false);
        case k_size: return Size(d);
        case k_subFolders: return PathList(e, d, ListFolder(ListingFolder(d), true));
        case k_files: return PathList(e, d, ListFolder(ListingFolder(d), false));
        // k_type is the one member that reaches the default case: 1 for a folder, 0 for a file.
        default: return MakeInt(d.isFolder ? 1 : 0);
    }
}

void WriteProperty(CScriptEngine& e, FolderData& d, int member, const CScriptValue& v) {
    switch (member) {
        case k_attributes:
            // Only numeric values are applied, truncated to the 32-bit attribute mask, and any
            // other value is ignored.
            if (IsIntOrFloat(v)) SetFileAttributesW(d.path.c_str(), DWORD(ToInt64(e, v)));
            break;
        case k_dateCreated: WriteTime(e, d, FileTimeKind::Created, v); break;
        case k_dateLastAccessed: WriteTime(e, d, FileTimeKind::Accessed, v); break;
        case k_dateLastModified: WriteTime(e, d, FileTimeKind::Modified, v); break;
        case k_name: Rename(d, v); break;
        default: break;  // read-only: ignored
    }
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* d = static_cast<FolderData*>(self);
    int member = MemberIndex(cls->classData, atom);
    // Members after k_type (copy, remove, move, exists) are methods only, so they are not answered
    // as properties.
    if (!d || member < 0 || member > k_type || (FolderOnly(member) && !d->isFolder)) return 0;
    if (set) WriteProperty(e, *d, member, *value);
    else *value = ReadProperty(e, *d, member);
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    std::wstring given;
    if (!PathArgument(args[0], given)) return;
    // A path that does not exist is made a folder. If that fails, the constructor gives null.
    if (GetFileAttributesW(given.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(given.c_str(), nullptr)) return;
    std::optional<std::wstring> path = NormalisedPath(given);
    if (!path) return;
    DWORD attributes = GetFileAttributesW(path->c_str());
    // The folder flag comes from the normalised path. It is read once, here, and never changed
    // afterwards.
    auto* data = new FolderData{*path, attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)};
    DefineHostValue(e, result, cls, data);
}

}  // namespace

void RegisterFolder(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        FOLDER_MEMBERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<FolderData>}, {"Folder", "File"});
}

void RegisterFileClasses(CScriptEngine& e) {
    RegisterFolder(e);
    // Folder is registered before Drive.
    RegisterDrive(e);
}

}  // namespace vantor::hostlib
