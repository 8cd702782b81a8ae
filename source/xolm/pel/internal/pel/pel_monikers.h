// The four moniker operations that name the module's equipment: each asks the equipment moniker's class
// object (CoGetClassObject, CLSCTX_ALL) for one moniker and releases the class object. The result is the
// creation method's HRESULT, or the failure of CoGetClassObject; a class object that comes back null with
// success throws bad_pointer.
#pragma once

#include <xolm/core/node_key.h>

#include <win/moniker.h>

#include <cstdint>

namespace pel {

HRESULT create_mac_moniker(const std::uint8_t* mac, IMoniker** moniker);
HRESULT create_node_moniker(tarnwick::node_key node, IMoniker** moniker);
HRESULT create_device_moniker(tarnwick::node_key node, std::uint8_t device_type, std::uint32_t device_address,
                              IMoniker** moniker);
HRESULT create_transponder_moniker(std::uint8_t transponder, IMoniker** moniker);

} // namespace pel
