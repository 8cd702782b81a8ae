// The interfaces of the equipment moniker: its binding data (IPelMoniker) and the creation interface of its
// class object (ICreatePelMoniker), from the equipment server's interface file, and the binder of the
// equipment manager that binds it back (IPelBinder, from naming's). The kinds: 0 a node by MAC address, 1 a
// node by unit type and address, 2 a device inside such a node, 3 a transponder.
#pragma once

#include <naming/pel_binder.h>
#include <xolm/pel_naming.h>

#include <win/types.h>

// The equipment manager class CLSID_PelManager, the service id under which the object service hands out
// IPelBinder, and its moniker class CLSID_PelMoniker come from their class entries in the equipment
// server's pel_naming.idl.

enum pel_object_kind : DWORD {
    pel_mac = 0,
    pel_node = 1,
    pel_device = 2,
    pel_transponder = 3,
};
