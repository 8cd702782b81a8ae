// The driver's event filter: an event-log view creates it by class id. It passes no event, whatever its
// kind, and keeps no state.
#pragma once

#include <MibDevice/mib_device.h>
#include <modulekit/class_info.h>
#include <system/event_filter.h>

#include <win/atlcom.h>
#include <win/objidl.h>

namespace mibdevice {

// The class, from its entry in idl/mib_device.idl.
using ::CLSID_StatusEventFilter;

class CStatusEventFilter : public CComObjectRootGlobalCS,
                           public CComCoClass<CStatusEventFilter, &CLSID_StatusEventFilter>,
                           public IPersist,
                           public IEventFilter,
                           public provide_class_info_impl {
public:
    DECLARE_AGGREGATABLE(CStatusEventFilter)

    BEGIN_COM_MAP(CStatusEventFilter)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IEventFilter)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // IPersist: E_FAIL for a null argument.
    HRESULT GetClassID(CLSID* pClassID) override;

    // IEventFilter: E_NOTIMPL; E_FAIL for every event; a new, independent filter answering riid.
    HRESULT EnumerateSupportedEvents(IEnumGUID** ppenum) override;
    HRESULT FilterEvent(REFGUID guidEvent, UINT uSize, BYTE* pbData) override;
    HRESULT Duplicate(REFIID riid, void** ppvObject) override;
};

} // namespace mibdevice
