// A trap as the sender puts it on the wire, checked and copied out of the interface's records, and the
// one function that sends it. The sender is the only code that sees net-snmp.
#pragma once

#include <redundancy/trap_destinations.h>
#include <system/krx.h>

#include <cstdint>
#include <vector>

namespace snmp {

struct trap_binding {
    std::vector<std::uint32_t> name;
    ULONG type = SNMP_TYPE_NONE;
    std::int32_t integer = 0;          // SNMP_TYPE_INTEGER
    std::uint64_t number = 0;          // SNMP_TYPE_GAUGE, SNMP_TYPE_COUNTER64, SNMP_TYPE_IPADDRESS
    std::vector<std::uint32_t> oid;    // SNMP_TYPE_OID
    std::vector<unsigned char> octets; // SNMP_TYPE_OCTETS
};

struct trap_message {
    std::vector<std::uint32_t> enterprise;
    std::uint32_t specific = 0;   // the generic trap is always 6, enterprise specific
    std::uint32_t time_stamp = 0; // hundredths of a second
    std::vector<trap_binding> bindings;
};

// Sends message as an SNMPv1 trap to each destination in list order, with the destination's community.
// A destination that cannot be reached is skipped without a word: traps are unacknowledged anyway.
// Thread-safe.
void send_v1_traps(const trap_message& message, const std::vector<ryn::trap_destination>& destinations);

} // namespace snmp
