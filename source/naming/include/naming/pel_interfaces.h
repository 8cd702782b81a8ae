// The interfaces of the equipment moniker: its binding data (IPelMoniker) and the creation interface of its
// class object (ICreatePelMoniker), from the equipment server's interface file, and the binder of the
// equipment manager that binds it back (IPelBinder, from naming's). The kinds: 0 a node by MAC address, 1 a
// node by unit type and address, 2 a device inside such a node, 3 a transponder.
#pragma once

#include <naming/pel_binder.h>
#include <xolm/pel_naming.h>

#include <win/types.h>

// The equipment manager class CLSID_PelManager, the service id under which the object service hands out
// IPelBinder, comes from its class entry in the equipment server's pel_naming.idl.
inline constexpr CLSID CLSID_PelMoniker = {
    0xDE8AB314, 0xCDD2, 0x4600, {0x81, 0x39, 0x62, 0x85, 0xF4, 0x69, 0x37, 0xAC}};

enum pel_object_kind : DWORD {
    pel_mac = 0,
    pel_node = 1,
    pel_device = 2,
    pel_transponder = 3,
};
