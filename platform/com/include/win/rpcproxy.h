// The registration half of the proxy/stub support: a proxy library lists the interfaces it marshals in a
// table, and NdrDllRegisterProxy / NdrDllUnregisterProxy write and remove the rows through which COM finds
// the proxy/stub class of an interface. The proxies and stubs themselves come with remoting.
#pragma once

#include <win/error.h>
#include <win/guid.h>
#include <win/types.h>

#include <span>

namespace krx::com {

// One interface of a proxy library's table.
struct proxy_interface {
    // The interface's name, the default value of its Interface key.
    const char16_t* name;
    IID iid;
    // Methods of the interface, the three of IUnknown included.
    ULONG method_count;
    // The interface it derives from, whose proxy and stub serve the inherited methods (possibly those of
    // another library); GUID_NULL when it derives from IUnknown only.
    IID base = GUID_NULL;
};

// The interfaces of one proxy library, in the library's order.
using proxy_table = std::span<const proxy_interface>;

} // namespace krx::com

// Registers the interfaces of the table and their proxy/stub class, an in-process server of module:
//
//   HKEY_CLASSES_ROOT\Interface\{IID}                   default = the interface's name
//   HKEY_CLASSES_ROOT\Interface\{IID}\NumMethods        default = the method count, in decimal
//   HKEY_CLASSES_ROOT\Interface\{IID}\ProxyStubClsid32  default = {psclsid}
//   HKEY_CLASSES_ROOT\CLSID\{psclsid}                   default = "PSFactoryBuffer"
//   HKEY_CLASSES_ROOT\CLSID\{psclsid}\InprocServer32    default = the module's path,
//                                                       ThreadingModel = "Both"
//
// A null psclsid stands for the IID of the table's first interface. Existing values are overwritten, other
// entries below the keys stay. E_INVALIDARG for an empty table or a row without a name; the failure of
// GetModuleFileNameW for a handle that is no module; HRESULT_FROM_WIN32 of a failing registry call, which
// ends the call and keeps what was written before it.
HRESULT NdrDllRegisterProxy(HMODULE module, krx::com::proxy_table interfaces, const CLSID* psclsid);

// Removes the keys NdrDllRegisterProxy writes (each Interface\{IID} key and the CLSID\{psclsid} key with
// everything below them); keys that are not there count as removed. E_INVALIDARG for an empty table;
// HRESULT_FROM_WIN32 of a failing registry call, which ends the call. The module handle is not used: the
// rows are found by the table alone.
HRESULT NdrDllUnregisterProxy(HMODULE module, krx::com::proxy_table interfaces, const CLSID* psclsid);
