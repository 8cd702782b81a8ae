// The base of pelc's UIs that keep a copy of their server object's records: the copy is re-read at most
// once a second on the platform's counter while nobody listens, and kept current by the server's events
// while at least one console sink is advised on any of the UI's connection points.
//
//     class CThingUI : ..., public CInstanceUI<CThingUI, IThing>, public cached_ui<CThingUI>, ... {
//         using event_sink = CThingEventSink;        // a CNotifySinkImpl<CThingUI, IThingEvents>
//         void refresh();                            // reads the server into the cache
//     };
//
// The sink exists only while somebody listens: made and advised when the first console sink arrives
// (counted over all the UI's counting connection points), unadvised and released when the last one
// leaves, or when the UI goes (call drop_sink from FinalRelease). Its event methods copy their arguments
// into work items for the UI thread and answer at once.
#pragma once

#include <panekit/templates.h>

#include <utility>

namespace pelc {

template <class T>
class cached_ui : public ProxyIConnectionPointBase<T>, public refresh_timer<T, 1> {
public:
    // While somebody listens the events bring every change, and the timed read reads nothing.
    bool is_live() { return this->connection_count() > 0; }

    void on_first_connection() {
        if (m_sink)
            return;
        CComObject<typename T::event_sink>* sink = nullptr;
        com::check(CComObject<typename T::event_sink>::CreateInstance(&sink));
        sink->AddRef();
        m_sink = sink;
        // A refused advise leaves the sink in place without a connection.
        sink->attach(static_cast<T*>(this));
    }
    void on_last_connection() { drop_sink(); }

    void drop_sink() {
        if (void* held = std::exchange(m_sink, nullptr)) {
            auto* sink = static_cast<CComObject<typename T::event_sink>*>(held);
            sink->detach();
            sink->Release();
        }
    }
    // Whether the server sink is in place (somebody listens).
    bool has_server_sink() const noexcept { return m_sink != nullptr; }

private:
    // The CComObject<T::event_sink>, untyped here because T and its nested sink are incomplete where
    // this base is named.
    void* m_sink = nullptr;
};

} // namespace pelc
