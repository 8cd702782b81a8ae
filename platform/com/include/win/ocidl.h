// Connection points: the interfaces, AtlAdvise/AtlUnadvise, and the templates that objects build their
// connection points from.
//
// An object T that fires events derives from IConnectionPointContainerImpl<T> (listed in its COM map as
// IConnectionPointContainer) and from one IConnectionPointImpl<T, &IID_IEvents> per outgoing interface,
// named in its connection-point map:
//
//     BEGIN_CONNECTION_POINT_MAP(CThing)
//     CONNECTION_POINT_ENTRY(IID_IThingEvents)
//     END_CONNECTION_POINT_MAP()
//
// A connection point is part of its container, not an object of its own: its AddRef and Release are the
// container's, its QueryInterface answers IConnectionPoint and IUnknown only. A cookie is the 1-based
// index of the sink's entry; a new sink takes the first empty entry, so cookies are given out again.
// Advise, Unadvise, enumeration and dropping serialise on T's Lock()/Unlock() (T's object lock, which may
// be the module's); no sink is called with it held.
//
// Firing: fire<IEvents>(call) calls call(IEvents*) on every connected sink on the calling thread;
// post<IEvents>(call) queues the call for every connected sink: each connection has a queue of its own,
// whose sink gets its events in the order posted, one at a time, on pool threads, so that a sink slow to
// answer holds up only its own events and one pool thread. Either way a sink whose call returns a failure
// is dropped, but only while its cookie still names the same connection: a sink unadvised meanwhile, or
// advised again under the same cookie, stays. A queued sink that falls sink_backlog_limit events behind, or
// whose call has not returned after sink_answer_time, is treated as gone as well: the debug output says so,
// its connection ends and the events waiting for it are dropped; a call into another process that the
// overdue call waits in is given up (RPC_E_CALL_CANCELED), so that its pool thread returns.
#pragma once

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/objidl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

struct IConnectionPoint;
struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

