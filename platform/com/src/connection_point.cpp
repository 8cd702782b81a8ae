// Connection points: AtlAdvise/AtlUnadvise, the advising scope, and the queues of queued delivery.
//
// Each connection a point has posted to has a sink_queue: its events wait there in order and one pool item
// at a time runs them (the drain), so that a sink slow to answer holds one pool thread and its own events
// only. A watchdog thread looks at the queues whose drain runs, every eighth of the answer time while any
// does, and ends the connection of a sink whose call has run longer than the answer time.
#include <krx/com/detail/activator.h>
#include <krx/com/detail/advising_scope.h>
#include <win/debug.h>
#include <win/ocidl.h>
#include <win/threadpool.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace krx::com {

namespace {

using clock = std::chrono::steady_clock;

thread_local const advising* t_advising = nullptr;

std::atomic<std::size_t> g_backlog_limit{sink_backlog_limit};
std::atomic<std::int64_t> g_answer_ms{sink_answer_time.count()};

std::chrono::milliseconds answer_time() {
    return std::chrono::milliseconds(g_answer_ms.load(std::memory_order_relaxed));
}

} // namespace

// The events waiting for one connection's sink, and the drain that delivers them.
class sink_queue : public std::enable_shared_from_this<sink_queue> {
public:
    sink_queue(sink_queues::end_function end, void* point, IUnknown* owner, const IID& events, DWORD cookie,
               ULONGLONG id) noexcept
        : m_end(end), m_point(point), m_owner(owner), m_events(events), m_cookie(cookie), m_id(id) {}
    ~sink_queue() { destroy_list(m_head); }
    sink_queue(const sink_queue&) = delete;
    sink_queue& operator=(const sink_queue&) = delete;

    void push(std::unique_ptr<delivery> item) noexcept;

    // For the watchdog, under its lock.
    enum class state { idle, running, overdue };
    state look(clock::time_point now, std::chrono::milliseconds answer, std::uint64_t& call) {
        std::lock_guard hold(m_lock);
        if (!m_running)
            return state::idle;
        call = m_calls;
        return m_in_call && !m_dead && now - m_call_start > answer ? state::overdue : state::running;
    }
    // Ends the connection when call is still the one in progress.
    void expire(std::uint64_t call, std::chrono::milliseconds answer) noexcept;
    bool m_watched = false; // under the watchdog's lock

private:
    static DWORD run_drain(LPVOID context);
    void drain() noexcept;
    void start_drain() noexcept;
    // Under m_lock: empties the backlog, giving its first item and its length.
    delivery* take_backlog(std::size_t& count) noexcept {
        delivery* first = m_head;
        count = m_count;
        m_head = m_tail = nullptr;
        m_count = 0;
        return first;
    }
    void trace_end(const char* why, std::size_t dropped) const noexcept;
    static void destroy_list(delivery* first) noexcept {
        while (first) {
            delivery* next = first->m_next;
            delete first;
            first = next;
        }
    }

    const sink_queues::end_function m_end;
    void* const m_point;
    IUnknown* const m_owner; // valid while any delivery of the queue exists: each holds a reference
    const IID m_events;
    const DWORD m_cookie;
    const ULONGLONG m_id;

    std::mutex m_lock;
    delivery* m_head = nullptr;
    delivery* m_tail = nullptr;
    std::size_t m_count = 0;
    bool m_running = false; // a drain is queued or runs
    bool m_dead = false;    // the connection was ended: nothing more is delivered
    bool m_in_call = false;
    std::thread::id m_call_thread;
    clock::time_point m_call_start;
    std::uint64_t m_calls = 0;
};

namespace {

// The queues whose drain runs; the thread that ends the overdue ones' connections.
struct watchdog {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::shared_ptr<sink_queue>> queues;
    bool started = false;

    void watch(const std::shared_ptr<sink_queue>& queue) noexcept {
        std::lock_guard hold(lock);
        if (queue->m_watched)
            return;
        try {
            queues.push_back(queue);
            if (!started) {
                std::thread([this] { run(); }).detach();
                started = true;
            }
        } catch (...) {
            // Unwatched, the queue still delivers; only an overdue call goes unnoticed.
            if (!queues.empty() && queues.back() == queue)
                queues.pop_back();
            return;
        }
        queue->m_watched = true;
        if (queues.size() == 1)
            wake.notify_one();
    }

