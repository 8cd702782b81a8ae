// The server's SNMP trap sender as modules reach it: QueryService on the object service with
// SID_SnmpTrapService (object_service.h) for ISnmpTrapService. SendTrap sends one SNMPv1 trap to every
// trap destination of the server while the server is active.
#pragma once

#include <krx/com/uuid.h>
#include <win/unknwn.h>

inline constexpr IID IID_ISnmpTrapService = {
    0x83739FCE, 0xC4C2, 0x4F28, {0xB1, 0x79, 0x2A, 0x77, 0x9A, 0x88, 0xFA, 0xAE}};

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

// One variable binding of a trap: its object identifier, the type of its value (SNMP_VALUE_TYPE) and
// the value.
struct SNMP_BINDING {
    SNMP_OID Name;
    ULONG Type;
    ULONG Reserved;
    SNMP_VALUE Value;
};

struct SNMP_BINDING_ARRAY {
    ULONG Count;
    SNMP_BINDING* Items;
};

struct ISnmpTrapService : IUnknown {
    // Sends the trap `trap` with the bindings in their order to every trap destination. E_UNEXPECTED
    // while the server is not active (nothing is sent); a malformed trap identifier or binding fails the
    // call before anything is sent ("unexpected snmp type" as DISP_E_EXCEPTION for an unknown type).
    // Failures to reach a destination are not reported.
    virtual HRESULT SendTrap(SNMP_OID* trap, SNMP_BINDING_ARRAY* bindings) = 0;

protected:
    ~ISnmpTrapService() = default;
};

KRX_UUID(ISnmpTrapService, IID_ISnmpTrapService)
