/*
 * Turns interface-table values into the texts scripts read: the type number as IPConfig names it,
 * and the physical address as hex pairs.
 */
#include "hostlib/net/interface_table.h"

#include <cstdio>

namespace vantor::hostlib::net {

std::string InterfaceTypeName(uint32_t type) {
    switch (type) {
        case 1: return "other";
        case 6: return "ethernet";
        case 9: return "token ring";
        case 15: return "fddi";
        case 23: return "ppp";
        case 24: return "loopback";
        case 28: return "slip";
        default: return "";
    }
}

std::string PhysicalAddressText(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char pair[4];
        // Each byte becomes two upper-case digits, so the bytes 0x00 0x1A 0xFF give "00-1A-FF".
        std::snprintf(pair, sizeof pair, "%02X", b);
        if (!text.empty()) text += '-';
        text += pair;
    }
    return text;
}

}  // namespace vantor::hostlib::net
