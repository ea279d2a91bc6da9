// Drive: one logical drive, kept as its root "X:\" with the letter in upper case.
#include <windows.h>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/files/file_classes.h"
#include "hostlib/files/win/file_system.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// This one list expands into both the enum and the name table handed to DefineHostClass, so the
// two orders always match. The code compares MemberIndex results with these enum values, which is
// why the order must not be changed in only one place.
#define DRIVE_MEMBERS(X)                                                                                 \
    X(availableSpace) X(driveLetter) X(driveType) X(fileSystem) X(freeSpace) X(isReady) X(path)         \
    X(rootFolder) X(serialNumber) X(totalSize) X(volumeName) X(drives)

enum Member {
#define AS_ENUM(name) k_##name,
    DRIVE_MEMBERS(AS_ENUM)
#undef AS_ENUM
};

struct DriveData {
    std::wstring root;  // "X:\"
};

CScriptValue NewDrive(CScriptEngine& e, CScriptClass* cls, wchar_t letter) {
    CScriptValue v;
    // Letter 'D' gives root "D:\". The DriveData belongs to the script value from here on, and
    // ReleaseAs<DriveData> is the release hook registered for it.
    DefineHostValue(e, &v, cls, new DriveData{std::wstring{letter, L':', L'\\'}});
    return v;
}

CScriptValue AllDrives(CScriptEngine& e, CScriptClass* cls) {
    CScriptValue list = NewArrayValue(e, 0);
    DWORD mask = GetLogicalDrives();
    uint64_t n = 0;
    // Drives are listed in letter order, one per set bit: bit 0 is A, bit 2 is C. The array's
    // length is raised after each element is stored.
    for (int bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        // Bits past Z name no letter a root can be written with; they are listed as the
        // system reports them, with the character that follows Z.
        PutElement(e, list.a, n, NewDrive(e, cls, wchar_t(L'A' + bit)));
        list.a->length = ++n;
    }
    return list;
}

const char* DriveTypeText(UINT type) {
    switch (type) {
        case DRIVE_NO_ROOT_DIR: return "no root dir";
        case DRIVE_REMOVABLE: return "removable";
        case DRIVE_FIXED: return "fixed";
        case DRIVE_REMOTE: return "network";
        case DRIVE_CDROM: return "cdrom";
        case DRIVE_RAMDISK: return "ram disk";
        default: return "unknown";
    }
}

// Only ERROR_NOT_READY makes a drive not ready. A root that opens counts as ready, and so does a
// root that fails to open for any other reason.
bool IsReady(const DriveData& d) {
    HANDLE root = CreateFileW(d.root.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (root != INVALID_HANDLE_VALUE) {
        CloseHandle(root);
        return true;
    }
    return GetLastError() != ERROR_NOT_READY;
}

CScriptValue Space(const DriveData& d, int member) {
    std::optional<DiskSpace> space = QueryDiskSpace(d.root);
    if (!space) return MakeNaN();
    // k_totalSize is the member that reaches the last branch. The byte count is cast to a signed
    // 64-bit integer.
    uint64_t bytes = member == k_availableSpace ? space->available : member == k_freeSpace ? space->free : space->total;
    return MakeInt(int64_t(bytes));
}

CScriptValue VolumeText(CScriptEngine& e, const DriveData& d, int member) {
    wchar_t label[MAX_PATH + 1], fileSystem[MAX_PATH + 1];
    DWORD serial = 0;
    if (!GetVolumeInformationW(d.root.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr, fileSystem, MAX_PATH + 1))
        return member == k_fileSystem ? MakeBool(false) : NewString(e, u"");
    if (member == k_fileSystem) return FromWide(e, fileSystem);
    if (member == k_volumeName) return FromWide(e, label);
    // The serial number is the decimal text of the 32-bit value, so 1234 reads "1234".
    return FromNarrow(e, std::to_string(serial));
}

int Method(CScriptEngine& e, CScriptClass*, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    if (atom != AtomToString) return 0;
    *result = StaticText(e, "[Object Drive]");
    return 1;
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* d = static_cast<DriveData*>(self);
    int member = MemberIndex(cls->classData, atom);
    // drives is answered even without a Drive instance, falling through to the default case below.
    // Every other member needs a DriveData.
    if (member < 0 || (!d && member != k_drives)) return 0;
    if (set) {
        // Only volumeName acts on a write, and whether SetVolumeLabelW succeeded is not reported.
        // Writes to any other member are accepted and do nothing.
        if (member == k_volumeName) SetVolumeLabelW(d->root.c_str(), WideText(ToString(e, *value)).c_str());
        return 1;
    }
    switch (member) {
        case k_availableSpace: case k_freeSpace: case k_totalSize: *value = Space(*d, member); return 1;
        case k_driveLetter: *value = FromWide(e, d->root.substr(0, 1)); return 1;
        case k_driveType: *value = StaticText(e, DriveTypeText(GetDriveTypeW(d->root.c_str()))); return 1;
        case k_fileSystem: case k_serialNumber: case k_volumeName: *value = VolumeText(e, *d, member); return 1;
        case k_isReady: *value = MakeBool(IsReady(*d)); return 1;
        case k_path: case k_rootFolder: *value = FromWide(e, d->root); return 1;
        default: *value = AllDrives(e, cls); return 1;
    }
}

// A string whose first colon is its second character, after a letter whose bit is set in
// the logical-drive mask.
void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    std::u16string_view text = View(args[0]);
    if (!IsString(args[0]) || text.size() < 2 || text[1] != u':') return;
    // An ASCII lower-case letter is made upper case by subtracting 32, so 'c' becomes 'C'. Text
    // after "X:" is not checked, so "c:\temp" also gives the C drive.
    char16_t letter = text[0] >= u'a' && text[0] <= u'z' ? char16_t(text[0] - 32) : text[0];
    if (letter < u'A' || letter > u'Z' || !(GetLogicalDrives() & (1u << (letter - u'A')))) return;
    *result = NewDrive(e, cls, wchar_t(letter));
}

}  // namespace

void RegisterDrive(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        DRIVE_MEMBERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<DriveData>}, {"Drive"});
}

}  // namespace vantor::hostlib
