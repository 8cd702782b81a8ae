// The switch event filter: an event-log view creates it by class id to show the in-band switch events only.
#pragma once

#include "registration.h"

#include <Onchannel/onchannel.h>
#include <modulekit/class_info.h>
#include <system/event_filter.h>

#include <win/atlcom.h>
#include <win/objidl.h>

namespace onchannel {

// The class, from its entry in idl/onchannel.idl.
using ::CLSID_SwitchFilter;

class CSwitchFilter : public CComObjectRootGlobalCS,
                      public CComCoClass<CSwitchFilter, &CLSID_SwitchFilter>,
                      public IPersist,
                      public IEventFilter,
                      public provide_class_info_impl {
public:
    DECLARE_AGGREGATABLE(CSwitchFilter)

    BEGIN_COM_MAP(CSwitchFilter)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IEventFilter)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // IEventFilter: S_OK for the switch event kind, E_FAIL for every other; the data is not read.
    HRESULT EnumerateSupportedEvents(IEnumGUID** ppenum) override;
    HRESULT FilterEvent(REFGUID guidEvent, UINT uSize, BYTE* pbData) override;
    // A new, independent filter answering riid.
    HRESULT Duplicate(REFIID riid, void** ppvObject) override;
};

} // namespace onchannel