    [[noreturn]] void run() {
        std::unique_lock hold(lock);
        std::vector<std::shared_ptr<sink_queue>> done;
        std::vector<std::pair<std::shared_ptr<sink_queue>, std::uint64_t>> overdue;
        for (;;) {
            if (queues.empty()) {
                wake.wait(hold);
                continue;
            }
            const std::chrono::milliseconds answer = answer_time();
            wake.wait_for(hold, std::max(answer / 8, std::chrono::milliseconds(1)));
            const clock::time_point now = clock::now();
            for (auto it = queues.begin(); it != queues.end();) {
                std::uint64_t call = 0;
                const sink_queue::state state = (*it)->look(now, answer, call);
                if (state == sink_queue::state::idle) {
                    (*it)->m_watched = false;
                    done.push_back(std::move(*it));
                    it = queues.erase(it);
                    continue;
                }
                if (state == sink_queue::state::overdue)
                    overdue.emplace_back(*it, call);
                ++it;
            }
            hold.unlock();
            for (auto& [queue, call] : overdue)
                queue->expire(call, answer);
            overdue.clear();
            done.clear();
            hold.lock();
        }
    }
};

watchdog& the_watchdog() {
    static watchdog* const watch = new watchdog; // never destroyed: its thread runs to the process's end
    return *watch;
}

} // namespace

void sink_queue::push(std::unique_ptr<delivery> item) noexcept {
    std::unique_lock hold(m_lock);
    if (m_dead)
        return;
    if (m_count >= g_backlog_limit.load(std::memory_order_relaxed)) {
        m_dead = true;
        std::size_t dropped = 0;
        delivery* backlog = take_backlog(dropped);
        hold.unlock();
        trace_end("fell behind", dropped + 1);
        destroy_list(backlog);
        // The poster holds the owner, so the point lives.
        m_end(m_point, m_cookie, m_id);
        return;
    }
    delivery* added = item.release();
    if (m_tail)
        m_tail->m_next = added;
    else
        m_head = added;
    m_tail = added;
    ++m_count;
    if (m_running)
        return;
    m_running = true;
    hold.unlock();
    start_drain();
}

void sink_queue::start_drain() noexcept {
    std::shared_ptr<sink_queue> self = shared_from_this();
    the_watchdog().watch(self);
    auto* context = new (std::nothrow) std::shared_ptr<sink_queue>(std::move(self));
    if (context && QueueUserWorkItem(run_drain, context, WT_EXECUTEDEFAULT))
        return;
    delete context;
    // Refused by the pool: what waits is dropped, as an item the pool refuses.
    std::unique_lock hold(m_lock);
    m_running = false;
    std::size_t count = 0;
    delivery* backlog = take_backlog(count);
    hold.unlock();
    destroy_list(backlog);
}

DWORD sink_queue::run_drain(LPVOID context) {
    std::unique_ptr<std::shared_ptr<sink_queue>> queue(static_cast<std::shared_ptr<sink_queue>*>(context));
    (*queue)->drain();
    return 0;
}

void sink_queue::drain() noexcept {
    std::unique_lock hold(m_lock);
    for (;;) {
        if (m_dead || !m_head) {
            m_running = false;
            return;
        }
        std::unique_ptr<delivery> item(m_head);
        m_head = m_head->m_next;
        if (!m_head)
            m_tail = nullptr;
        --m_count;
        item->m_next = nullptr;
        m_in_call = true;
        m_call_thread = std::this_thread::get_id();
        m_call_start = clock::now();
        ++m_calls;
        hold.unlock();

        const HRESULT hr = item->run();

        hold.lock();
        m_in_call = false;
        const bool failed = FAILED(hr) && !m_dead;
        delivery* backlog = nullptr;
        if (failed) {
            m_dead = true;
            std::size_t count = 0;
            backlog = take_backlog(count);
        }
        hold.unlock();
        // What the deliveries release may post again, to this queue too: never under the lock.
        destroy_list(backlog);
        if (failed)
            m_end(m_point, m_cookie, m_id); // the item still holds the owner, so the point lives
        item.reset();
        hold.lock();
    }
}

