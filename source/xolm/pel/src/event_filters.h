// The module's event-log filters, which a view creates by class id and asks about each event: the
// fault-status filter keeps the status changes of the nodes; the address filter keeps the node events whose
// unit address lies in one of its subnets.
//
// Threading: free-threaded. The address list has a lock of its own, not the module-wide one: the event log
// asks FilterEvent under its own lock, and the module's objects log events under the module-wide lock.
#pragma once

#include "registration.h"

#include <system/event_filter.h>
#include <xolm/xolm.h>

#include <win/atlcom.h>
#include <win/objidl.h>

#include <mutex>
#include <vector>

namespace pel {

// The status-change event of a node.
inline constexpr GUID fault_status_event = KIND_StatusChanged;
// The node events the address filter reads, address_event_at_2 and address_event_at_0, come from
// xolm/idl/xolm.idl.

// IPersistStream of a filter that keeps nothing: its class id, E_NOTIMPL for the rest.
template <class T>
class filter_persist_impl : public IPersistStream {
public:
    HRESULT GetClassID(CLSID* pClassID) override {
        if (!pClassID)
            return E_POINTER;
        *pClassID = T::GetObjectCLSID();
        return S_OK;
    }
    HRESULT IsDirty() override { return E_NOTIMPL; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

class CFaultStatusFilter : public CComObjectRootGlobalCS,
                           public CComCoClass<CFaultStatusFilter, &CLSID_FaultStatusFilter>,
                           public IFaultStatusFilter,
                           public filter_persist_impl<CFaultStatusFilter>,
                           public IEventFilter {
public:
    DECLARE_AGGREGATABLE(CFaultStatusFilter)

    static HRESULT UpdateRegistry(BOOL do_register) {
        return update_fault_status_filter_registry(do_register);
    }

    BEGIN_COM_MAP(CFaultStatusFilter)
    COM_INTERFACE_ENTRY(IFaultStatusFilter)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IEventFilter)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    END_COM_MAP()

    // IEventFilter
    HRESULT EnumerateSupportedEvents(IEnumGUID** ppenum) override;
    HRESULT FilterEvent(REFGUID guidEvent, UINT uSize, BYTE* pbData) override;
    HRESULT Duplicate(REFIID riid, void** ppvObject) override;
};

class CAddressFilter : public CComObjectRootGlobalCS,
                       public CComCoClass<CAddressFilter, &CLSID_AddressFilter>,
                       public IAddressFilter,
                       public filter_persist_impl<CAddressFilter>,
                       public IEventFilter {
public:
    DECLARE_NOT_AGGREGATABLE(CAddressFilter)

    static HRESULT UpdateRegistry(BOOL do_register) { return update_address_filter_registry(do_register); }

    BEGIN_COM_MAP(CAddressFilter)
    COM_INTERFACE_ENTRY(IAddressFilter)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IEventFilter)
    END_COM_MAP()

    // IAddressFilter
    HRESULT GetAddressCount(ULONG* pCount) override;
    HRESULT GetAddresses(ULONG celt, IPADDRESSMASK* addresses) override;
    HRESULT SetAddresses(ULONG celt, IPADDRESSMASK* addresses) override;

    // IEventFilter
    HRESULT EnumerateSupportedEvents(IEnumGUID** ppenum) override;
    HRESULT FilterEvent(REFGUID guidEvent, UINT uSize, BYTE* pbData) override;
    HRESULT Duplicate(REFIID riid, void** ppvObject) override;

private:
    mutable std::mutex m_addresses_lock;
    std::vector<IPADDRESSMASK> m_addresses;
};

} // namespace pel
