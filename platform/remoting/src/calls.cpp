// Calls: outgoing calls and the waits for their replies, and the serving of incoming calls on the thread
// they belong to.
#include "runtime_state.h"

#include "bound_thread.h"

// The classes this process registered, which are all it serves to others.
#include <krx/com/detail/activator.h>

#include <krx/com/ptr.h>
#include <krx/platform/blocking.h>
#include <krx/platform/caller.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/threadpool.h>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace krx::remoting {

namespace {

thread_local std::uint64_t t_logical_thread = 0;

// The event that wakes this thread while it reads a connection in a call; -1 when none could be made.
class kick_event {
public:
    kick_event() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~kick_event() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    kick_event(const kick_event&) = delete;
    kick_event& operator=(const kick_event&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

int thread_kick() {
    thread_local kick_event event;
    return event.fd();
}

struct wait_hook_entry {
    krx::remoting::wait_hook hook = nullptr;
    void* context = nullptr;
};
thread_local wait_hook_entry t_wait_hook;
thread_local std::uint64_t t_calls_sent = 0;
thread_local unsigned t_waits = 0;

// Counts one wait of the thread while it lasts.
struct counted_wait {
    counted_wait() { ++t_waits; }
    ~counted_wait() { --t_waits; }
    counted_wait(const counted_wait&) = delete;
    counted_wait& operator=(const counted_wait&) = delete;
};

// Takes what the wakes wrote, so that the hook waits for the next change.
void drain(int fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(fd, &count, sizeof count);
}

std::uint64_t logical_thread() {
    if (t_logical_thread == 0) {
        // Unique among the live processes of the machine: the pid, and a count within the process.
        static std::atomic<std::uint32_t> counter{0};
        t_logical_thread = (std::uint64_t(::getpid()) << 32) | ++counter;
    }
    return t_logical_thread;
}

void set_remote_error(const std::u16string* description) {
    if (!description) {
        SetErrorInfo(0, nullptr);
        return;
    }
    krx::com::com_ptr<ICreateErrorInfo> info;
    if (FAILED(CreateErrorInfo(info.put())))
        return;
    info->SetDescription(description->c_str());
    if (auto error = info.as<IErrorInfo>())
        SetErrorInfo(0, error.get());
}

// The count and the IIDs of a QueryInterface of several interfaces; 0 when they do not read or are too many.
std::uint32_t read_iids(reader& in, IID (&iids)[max_interfaces_asked]) {
    const std::uint32_t count = in.get_count(16);
    if (!in.ok() || count > max_interfaces_asked)
        return 0;
    for (std::uint32_t i = 0; i < count; ++i)
        in.get(iids[i]);
    return in.ok() ? count : 0;
}

// The object's answer to a QueryInterface for iid; an interface this process does not marshal is refused.
HRESULT answer_of(IUnknown* object, const IID& iid) {
    void* itf = nullptr;
    const HRESULT answer = runtime::find_interface(iid) ? object->QueryInterface(iid, &itf) : E_NOINTERFACE;
    if (itf)
        static_cast<IUnknown*>(itf)->Release();
    return answer;
}

// The calls the process itself answers (object id 0).
bool serve_process_call(ULONG slot, reader& in, writer& out, HRESULT& hr) {
    if (slot == slot_get_class_object) {
        CLSID clsid{};
        IID iid{};
        in.get(clsid);
        in.get(iid);
        if (!in.finish())
            return false;
        // Only what this process registered: a server that has not registered the class yet must not
        // activate it itself, which would reach its own endpoint (or start another server) and hold its
        // own class object over a connection to itself.
        krx::com::com_ptr<IUnknown> object;
        hr = krx::com::detail::registered_classes().get_class_object({clsid, CLSCTX_LOCAL_SERVER, {}}, iid,
                                                                     object.put_void());
        if (SUCCEEDED(hr)) {
            if (!runtime::find_interface(iid) && !IsEqualIID(iid, IID_IUnknown))
                hr = E_NOINTERFACE;
            else
                out.put_interface(object.get(), iid);
        }
        return true;
    }
    if (slot == slot_query_interface) {
        std::uint64_t oid = 0;
        IID iid{};
        in.get(oid);
        in.get(iid);
        if (!in.finish())
            return false;
        IUnknown* object = runtime::exported_object_held_by(oid, *in.via());
        if (!object) {
            hr = RPC_E_DISCONNECTED;
            return true;
        }
        hr = answer_of(object, iid);
        object->Release();
        return true;
    }
    if (slot == slot_query_interfaces) {
        // Several QueryInterface answers in one: the count of IIDs, the IIDs; the reply an HRESULT each.
        std::uint64_t oid = 0;
        in.get(oid);
        IID iids[max_interfaces_asked] = {};
        const std::uint32_t count = read_iids(in, iids);
        if (count == 0 || !in.finish())
            return false;
        IUnknown* object = runtime::exported_object_held_by(oid, *in.via());
        if (!object) {
            hr = RPC_E_DISCONNECTED;
            return true;
        }
        out.put_count(count);
        for (std::uint32_t i = 0; i < count; ++i)
            out.put(static_cast<std::int32_t>(answer_of(object, iids[i])));
        object->Release();
        return true;
    }
    if (slot == slot_query_objects_interfaces) {
        // The same for several objects: the count of object ids, the ids, the count of IIDs, the IIDs; the
        // reply an HRESULT per object and IID. An object gone, or served by another thread than this one,
        // answers RPC_E_DISCONNECTED or RPC_E_WRONG_THREAD for each IID.
        const std::uint32_t objects = in.get_count(8);
        if (!in.ok() || objects == 0 || objects > max_objects_asked)
            return false;
        std::uint64_t oids[max_objects_asked] = {};
        for (std::uint32_t i = 0; i < objects; ++i)
            in.get(oids[i]);
        IID iids[max_interfaces_asked] = {};
        const std::uint32_t count = read_iids(in, iids);
        if (count == 0 || !in.finish())
            return false;
        out.put_count(objects);
        for (std::uint32_t k = 0; k < objects; ++k) {
            HRESULT gone = S_OK;
            IUnknown* object = runtime::exported_object_served_here(oids[k], *in.via(), gone);
            out.put_count(count);
            for (std::uint32_t i = 0; i < count; ++i)
                out.put(static_cast<std::int32_t>(object ? answer_of(object, iids[i]) : gone));
            if (object)
                object->Release();
        }
        return true;
    }
    if (slot == slot_add_refs) {
        std::uint64_t oid = 0;
        std::uint32_t count = 0;
        in.get(oid);
        in.get(count);
        if (!in.finish() || count == 0 || count > refs_asked)
            return false;
        hr = runtime::add_exported_refs(oid, count, *in.via()) ? S_OK : RPC_E_DISCONNECTED;
        return true;
    }
    if (slot == slot_take_ref) {
        std::uint64_t oid = 0;
        hand_on_token token{};
        in.get(oid);
        for (auto& b : token)
            in.get(b);
        if (!in.finish())
            return false;
        hr = runtime::move_exported_ref(oid, token, in.via()) ? S_OK : RPC_E_DISCONNECTED;
        return true;
    }
    if (slot == slot_hand_on) {
        std::uint64_t oid = 0;
        hand_on_token token{};
        in.get(oid);
        for (auto& b : token)
            in.get(b);
        std::uint32_t length = in.get_count(1);
        const std::byte* text = in.take(length);
        if (!in.finish())
            return false;
        std::string receiver(reinterpret_cast<const char*>(text), length);
        hr = runtime::hand_on_exported(oid, token, receiver, *in.via()) ? S_OK : RPC_E_DISCONNECTED;
        return true;
    }
    return false;
}

// Whether an overlapped task's call has something to go on with: its reply, a call made back to it, a
// call queued for the thread (which whichever task waits serves).
bool waiter_ready(void* context) {
    auto* waiter = static_cast<call_waiter*>(context);
    if (const std::shared_ptr<bound_thread> bound = runtime::thread_binding(); bound && bound->has_queued())
        return true;
    std::lock_guard guard(waiter->lock);
    return waiter->done || waiter->cancelled || !waiter->incoming.empty();
}

DWORD run_pooled(LPVOID context) {
    std::unique_ptr<incoming_request> request(static_cast<incoming_request*>(context));
    runtime::serve_request(*request);
    return 0;
}

} // namespace

void call_waiter::wake() {
    changed.notify_all();
    if (hook_fd >= 0 && !(hook_signalled && hook_signalled->exchange(true))) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t sent = ::write(hook_fd, &one, sizeof one);
    }
    // A thread that reads its connection waits on the socket; its own reading needs no kick.
    if (reading && std::this_thread::get_id() != owner) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t sent = ::write(kick, &one, sizeof one);
    }
}

