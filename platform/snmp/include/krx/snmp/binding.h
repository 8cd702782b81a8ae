// One variable binding of a request or a response: an object identifier and a value of one syntax.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krx::snmp {

using oid = std::vector<std::uint32_t>;

// Syntaxes by their tag on the wire.
enum class syntax : std::uint8_t {
    integer = 0x02,
    octet_string = 0x04,
    null = 0x05,
    object_id = 0x06,
    ip_address = 0x40,
    counter32 = 0x41,
    gauge32 = 0x42,
    timeticks = 0x43,
    opaque = 0x44,
    counter64 = 0x46,
    no_such_object = 0x80,
    no_such_instance = 0x81,
    end_of_mib_view = 0x82,
};

struct binding {
    snmp::oid name;
    snmp::syntax type = syntax::null;
    // integer, counter32, gauge32, timeticks, counter64
    std::int64_t number = 0;
    // octet_string, opaque, ip_address (its four bytes): exactly the bytes, zeros included
    std::string octets;
    // object_id
    snmp::oid identifier;

    static binding null_value(snmp::oid name) { return {std::move(name), syntax::null, 0, {}, {}}; }
    static binding integer_value(snmp::oid name, std::int32_t value) {
        return {std::move(name), syntax::integer, value, {}, {}};
    }
    static binding octets_value(snmp::oid name, std::string bytes) {
        return {std::move(name), syntax::octet_string, 0, std::move(bytes), {}};
    }
    bool operator==(const binding&) const = default;
};

// "1.3.6.1" as arcs; empty for a text that is no identifier.
oid parse_oid(const std::string& text);
std::string to_string(const oid& name);

} // namespace krx::snmp
