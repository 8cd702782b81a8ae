// The BER encoding of SNMP messages, as much as a simulated modem needs: v1 and v2c messages of every PDU
// kind, bindings of the base syntaxes and the v2c exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modemagent {

using bytes = std::vector<std::uint8_t>;
using oid = std::vector<std::uint32_t>;

namespace tag {
constexpr std::uint8_t integer = 0x02, octet_string = 0x04, null = 0x05, object_id = 0x06, sequence = 0x30;
constexpr std::uint8_t ip_address = 0x40, counter32 = 0x41, gauge32 = 0x42, timeticks = 0x43, opaque = 0x44,
                       counter64 = 0x46;
constexpr std::uint8_t no_such_object = 0x80, no_such_instance = 0x81, end_of_mib_view = 0x82;
constexpr std::uint8_t get = 0xa0, get_next = 0xa1, response = 0xa2, set = 0xa3, trap_v1 = 0xa4,
                       get_bulk = 0xa5, inform = 0xa6, trap_v2 = 0xa7, report = 0xa8;
} // namespace tag

struct value {
    std::uint8_t type = tag::null;
    std::int64_t number = 0; // integer and the unsigned counters
    std::string octets;      // octet string, ip address, opaque
    oid identifier;          // object id
    bool operator==(const value&) const = default;
};

struct binding {
    oid name;
    modemagent::value value;
};

struct message {
    std::int64_t version = 1; // 0 v1, 1 v2c
    std::string community;
    std::uint8_t command = tag::get;
    std::int64_t request_id = 0;
    std::int64_t error_status = 0;
    std::int64_t error_index = 0;
    std::vector<binding> bindings;
    // v1 trap only
    oid enterprise;
    std::uint32_t agent_address = 0; // host order
    std::int64_t generic_trap = 0;
    std::int64_t specific_trap = 0;
    std::uint32_t timestamp = 0;
};

bytes encode(const message& m);
// Nothing for bytes that are no message this codec knows.
std::optional<message> decode(const bytes& data);

oid parse_oid(const std::string& text);
std::string to_string(const oid& name);

} // namespace modemagent