void request_header::write(writer& out) const {
    out.put(call_id);
    out.put(thread_id);
    out.put(oid);
    out.put(iid);
    out.put(slot);
}

bool request_header::read(reader& in) {
    in.get(call_id);
    in.get(thread_id);
    in.get(oid);
    in.get(iid);
    in.get(slot);
    return in.ok();
}

namespace runtime {

bool route_to_waiter(incoming_request& request) {
    std::uint64_t oid = request.head.oid;
    bool known = true;
    if (oid == process_object_id &&
        (request.head.slot == slot_query_interface || request.head.slot == slot_query_interfaces)) {
        // A QueryInterface asked of the process runs on the thread of the object it asks.
        reader in = request.arguments();
        in.get(oid);
        known = in.ok();
    } else if (oid == process_object_id && request.head.slot == slot_query_objects_interfaces) {
        // Several objects' answers run on the thread of the first; it answers none bound elsewhere.
        reader in = request.arguments();
        known = in.get_count(8) != 0;
        in.get(oid);
        known = known && in.ok();
    }
    if (oid == process_object_id && request.head.slot == slot_get_class_object) {
        // Served by the thread that serves activation, when one does.
        if (std::shared_ptr<bound_thread> thread = activation_thread()) {
            if (!thread->post(request))
                refuse_request(request, RPC_E_DISCONNECTED);
            return true;
        }
    }
    auto& s = the();
    std::unique_lock guard(s.lock);
    if (known && oid != process_object_id) {
        auto found = s.exports.find(oid);
        if (found != s.exports.end() && found->second.bound) {
            std::shared_ptr<bound_thread> thread = found->second.bound;
            guard.unlock();
            if (!thread->post(request))
                refuse_request(request, RPC_E_DISCONNECTED);
            return true;
        }
    }
    auto it = s.waiting.find(request.head.thread_id);
    if (it == s.waiting.end())
        return false;
    // The logical thread waits in a call of its own: it serves this one itself.
    std::lock_guard waiter_guard(it->second->lock);
    it->second->incoming.push_back(std::move(request));
    it->second->wake();
    return true;
}

void dispatch_request(incoming_request&& request) {
    if (!route_to_waiter(request))
        serve_on_pool(std::move(request));
}

void serve_on_pool(incoming_request&& request) {
    auto* pooled = new incoming_request(std::move(request));
    if (!QueueUserWorkItem(run_pooled, pooled, WT_EXECUTEDEFAULT)) {
        std::shared_ptr<connection> from = pooled->from;
        delete pooled;
        from->close();
    }
}

void serve_request(incoming_request& request) {
    connection& from = *request.from;
    reader in = request.arguments();
    const auto& [call_id, thread_id, oid, iid, slot] = request.head;

    std::uint64_t outer_thread = t_logical_thread;
    t_logical_thread = thread_id;
    krx::platform::set_thread_caller(from.peer_uid(), from.peer_groups(), from.caller());

    writer out(&from);
    HRESULT hr = S_OK;
    bool well_formed = true;
    SetErrorInfo(0, nullptr);
    if (oid == process_object_id) {
        well_formed = serve_process_call(slot, in, out, hr);
    } else {
        const interface_entry* entry = find_interface(iid);
        krx::com::com_ptr<IUnknown> object =
            krx::com::com_ptr<IUnknown>::attach(exported_object_held_by(oid, from));
        if (!entry || slot < 3 || slot >= entry->method_count) {
            // An interface this process does not marshal is refused; a slot it does not have is a fault.
            well_formed = entry == nullptr;
            hr = E_NOINTERFACE;
        } else if (!object) {
            hr = RPC_E_DISCONNECTED;
        } else {
            void* itf = nullptr;
            hr = object->QueryInterface(iid, &itf);
            if (SUCCEEDED(hr)) {
                well_formed = entry->stub(itf, slot, in, out, hr);
                static_cast<IUnknown*>(itf)->Release();
            }
        }
    }
    krx::platform::clear_thread_caller();
    t_logical_thread = outer_thread;
    if (!well_formed) {
        from.close();
        return;
    }
    if (FAILED(out.status())) {
        // The outputs could not be sent; the caller gets the reason instead of them.
        hr = out.status();
        out = writer(&from);
    }
    writer head;
    head.put(call_id);
    head.put(hr);
    krx::com::com_ptr<IErrorInfo> error;
    BSTR description = nullptr;
    if (GetErrorInfo(0, error.put()) == S_OK && error)
        error->GetDescription(&description);
    if (description)
        head.put_bstr(description);
    else
        head.put_text(nullptr, 0);
    SysFreeString(description);
    if (1 + head.bytes().size() + out.bytes().size() > max_message_bytes) {
        // Outputs beyond what one message carries: the caller gets the failure instead of waiting for ever.
        head = writer();
        head.put(call_id);
        head.put(E_OUTOFMEMORY);
        head.put_text(nullptr, 0);
        out = writer(&from);
    }
    // The call no longer counts once answered: its caller may send the next one at once.
    request.ticket = {};
    if (request.reader_returns && !request.reader_expected) {
        // The next request may come before this thread reads again: it is left to this thread.
        from.expect_reader();
        request.reader_expected = true;
    }
    if (!request.gather || !from.gather_reply(head.bytes(), out.bytes()))
        from.send(message_type::reply, head.bytes(), out.bytes(), &request.reader_expected);
    keep_spare(std::move(out.bytes()));
    keep_spare(std::move(request.body));
}

void refuse_request(incoming_request& request, HRESULT hr) {
    writer head;
    head.put(request.head.call_id);
    head.put(hr);
    head.put_text(nullptr, 0);
    request.ticket = {};
    request.from->send(message_type::reply, head.bytes());
}

bool cancel_call_of(std::thread::id thread) {
    auto& s = the();
    std::lock_guard guard(s.lock);
    for (auto& [logical, waiter] : s.waiting) {
        if (waiter->owner != thread)
            continue;
        std::lock_guard waiter_guard(waiter->lock);
        if (waiter->done)
            return false;
        waiter->cancelled = true;
        waiter->wake();
        return true;
    }
    return false;
}

void deliver_reply(call_waiter* waiter, std::vector<std::byte>&& body) {
    std::lock_guard guard(waiter->lock);
    waiter->reply = std::move(body);
    waiter->done = true;
    waiter->wake();
}

HRESULT call(const std::shared_ptr<connection>& c, std::uint64_t oid, const IID& iid, ULONG slot,
             const std::vector<std::byte>& args, std::vector<std::byte>& reply, std::size_t& reply_offset,
             const writer::borrowed_piece* borrowed) {
    if (!c || c->closed())
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    auto& s = the();
    const std::uint64_t call_id = s.next_call_id++;
    const std::uint64_t thread_id = logical_thread();
    writer head;
    request_header{call_id, thread_id, oid, iid, slot}.write(head);

    if (1 + head.bytes().size() + args.size() + (borrowed ? borrowed->size : 0) > max_message_bytes)
        return E_OUTOFMEMORY; // more than one message carries

    call_waiter waiter;
    // A task run beside others (run_overlapped) lets them run while it waits; they are woken through the
    // descriptor their scheduler waits on, which only it drains.
    const bool overlapped = in_overlapped_task();
    // A bound thread with a wait hook waits in the hook rather than asleep.
    const wait_hook_entry hook = thread_binding() && !overlapped ? t_wait_hook : wait_hook_entry{};
    if (overlapped) {
        waiter.hook_fd = overlapped_wake_fd();
        waiter.hook_signalled = overlapped_wake_signalled();
    } else if (hook.hook) {
        waiter.hook_fd = thread_kick();
        if (waiter.hook_fd >= 0)
            drain(waiter.hook_fd);
    }
    call_waiter* outer = nullptr;
    {
        std::lock_guard guard(s.lock);
        auto it = s.waiting.find(thread_id);
        outer = it == s.waiting.end() ? nullptr : it->second;
        s.waiting[thread_id] = &waiter;
    }
    // A bound thread serves the calls of its objects while it waits.
    const std::shared_ptr<bound_thread> bound = thread_binding();
    if (bound)
        bound->enter_call(&waiter);
    auto unregister = [&] {
        if (bound)
            bound->leave_call(&waiter);
        std::list<incoming_request> left;
        {
            std::lock_guard guard(s.lock);
            if (outer)
                s.waiting[thread_id] = outer;
            else
                s.waiting.erase(thread_id);
            std::lock_guard waiter_guard(waiter.lock);
            left.swap(waiter.incoming);
        }
        for (auto& request : left)
            dispatch_request(std::move(request));
    };
    if (!c->add_pending(call_id, &waiter)) {
        unregister();
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    }
    // The thread reads its reply itself when no other thread reads the connection: no thread is woken to
    // pass it on. A bound thread leaves the reading to others, as the calls posted to it wake it only
    // from its wait. A reply that comes before the reading is taken is left to this thread.
    // A task run beside others never takes the reading: it could not wait on the socket and let them run.
    const int kick = bound || overlapped ? -1 : thread_kick();
    bool expected = kick >= 0;
    if (expected)
        c->expect_reader();
    // Beside other tasks the request goes out with theirs, once none of them can go on.
    const bool corked = overlapped && cork_message(c, message_type::request, head.bytes(), args, borrowed);
    if (!corked && !c->send(message_type::request, head.bytes(), args, &expected, borrowed)) {
        if (expected)
            c->forget_reader();
        if (!c->remove_pending(call_id)) {
            // The connection's end took the waiter and touches it until it is done; it lives until then.
            std::unique_lock lock(waiter.lock);
            waiter.changed.wait(lock, [&] { return waiter.done; });
        }
        unregister();
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    }
    ++t_calls_sent;
    bool reading = false;
    bool take_failed = false;
    {
        krx::platform::blocking_region blocking;
        const counted_wait counted;
        std::unique_lock lock(waiter.lock);
        for (;;) {
            if (!waiter.incoming.empty()) {
                incoming_request request = std::move(waiter.incoming.front());
                waiter.incoming.pop_front();
                lock.unlock();
                // Whatever the call does, the connection goes on being read meanwhile.
                if (reading) {
                    c->release_reading();
                    reading = false;
                }
                serve_request(request);
                lock.lock();
                continue;
            }
            if (waiter.done)
                break;
            if (waiter.cancelled) {
                waiter.cancelled = false;
                lock.unlock();
                const bool given_up = c->cancel_pending(call_id);
                lock.lock();
                if (given_up) {
                    waiter.done = true;
                    waiter.transport = RPC_E_CALL_CANCELED;
                    break;
                }
                continue; // its reply or the connection's end is being delivered
            }
            if (bound && bound->has_queued()) {
                lock.unlock();
                if (std::optional<incoming_request> request = bound->next())
                    serve_request(*request);
                lock.lock();
                continue;
            }
            if (kick >= 0 && !reading && !take_failed) {
                lock.unlock();
                reading = c->take_reading(expected);
                expected = false;
                take_failed = !reading;
                lock.lock();
                continue;
            }
            if (!reading) {
                // Another thread reads the connection and hands the reply over.
                if (overlapped) {
                    lock.unlock();
                    yield_overlapped_task(&waiter_ready, &waiter);
                    lock.lock();
                } else if (hook.hook && waiter.hook_fd >= 0) {
                    lock.unlock();
                    hook.hook(waiter.hook_fd, hook.context);
                    drain(waiter.hook_fd);
                    lock.lock();
                } else {
                    waiter.changed.wait(lock);
                }
                take_failed = false;
                continue;
            }
            waiter.reading = true;
            waiter.kick = kick;
            lock.unlock();
            bool open = true;
            if (c->wait_input(kick))
                open = c->read_one();
            lock.lock();
            waiter.reading = false;
            if (!open)
                reading = false; // the reading ended with the connection
        }
    }
    if (reading)
        c->release_reading();
    if (expected)
        c->forget_reader(); // answered before this thread came to read
    unregister();
    if (FAILED(waiter.transport))
        return waiter.transport;

    reader in(waiter.reply.data(), waiter.reply.size());
    std::uint64_t answered = 0;
    HRESULT hr = S_OK;
    in.get(answered);
    in.get(hr);
    std::u16string description;
    LPWSTR text = nullptr;
    in.get_wstr(text);
    if (text)
        description = text;
    bool has_text = text != nullptr;
    CoTaskMemFree(text);
    if (!in.ok()) {
        c->close();
        return HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
    }
    set_remote_error(has_text ? &description : nullptr);
    reply = std::move(waiter.reply);
    reply_offset = reply.size() - in.left();
    return hr;
}

} // namespace runtime

