// The DNS servers the system is configured with, as the registry holds them.
#pragma once

#include <string>
#include <vector>

namespace vantor::hostlib::net {

// Every address of the NameServer values (and of those DHCP gave, DhcpNameServer) of the
// TCP/IP parameters and of each interface, in that order.
std::vector<std::string> ConfiguredDnsServers();

}  // namespace vantor::hostlib::net
