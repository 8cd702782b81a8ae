// One connection to another process: framing over its byte stream, the reader thread, and the end of a
// connection.
#include "runtime.h"

#include <krx/remoting/remoting.h>
#include "input_poller.h"
#include "stream.h"

#include <krx/platform/blocking.h>
#include <krx/platform/copy_bytes.h>
#include <krx/platform/deferred_work.h>
#include <win/debug.h>
#include <win/text.h>
#include <win/threadpool.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <unordered_map>

namespace krx::remoting {

namespace {

// The credentials the kernel gives for the peer of a Unix socket.
void read_peer_credentials(int fd, pid_t& pid, uid_t& uid, std::vector<std::uint32_t>& gids) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return;
    pid = cred.pid;
    uid = cred.uid;
    gids.push_back(cred.gid);
    gid_t groups[256];
    socklen_t bytes = sizeof groups;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &bytes) == 0) {
        for (std::size_t i = 0; i < bytes / sizeof(gid_t); ++i) {
            if (groups[i] != cred.gid)
                gids.push_back(groups[i]);
        }
    }
}

// The accepted connections open by user; a refusal is traced unless the user was refused since its last
// connection ended.
struct user_counts {
    std::mutex lock;
    struct entry {
        std::uint32_t open = 0;
        bool traced = false;
    };
    std::unordered_map<uid_t, entry> of;
};

user_counts& users() {
    static auto* counts = new user_counts;
    return *counts;
}

} // namespace

connection::connection(int fd, std::string peer_endpoint)
    : m_stream(std::make_unique<unix_stream>(fd)), m_peer_endpoint(std::move(peer_endpoint)) {
    m_named = !m_peer_endpoint.empty();
    read_peer_credentials(fd, m_pid, m_uid, m_gids);
}

connection::connection(std::unique_ptr<byte_stream> stream, std::string peer_endpoint, uid_t uid,
                       std::vector<std::uint32_t> gids)
    : m_stream(std::move(stream)), m_peer_endpoint(std::move(peer_endpoint)), m_remote(true), m_uid(uid),
      m_gids(std::move(gids)) {
    m_named = true;
}

connection::~connection() {
    release_user();
}

bool connection::admit_user() {
    static const std::uint32_t bound = runtime::connections_per_user_setting();
    auto& u = users();
    std::unique_lock guard(u.lock);
    auto& entry = u.of[m_uid];
    if (entry.open < bound) {
        ++entry.open;
        m_admitted = true;
        return true;
    }
    if (entry.traced)
        return false;
    entry.traced = true;
    guard.unlock();
    const std::string line = "Remoting: refusing connections of user " + std::to_string(m_uid) + ": it has " +
                             std::to_string(bound) + " open, as many as MaxConnectionsPerUser allows\n";
    OutputDebugStringW(krx::platform::to_utf16(line).c_str());
    return false;
}

void connection::release_user() {
    if (!m_admitted.exchange(false))
        return;
    auto& u = users();
    std::lock_guard guard(u.lock);
    auto it = u.of.find(m_uid);
    if (it == u.of.end())
        return;
    // A refusal after this one is traced again.
    it->second.traced = false;
    if (--it->second.open == 0)
        u.of.erase(it);
}

void connection::start() {
    {
        std::lock_guard guard(m_lock);
        m_watch = input_poller::watch(shared_from_this(), m_stream->fd());
        m_reading = true;
    }
    std::thread([self = shared_from_this()] { self->read_in_background(); }).detach();
}

bool connection::take_reading(bool expected) {
    std::lock_guard guard(m_lock);
    if (expected)
        --m_readers_coming;
    if (m_reading || m_ended || m_watch == 0)
        return false;
    m_reading = true;
    if (m_armed) {
        m_armed = false;
        input_poller::disarm(m_stream->fd(), m_watch);
    }
    return true;
}

void connection::expect_reader() {
    std::lock_guard guard(m_lock);
    ++m_readers_coming;
}

