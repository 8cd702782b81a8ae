// The alarm status part of every instance UI whose object keeps an alarm count: the status and the
// "Status" column. While a client listens to its status events it follows the object's alarm-count
// notifications; while nobody listens it re-reads the count on demand, at most once a second.
#pragma once

#include "parts.h"

#include <panekit/templates.h>

#include <Network/network_shared.h>

#include <foundation/io/text/output_stream.h>

namespace panekit {

class CAlarmsUI : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<CAlarmsUI, IAlarmStatus>,
                  public refresh_timer<CAlarmsUI, 1>,
                  public ProxyIConnectionPointBase<CAlarmsUI>,
                  public IConnectionPointContainerImpl<CAlarmsUI>,
                  public CProxyItemStatusEvents<CAlarmsUI, CComDynamicUnkArray>,
                  public IItemStatusImpl<CAlarmsUI, ui::IItemStatus> {
public:
    BEGIN_COM_MAP(CAlarmsUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CAlarmsUI)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    // The sink of the object's alarm-count notifications, while the UI follows them.
    class CAlarmStatusEventSink : public CNotifySinkImpl<CAlarmsUI, IAlarmStatusEvents> {
    public:
        BEGIN_COM_MAP(CAlarmStatusEventSink)
        COM_INTERFACE_ENTRY(IAlarmStatusEvents)
        END_COM_MAP()

        // The object's count is followed once in the process: another part of it hears it through this sink.
        CAlarmStatusEventSink() { share_alarm_events(); }

        HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
            return forward_alarm_count(source, count, post(&CAlarmsUI::count_changed, source, count));
        }
        // The count read again once connected, told to the clients on the UI thread.
        HRESULT post_count_read() { return post(&CAlarmsUI::count_read); }
    };

    // Binding: the object's IAlarmStatus (E_NOINTERFACE without one) and identity, then a forced read.
    HRESULT bind(IUnknown* object);
    void FinalRelease();

    // Hooks of the templates.
    bool get_status(LONG* status);
    ULONG column_count() { return 1; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out);
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out);
    bool column_value(ULONG column, LONG* value);
    void refresh();
    bool is_live() const noexcept { return connection_count() > 0; }
    void on_first_connection();
    void on_last_connection();

    // On the UI thread: a count announced by the object.
    void count_changed(IUnknown* source, LONG count);
    // On the UI thread: the count that the first connection read, to the clients.
    void count_read();

    LONG count() const noexcept { return m_count; }
    bool following() const noexcept { return m_sink != nullptr; }

private:
    krx::com::com_ptr<IUnknown> m_identity;
    LONG m_count = 0;
    CComObject<CAlarmStatusEventSink>* m_sink = nullptr;
};

// parts.h: create_alarm_status_part, E_NOINTERFACE for an object without an alarm count.
HRESULT create_alarm_status_part(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace panekit
