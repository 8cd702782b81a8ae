// The registration of the module's classes: the ProgIDs and class key of each, under HKEY_CLASSES_ROOT,
// and the component category it implements.
#pragma once

#include <win/guid.h>
#include <win/types.h>

namespace pel {

struct class_registration {
    const char16_t* clsid; // in braces
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* description;
    const char16_t* threading_model;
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

inline constexpr CLSID CLSID_Xolm = {
    0x06B6C5A4, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr CLSID CLSID_Network = {
    0xCDCEE262, 0x3002, 0x468C, {0xB5, 0x86, 0x84, 0x83, 0xF7, 0xA5, 0x9A, 0x75}};
inline constexpr CLSID CLSID_FaultStatusFilter = {
    0x62F88F26, 0xF326, 0x442C, {0xA3, 0xB9, 0x1D, 0x6F, 0x8A, 0x90, 0xEC, 0xB9}};
inline constexpr CLSID CLSID_AddressFilter = {
    0xC0684DC8, 0x2813, 0x47F1, {0x95, 0x02, 0xE1, 0x79, 0x71, 0x50, 0xB1, 0x49}};

// The category of the event filters that the consoles offer for an event-log view.
inline constexpr GUID CATID_EventFilter = {
    0x36B3BDD3, 0x9C55, 0x11D3, {0xB1, 0x10, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

} // namespace pel
