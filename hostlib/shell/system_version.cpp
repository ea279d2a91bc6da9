/*
 * Builds the display name of a Windows version, and the text that puts that name before the
 * version numbers and the service pack. SystemName picks a name by family. The NT family is split
 * by major and minor; 6.x is further split by the workstation flag, and 10.0 by that flag and the
 * build. A version that no branch matches gets an empty name.
 */
#include "hostlib/shell/system_version.h"

#include <cstdio>

namespace vantor::hostlib {

namespace {

// Only the minor number is looked at: 0 and 90 have names of their own, and every other minor
// value reads as Windows 98.
std::string ConsumerName(uint32_t minor) {
    if (minor == 0) return "Windows 95";
    if (minor == 90) return "Windows ME";
    return "Windows 98";
}

// Windows 10 and 11, and the server editions after 2012 R2, all report 10.0; the build tells
// them apart.
std::string TenName(const SystemVersion& v) {
    if (v.workstation) return v.build >= 22000 ? "Windows 11" : "Windows 10";
    if (v.build >= 26100) return "Windows Server 2025";
    if (v.build >= 20348) return "Windows Server 2022";
    if (v.build >= 17763) return "Windows Server 2019";
    return "Windows Server 2016";
}

std::string SixName(const SystemVersion& v) {
    static const char* const workstation[] = {"Windows Vista", "Windows 7", "Windows 8", "Windows 8.1"};
    static const char* const server[] = {"Windows Server 2008", "Windows Server 2008 R2", "Windows Server 2012",
                                         "Windows Server 2012 R2"};
    // Minor values 0 to 3 index both tables; anything higher has no name.
    if (v.minor > 3) return "";
    return v.workstation ? workstation[v.minor] : server[v.minor];
}

std::string NtName(const SystemVersion& v) {
    if (v.major == 3 || v.major == 4) return "Windows NT";
    if (v.major == 5 && v.minor == 0) return "Windows 2000";
    if (v.major == 5 && v.minor == 1) return "Windows XP";
    if (v.major == 5 && v.minor == 2) return v.workstation ? "Windows XP" : "Windows Server 2003";
    if (v.major == 6) return SixName(v);
    if (v.major == 10 && v.minor == 0) return TenName(v);
    return "";
}

}  // namespace

std::string SystemName(const SystemVersion& v) {
    switch (v.family) {
        case SystemFamily::Win32s: return "Windows 32s";
        case SystemFamily::Consumer: return ConsumerName(v.minor);
        case SystemFamily::NT: return NtName(v);
    }
    return "";
}

std::string SystemVersionText(const SystemVersion& v) {
    char numbers[48];
    // Example: version 5.1 with build 2600 gives " 5.01.2600 ".
    std::snprintf(numbers, sizeof numbers, " %u.%02u.%04u ", v.major, v.minor, v.build & 0xFFFFu);
    return SystemName(v) + numbers + v.servicePack;
}

}  // namespace vantor::hostlib
