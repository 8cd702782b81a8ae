/*
 * Walks the stored records from a start position, handing out or counting those that pass the
 * filters, until the first record later than the end time. Both factories go through make, which
 * registers the enumerator with the service so that it can be invalidated, and then set its
 * filters and position; their caller holds the lock throughout. Next and Skip share m_position,
 * the next record to examine, and m_passed, the number of matches already behind it, which Skip
 * needs to use the index.
 */
#include "enum_event.h"

#include "event_log_service.h"
#include "event_log_view.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <tallog/systemtime_order.h>

#include <cstring>
#include <new>

namespace tallog {

namespace {

constexpr ULONG skip_block = 256;

} // namespace

HRESULT CEnumEvent::make(CEventLogService* service, CComObject<CEnumEvent>** result) {
    CComObject<CEnumEvent>* object = nullptr;
    if (HRESULT hr = CComObject<CEnumEvent>::CreateInstance(&object); FAILED(hr))
        return hr;
    object->AddRef();
    object->m_service_reference = service->GetControllingUnknown();
    object->m_security = service->shared_security();
    try {
        service->enter_enumerator(object);
    } catch (const std::bad_alloc&) {
        object->Release();
        return E_OUTOFMEMORY;
    }
    // Set only once the service has listed the object: if the listing throws, Release reaches
    // FinalRelease with a null m_service and there is nothing to take off the list.
    object->m_service = service;
    *result = object;
    return S_OK;
}

HRESULT CEnumEvent::from_view(CEventLogService* service, const CEventLogView& view, IEnumEvent** result) {
    CComObject<CEnumEvent>* object = nullptr;
    if (HRESULT hr = make(service, &object); FAILED(hr))
        return hr;
    // Takes over the reference that make added, so a failure below releases the object and
    // FinalRelease takes it off the service's list.
    krx::com::com_ptr<IEnumEvent> held = krx::com::com_ptr<IEnumEvent>::attach(object);
    try {
        object->m_filters = view.filters().snapshot();
        object->m_skip_index = view.skip_index();
        object->m_position = service->store().start_position(object->m_filters.start);
    } catch (...) {
        return com::hresult_of_current_exception();
    }
    *result = held.detach();
    return S_OK;
}

HRESULT CEnumEvent::from_selection(CEventLogService* service, const _ENUMEVENT& selection,
                                   IEnumEvent** result) {
    CComObject<CEnumEvent>* object = nullptr;
    if (HRESULT hr = make(service, &object); FAILED(hr))
        return hr;
    krx::com::com_ptr<IEnumEvent> held = krx::com::com_ptr<IEnumEvent>::attach(object);
    try {
        // The kinds of the selection are not applied: every kind in the time range is returned.
        object->m_filters.start = selection.Start;
        object->m_filters.end = selection.End;
        object->m_position = service->store().start_position(selection.Start);
    } catch (...) {
        return com::hresult_of_current_exception();
    }
    *result = held.detach();
    return S_OK;
}

void CEnumEvent::FinalRelease() {
    ObjectLock lock(this);
    if (m_service)
        m_service->leave_enumerator(this);
    m_service = nullptr;
}

void CEnumEvent::require_valid() const {
    if (!m_valid || !m_service)
        throw generic_error(event_index_invalid_text);
}

bool CEnumEvent::has_more() const {
    const event_store& store = m_service->store();
    if (m_position == store.end())
        return false;
    // Reading the header is enough for the time. The end time is inclusive, and the first later
    // record ends the walk without a look at those after it.
    record_header header = store.segment(m_position.segment).read_header(m_position.offset);
    return systemtime_not_after(header.time, m_filters.end);
}

HRESULT CEnumEvent::Next(ULONG celt, _EVENT* rgelt, ULONG* pceltFetched) {
    if (pceltFetched)
        *pceltFetched = 0;
    if (!rgelt && celt)
        return E_POINTER;
    if (celt)
        std::memset(rgelt, 0, celt * sizeof(_EVENT));
    // The batch owns what it read until all of it can be handed over; a failure frees it and leaves the
    // caller's records zeroed.
    std::vector<stored_event> batch;
    try {
        ObjectLock lock(this);
        m_security->check_access(EVENTLOG_READ_EVENTS);
        require_valid();
        const event_store& store = m_service->store();
        // The size is tested first, so a full batch leaves m_position just after its last match,
        // where the next call goes on.
        while (batch.size() < celt && has_more()) {
            if (m_filters.matches(store, m_position)) {
                batch.emplace_back();
                store.segment(m_position.segment).read_record(m_position.offset, batch.back());
                ++m_passed;
            }
            m_position = store.next(m_position);
        }
    } catch (...) {
        return com::hresult_of_current_exception();
    }
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].hand_out(rgelt[i]);
    if (pceltFetched)
        *pceltFetched = static_cast<ULONG>(batch.size());
    // With 5 asked and 3 left the caller gets 3 records and S_FALSE; asking for 0 gives S_OK.
    return batch.size() == celt ? S_OK : S_FALSE;
}

HRESULT CEnumEvent::Skip(ULONG celt) {
    try {
        ObjectLock lock(this);
        m_security->check_access(EVENTLOG_READ_EVENTS);
        require_valid();
        const event_store& store = m_service->store();
        ULONGLONG wanted = celt;
        // Entry i of the index is the position of match i * 256, counted from 0. With m_passed 100
        // and celt 1000 the target is 1100 and the block 4, so m_passed becomes 1024 and 76
        // matches are left to step.
        if (celt > skip_block && !m_skip_index.empty()) {
            // Jump to the indexed match at or below the target, then step the rest.
            ULONGLONG target = static_cast<ULONGLONG>(m_passed) + celt;
            ULONGLONG block = target / skip_block;
            // A shorter index is used up to its last entry: with 3 entries block 4 becomes 2,
            // m_passed 512 and 588 matches remain. That entry may lie behind the current position;
            // the target still holds, as wanted is counted from the new m_passed.
            if (block >= m_skip_index.size())
                block = m_skip_index.size() - 1;
            m_passed = static_cast<ULONG>(block * skip_block);
            m_position = m_skip_index[static_cast<std::size_t>(block)];
            wanted = target - m_passed;
        }
        ULONGLONG passed = 0;
        while (passed < wanted && has_more()) {
            if (m_filters.matches(store, m_position)) {
                ++passed;
                ++m_passed;
            }
            m_position = store.next(m_position);
        }
        return passed < wanted ? S_FALSE : S_OK;
    } catch (...) {
        return com::hresult_of_current_exception();
    }
}

} // namespace tallog
