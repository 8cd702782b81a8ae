// A forward-only enumerator of events: from a view (its filters, time range and skip index) or from a time
// range of the service. Made invalid for good when the store starts a new segment or is closed, since its
// position then no longer names a record.
//
// Threading: every method runs under the module lock.
#pragma once

#include "filter_set.h"
#include "secure_object.h"

#include <krx/com/ptr.h>
#include <system/event_log.h>
#include <tallog/event_store.h>

#include <win/atlcom.h>

#include <memory>
#include <vector>

namespace tallog {

class CEventLogService;
class CEventLogView;

// The text with which an invalid enumerator fails.
inline constexpr const WCHAR* event_index_invalid_text = u"The event index is no longer valid.";

class CEnumEvent : public CComObjectRootGlobalCS, public IEnumEvent {
public:
    BEGIN_COM_MAP(CEnumEvent)
    COM_INTERFACE_ENTRY(IEnumEvent)
    END_COM_MAP()

    // An enumerator with view's filters, time range and skip index, at the first record not earlier than
    // the start time. Under the module lock.
    static HRESULT from_view(CEventLogService* service, const CEventLogView& view, IEnumEvent** result);
    // An enumerator over every event from selection.Start to selection.End. Under the module lock.
    static HRESULT from_selection(CEventLogService* service, const _ENUMEVENT& selection,
                                  IEnumEvent** result);

    void FinalRelease();

    // IEnumEvent
    HRESULT Next(ULONG celt, _EVENT* rgelt, ULONG* pceltFetched) override;
    HRESULT Skip(ULONG celt) override;
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumEvent**) override { return E_NOTIMPL; }

    // For the service, under the module lock.
    void invalidate() noexcept { m_valid = false; }

private:
    static HRESULT make(CEventLogService* service, CComObject<CEnumEvent>** result);
    void require_valid() const;
    bool has_more() const;

    CEventLogService* m_service = nullptr;
    krx::com::com_ptr<IUnknown> m_service_reference; // keeps the service alive
    std::shared_ptr<secure_object> m_security;
    bool m_valid = true;
    filter_set m_filters; // its start and end are the enumerator's time range
    record_position m_position;
    ULONG m_passed = 0;
    std::vector<record_position> m_skip_index;
};

} // namespace tallog
