// The text SysInfo.version gives: the system's name, then " major.minor.build " (minor with
// two digits, build with four, its low 16 bits) and the service-pack text. Names cover the
// old consumer line and today's systems; a version no name fits gets none.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::hostlib {

enum class SystemFamily { Win32s, Consumer, NT };

struct SystemVersion {
    SystemFamily family = SystemFamily::NT;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    bool workstation = true;  // NT family: a server edition has its own names
    std::string servicePack;
};

std::string SystemName(const SystemVersion& version);
std::string SystemVersionText(const SystemVersion& version);

}  // namespace vantor::hostlib
