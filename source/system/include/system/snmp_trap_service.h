// The value of a binding of the server's SNMP trap sender, a union with the records of its arms; the
// bindings and ISnmpTrapService itself are generated in <system/krx.h>.
#pragma once

#include <win/unknwn.h>

// An object identifier: Count arcs at Arcs.
struct SNMP_OID {
    ULONG Count;
    ULONG* Arcs;
};

// The value types of a binding; any other type fails the call.
enum SNMP_VALUE_TYPE : ULONG {
    SNMP_TYPE_NONE = 0,      // no value (NULL); Value is not read
    SNMP_TYPE_OID = 1,       // OBJECT IDENTIFIER in Value.Oid
    SNMP_TYPE_INTEGER = 2,   // Integer32 in Value.Integer
    SNMP_TYPE_GAUGE = 3,     // Gauge32 in Value.Gauge
    SNMP_TYPE_COUNTER64 = 4, // Counter64 in Value.Counter64
    SNMP_TYPE_OCTETS = 5,    // OCTET STRING of Value.Octets.Length bytes at Value.Octets.Bytes
    SNMP_TYPE_IPADDRESS = 6, // IpAddress in Value.Address, first octet in the most significant byte
};

struct SNMP_OCTETS {
    ULONG Length;
    BYTE* Bytes;
};

union SNMP_VALUE {
    SNMP_OID Oid;
    LONG Integer;
    ULONG Gauge;
    ULONGLONG Counter64;
    SNMP_OCTETS Octets;
    ULONG Address;
};
