// The creators of pelc's class and instance UIs, as the plug-in's class table names them.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace pelc {

// The equipment manager: its class UI and the part of one manager's compound UI.
HRESULT create_manager_class_ui(REFIID iid, void** result);
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The fault-status filter: its class UI and the part of one filter's UI.
HRESULT create_fault_status_filter_class_ui(REFIID iid, void** result);
HRESULT create_fault_status_filter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The network tree: "Unregistered Modems", a network, and the subnet menu part of every managed subnet.
HRESULT create_unplaced_nodes_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_transponder_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_subnet_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// A MOKA unit.
HRESULT create_moka_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// A modulator or demodulator of a legacy node (the classes Device, Modulator and Demodulator).
HRESULT create_device_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// An RT3180 unit, its modulator and its demodulator.
HRESULT create_rt3180_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_rt3180_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_rt3180_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// A XOLM node: its class UI and its instance UI.
HRESULT create_xolm_class_ui(REFIID iid, void** result);
HRESULT create_xolm_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace pelc