outgoing_call::outgoing_call(interface_proxy& proxy, ULONG slot)
    : m_proxy(proxy), m_slot(slot), m_connection(proxy.manager().route()), m_request(m_connection.get()) {}

outgoing_call::~outgoing_call() {
    m_reply.reset();
    runtime::keep_spare(std::move(m_reply_bytes));
    runtime::keep_spare(std::move(m_request.bytes()));
}

HRESULT outgoing_call::invoke() {
    if (!m_connection || m_connection->closed())
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    if (FAILED(m_request.status()))
        return m_request.status();
    std::size_t offset = 0;
    HRESULT hr = runtime::call(m_connection, m_proxy.manager().oid(), m_proxy.iid(), m_slot,
                               m_request.bytes(), m_reply_bytes, offset, &m_request.borrowed());
    m_reply = std::make_unique<reader>(m_reply_bytes.data() + std::min(offset, m_reply_bytes.size()),
                                       m_reply_bytes.size() - std::min(offset, m_reply_bytes.size()),
                                       m_connection.get());
    return hr;
}

HRESULT outgoing_call::reply_failed() {
    if (m_connection && FAILED(m_reply->status()))
        m_connection->close();
    return FAILED(m_reply->call_status()) && m_reply->ok() ? m_reply->call_status()
                                                           : HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
}

