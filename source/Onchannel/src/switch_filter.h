// The switch event filter: an event-log view creates it by class id to show the in-band switch events only.
#pragma once

#include "registration.h"

#include <modulekit/class_info.h>
#include <system/event_filter.h>

#include <win/atlcom.h>
#include <win/objidl.h>

namespace onchannel {

// {3BD71559-0A1D-4234-A5AC-6C280302704D}
inline constexpr CLSID CLSID_SwitchFilter = {
    0x3BD71559, 0x0A1D, 0x4234, {0xA5, 0xAC, 0x6C, 0x28, 0x03, 0x02, 0x70, 0x4D}};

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