void connection::forget_reader() {
    {
        std::lock_guard guard(m_lock);
        --m_readers_coming;
        // Disarmed and free only when the poller saw input and left it to the announced readers.
        if (m_readers_coming > 0 || m_reading || m_armed || m_ended || m_watch == 0)
            return;
        m_reading = true;
    }
    release_reading();
}

void connection::release_reading() {
    {
        std::lock_guard guard(m_lock);
        if (m_ended)
            return;
        const bool buffered = m_in_begin != m_in_end || m_stream->has_buffered();
        if (m_watch != 0 && !buffered) {
            if (m_armed || input_poller::arm(m_stream->fd(), m_watch)) {
                m_armed = true;
                m_reading = false;
                return;
            }
        }
    }
    // The reading stays taken, for the pool.
    read_on_pool();
}

void connection::input_arrived() {
    {
        std::lock_guard guard(m_lock);
        m_armed = false;
        if (m_reading || m_ended || m_readers_coming > 0)
            return;
        m_reading = true;
    }
    read_on_pool();
}

void connection::read_on_pool() {
    auto* self = new std::shared_ptr<connection>(shared_from_this());
    if (QueueUserWorkItem(read_on, self, WT_EXECUTEDEFAULT))
        return;
    delete self;
    try {
        std::thread([self = shared_from_this()] { self->read_in_background(); }).detach();
    } catch (...) {
        finish();
    }
}

