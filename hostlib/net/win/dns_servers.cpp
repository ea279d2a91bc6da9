/*
 * Collects DNS server addresses from the registry's TCP/IP parameters. ReadKey reads the
 * NameServer and DhcpNameServer values of one key, and AddAddresses splits each value into
 * addresses. ConfiguredDnsServers applies this to the Transient key, then the parameters key, then
 * each interface subkey. Everything is appended to one list, and duplicates are kept.
 */
#include "hostlib/net/win/dns_servers.h"

#include <windows.h>

namespace vantor::hostlib::net {

namespace {

constexpr char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";

void AddAddresses(const std::string& value, std::vector<std::string>& out) {
    size_t at = 0;
    while (at < value.size()) {
        // Addresses may be separated by blanks, commas, semicolons or tabs. Runs of separators
        // give no empty entries, so "a, b" yields two addresses.
        size_t end = value.find_first_of(" ,;\t", at);
        if (end == std::string::npos) end = value.size();
        if (end > at) out.push_back(value.substr(at, end - at));
        at = end + 1;
    }
}

void ReadKey(const std::string& path, std::vector<std::string>& out) {
    for (const char* name : {"NameServer", "DhcpNameServer"}) {
        char value[1024] = {};
        // One byte is held back so the zeroed buffer stays terminated. A value that is missing or
        // fails to read adds nothing.
        DWORD size = sizeof value - 1;
        if (RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS)
            AddAddresses(value, out);
    }
}

}  // namespace

std::vector<std::string> ConfiguredDnsServers() {
    std::vector<std::string> servers;
    ReadKey(std::string(kParameters) + "\\Transient", servers);
    ReadKey(kParameters, servers);
    HKEY interfaces;
    std::string interfacesPath = std::string(kParameters) + "\\Interfaces";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, interfacesPath.c_str(), 0, KEY_READ, &interfaces) != ERROR_SUCCESS)
        return servers;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // length is reset on every pass because RegEnumKeyExA overwrites it. Enumeration stops at
        // the first failure, which includes reaching the end of the subkeys.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(interfaces, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ReadKey(interfacesPath + "\\" + name, servers);
    }
    RegCloseKey(interfaces);
    return servers;
}

}  // namespace vantor::hostlib::net
