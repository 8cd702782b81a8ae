// AdviseAlarmEvents: a server object's alarm-count events connected once per process. Several parts of
// one instance UI (the alarm status part, a plug-in's unit UI) follow the same object's count: the first
// sink is connected to the object, the later ones follow it, and the connected sink hands each event on.
#include <panekit/panekit.h>

#include <Network/network_shared.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;

// The cookies of following sinks, apart from those the objects give.
constexpr DWORD follower_bit = 0x80000000u;

// One object's connection, by the object's identity.
struct connection {
    com_ptr<IUnknown> identity;
    com_ptr<IUnknown> source;    // the pointer it was connected through
    com_ptr<IUnknown> connected; // the connected sink, kept while any sink uses the connection
    DWORD cookie = 0;            // the object's; 0 while connecting or after a failed connection
    bool connected_gone = false; // its own sink unadvised, the connection kept for the followers
    bool connecting = false;
    std::vector<std::pair<DWORD, com_ptr<IAlarmStatusEvents>>> followers;

    bool unused() const { return followers.empty() && (connected_gone || !connected); }
};

struct table {
    std::mutex mutex;
    std::unordered_map<IUnknown*, connection> by_identity;
    std::unordered_map<IUnknown*, IUnknown*> identity_of_sink; // connected sink -> identity
    DWORD last_follower = 0;
};

// Never destroyed: sinks may go after the library's static objects.
table& connections() {
    static table* const t = new table;
    return *t;
}

com_ptr<IUnknown> identity_of(IUnknown* object) {
    com_ptr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())))
        identity.reset();
    return identity;
}

// Under the lock: the entry taken out of the table, to be disconnected and released outside it.
connection take(table& t, std::unordered_map<IUnknown*, connection>::iterator it) {
    connection gone = std::move(it->second);
    t.by_identity.erase(it);
    if (gone.connected)
        t.identity_of_sink.erase(gone.connected.get());
    return gone;
}

} // namespace

KRX_PANEKIT_API HRESULT AdviseAlarmEvents(IUnknown* object, IUnknown* sink, DWORD* cookie) {
    if (!object || !sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    com_ptr<IAlarmStatusEvents> events;
    if (FAILED(sink->QueryInterface(IID_IAlarmStatusEvents, events.put_void())))
        return CONNECT_E_CANNOTCONNECT;
    com_ptr<IUnknown> identity = identity_of(object);
    if (!identity)
        return AtlAdvise(object, sink, IID_IAlarmStatusEvents, cookie);
    table& t = connections();
    std::unique_lock lock(t.mutex);
    connection& entry = t.by_identity[identity.get()];
    const bool live = entry.connecting || (entry.cookie != 0 && (entry.connected || entry.connected_gone));
    if (live) {
        t.last_follower = (t.last_follower + 1) & ~follower_bit;
        if (t.last_follower == 0)
            t.last_follower = 1;
        const DWORD mine = t.last_follower | follower_bit;
        entry.followers.emplace_back(mine, std::move(events));
        *cookie = mine;
        return S_OK;
    }
    entry.identity = identity;
    entry.connecting = true;
    lock.unlock();
    // The object's Advise outside the lock: the wait for its answer may serve other calls of this thread,
    // and a sink advised meanwhile follows this one.
    DWORD remote = 0;
    const HRESULT hr = AtlAdvise(object, sink, IID_IAlarmStatusEvents, &remote);
    lock.lock();
    const auto it = t.by_identity.find(identity.get());
    connection& connected = it->second;
    connected.connecting = false;
    if (SUCCEEDED(hr)) {
        if (connected.connected)
            t.identity_of_sink.erase(connected.connected.get());
        connected.cookie = remote;
        connected.source = com_ptr<IUnknown>(object);
        connected.connected = com_ptr<IUnknown>(sink);
        connected.connected_gone = false;
        t.identity_of_sink[sink] = identity.get();
        *cookie = remote;
        return hr;
    }
    // Sinks that joined meanwhile stay unconnected, as after a failed connection of their own; the next
    // sink advised connects again.
    connected.cookie = 0;
    if (connected.unused()) {
        connection gone = take(t, it);
        lock.unlock();
    }
    return hr;
}

KRX_PANEKIT_API HRESULT UnadviseAlarmEvents(IUnknown* object, DWORD cookie) {
    if (!object)
        return E_POINTER;
    com_ptr<IUnknown> identity = identity_of(object);
    if (!identity)
        return AtlUnadvise(object, IID_IAlarmStatusEvents, cookie);
    table& t = connections();
    std::unique_lock lock(t.mutex);
    const auto it = t.by_identity.find(identity.get());
    if (it == t.by_identity.end())
        return AtlUnadvise(object, IID_IAlarmStatusEvents, cookie);
    connection& entry = it->second;
    com_ptr<IAlarmStatusEvents> follower;
    if (cookie & follower_bit) {
        auto& followers = entry.followers;
        auto found = followers.begin();
        while (found != followers.end() && found->first != cookie)
            ++found;
        if (found == followers.end())
            return CONNECT_E_NOCONNECTION;
        follower = std::move(found->second);
        followers.erase(found);
    } else {
        if (cookie == 0 || cookie != entry.cookie || entry.connected_gone)
            return CONNECT_E_NOCONNECTION;
        entry.connected_gone = true;
    }
    if (!entry.unused() || entry.connecting)
        return S_OK;
    connection gone = take(t, it);
    lock.unlock();
    if (gone.cookie != 0)
        return AtlUnadvise(gone.source.get(), IID_IAlarmStatusEvents, gone.cookie);
    return S_OK;
}

KRX_PANEKIT_API BOOL ForwardAlarmCount(IUnknown* sink, IUnknown* source, LONG count) {
    std::vector<com_ptr<IAlarmStatusEvents>> followers;
    {
        table& t = connections();
        std::lock_guard lock(t.mutex);
        const auto identity = t.identity_of_sink.find(sink);
        if (identity == t.identity_of_sink.end())
            return FALSE;
        const auto it = t.by_identity.find(identity->second);
        if (it == t.by_identity.end() || it->second.followers.empty())
            return FALSE;
        followers.reserve(it->second.followers.size());
        for (const auto& follower : it->second.followers)
            followers.push_back(follower.second);
    }
    // Outside the lock: a follower may unadvise meanwhile.
    for (const auto& follower : followers)
        follower->AlarmCountChanged(source, count);
    return TRUE;
}
