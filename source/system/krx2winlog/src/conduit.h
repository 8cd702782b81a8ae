// The conduit: connected to a server's event log through its conduit view, it turns every new event into
// one record of the platform's event log (source "KRX", id 364), rendered by the loaded UI plug-ins.
#pragma once

#include <system/event_log.h>

#include <krx/com/ptr.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace krx2winlog {

// Receives the view's notifications.
struct event_proxy {
    virtual void event_logged(ULONG instance) = 0;

protected:
    ~event_proxy() = default;
};

class event_sink;

struct guid_less {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

class conduit final : public event_proxy {
public:
    conduit() = default;
    conduit(const conduit&) = delete;
    conduit& operator=(const conduit&) = delete;

    // Connects to the event log of the server (empty: localhost); raises the first failing step's error.
    void connect(const std::u16string& server);
    // Drops the connection; nothing when not connected.
    void disconnect();
    // The summary line of one event; E_POINTER when not connected.
    std::u16string event_line(ULONG instance);
    // Lists the event kinds of the loaded plug-ins on standard output; the number listed.
    ULONG load_event_types();
    // One call on the view, which notices a server that is gone: its HRESULT (E_POINTER when not connected).
    HRESULT check_view();

    // Forwards one event; runs on remoting threads, never raises.
    void event_logged(ULONG instance) override;

private:
    // The log and the event source, taken under the lock by each notification.
    krx::com::com_ptr<IEventLogService2> current_log(HANDLE& source);

    std::mutex m_lock;
    krx::com::com_ptr<IEventLogService2> m_log;
    krx::com::com_ptr<IMoniker> m_moniker;
    krx::com::com_ptr<IEventLogView> m_view;
    event_sink* m_sink = nullptr;
    HANDLE m_source = nullptr;
    std::map<GUID, std::u16string, guid_less> m_event_types;
};

} // namespace krx2winlog