void sink_queue::expire(std::uint64_t call, std::chrono::milliseconds answer) noexcept {
    std::unique_lock hold(m_lock);
    if (m_dead || !m_in_call || m_calls != call)
        return;
    m_dead = true;
    // A call into another process gives up waiting, so that its thread returns to the pool; the call's
    // thread is still inside this delivery while the lock is held.
    krx::com::detail::cancel_outgoing_call(m_call_thread);
    std::size_t dropped = 0;
    delivery* backlog = take_backlog(dropped);
    // The call in progress holds a reference on the owner, and so on the point, until it returns.
    m_owner->AddRef();
    hold.unlock();
    char why[64];
    std::snprintf(why, sizeof why, "did not answer within %lld ms", static_cast<long long>(answer.count()));
    trace_end(why, dropped);
    destroy_list(backlog);
    m_end(m_point, m_cookie, m_id);
    m_owner->Release();
}

void sink_queue::trace_end(const char* why, std::size_t dropped) const noexcept {
    char line[256];
    const GUID& g = m_events;
    std::snprintf(line, sizeof line,
                  "Event sink %u of {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X} %s: its connection "
                  "ends and its %zu waiting events are dropped\n",
                  static_cast<unsigned>(m_cookie), static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7], why, dropped);
    std::u16string text;
    for (const char* c = line; *c; ++c)
        text += static_cast<char16_t>(static_cast<unsigned char>(*c));
    OutputDebugStringW(text.c_str());
}

struct sink_queues::table {
    std::vector<std::pair<ULONGLONG, std::shared_ptr<sink_queue>>> queues;
};

sink_queues::~sink_queues() {
    delete m_table;
}

std::shared_ptr<sink_queue> sink_queues::of(end_function end, void* point, IUnknown* owner, const IID& events,
                                            DWORD cookie, ULONGLONG id) noexcept {
    try {
        if (!m_table)
            m_table = new table;
        for (auto& [known, queue] : m_table->queues)
            if (known == id)
                return queue;
        auto queue = std::make_shared<sink_queue>(end, point, owner, events, cookie, id);
        m_table->queues.emplace_back(id, queue);
        return queue;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void sink_queues::forget(ULONGLONG id) noexcept {
    if (!m_table)
        return;
    auto& queues = m_table->queues;
    auto it =
        std::find_if(queues.begin(), queues.end(), [id](const auto& entry) { return entry.first == id; });
    if (it != queues.end())
        queues.erase(it);
}

void queue_delivery(const std::shared_ptr<sink_queue>& queue, std::unique_ptr<delivery> item) noexcept {
    queue->push(std::move(item));
}

sink_limits set_sink_limits(const sink_limits& limits) {
    sink_limits before{g_backlog_limit.exchange(limits.backlog),
                       std::chrono::milliseconds(g_answer_ms.exchange(limits.answer_time.count()))};
    the_watchdog().wake.notify_one();
    return before;
}

advising::advising(IUnknown* sink, const IID& events) : m_sink(sink), m_events(events), m_outer(t_advising) {
    t_advising = this;
}

advising::~advising() {
    t_advising = m_outer;
}

const advising* advising::current() {
    return t_advising;
}

namespace detail {

const advising* exchange_advising(const advising* scope) {
    return std::exchange(t_advising, scope);
}

} // namespace detail

} // namespace krx::com

namespace {

HRESULT find_connection_point(IUnknown* object, const IID& iid, krx::com::com_ptr<IConnectionPoint>& point) {
    krx::com::com_ptr<IConnectionPointContainer> container;
    HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    if (FAILED(hr))
        return hr;
    return container->FindConnectionPoint(iid, point.put());
}

} // namespace

HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw) {
    if (!pUnkCP)
        return E_INVALIDARG;
    krx::com::com_ptr<IConnectionPoint> point;
    HRESULT hr = find_connection_point(pUnkCP, iid, point);
    if (FAILED(hr))
        return hr;
    krx::com::advising scope(pUnk, iid);
    return point->Advise(pUnk, pdw);
}

HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw) {
    if (!pUnkCP)
        return E_INVALIDARG;
    krx::com::com_ptr<IConnectionPoint> point;
    HRESULT hr = find_connection_point(pUnkCP, iid, point);
    if (FAILED(hr))
        return hr;
    return point->Unadvise(dw);
}