inline constexpr IID IID_IConnectionPointContainer = krx::guid("B196B284-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IEnumConnectionPoints = krx::guid("B196B285-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IConnectionPoint = krx::guid("B196B286-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IEnumConnections = krx::guid("B196B287-BAB4-101A-B69C-00AA00341D07");

struct IEnumConnections : IUnknown {
    virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

using LPCONNECTIONPOINT = IConnectionPoint*;
using LPCONNECTIONPOINTCONTAINER = IConnectionPointContainer*;
using LPENUMCONNECTIONS = IEnumConnections*;
using LPENUMCONNECTIONPOINTS = IEnumConnectionPoints*;

KRX_UUID(IConnectionPointContainer, IID_IConnectionPointContainer)
KRX_UUID(IEnumConnectionPoints, IID_IEnumConnectionPoints)
KRX_UUID(IConnectionPoint, IID_IConnectionPoint)
KRX_UUID(IEnumConnections, IID_IEnumConnections)

// Connects pUnk to the connection point for iid of the object pUnkCP; the cookie goes to *pdw.
// E_INVALIDARG for a null pUnkCP; otherwise the failure of the container query, the search or Advise.
HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw);
// Ends that connection; E_INVALIDARG for a null pUnkCP.
HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw);

namespace krx::com {

// Connection data in enumerators carries one reference on the sink.
template <>
struct enum_copy<CONNECTDATA> {
    static HRESULT copy(CONNECTDATA* to, const CONNECTDATA* from) {
        *to = *from;
        if (to->pUnk)
            to->pUnk->AddRef();
        return S_OK;
    }
    static void destroy(CONNECTDATA* item) {
        if (IUnknown* p = item->pUnk) {
            item->pUnk = nullptr;
            p->Release();
        }
    }
};

// The base of every connection point for one IID, through which the connection-point map finds it.
template <const IID* piid>
class connection_point_locator {
public:
    virtual IConnectionPoint* locate_connection_point() = 0;

protected:
    ~connection_point_locator() = default;
};

// One row of a connection-point map; the map ends with a null row.
struct connection_point_entry {
    IConnectionPoint* (*locate)(void* self);
};

// A connected sink as a snapshot holds it: the cookie, the connection's serial and the sink (the
// pointer stored at Advise) with a reference.
struct held_connection {
    DWORD cookie;
    ULONGLONG id;
    com_ptr<IUnknown> sink;
};

// Counts queued deliveries: begin() when one is made, end() when it is gone (run or refused by the pool).
struct no_delivery_count {
    static void begin() {}
    static void end() {}
};

// The bounds of a connection's queue of posted events: the events that may wait for its sink, and how long
// one call of its sink may take. Past either the connection ends (see above). A console busy for some
// seconds stays connected; one that is stopped, hung or far behind no longer holds events or memory.
inline constexpr std::size_t sink_backlog_limit = 4096;
inline constexpr std::chrono::milliseconds sink_answer_time{30000};

// The bounds in force: the constants, unless a test set others with set_sink_limits, which gives the
// previous ones.
struct sink_limits {
    std::size_t backlog = sink_backlog_limit;
    std::chrono::milliseconds answer_time = sink_answer_time;
};
sink_limits set_sink_limits(const sink_limits& limits);

// One queued call to one sink.
class delivery {
public:
    virtual ~delivery() = default;
    // Calls the sink; a failure ends the connection.
    virtual HRESULT run() noexcept = 0;

private:
    friend class sink_queue;
    delivery* m_next = nullptr;
};

// The queue of one connection's events (connection_point.cpp).
class sink_queue;

// The queues of a point's connections, made at their first post; guarded by the point's owner lock.
class sink_queues {
public:
    // Ends the connection (cookie, id) of the point when the cookie still names it.
    using end_function = bool (*)(void* point, DWORD cookie, ULONGLONG id);

    sink_queues() = default;
    ~sink_queues();
    sink_queues(const sink_queues&) = delete;
    sink_queues& operator=(const sink_queues&) = delete;

    // The queue of connection id, made when it has none; null when it cannot be made. owner is the point's
    // container, which each delivery holds; events names the point's interface in traces.
    std::shared_ptr<sink_queue> of(end_function end, void* point, IUnknown* owner, const IID& events,
                                   DWORD cookie, ULONGLONG id) noexcept;
    // Forgets the queue of connection id (unadvised or dropped); what waits in it is still delivered.
    void forget(ULONGLONG id) noexcept;

private:
    struct table;
    table* m_table = nullptr;
};

// Queues item behind the other events of its connection. A connection that was ended takes nothing (the
// item is deleted at once); one item too many ends it.
void queue_delivery(const std::shared_ptr<sink_queue>& queue, std::unique_ptr<delivery> item) noexcept;

// While it lives, this thread is handing sink to a connection point for events, which asks the sink for
// events at once: a reference to the sink sent meanwhile may name events (krx/remoting then spares the
// point's owner that round trip). AtlAdvise sets one around its Advise.
class advising {
public:
    advising(IUnknown* sink, const IID& events);
    ~advising();
    advising(const advising&) = delete;
    advising& operator=(const advising&) = delete;

    // The innermost on this thread, or null.
    static const advising* current();
    IUnknown* sink() const { return m_sink; }
    const IID& events() const { return m_events; }

private:
    IUnknown* m_sink;
    IID m_events;
    const advising* m_outer;
};

} // namespace krx::com

// The sinks of a connection point: entry i holds the sink of cookie i + 1, or null when empty. The array
// stores pointers only; the connection point holds their references. Most points have one sink: the first
// entry is kept in place, more in a block of their own.
class CComDynamicUnkArray {
    // A sink and the serial of its connection, side by side: one block for both.
    struct entry {
        IUnknown* sink;
        ULONGLONG id;
    };

public:
    // Walks the entries' sinks, empty entries included (null).
    class iterator {
    public:
        using value_type = IUnknown*;
        using difference_type = std::ptrdiff_t;
        explicit iterator(const entry* at = nullptr) : m_at(at) {}
        IUnknown* operator*() const { return m_at->sink; }
        iterator& operator++() {
            ++m_at;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const iterator& other) const { return m_at == other.m_at; }

    private:
        const entry* m_at;
    };

    CComDynamicUnkArray() : m_one{nullptr, 0} {}
    CComDynamicUnkArray(const CComDynamicUnkArray&) = delete;
    CComDynamicUnkArray& operator=(const CComDynamicUnkArray&) = delete;
    ~CComDynamicUnkArray() {
        if (m_capacity > 1)
            delete[] m_many;
    }

    // Stores pUnk in the first empty entry, growing the array when none is; the cookie, 0 when the array
    // cannot grow.
    DWORD Add(IUnknown* pUnk) {
        entry* entries = data();
        for (std::uint32_t i = 0; i < m_size; ++i) {
            if (!entries[i].sink) {
                entries[i] = {pUnk, ++m_last_id};
                return static_cast<DWORD>(i + 1);
            }
        }
        if (m_size >= 0xFFFFFFFEu)
            return 0;
        if (m_size == m_capacity) {
            const std::uint32_t capacity = m_capacity > 0x7FFFFFFFu ? 0xFFFFFFFEu : m_capacity * 2;
            entry* grown = new (std::nothrow) entry[capacity];
            if (!grown)
                return 0;
            for (std::uint32_t i = 0; i < m_size; ++i)
                grown[i] = entries[i];
            if (m_capacity > 1)
                delete[] m_many;
            m_many = grown;
            m_capacity = capacity;
            entries = grown;
        }
        entries[m_size++] = {pUnk, ++m_last_id};
        return static_cast<DWORD>(m_size);
    }
    // Empties the entry of dwCookie; FALSE for 0, a cookie beyond the array or an empty entry.
    BOOL Remove(DWORD dwCookie) {
        if (!GetUnknown(dwCookie))
            return FALSE;
        data()[dwCookie - 1] = {nullptr, 0};
        return TRUE;
    }
    // The sink of dwCookie; null for 0, a cookie beyond the array or an empty entry.
    IUnknown* GetUnknown(DWORD dwCookie) const {
        if (dwCookie == 0 || dwCookie > m_size)
            return nullptr;
        return data()[dwCookie - 1].sink;
    }
    // The serial of the connection under dwCookie, different for every Add; 0 when there is none.
    ULONGLONG connection_id(DWORD dwCookie) const {
        return GetUnknown(dwCookie) ? data()[dwCookie - 1].id : 0;
    }

    int GetSize() const { return static_cast<int>(m_size); }
    IUnknown* GetAt(int nIndex) const {
        return nIndex >= 0 && static_cast<std::uint32_t>(nIndex) < m_size ? data()[nIndex].sink : nullptr;
    }
    iterator begin() const { return iterator(data()); }
    iterator end() const { return iterator(data() + m_size); }
    void clear() { m_size = 0; }

private:
    entry* data() { return m_capacity > 1 ? m_many : &m_one; }
    const entry* data() const { return m_capacity > 1 ? m_many : &m_one; }

    union {
        entry m_one;
        entry* m_many;
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 1; // 1: the one in place
    ULONGLONG m_last_id = 0;
};

// The connection point of T for the outgoing interface *piid. Its IConnectionPoint methods are virtual
// so that a derived point can extend them; the COM object that callers see forwards to them.
template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public krx::com::connection_point_locator<piid> {
public:
    IConnectionPointImpl() : m_point(this) {}
    IConnectionPointImpl(const IConnectionPointImpl&) = delete;
    IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;
    virtual ~IConnectionPointImpl() {
        for (IUnknown* sink : m_vec)
            if (sink)
                sink->Release();
    }

    IConnectionPoint* locate_connection_point() override { return &m_point; }

    virtual HRESULT GetConnectionInterface(IID* pIID) {
        if (!pIID)
            return E_POINTER;
        *pIID = *piid;
        return S_OK;
    }

    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
        if (!ppCPC)
            return E_POINTER;
        return owner()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC));
    }

    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
        if (pdwCookie)
            *pdwCookie = 0;
        if (!pUnkSink || !pdwCookie)
            return E_POINTER;
        IUnknown* sink = nullptr;
        HRESULT hr = pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&sink));
        if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !sink))
            return CONNECT_E_CANNOTCONNECT;
        if (FAILED(hr))
            return hr;
        DWORD cookie;
        {
            lock_guard lock(owner());
            cookie = m_vec.Add(sink);
            *pdwCookie = cookie;
        }
        if (cookie == 0) {
            sink->Release();
            return CONNECT_E_ADVISELIMIT;
        }
        return S_OK;
    }

    virtual HRESULT Unadvise(DWORD dwCookie) {
        IUnknown* sink;
        {
            lock_guard lock(owner());
            sink = m_vec.GetUnknown(dwCookie);
            if (sink) {
                m_queues.forget(m_vec.connection_id(dwCookie));
                m_vec.Remove(dwCookie);
            }
        }
        if (!sink)
            return CONNECT_E_NOCONNECTION;
        sink->Release();
        return S_OK;
    }

    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        lock_guard lock(owner());
        std::vector<CONNECTDATA> connections;
        try {
            for (int i = 0; i < m_vec.GetSize(); ++i)
                if (IUnknown* sink = m_vec.GetAt(i))
                    connections.push_back(CONNECTDATA{sink, static_cast<DWORD>(i + 1)});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return krx::com::create_enumerator(connections, ppEnum);
    }

    // The connected sinks, each with a reference, in cookie order.
    std::vector<krx::com::held_connection> connections() {
        std::vector<krx::com::held_connection> held;
        lock_guard lock(owner());
        for (int i = 0; i < m_vec.GetSize(); ++i) {
            if (IUnknown* sink = m_vec.GetAt(i)) {
                auto cookie = static_cast<DWORD>(i + 1);
                held.push_back(krx::com::held_connection{cookie, m_vec.connection_id(cookie), sink});
            }
        }
        return held;
    }

    // Ends the connection id under cookie (and releases its sink) when the cookie still names it.
    bool drop_connection(DWORD cookie, ULONGLONG id) {
        IUnknown* sink = nullptr;
        {
            lock_guard lock(owner());
            if (id != 0 && m_vec.connection_id(cookie) == id) {
                sink = m_vec.GetUnknown(cookie);
                m_queues.forget(id);
                m_vec.Remove(cookie);
            }
        }
        if (!sink)
            return false;
        sink->Release();
        return true;
    }

    // Calls call(Sink*) -> HRESULT on each connected sink that answers *piid, on this thread, in cookie
    // order; drops the sinks whose call fails. Exceptions of call go to the caller.
    template <class Sink, class Call>
    void fire(Call&& call) {
        for (krx::com::held_connection& connection : connections()) {
            krx::com::com_ptr<Sink> sink;
            if (FAILED(connection.sink->QueryInterface(*piid, sink.put_void())) || !sink)
                continue;
            HRESULT hr = call(sink.get());
            if (FAILED(hr))
                drop_connection(connection.cookie, connection.id);
        }
    }

    // Queues call(Sink*) -> HRESULT for each connected sink that answers *piid, behind the events queued
    // for that connection before: one delivery per sink, holding the sink, the owner and the call (shared
    // by the deliveries and destroyed with the last one, so it should own copies of its arguments). Each
    // sink gets its calls in order, one at a time, on pool threads; different sinks' calls run at once, so
    // call must be safe to run concurrently. An exception of the call is swallowed; a failure drops the
    // sink (see the top of this file for a sink that does not answer). Count is told of every delivery.
    // Calls no sink here; E_OUTOFMEMORY when the call cannot be stored (nothing queued).
    template <class Sink, class Count = krx::com::no_delivery_count, class Call>
    HRESULT post(Call&& call) {
        using event_type = std::decay_t<Call>;
        std::shared_ptr<const event_type> event;
        std::vector<queued_connection> held;
        try {
            event = std::make_shared<const event_type>(std::forward<Call>(call));
            held = queued_connections();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (queued_connection& connection : held) {
            krx::com::com_ptr<Sink> sink;
            if (!connection.queue || FAILED(connection.sink->QueryInterface(*piid, sink.put_void())) || !sink)
                continue;
            std::unique_ptr<krx::com::delivery> item(
                new (std::nothrow) sink_delivery<Sink, event_type, Count>(this, std::move(sink), event));
            if (item)
                krx::com::queue_delivery(connection.queue, std::move(item));
        }
        return S_OK;
    }

    CDV m_vec;

private:
    T* owner() { return static_cast<T*>(this); }

    // A connected sink with a reference and its connection's queue.
    struct queued_connection {
        krx::com::com_ptr<IUnknown> sink;
        std::shared_ptr<krx::com::sink_queue> queue;
    };
    std::vector<queued_connection> queued_connections() {
        std::vector<queued_connection> held;
        lock_guard lock(owner());
        for (int i = 0; i < m_vec.GetSize(); ++i) {
            if (IUnknown* sink = m_vec.GetAt(i)) {
                auto cookie = static_cast<DWORD>(i + 1);
                held.push_back(queued_connection{krx::com::com_ptr<IUnknown>(sink),
                                                 m_queues.of(&end_connection, this, owner()->GetUnknown(),
                                                             *piid, cookie, m_vec.connection_id(cookie))});
            }
        }
        return held;
    }
    static bool end_connection(void* point, DWORD cookie, ULONGLONG id) {
        return static_cast<IConnectionPointImpl*>(point)->drop_connection(cookie, id);
    }

    class lock_guard {
    public:
        explicit lock_guard(T* owner) : m_owner(owner) { m_owner->Lock(); }
        ~lock_guard() { m_owner->Unlock(); }
        lock_guard(const lock_guard&) = delete;
        lock_guard& operator=(const lock_guard&) = delete;

    private:
        T* m_owner;
    };

    // What callers hold: the point as a COM interface, counted by the container.
    class point final : public IConnectionPoint {
    public:
        explicit point(IConnectionPointImpl* impl) : m_impl(impl) {}

        HRESULT QueryInterface(REFIID iid, void** object) override {
            if (!object)
                return E_POINTER;
            if (IsEqualIID(iid, IID_IConnectionPoint) || IsEqualIID(iid, IID_IUnknown)) {
                *object = static_cast<IConnectionPoint*>(this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return m_impl->owner()->AddRef(); }
        ULONG Release() override { return m_impl->owner()->Release(); }
        HRESULT GetConnectionInterface(IID* pIID) override { return m_impl->GetConnectionInterface(pIID); }
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
            return m_impl->GetConnectionPointContainer(ppCPC);
        }
        HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
            return m_impl->Advise(pUnkSink, pdwCookie);
        }
        HRESULT Unadvise(DWORD dwCookie) override { return m_impl->Unadvise(dwCookie); }
        HRESULT EnumConnections(IEnumConnections** ppEnum) override {
            return m_impl->EnumConnections(ppEnum);
        }

    private:
        IConnectionPointImpl* m_impl;
    };

    template <class Sink, class Event, class Count>
    class sink_delivery final : public krx::com::delivery {
    public:
        sink_delivery(IConnectionPointImpl* impl, krx::com::com_ptr<Sink> sink,
                      std::shared_ptr<const Event> event)
            : m_sink(std::move(sink)), m_event(std::move(event)), m_owner(impl->owner()->GetUnknown()) {
            Count::begin();
        }
        ~sink_delivery() override {
            m_event.reset();
            m_sink.reset();
            m_owner.reset();
            Count::end();
        }

        HRESULT run() noexcept override {
            try {
                return (*m_event)(m_sink.get());
            } catch (...) {
                // A sink's error is its own; it is not a failed delivery.
                return S_OK;
            }
        }

    private:
        krx::com::com_ptr<Sink> m_sink;
        std::shared_ptr<const Event> m_event;
        krx::com::com_ptr<IUnknown> m_owner; // keeps the container, and so this point, alive
    };

    point m_point;
    krx::com::sink_queues m_queues;
};

