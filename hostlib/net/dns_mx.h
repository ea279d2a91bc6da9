// Mail-exchanger look-up done by hand over TCP: the query for a domain's MX records, and the
// answer read with every length, type, class and compression pointer checked against the
// message it came in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::hostlib::net {

struct MxRecord {
    std::string name;
    int preference = 0;
};

// The DNS message asking for the domain's MX records (recursion desired); empty when the
// domain cannot be written as labels.
std::vector<uint8_t> MxQuery(std::string_view domain);

// The MX records of an answer to MxQuery, in the order of the answer; records of other types
// or classes are skipped. Nothing when the message is not a well-formed answer to it.
std::optional<std::vector<MxRecord>> ParseMxAnswer(std::span<const uint8_t> message);

// The query sent to port 53 of the server over TCP and its answer parsed; empty on failure.
std::vector<MxRecord> LookUpMx(std::string_view domain, const std::string& server, uint16_t port = 53);

}  // namespace vantor::hostlib::net
