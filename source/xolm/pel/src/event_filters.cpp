#include "event_filters.h"

#include <foundation/com/boundary.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pel {

namespace {

// A new object of class T (prepared by prepare) answering riid; the object is gone again when the query
// fails.
template <class T, class Prepare>
HRESULT duplicate(REFIID riid, void** ppvObject, Prepare&& prepare) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    CComObject<T>* copy = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&copy);
    if (FAILED(hr))
        return hr;
    copy->AddRef();
    hr = com::guarded([&] { prepare(*copy); });
    if (SUCCEEDED(hr))
        hr = copy->QueryInterface(riid, ppvObject);
    copy->Release();
    return hr;
}

} // namespace

HRESULT CFaultStatusFilter::EnumerateSupportedEvents(IEnumGUID**) {
    return E_NOTIMPL;
}

HRESULT CFaultStatusFilter::FilterEvent(REFGUID guidEvent, UINT, BYTE*) {
    return IsEqualGUID(guidEvent, fault_status_event) ? S_OK : E_FAIL;
}

HRESULT CFaultStatusFilter::Duplicate(REFIID riid, void** ppvObject) {
    return duplicate<CFaultStatusFilter>(riid, ppvObject, [](CFaultStatusFilter&) {});
}

HRESULT CAddressFilter::GetAddressCount(ULONG* pCount) {
    if (!pCount)
        return E_POINTER;
    std::lock_guard lock(m_addresses_lock);
    *pCount = static_cast<ULONG>(m_addresses.size());
    return S_OK;
}

HRESULT CAddressFilter::GetAddresses(ULONG celt, IPADDRESSMASK* addresses) {
    if (!addresses)
        return E_POINTER;
    std::lock_guard lock(m_addresses_lock);
    const std::size_t copied = std::min<std::size_t>(celt, m_addresses.size());
    std::copy_n(m_addresses.begin(), copied, addresses);
    std::fill(addresses + copied, addresses + celt, IPADDRESSMASK{});
    return S_OK;
}

HRESULT CAddressFilter::SetAddresses(ULONG celt, IPADDRESSMASK* addresses) {
    if (!addresses)
        return E_POINTER;
    return com::guarded([&] {
        std::vector<IPADDRESSMASK> replaced(addresses, addresses + celt);
        std::lock_guard lock(m_addresses_lock);
        m_addresses.swap(replaced);
    });
}

HRESULT CAddressFilter::EnumerateSupportedEvents(IEnumGUID**) {
    return E_NOTIMPL;
}

HRESULT CAddressFilter::FilterEvent(REFGUID guidEvent, UINT uSize, BYTE* pbData) {
    std::size_t offset;
    if (IsEqualGUID(guidEvent, address_event_at_2))
        offset = 2;
    else if (IsEqualGUID(guidEvent, address_event_at_0))
        offset = 0;
    else
        return E_FAIL;
    if (!pbData || uSize < offset + 4)
        return S_FALSE;
    const BYTE* at = pbData + offset;
    const ULONG address = static_cast<ULONG>(at[0]) | static_cast<ULONG>(at[1]) << 8 |
                          static_cast<ULONG>(at[2]) << 16 | static_cast<ULONG>(at[3]) << 24;
    std::lock_guard lock(m_addresses_lock);
    const bool matched = std::any_of(m_addresses.begin(), m_addresses.end(), [&](const IPADDRESSMASK& entry) {
        return (address & entry.Mask) == entry.Address;
    });
    return matched ? S_OK : S_FALSE;
}

HRESULT CAddressFilter::Duplicate(REFIID riid, void** ppvObject) {
    std::vector<IPADDRESSMASK> addresses;
    if (HRESULT hr = com::guarded([&] {
            std::lock_guard lock(m_addresses_lock);
            addresses = m_addresses;
        });
        FAILED(hr))
        return hr;
    return duplicate<CAddressFilter>(riid, ppvObject,
                                     [&](CAddressFilter& copy) { copy.m_addresses = std::move(addresses); });
}

} // namespace pel