bool runtime::wait_socket(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    using std::chrono::steady_clock;
    auto ready = [&](int timeout) {
        pollfd p{fd, events, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, timeout);
        } while (rc < 0 && errno == EINTR);
        return rc > 0;
    };
    auto left_ms = [&] {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    };
    // What overlapped tasks gathered goes out first: the wait may be long.
    send_corked_messages();
    const wait_hook_entry hook = thread_binding() ? t_wait_hook : wait_hook_entry{};
    if (!hook.hook)
        return ready(left_ms());
    // The hook waits for one descriptor: an epoll set of the socket's readiness and a timer at the deadline.
    const int set = ::epoll_create1(EPOLL_CLOEXEC);
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    bool armed = set >= 0 && timer >= 0;
    if (armed) {
        const auto left =
            std::max<std::chrono::nanoseconds>(deadline - steady_clock::now(), std::chrono::nanoseconds(1));
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
        epoll_event on_socket{};
        on_socket.events = (events & POLLOUT) ? EPOLLOUT : EPOLLIN;
        on_socket.data.fd = fd;
        epoll_event on_timer{};
        on_timer.events = EPOLLIN;
        on_timer.data.fd = timer;
        armed = ::timerfd_settime(timer, 0, &when, nullptr) == 0 &&
                ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &on_socket) == 0 &&
                ::epoll_ctl(set, EPOLL_CTL_ADD, timer, &on_timer) == 0;
    }
    bool result = false;
    if (!armed) {
        result = ready(left_ms());
    } else {
        const counted_wait counted;
        for (;;) {
            if (ready(0)) {
                result = true;
                break;
            }
            if (left_ms() == 0)
                break;
            hook.hook(set, hook.context);
        }
    }
    if (timer >= 0)
        ::close(timer);
    if (set >= 0)
        ::close(set);
    return result;
}

void set_wait_hook(wait_hook hook, void* context) {
    t_wait_hook = wait_hook_entry{hook, hook ? context : nullptr};
}

std::uint64_t calls_sent() {
    return t_calls_sent;
}

namespace runtime {

bool wait_in_hook(int fd) {
    const wait_hook_entry hook = thread_binding() ? t_wait_hook : wait_hook_entry{};
    if (!hook.hook)
        return false;
    hook.hook(fd, hook.context);
    return true;
}

calls_state exchange_calls_state(const calls_state& state) {
    const calls_state before{t_logical_thread, t_waits};
    t_logical_thread = state.logical_thread;
    t_waits = state.waits;
    return before;
}

calls_state new_calls_state() {
    // A logical thread of its own, and the waits of the thread that runs it, this one's among them.
    const std::uint64_t outer = t_logical_thread;
    t_logical_thread = 0;
    const calls_state made{logical_thread(), t_waits + 1};
    t_logical_thread = outer;
    return made;
}

} // namespace runtime

unsigned waits_in_progress() {
    return t_waits;
}

} // namespace krx::remoting
