#include "alarm_status.h"

#include <foundation/com/error.h>
#include <foundation/integer.h>

namespace panekit {

HRESULT CAlarmsUI::bind(IUnknown* object) {
    HRESULT hr = object->QueryInterface(IID_IAlarmStatus, m_object.put_void());
    if (FAILED(hr))
        return hr;
    hr = object->QueryInterface(IID_IUnknown, m_identity.put_void());
    if (FAILED(hr))
        return hr;
    return com::guarded([&] { check(true); });
}

void CAlarmsUI::FinalRelease() {
    on_last_connection();
    m_identity.reset();
    m_object.reset();
}

void CAlarmsUI::refresh() {
    LONG count = 0;
    com::check(object()->GetAlarmCount(&count));
    m_count = count;
}

bool CAlarmsUI::get_status(LONG* status) {
    check(false);
    *status = m_count;
    return true;
}

void CAlarmsUI::column_name(ULONG, io::text::output_stream<WCHAR>& out) {
    out << u"Status";
}

void CAlarmsUI::column_text(ULONG, io::text::output_stream<WCHAR>& out) {
    check(false);
    if (m_count < 0)
        out << u"Disconnected";
    else if (m_count == 0)
        out << u"OK";
    else if (m_count == 1)
        out << u"Alarmed";
    else
        out << integer<long>{m_count} << u" Alarms";
}

bool CAlarmsUI::column_value(ULONG, LONG* value) {
    *value = m_count;
    return true;
}

void CAlarmsUI::on_first_connection() {
    if (m_sink)
        return;
    CComObject<CAlarmStatusEventSink>* sink = nullptr;
    com::check(CComObject<CAlarmStatusEventSink>::CreateInstance(&sink));
    sink->AddRef();
    m_sink = sink;
    sink->attach(this);
    // A change made before the sink was connected was announced to nobody, and while following nothing
    // reads the count again: it is read once now. The clients, which may have read the old one, hear of it
    // from a work item rather than from within their Advise.
    LONG count = 0;
    if (SUCCEEDED(object()->GetAlarmCount(&count)) && count != m_count) {
        m_count = count;
        sink->post_count_read();
    }
}

void CAlarmsUI::on_last_connection() {
    if (CComObject<CAlarmStatusEventSink>* sink = std::exchange(m_sink, nullptr)) {
        sink->detach();
        sink->Release();
    }
}

void CAlarmsUI::count_changed(IUnknown* source, LONG count) {
    if (source != m_identity.get() || count == m_count)
        return;
    m_count = count;
    fire_ColumnChanged(source, 0);
    fire_StatusChanged(source, count);
}

void CAlarmsUI::count_read() {
    fire_ColumnChanged(m_identity.get(), 0);
    fire_StatusChanged(m_identity.get(), m_count);
}

HRESULT create_alarm_status_part(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CAlarmsUI, IAlarmStatus>::create(object, outer, inner);
}

} // namespace panekit
