// The registration of the module's classes: the ProgIDs and class key of each, under HKEY_CLASSES_ROOT,
// and the component category it implements.
#pragma once

#include <modulekit/class_keys.h>
#include <system/event_filter.h>
#include <win/guid.h>
#include <win/types.h>
#include <xolm/xolm.h>

namespace pel {

struct class_registration {
    // From the class's entry in xolm/idl/; its description is also the registrar's name of the class.
    const krx::modulekit::class_keys& keys;
    const GUID* category; // implemented; null for none
};

// The two ProgIDs (description, CLSID; CurVer under the version-independent one), and CLSID\{class}
// (replaced) = description { ProgID, VersionIndependentProgID, Programmable, InprocServer32 = the module
// { ThreadingModel }, TypeLib }; then the category. Removal undoes both.
HRESULT update_class_registry(const class_registration& row, BOOL do_register);

// The classes that only register from here until their objects come: the node object, the network
// component, the two event filters.
HRESULT update_xolm_registry(BOOL do_register);
HRESULT update_network_registry(BOOL do_register);
HRESULT update_fault_status_filter_registry(BOOL do_register);
HRESULT update_address_filter_registry(BOOL do_register);

// The classes, from their entries in xolm/idl/xolm.idl.
using ::CLSID_Xolm;
inline constexpr const CLSID& CLSID_Network = CLSID_XolmNetwork;
inline constexpr const CLSID& CLSID_FaultStatusFilter = CLSID_XolmFaultStatusFilter;
inline constexpr const CLSID& CLSID_AddressFilter = CLSID_XolmAddressFilter;

} // namespace pel
