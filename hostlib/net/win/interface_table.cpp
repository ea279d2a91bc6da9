// The MIB-II interface, address and route tables through the IP helper functions, which read
// the same tables the system's SNMP agent serves.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <memory>

#include "hostlib/net/interface_table.h"

namespace vantor::hostlib::net {

namespace {

constexpr size_t kMaxDescription = 255;
constexpr size_t kMaxAddresses = 2;

// Formats an IPv4 address given in network byte order as dotted text.
std::string Dotted(DWORD address) {
    in_addr a;
    a.S_un.S_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// A table the call fills, sized by asking it first.
template <typename Table, typename Call>
std::unique_ptr<Table, void (*)(Table*)> ReadTable(Call call) {
    auto release = [](Table* t) { std::free(t); };
    ULONG size = 0;
    call(static_cast<Table*>(nullptr), &size);
    if (size == 0) return {nullptr, release};
    Table* table = static_cast<Table*>(std::malloc(size));
    if (!table || call(table, &size) != NO_ERROR) {
        std::free(table);
        return {nullptr, release};
    }
    return {table, release};
}

}  // namespace

std::vector<InterfaceRow> ReadInterfaceTable() {
    std::vector<InterfaceRow> rows;
    auto interfaces = ReadTable<MIB_IFTABLE>([](MIB_IFTABLE* t, ULONG* size) { return GetIfTable(t, size, TRUE); });
    if (!interfaces) return rows;
    for (DWORD i = 0; i < interfaces->dwNumEntries; ++i) {
        const MIB_IFROW& r = interfaces->table[i];
        InterfaceRow row;
        row.index = r.dwIndex;
        // The description stops at the first NUL, at dwDescrLen, or at kMaxDescription bytes,
        // whichever comes first.
        row.description.assign(reinterpret_cast<const char*>(r.bDescr), strnlen(reinterpret_cast<const char*>(r.bDescr), std::min<size_t>(r.dwDescrLen, kMaxDescription)));
        row.type = r.dwType;
        row.speed = r.dwSpeed;
        // The reported length is capped at the size of the bPhysAddr array.
        row.physicalAddress.assign(r.bPhysAddr, r.bPhysAddr + std::min<DWORD>(r.dwPhysAddrLen, MAXLEN_PHYSADDR));
        row.operationalStatus = r.dwOperStatus;
        rows.push_back(std::move(row));
    }
    auto addresses = ReadTable<MIB_IPADDRTABLE>([](MIB_IPADDRTABLE* t, ULONG* size) { return GetIpAddrTable(t, size, TRUE); });
    // A missing address table leaves every row without addresses. At most kMaxAddresses addresses
    // are kept per interface, in table order, each with its mask at the same index.
    for (DWORD i = 0; addresses && i < addresses->dwNumEntries; ++i) {
        const MIB_IPADDRROW& a = addresses->table[i];
        for (InterfaceRow& row : rows)
            if (row.index == a.dwIndex && row.addresses.size() < kMaxAddresses) {
                row.addresses.push_back(Dotted(a.dwAddr));
                row.masks.push_back(Dotted(a.dwMask));
            }
    }
    auto routes = ReadTable<MIB_IPFORWARDTABLE>([](MIB_IPFORWARDTABLE* t, ULONG* size) { return GetIpForwardTable(t, size, TRUE); });
    for (DWORD i = 0; routes && i < routes->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& route = routes->table[i];
        // Only routes with destination 0 (default routes) are used. The first one found for an
        // interface sets its gateway, and later ones are ignored.
        if (route.dwForwardDest != 0) continue;
        for (InterfaceRow& row : rows)
            if (row.index == route.dwForwardIfIndex && row.gateway.empty()) row.gateway = Dotted(route.dwForwardNextHop);
    }
    return rows;
}

}  // namespace vantor::hostlib::net
