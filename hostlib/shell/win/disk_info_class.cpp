// DiskInfo: identification of the first four physical disks, read through the storage
// property query and the drive geometry, which need no driver of our own and no rights beyond
// opening the device for queries. The table is shared by the process and filled when an
// index is asked for whose entry is not known yet.
#include <windows.h>
#include <winioctl.h>

#include <array>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/shell/disk_identity.h"
#include "hostlib/shell/shell_classes.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// This one member list gives both the Member enum and the names handed to DefineHostClass, so an
// index from MemberIndex lines up with its k_ value; add or reorder members only here.
#define DISK_INFO_MEMBERS(X)                                                                              \
    X(modelNumber) X(serialNumber) X(revisionNumber) X(driveType) X(bufferSize) X(cylinders) X(heads)      \
    X(sectors)

enum Member {
#define AS_ENUM(name) k_##name,
    DISK_INFO_MEMBERS(AS_ENUM)
#undef AS_ENUM
};

constexpr int kDriveCount = 4;
// Room offered to the property query for the descriptor; what comes back is cut to the size
// actually returned.
constexpr DWORD kDescriptorCapacity = 4096;

struct DiskEntry {
    DiskIdentity identity;
    int64_t cylinders = 0, heads = 0, sectors = 0;
    bool valid = false;
};

// Entries last for the life of the process; an entry found valid is never asked again, and one
// still invalid is retried by DetectDisks.
std::array<DiskEntry, kDriveCount> g_disks;

struct DiskInfoData {
    int index;
};

// Returns the raw descriptor bytes, trimmed to the returned count, or an empty vector when the
// query fails.
std::vector<uint8_t> DeviceDescriptor(HANDLE device) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<uint8_t> bytes(kDescriptorCapacity);
    DWORD returned = 0;
    if (!DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, bytes.data(), DWORD(bytes.size()),
                         &returned, nullptr))
        return {};
    bytes.resize(returned);
    return bytes;
}

// On failure the entry keeps zero cylinders, heads and sectors; the identity already read stays
// valid.
void ReadGeometry(HANDLE device, DiskEntry& entry) {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    if (!DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &returned,
                         nullptr))
        return;
    entry.cylinders = geometry.Cylinders.QuadPart;
    entry.heads = geometry.TracksPerCylinder;
    entry.sectors = geometry.SectorsPerTrack;
}

// Opening with no access rights is enough for both queries and needs no administrator.
DiskEntry Identify(int index) {
    DiskEntry entry;
    // Index 2 opens \\.\PhysicalDrive2.
    std::wstring name = L"\\\\.\\PhysicalDrive" + std::to_wstring(index);
    HANDLE device = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return entry;
    std::vector<uint8_t> descriptor = DeviceDescriptor(device);
    // Geometry is read only for a disk whose descriptor parsed; a disk that cannot be opened or
    // parsed stays invalid and is tried again later.
    if (std::optional<DiskIdentity> identity = ParseStorageDescriptor(descriptor)) {
        entry.identity = *identity;
        entry.valid = true;
        ReadGeometry(device, entry);
    }
    CloseHandle(device);
    return entry;
}

// Visits all four slots, probing only those not yet valid, and reports whether at least one slot
// is valid afterwards.
bool DetectDisks() {
    bool any = false;
    for (int i = 0; i < kDriveCount; ++i) {
        if (!g_disks[i].valid) g_disks[i] = Identify(i);
        any = any || g_disks[i].valid;
    }
    return any;
}

const char* DriveTypeText(const DiskEntry& d) {
    if (!d.valid) return "Unknown";
    return d.identity.removable ? "Removable" : "Fixed";
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* data = static_cast<DiskInfoData*>(self);
    int member = MemberIndex(cls->classData, atom);
    if (!data || member < 0) return 0;
    // A write is reported as handled but changes nothing.
    if (set) return 1;  // read-only
    const DiskEntry& d = g_disks[data->index];
    switch (member) {
        case k_modelNumber: *value = FromNarrow(e, d.identity.modelNumber); break;
        case k_serialNumber: *value = FromNarrow(e, d.identity.serialNumber); break;
        case k_revisionNumber: *value = FromNarrow(e, d.identity.revisionNumber); break;
        case k_driveType: *value = StaticText(e, DriveTypeText(d)); break;
        case k_bufferSize: *value = MakeInt(0); break;  // the storage query does not report the cache
        case k_cylinders: *value = MakeInt(d.cylinders); break;
        case k_heads: *value = MakeInt(d.heads); break;
        // The default case serves sectors, the last member.
        default: *value = MakeInt(d.sectors); break;
    }
    return 1;
}

int Method(CScriptEngine& e, CScriptClass*, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    if (atom != AtomToString) return 0;
    *result = StaticText(e, "[object DiskInfo]");
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    int64_t index = 0;
    if (args.Count() > 0) {
        // An argument that is not an integer from 0 to 3 gives null instead of an instance; no
        // argument means disk 0.
        if (!IsInteger(args[0]) || args[0].i < 0 || args[0].i >= kDriveCount) return;
        index = args[0].i;
    }
    // Detection runs only when the requested entry is unknown, and an instance is made when any
    // disk is valid, so a disk that still failed reads as Unknown type with zero geometry.
    if (!g_disks[index].valid && !DetectDisks()) return;
    DefineHostValue(e, result, cls, new DiskInfoData{int(index)});
}

}  // namespace

// Registers DiskInfo with a property handler, a constructor and a release for DiskInfoData; every
// member is a property, and toString is the only method.
void RegisterDiskInfo(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        DISK_INFO_MEMBERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<DiskInfoData>}, {"DiskInfo"});
}

}  // namespace vantor::hostlib
