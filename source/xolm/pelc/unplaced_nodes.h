// "Unregistered Modems": the console's own container of a manager's MOKA and RT3180 units whose network is
// none of the manager's networks (network 0 included), and of its legacy nodes that no network holds. Its
// class id is the console's, with no server class: panekit finds its UI (CUnPlacedNodesUI) through IPersist,
// and its children (read from the manager at each listing) and their view through its IContainer. Its
// container is the manager. UI thread only.
#pragma once

#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/unknwn.h>
#include <xolm/xolm.h>

#include <vector>

namespace pelc {

inline constexpr CLSID CLSID_UnPlacedNodes = krx::guid("066236D9-B500-4EF2-9240-32C2714E86C5");

// A new node over the manager, with one reference.
krx::com::com_ptr<IUnknown> make_unplaced_nodes(IManagerX* manager);

// The manager's MOKA and RT3180 units whose network id names none of its networks, and its legacy nodes
// whose address is that of no legacy node in its networks' contents, in the manager's order of its IP
// nodes (a legacy node without a subnet mask is no IP node); a unit that cannot be read is left out, and
// so are the legacy nodes while a network's contents cannot be read. The manager's refusals are raised.
std::vector<krx::com::com_ptr<IUnknown>> unplaced_units(IManagerX* manager);

// The manager's network of that id, or null when it has none.
krx::com::com_ptr<IUnknown> network_object(IManagerX* manager, ULONG id);

} // namespace pelc
