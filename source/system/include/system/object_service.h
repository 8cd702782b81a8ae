// The management server's root object as its clients see it: the object service's class
// (CLSID_ObjectService) and service ids, with its interface and events and the records they carry (the
// class and the interfaces generated from the server's interface files). Out-memory in the records is task
// memory that the caller frees.
#pragma once

#include <system/ryn.h>
#include <system/ryn_server.h>

#include <krx/com/uuid.h>

// A second service identifier under which QueryService answers the object service itself.
inline constexpr GUID SID_ObjectService = {
    0xE0E87570, 0x6D3F, 0x4388, {0x8C, 0x1D, 0x3F, 0xB3, 0xFA, 0xB9, 0xD0, 0x99}};
// The service identifier of the server's SNMP trap service.
inline constexpr GUID SID_SnmpTrapService = {
    0x2C6F6566, 0x0514, 0x491E, {0xA2, 0xDC, 0x80, 0x2D, 0xAA, 0xBE, 0x4D, 0x34}};
