// The machine's IP configuration as IPConfig shows it: one row per network interface with its
// MIB-II values (RFC 1213), and the texts scripts read from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::hostlib::net {

struct InterfaceRow {
    uint32_t index = 0;
    std::string description;  // at most 255 characters
    uint32_t type = 0;
    uint32_t speed = 0;
    std::vector<uint8_t> physicalAddress;
    uint32_t operationalStatus = 0;
    std::vector<std::string> addresses, masks;  // dotted, at most two
    std::string gateway;                        // dotted; empty when none
};

// The interface table of the system; empty when it cannot be read.
std::vector<InterfaceRow> ReadInterfaceTable();

// "ethernet", "loopback" ... for the MIB-II type numbers IPConfig names, else "".
std::string InterfaceTypeName(uint32_t type);
// Pairs of upper-case hex digits joined by "-".
std::string PhysicalAddressText(const std::vector<uint8_t>& bytes);

}  // namespace vantor::hostlib::net