bool connection::wait_input(int kick) {
    if (m_in_begin != m_in_end || m_stream->has_buffered())
        return true;
    pollfd waits[2] = {{m_stream->fd(), POLLIN, 0}, {kick, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(waits, 2, -1);
        if (n > 0)
            break;
        if (n < 0 && errno != EINTR)
            return true; // the read finds out what is wrong
    }
    if (waits[1].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(kick, &count, sizeof count);
    }
    return waits[0].revents != 0;
}

bool connection::read_one() {
    message_type type{};
    std::vector<std::byte> body;
    std::optional<incoming_request> call;
    if (!read_message(type, body) || !handle(type, std::move(body), call)) {
        finish();
        return false;
    }
    if (call)
        runtime::serve_on_pool(std::move(*call));
    return true;
}

namespace {

thread_local std::uint64_t t_writes = 0;

// One message's frame as parts: its length and type, its head, and its body with the borrowed piece in its
// place. False when it is larger than a message may be.
struct frame_parts {
    std::uint8_t prefix[5];
    iovec parts[5];

    bool lay_out(message_type type, const std::vector<std::byte>& head, const std::vector<std::byte>& body,
                 const writer::borrowed_piece* borrowed) {
        const std::size_t lent = borrowed && borrowed->data ? borrowed->size : 0;
        const std::size_t at = lent ? std::min(borrowed->at, body.size()) : body.size();
        const std::size_t total = 1 + head.size() + body.size() + lent;
        if (total > max_message_bytes)
            return false;
        for (int i = 0; i < 4; ++i)
            prefix[i] = static_cast<std::uint8_t>(total >> (8 * i));
        prefix[4] = static_cast<std::uint8_t>(type);
        auto* body_bytes = const_cast<std::byte*>(body.data());
        parts[0] = {prefix, sizeof prefix};
        parts[1] = {const_cast<std::byte*>(head.data()), head.size()};
        parts[2] = {body_bytes, at};
        parts[3] = {const_cast<std::byte*>(lent ? borrowed->data : nullptr), lent};
        parts[4] = {body_bytes + at, body.size() - at};
        return true;
    }
};

} // namespace

bool connection::send(message_type type, const std::vector<std::byte>& head,
                      const std::vector<std::byte>& body, bool* expected,
                      const writer::borrowed_piece* borrowed) {
    if (m_closed.load())
        return false;
    frame_parts frame;
    if (!frame.lay_out(type, head, body, borrowed))
        return false;
    std::function<void()> forget;
    if (expected && *expected) {
        forget = [this, expected] {
            *expected = false;
            forget_reader();
        };
    }
    std::unique_lock guard(m_send_lock, std::defer_lock);
    if (!guard.try_lock()) {
        if (forget) {
            forget();
            forget = nullptr;
        }
        guard.lock();
    }
    ++t_writes;
    // Gathered replies go first, in the same write.
    iovec parts[6];
    parts[0] = {m_gathered.data(), m_gathered.size()};
    std::copy(std::begin(frame.parts), std::end(frame.parts), parts + 1);
    const bool with_gathered = !m_gathered.empty();
    const bool written = m_stream->write(with_gathered ? parts : parts + 1, with_gathered ? 6 : 5, forget);
    m_gathered.clear();
    if (!written) {
        shut_down();
        return false;
    }
    return true;
}

bool connection::gather_reply(const std::vector<std::byte>& head, const std::vector<std::byte>& body) {
    // A large reply goes at once (after those gathered), rather than being copied.
    constexpr std::size_t largest_gathered = 16 * 1024;
    constexpr std::size_t most_gathered = 64 * 1024;
    if (m_closed.load() || head.size() + body.size() > largest_gathered)
        return false;
    bool queue_item = false;
    bool full = false;
    {
        std::lock_guard guard(m_send_lock);
        if (!frame(message_type::reply, head, body, nullptr, m_gathered))
            return false;
        full = m_gathered.size() >= most_gathered;
        queue_item = !full && !m_gathered_item.exchange(true);
    }
    if (full) {
        send_gathered();
        return true;
    }
    if (queue_item) {
        // Should this thread block in a later call, or not come back soon, the pool sends them.
        auto* self = new std::shared_ptr<connection>(shared_from_this());
        const std::uint64_t ticket = krx::platform::queue_deferred_work(send_gathered_on, self);
        if (ticket == 0) {
            delete self;
            m_gathered_item = false;
            send_gathered();
        } else {
            m_gathered_items.emplace_back(ticket, self);
        }
    }
    return true;
}

DWORD connection::send_gathered_on(void* self) {
    std::unique_ptr<std::shared_ptr<connection>> c(static_cast<std::shared_ptr<connection>*>(self));
    (*c)->m_gathered_item = false;
    (*c)->send_gathered();
    return 0;
}

void connection::send_gathered() {
    std::lock_guard guard(m_send_lock);
    if (m_gathered.empty())
        return;
    iovec part{m_gathered.data(), m_gathered.size()};
    ++t_writes;
    const bool written = m_closed.load() || m_stream->write(&part, 1, nullptr);
    m_gathered.clear();
    if (!written)
        shut_down();
}

void connection::end_gathering() {
    for (auto& [ticket, self] : m_gathered_items) {
        // An item taken back is this thread's to free; one the pool took frees itself.
        if (krx::platform::take_back_work(ticket)) {
            delete self;
            m_gathered_item = false;
        }
    }
    m_gathered_items.clear();
    send_gathered();
}

bool connection::frame(message_type type, const std::vector<std::byte>& head,
                       const std::vector<std::byte>& body, const writer::borrowed_piece* borrowed,
                       std::vector<std::byte>& bytes) {
    frame_parts frame;
    if (!frame.lay_out(type, head, body, borrowed))
        return false;
    std::size_t size = 0;
    for (const iovec& part : frame.parts)
        size += part.iov_len;
    const std::size_t start = bytes.size();
    bytes.resize(start + size);
    std::byte* to = bytes.data() + start;
    for (const iovec& part : frame.parts) {
        if (part.iov_len > 0)
            std::memcpy(to, part.iov_base, part.iov_len);
        to += part.iov_len;
    }
    return true;
}

bool connection::send_batch(const std::vector<std::byte>& bytes) {
    if (m_closed.load())
        return false;
    if (bytes.empty())
        return true;
    iovec part{const_cast<std::byte*>(bytes.data()), bytes.size()};
    std::lock_guard guard(m_send_lock);
    ++t_writes;
    if (!m_stream->write(&part, 1, nullptr)) {
        shut_down();
        return false;
    }
    return true;
}

std::uint64_t writes_made() {
    return t_writes;
}

void connection::shut_down() {
    // The reader sees the end and does the rest of the closing.
    m_stream->shut_down();
}

void connection::close() {
    shut_down();
}

bool connection::add_pending(std::uint64_t call_id, call_waiter* waiter) {
    std::lock_guard guard(m_lock);
    if (m_closed.load())
        return false;
    m_pending.emplace(call_id, waiter);
    return true;
}

bool connection::remove_pending(std::uint64_t call_id) {
    std::lock_guard guard(m_lock);
    return m_pending.erase(call_id) != 0;
}

bool connection::cancel_pending(std::uint64_t call_id) {
    std::lock_guard guard(m_lock);
    if (m_pending.erase(call_id) == 0)
        return false;
    if (m_cancelled.size() == max_cancelled_replies)
        m_cancelled.pop_front();
    m_cancelled.push_back(call_id);
    return true;
}

call_ticket connection::admit_call() {
    if (m_calls.fetch_add(1) >= max_calls_per_connection) {
        --m_calls;
        return {};
    }
    return call_ticket(this);
}

void call_ticket::reset() {
    if (m_counted)
        --m_counted->m_calls;
    m_counted = nullptr;
}

bool connection::fill() {
    if (!m_in)
        m_in = std::make_unique<std::byte[]>(read_buffer_bytes);
    if (m_in_begin == m_in_end) {
        m_in_begin = m_in_end = 0;
    } else if (m_in_end == read_buffer_bytes) {
        std::memmove(m_in.get(), m_in.get() + m_in_begin, m_in_end - m_in_begin);
        m_in_end -= m_in_begin;
        m_in_begin = 0;
    }
    // The pool threads that read may wait here for long.
    krx::platform::blocking_region blocking;
    std::size_t got = m_stream->read_some(m_in.get() + m_in_end, read_buffer_bytes - m_in_end);
    m_in_end += got;
    return got > 0;
}

bool connection::buffer_at_least(std::size_t size) {
    if (m_in_end - m_in_begin >= size)
        return true;
    if (m_in && m_in_begin + size > read_buffer_bytes) {
        std::memmove(m_in.get(), m_in.get() + m_in_begin, m_in_end - m_in_begin);
        m_in_end -= m_in_begin;
        m_in_begin = 0;
    }
    while (m_in_end - m_in_begin < size) {
        if (!fill())
            return false;
    }
    return true;
}

bool connection::read_exact(void* data, std::size_t size) {
    auto* p = static_cast<std::byte*>(data);
    const std::size_t buffered = std::min(size, m_in_end - m_in_begin);
    if (buffered > 0) {
        krx::platform::copy_bytes(p, m_in.get() + m_in_begin, buffered);
        m_in_begin += buffered;
        p += buffered;
        size -= buffered;
    }
    if (size == 0)
        return true;
    krx::platform::blocking_region blocking;
    while (size > 0) {
        std::size_t got = m_stream->read_some(p, size);
        if (got == 0)
            return false;
        p += got;
        size -= got;
    }
    return true;
}

bool connection::whole_message_buffered() const {
    const std::size_t buffered = m_in_end - m_in_begin;
    if (buffered < 4)
        return false;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::uint32_t(std::to_integer<std::uint8_t>(m_in[m_in_begin + i])) << (8 * i);
    return length > 0 && buffered - 4 >= length;
}

bool connection::read_message(message_type& type, std::vector<std::byte>& body) {
    if (!buffer_at_least(4))
        return false;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::uint32_t(std::to_integer<std::uint8_t>(m_in[m_in_begin + i])) << (8 * i);
    // Before the greeting only a greeting-sized frame is taken.
    if (length == 0 || length > (m_greeted ? max_message_bytes : max_greeting_bytes))
        return false;
    m_in_begin += 4;
    if (!buffer_at_least(1))
        return false;
    type = static_cast<message_type>(m_in[m_in_begin++]);
    const std::size_t size = length - 1;
    body.clear();
    if (size <= read_buffer_bytes) {
        if (!buffer_at_least(size))
            return false;
        body.assign(m_in.get() + m_in_begin, m_in.get() + m_in_begin + size);
        m_in_begin += size;
        return true;
    }
    // A large body is read straight into its place, which grows only as the bytes arrive: a header
    // alone holds no memory beyond the kept block, the buffer at most doubles what has arrived.
    // The kept block's old bytes are read over, not zeroed first: only the bytes beyond them are.
    constexpr std::size_t first_part = 64 * 1024;
    body = runtime::take_spare_filled();
    const std::size_t kept = body.capacity();
    std::size_t have = 0;
    while (have < size) {
        const std::size_t part = std::min(size, std::max({first_part, kept, 2 * have}));
        if (body.size() < part)
            body.resize(part);
        if (!read_exact(body.data() + have, part - have))
            return false;
        have = part;
    }
    body.resize(size);
    return true;
}

namespace {

DWORD serve_deferred(void* context) {
    std::unique_ptr<incoming_request> request(static_cast<incoming_request*>(context));
    runtime::serve_request(*request);
    return 0;
}

} // namespace

std::unique_ptr<incoming_request> connection::deferred_call::take_back() {
    if (!krx::platform::take_back_work(ticket))
        return nullptr;
    return std::unique_ptr<incoming_request>(request);
}

void connection::deferred_call::to_pool() {
    if (std::unique_ptr<incoming_request> held = take_back())
        runtime::serve_on_pool(std::move(*held));
}

void connection::defer_call(incoming_request&& request, std::vector<deferred_call>& batch) {
    auto held = std::make_unique<incoming_request>(std::move(request));
    const std::uint64_t ticket = krx::platform::queue_deferred_work(serve_deferred, held.get());
    if (ticket == 0) {
        runtime::serve_on_pool(std::move(*held));
        return;
    }
    batch.push_back({ticket, held.release()});
}

DWORD connection::read_on(void* self) {
    std::unique_ptr<std::shared_ptr<connection>> c(static_cast<std::shared_ptr<connection>*>(self));
    (*c)->read_in_background();
    return 0;
}

void connection::read_in_background() {
    // The final releases that the messages read here cause are run here once the reading is let go, at the
    // latest as this thread leaves (the reading then no longer its own).
    std::vector<runtime::deferred_release> releases;
    struct run_at_end {
        std::vector<runtime::deferred_release>& releases;
        ~run_at_end() { runtime::run_releases(releases); }
    } at_end{releases};
    auto handled = [&](message_type type, std::vector<std::byte>&& body,
                       std::optional<incoming_request>& call) {
        std::vector<runtime::deferred_release>* outer = runtime::collect_releases(&releases);
        const bool ok = handle(type, std::move(body), call);
        runtime::collect_releases(outer);
        return ok;
    };
    bool serving = false;
    for (;;) {
        message_type type{};
        std::vector<std::byte> body;
        std::optional<incoming_request> call;
        if (!read_message(type, body) || !handled(type, std::move(body), call)) {
            finish();
            return;
        }
        if (call) {
            // Calls that came with it, already read (a batch), are served here one after another, without
            // waking other threads. Those after the first wait on the pool deferred: the pool runs them
            // should this thread block in a call (or not come back to them soon), so that none waits
            // behind a slow one.
            std::vector<deferred_call> batch;
            while (whole_message_buffered()) {
                std::optional<incoming_request> next;
                if (!read_message(type, body) || !handled(type, std::move(body), next)) {
                    for (deferred_call& later : batch)
                        later.to_pool();
                    runtime::serve_on_pool(std::move(*call));
                    finish();
                    return;
                }
                if (next)
                    defer_call(std::move(*next), batch);
            }
            // Meanwhile the poller watches the connection, so that a call back to the caller, or any other
            // message, is still read.
            release_reading();
            // The final releases read with them run once the calls are answered; this thread then does not
            // announce its coming back before them.
            const bool releasing = !releases.empty();
            call->reader_returns = batch.empty() && !releasing;
            call->gather = !batch.empty();
            runtime::serve_request(*call);
            bool expected = call->reader_expected;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                std::unique_ptr<incoming_request> later = batch[i].take_back();
                if (!later)
                    continue; // a thread of the pool serves it
                later->reader_returns = i + 1 == batch.size() && !releasing;
                later->gather = i + 1 != batch.size();
                runtime::serve_request(*later);
                expected = later->reader_expected;
            }
            if (!batch.empty())
                end_gathering();
            runtime::run_releases(releases);
            if (!take_reading(expected))
                return;
            // A connection that brings calls is read here until the next one.
            serving = true;
            continue;
        }
        if (!serving && m_in_begin == m_in_end && !m_stream->has_buffered()) {
            release_reading();
            return;
        }
        if (!releases.empty() && !whole_message_buffered()) {
            // Before the wait for the next message.
            release_reading();
            runtime::run_releases(releases);
            if (!take_reading())
                return;
        }
    }
}