// The container of T's connection points, in the order of T's connection-point map.
template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    // A snapshot of every connection point, each with a reference (on the container).
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        std::vector<IConnectionPoint*> points;
        try {
            for (const krx::com::connection_point_entry* e = T::GetConnMap(); e->locate; ++e)
                points.push_back(e->locate(static_cast<T*>(this)));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return krx::com::create_enumerator(points, ppEnum);
    }

    // The first connection point whose interface is riid; CONNECT_E_NOCONNECTION when none is.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        if (!ppCP)
            return E_POINTER;
        *ppCP = nullptr;
        for (const krx::com::connection_point_entry* e = T::GetConnMap(); e->locate; ++e) {
            IConnectionPoint* cp = e->locate(static_cast<T*>(this));
            IID iid;
            if (SUCCEEDED(cp->GetConnectionInterface(&iid)) && IsEqualIID(iid, riid)) {
                cp->AddRef();
                *ppCP = cp;
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
};

#define BEGIN_CONNECTION_POINT_MAP(x)                                                                        \
public:                                                                                                      \
    using _atl_conn_classtype = x;                                                                           \
    static const ::krx::com::connection_point_entry* GetConnMap() {                                          \
        static const ::krx::com::connection_point_entry _entries[] = {

#define CONNECTION_POINT_ENTRY(iid)                                                                          \
    {[](void* self) -> IConnectionPoint* {                                                                   \
        return static_cast<::krx::com::connection_point_locator<&(iid)>*>(                                   \
                   static_cast<_atl_conn_classtype*>(self))                                                  \
            ->locate_connection_point();                                                                     \
    }},

#define END_CONNECTION_POINT_MAP()                                                                           \
    { nullptr }                                                                                              \
    }                                                                                                        \
    ;                                                                                                        \
    return _entries;                                                                                         \
    }

namespace ATL {
using ::CComDynamicUnkArray;
using ::IConnectionPointContainerImpl;
using ::IConnectionPointImpl;
} // namespace ATL