void connection::finish() {
    shut_down();
    std::unordered_map<std::uint64_t, call_waiter*> pending;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        m_ended = true;
        pending.swap(m_pending);
    }
    if (m_watch != 0)
        input_poller::unwatch(m_stream->fd(), m_watch);
    release_user();
    for (auto& [id, waiter] : pending) {
        std::lock_guard guard(waiter->lock);
        waiter->done = true;
        waiter->transport = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
        waiter->wake();
    }
    runtime::connection_closed(*this);
}

bool connection::handle(message_type type, std::vector<std::byte>&& body,
                        std::optional<incoming_request>& call) {
    reader in(body.data(), body.size());
    if (!m_greeted) {
        // The first message names the peer's endpoint; anything else first is a fault.
        if (type != message_type::hello)
            return false;
        std::uint32_t length = in.get_count(1);
        const std::byte* text = in.take(length);
        if (!in.finish() || length == 0)
            return false;
        std::string endpoint(reinterpret_cast<const char*>(text), length);
        if (m_remote) {
            // Between machines the greeting gives the name the peer knows this process by.
            std::lock_guard guard(m_lock);
            m_name_at_peer = std::move(endpoint);
            m_greeted = true;
            return true;
        }
        if (!m_peer_endpoint.empty() && endpoint != m_peer_endpoint)
            return false;
        // A local peer names the endpoint of its own process: it cannot pass for another one.
        if (m_pid > 0 && !runtime::is_endpoint_of(endpoint, static_cast<unsigned long>(m_pid)))
            return false;
        if (!m_named.load()) {
            m_peer_endpoint = std::move(endpoint);
            m_named.store(true, std::memory_order_release);
        }
        m_greeted = true;
        return true;
    }
    switch (type) {
    case message_type::request: {
        request_header head;
        if (!head.read(in))
            return false;
        incoming_request request{shared_from_this(), std::move(body), head, admit_call()};
        if (!request.ticket) {
            // Beyond the bound the call is answered at once and the reading goes on.
            runtime::refuse_request(request, HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY));
            return true;
        }
        if (!runtime::route_to_waiter(request))
            call.emplace(std::move(request));
        return true;
    }
    case message_type::reply: {
        std::uint64_t call_id = 0;
        in.get(call_id);
        if (!in.ok())
            return false;
        call_waiter* waiter = nullptr;
        {
            std::lock_guard guard(m_lock);
            auto it = m_pending.find(call_id);
            if (it == m_pending.end()) {
                // The late reply of a call given up is passed over; a reply to no call is a fault.
                auto given_up = std::find(m_cancelled.begin(), m_cancelled.end(), call_id);
                if (given_up == m_cancelled.end())
                    return false;
                m_cancelled.erase(given_up);
                return true;
            }
            waiter = it->second;
            m_pending.erase(it);
        }
        runtime::deliver_reply(waiter, std::move(body));
        return true;
    }
    case message_type::release: {
        std::uint64_t oid = 0;
        std::uint32_t count = 0;
        in.get(oid);
        in.get(count);
        if (!in.finish())
            return false;
        runtime::release_exported(oid, count, *this);
        return true;
    }
    default:
        return false;
    }
}

} // namespace krx::remoting
