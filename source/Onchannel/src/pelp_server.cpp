#include "pelp_server.h"

#include <foundation/com/boundary.h>
#include <foundation/win32/error.h>
#include <win/debug.h>
#include <win/synch.h>
#include <win/threadpool.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace onchannel::pelp {

namespace {

// Longest datagram read on a reply socket.
constexpr std::size_t reply_socket_capacity = 640;
// After a failing wait on the listener's events, the listener looks again this much later.
constexpr DWORD failure_pause_ms = 100;

HANDLE make_event() {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!made)
        win32::raise(GetLastError());
    return made;
}

[[noreturn]] void raise_socket_error() {
    win32::raise(static_cast<DWORD>(WSAGetLastError()));
}

sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) noexcept {
    sockaddr_in made{};
    made.sin_family = AF_INET;
    made.sin_addr.s_addr = htonl(address);
    made.sin_port = htons(port);
    return made;
}

bool same_sender(const sockaddr_in& a, const sockaddr_in& b) noexcept {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

void trace(const std::u16string& line) noexcept {
    OutputDebugStringW(line.c_str());
}

std::u16string decimal(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string dotted(std::uint32_t address) {
    return decimal(address >> 24) + u"." + decimal((address >> 16) & 0xFF) + u"." +
           decimal((address >> 8) & 0xFF) + u"." + decimal(address & 0xFF);
}

} // namespace

// requestor_ref

requestor_ref::requestor_ref(const requestor_ref& other) : m_requestor(other.m_requestor) {
    if (m_requestor)
        m_requestor->m_server.add_reference(*m_requestor);
}

void requestor_ref::reset() noexcept {
    requestor* held = m_requestor;
    m_requestor = nullptr;
    if (held)
        held->m_server.release(held);
}

// requestor

requestor::requestor(server& owner, const sockaddr_in& sender, std::uint16_t request_id)
    : m_server(owner), m_sender(sender), m_request_id(request_id) {
    m_socket.open();
    const SOCKET made = socket(AF_INET, SOCK_DGRAM, 0);
    if (made == INVALID_SOCKET)
        raise_socket_error();
    m_socket.reset(made);
    // Replies leave from the listener's address, on a port of their own.
    const sockaddr_in local = ipv4(owner.options().address, 0);
    if (bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
        raise_socket_error();
    m_socket_event = make_event();
    if (WSAEventSelect(m_socket.get(), m_socket_event, FD_READ) == SOCKET_ERROR) {
        CloseHandle(m_socket_event);
        raise_socket_error();
    }
}

requestor::~requestor() {
    m_socket.close();
    if (m_socket_event)
        CloseHandle(m_socket_event);
}

std::uint8_t requestor::state() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

std::vector<item> requestor::items() const {
    std::lock_guard lock(m_lock);
    return m_items;
}

void requestor::on_request(const request& value) {
    bool parsed = false;
    bool interim = false;
    bool reply = false;
    std::uint8_t now = state_new;
    {
        std::lock_guard lock(m_lock);
        switch (m_state) {
        case state_new:
            parse(value);
            parsed = true;
            break;
        case state_in_progress:
            interim = true;
            break;
        case state_failed:
            reply = true;
            break;
        default:
            // Pending or answered with a success: the repeat is ignored.
            break;
        }
        now = m_state;
    }
    if (interim)
        send_interim();
    if (parsed && now == state_pending) {
        m_server.add_reference(*this);
        m_server.engine().add_requestor(requestor_ref(this));
    }
    if ((parsed || reply) && now == state_failed)
        queue_reply();
}

void requestor::parse(const request& value) {
    m_items.assign(value.records.size(), item{});
    std::size_t failed = 0;
    bool critical_failed = false;
    for (std::size_t index = 0; index < value.records.size(); ++index) {
        const request_record& record = value.records[index];
        item& taken = m_items[index];
        taken.remote_address = record.remote_address;
        taken.session_id = record.session_id;
        taken.application_type = record.application_type;
        taken.flags = record.flags;
        taken.destinations = record.destinations;
        taken.minimum = record.minimum;
        taken.maximum = record.maximum;
        taken.state = item_pending;
        bool valid = false;
        if (record.application_type == 0 && record.session_id != 0) {
            trace(u"Switch request: A Load Switch cannot have a session ID\n");
        } else {
            try {
                valid = m_server.engine().resolve(taken);
            } catch (...) {
                valid = false;
            }
        }
        if (valid)
            continue;
        taken.managed_subnet = nullptr;
        taken.inband_subnet = nullptr;
        taken.result = result_invalid;
        taken.state = item_failed;
        ++failed;
        critical_failed = critical_failed || (record.flags & flag_critical) != 0;
    }
    // A failed critical record, or nothing left to switch, answers at once.
    m_state = (critical_failed || failed == m_items.size()) ? state_failed : state_pending;
    // The remaining valid records are not switched when the request fails as a whole.
    if (m_state == state_failed) {
        for (item& each : m_items) {
            if (each.state != item_pending)
                continue;
            each.state = item_failed;
            each.result = result_refused;
            each.granted = 0;
            each.managed_subnet = nullptr;
            each.inband_subnet = nullptr;
        }
    }
}

std::uint8_t requestor::worked_out_state() const noexcept {
    bool in_progress = false;
    bool done = false;
    for (const item& each : m_items) {
        if (each.state == item_pending)
            return state_pending;
        in_progress = in_progress || each.state == item_in_progress;
        done = done || each.state == item_done;
    }
    if (in_progress)
        return state_in_progress;
    return done ? state_done : state_failed;
}

template <class Change>
void requestor::apply(std::uint32_t remote_address, std::uint32_t session_id, Change change) noexcept {
    std::uint8_t before = 0;
    std::uint8_t after = 0;
    {
        std::lock_guard lock(m_lock);
        for (item& each : m_items) {
            if (each.remote_address == remote_address && each.session_id == session_id)
                change(each);
        }
        before = m_state;
        m_state = worked_out_state();
        after = m_state;
    }
    if (after == before)
        return;
    if (after == state_in_progress)
        send_interim();
    else if (after == state_done || after == state_failed)
        queue_reply();
}

void requestor::mark_in_progress(std::uint32_t remote_address, std::uint32_t session_id) noexcept {
    apply(remote_address, session_id, [](item& each) { each.state = item_in_progress; });
}

void requestor::set_granted(std::uint32_t remote_address, std::uint32_t session_id,
                            std::uint32_t granted) noexcept {
    std::lock_guard lock(m_lock);
    for (item& each : m_items) {
        if (each.remote_address == remote_address && each.session_id == session_id)
            each.granted = granted;
    }
}

void requestor::succeed(std::uint32_t remote_address, std::uint32_t session_id) noexcept {
    apply(remote_address, session_id, [](item& each) {
        each.result = result_success;
        each.state = item_done;
    });
}

void requestor::succeed_with(std::uint32_t remote_address, std::uint32_t session_id,
                             std::uint32_t granted) noexcept {
    apply(remote_address, session_id, [granted](item& each) {
        each.result = result_success;
        each.state = item_done;
        each.granted = granted;
    });
}

void requestor::fail_bandwidth(std::uint32_t remote_address, std::uint32_t session_id) noexcept {
    apply(remote_address, session_id, [](item& each) {
        each.result = result_insufficient_bandwidth;
        each.state = item_failed;
    });
}

void requestor::refuse(std::uint32_t remote_address, std::uint32_t session_id) noexcept {
    apply(remote_address, session_id, [](item& each) {
        each.result = result_refused;
        each.state = item_failed;
        each.granted = 0;
    });
}

void requestor::send_interim() noexcept {
    const std::vector<std::uint8_t> datagram = write_interim(m_request_id);
    if (sendto(m_socket.get(), reinterpret_cast<const char*>(datagram.data()),
               static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&m_sender),
               sizeof m_sender) == SOCKET_ERROR)
        trace(u"Switch request: socket failure\n");
}

void requestor::queue_reply() noexcept {
    {
        std::lock_guard lock(m_lock);
        if (m_replying) {
            m_resend_now = true;
            SetEvent(m_socket_event);
            return;
        }
        m_replying = true;
        m_resend_now = false;
    }
    m_server.add_reference(*this);
    m_server.reply_started();
    auto* context = new (std::nothrow) requestor_ref(this);
    if (context && QueueUserWorkItem(&requestor::reply_work, context, WT_EXECUTELONGFUNCTION))
        return;
    trace(u"Switch request: the final reply could not be queued\n");
    {
        std::lock_guard lock(m_lock);
        m_replying = false;
    }
    m_server.reply_ended();
    if (context)
        delete context;
    else
        m_server.release(this);
}

DWORD requestor::reply_work(void* context) {
    auto* held = static_cast<requestor_ref*>(context);
    server& owner = held->get()->m_server;
    held->get()->send_reply();
    delete held;
    owner.reply_ended();
    return 0;
}

std::vector<std::uint8_t> requestor::final_reply() const {
    std::lock_guard lock(m_lock);
    reply value;
    value.request_id = m_request_id;
    std::vector<outcome> outcomes;
    for (const item& each : m_items) {
        value.records.push_back(
            {each.result, each.granted, each.remote_address, each.session_id, each.destinations});
        outcomes.push_back({each.result, (each.flags & flag_critical) != 0});
    }
    value.status = reply_status(outcomes);
    return write_reply(value);
}

void requestor::send_reply() noexcept {
    struct replied {
        requestor& self;
        ~replied() {
            std::lock_guard lock(self.m_lock);
            self.m_replying = false;
        }
    } const ended{*this};
    try {
        const std::vector<std::uint8_t> datagram = final_reply();
        std::array<std::uint8_t, reply_socket_capacity> received;
        auto receive = [&](sockaddr_in& from) -> int {
            int from_size = sizeof from;
            const int got = recvfrom(m_socket.get(), reinterpret_cast<char*>(received.data()),
                                     static_cast<int>(received.size()), 0, reinterpret_cast<sockaddr*>(&from),
                                     &from_size);
            if (got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK &&
                WSAGetLastError() != WSAEMSGSIZE && WSAGetLastError() != WSAECONNRESET)
                throw std::runtime_error("receive failure");
            return got;
        };
        // What waits already came before this reply: it acknowledges nothing.
        for (sockaddr_in from{}; receive(from) != SOCKET_ERROR;) {
        }
        ResetEvent(m_socket_event);
        {
            // The first send answers a repeat that came before it.
            std::lock_guard lock(m_lock);
            m_resend_now = false;
        }
        const HANDLE waited[2] = {m_socket_event, m_server.m_stop_event};
        for (int sends = 0; sends < m_server.options().most_sends; ++sends) {
            if (sendto(m_socket.get(), reinterpret_cast<const char*>(datagram.data()),
                       static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&m_sender),
                       sizeof m_sender) == SOCKET_ERROR) {
                trace(u"Switch request: socket failure\n");
                break;
            }
            m_server.m_reply_sends.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(m_server.options().resend_interval_ms);
            bool acknowledged = false;
            bool repeated = false;
            while (!acknowledged && !repeated) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                const DWORD woken =
                    WaitForMultipleObjects(2, waited, FALSE, static_cast<DWORD>(left.count()));
                if (woken == WAIT_OBJECT_0 + 1)
                    return;
                if (woken == WAIT_TIMEOUT)
                    break;
                if (woken != WAIT_OBJECT_0)
                    throw std::runtime_error("receive failure");
                {
                    std::lock_guard lock(m_lock);
                    repeated = std::exchange(m_resend_now, false);
                }
                WSANETWORKEVENTS happened{};
                if (WSAEnumNetworkEvents(m_socket.get(), m_socket_event, &happened) == SOCKET_ERROR)
                    throw std::runtime_error("receive failure");
                for (;;) {
                    sockaddr_in from{};
                    const int got = receive(from);
                    if (got == SOCKET_ERROR)
                        break;
                    // Only the request's sender counts; the destination of the reply stays the sender's.
                    if (!same_sender(from, m_sender))
                        continue;
                    const std::span<const std::uint8_t> bytes(received.data(), static_cast<std::size_t>(got));
                    if (is_ack(bytes, m_request_id)) {
                        acknowledged = true;
                        break;
                    }
                    const parsed_request again = read_request(bytes);
                    if (again.fault == request_fault::none && again.value.request_id == m_request_id)
                        repeated = true;
                }
            }
            if (acknowledged)
                return;
        }
    } catch (...) {
        // Errors only end the sending.
    }
}

// server

server::server(switch_engine& engine, server_options options)
    : m_engine(engine), m_options(options), m_stop_event(make_event()) {}

server::~server() {
    stop();
    CloseHandle(m_stop_event);
}

bool server::start() {
    const std::lock_guard control(m_control);
    if (m_thread.joinable())
        return true;
    ResetEvent(m_stop_event);
    try {
        m_listener.open();
        const SOCKET made = socket(AF_INET, SOCK_DGRAM, 0);
        if (made == INVALID_SOCKET)
            raise_socket_error();
        m_listener.reset(made);
        const sockaddr_in local = ipv4(m_options.address, m_options.port);
        if (bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
            raise_socket_error();
        sockaddr_in bound{};
        int bound_size = sizeof bound;
        if (getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size) == SOCKET_ERROR)
            raise_socket_error();
        m_bound_port.store(ntohs(bound.sin_port));
        m_thread = std::thread([this] { run(); });
        return true;
    } catch (const win32::error& failure) {
        m_listener.close();
        m_bound_port.store(0);
        com::ignore_errors([&] {
            trace(u"Onchannel: the switch-request listener cannot use UDP port " + decimal(m_options.port) +
                  u" (error " + decimal(failure.code) + u"); it is not listening\n");
        });
        return false;
    }
}

void server::stop() noexcept {
    {
        const std::lock_guard control(m_control);
        SetEvent(m_stop_event);
        if (m_thread.joinable())
            m_thread.join();
        m_listener.close();
        m_bound_port.store(0);
    }
    std::unique_lock lock(m_reply_lock);
    m_replies_ended.wait(lock, [this] { return m_replies == 0; });
}

std::uint16_t server::bound_port() const noexcept {
    return m_bound_port.load();
}

std::size_t server::requestors() const {
    std::lock_guard lock(m_map_lock);
    return m_requestors.size();
}

std::uint64_t server::dropped() const noexcept {
    return m_dropped.load();
}

std::uint64_t server::reply_sends() const noexcept {
    return m_reply_sends.load();
}

std::uint64_t server::refused() const noexcept {
    return m_refused.load();
}

void server::drop(const char16_t* why) noexcept {
    m_dropped.fetch_add(1);
    trace(why);
}

void server::run() noexcept {
    HANDLE socket_event = nullptr;
    try {
        socket_event = make_event();
    } catch (...) {
        trace(u"Onchannel: the switch-request listener has no event; it is not listening\n");
        return;
    }
    if (WSAEventSelect(m_listener.get(), socket_event, FD_READ) == SOCKET_ERROR) {
        trace(u"Onchannel: the switch-request listener cannot watch its socket; it is not listening\n");
        CloseHandle(socket_event);
        return;
    }
    const HANDLE waited[2] = {socket_event, m_stop_event};
    std::array<std::uint8_t, largest_datagram> buffer;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, waited, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1)
            break;
        if (woken != WAIT_OBJECT_0) {
            // Looked at again a little later; only the stop event ends the listener.
            if (WaitForSingleObject(m_stop_event, failure_pause_ms) == WAIT_OBJECT_0)
                break;
            continue;
        }
        WSANETWORKEVENTS happened{};
        WSAEnumNetworkEvents(m_listener.get(), socket_event, &happened);
        receive_one(m_listener.get(), buffer);
    }
    CloseHandle(socket_event);
}

void server::receive_one(SOCKET listener, std::span<std::uint8_t> buffer) noexcept {
    // Everything waiting is taken; the event is set again only by a new datagram.
    for (;;) {
        sockaddr_in sender{};
        int sender_size = sizeof sender;
        const int got =
            recvfrom(listener, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                     reinterpret_cast<sockaddr*>(&sender), &sender_size);
        if (got == SOCKET_ERROR) {
            const int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK)
                return;
            drop(code == WSAEMSGSIZE ? u"Switch request dropped: longer than 1492 bytes\n"
                                     : u"Switch request dropped: the receive failed\n");
            if (code != WSAEMSGSIZE && code != WSAECONNRESET)
                return;
            continue;
        }
        // The relay sends from the address the listener binds (127.0.0.1 but in tests).
        if (ntohl(sender.sin_addr.s_addr) != m_options.address) {
            drop(u"Switch request dropped: not from the loopback address\n");
            continue;
        }
        const parsed_request parsed = read_request(buffer.first(static_cast<std::size_t>(got)));
        if (parsed.fault == request_fault::not_a_request) {
            drop(u"Switch request dropped: not a request\n");
            continue;
        }
        if (parsed.fault == request_fault::truncated) {
            drop(u"Switch request dropped: its records run past its end\n");
            continue;
        }
        try {
            bool over_limit = false;
            requestor_ref target = find_or_create(sender, parsed.value, over_limit);
            if (over_limit)
                refuse_over_limit(listener, sender, parsed.value);
            else if (target)
                target->on_request(parsed.value);
        } catch (...) {
            drop(u"Switch request dropped: it could not be taken up\n");
        }
    }
}

requestor_ref server::find_or_create(const sockaddr_in& sender, const request& value, bool& over_limit) {
    over_limit = false;
    const key wanted{ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port), value.request_id};
    std::vector<std::uint32_t> units;
    for (const request_record& record : value.records)
        units.push_back(record.remote_address);
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    std::u16string refusal;
    {
        std::lock_guard lock(m_map_lock);
        auto found = m_requestors.find(wanted);
        if (found != m_requestors.end()) {
            ++found->second->m_references;
            return requestor_ref(found->second);
        }
        if (m_requestors.size() >= m_options.most_in_flight) {
            over_limit = true;
            if (!std::exchange(m_refusing_all, true))
                refusal = u"Switch request refused: " + decimal(m_requestors.size()) +
                          u" requests are in flight; further refusals are not traced until none is\n";
        } else {
            for (const std::uint32_t unit : units) {
                const auto load = m_unit_load.find(unit);
                if (load == m_unit_load.end() || load->second < m_options.most_in_flight_per_unit)
                    continue;
                over_limit = true;
                if (m_refusing.insert(unit).second)
                    refusal = u"Switch request refused: " + decimal(load->second) + u" requests of unit " +
                              dotted(unit) +
                              u" are in flight; its further refusals are not traced until none is\n";
                break;
            }
        }
        if (!over_limit) {
            requestor* made = nullptr;
            try {
                made = new requestor(*this, sender, value.request_id);
            } catch (...) {
                trace(u"Switch request: socket creation failed!\n");
                return {};
            }
            made->m_references = 1;
            made->m_units = std::move(units);
            for (const std::uint32_t unit : made->m_units)
                ++m_unit_load[unit];
            m_requestors.emplace(wanted, made);
            return requestor_ref(made);
        }
    }
    m_refused.fetch_add(1);
    if (!refusal.empty())
        trace(refusal);
    return {};
}

void server::refuse_over_limit(SOCKET listener, const sockaddr_in& sender, const request& value) noexcept {
    try {
        reply refused;
        refused.request_id = value.request_id;
        refused.status = status_all_failed;
        for (const request_record& record : value.records)
            refused.records.push_back(
                {result_refused, 0, record.remote_address, record.session_id, record.destinations});
        const std::vector<std::uint8_t> datagram = write_reply(refused);
        sendto(listener, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
    } catch (...) {
        // A refusal that cannot be built or sent is left unanswered; a repeat is refused again.
    }
}

void server::add_reference(requestor& target) noexcept {
    std::lock_guard lock(m_map_lock);
    ++target.m_references;
}

void server::release(requestor* target) noexcept {
    {
        std::lock_guard lock(m_map_lock);
        if (--target->m_references > 0)
            return;
        const key held{ntohl(target->m_sender.sin_addr.s_addr), ntohs(target->m_sender.sin_port),
                       target->m_request_id};
        auto found = m_requestors.find(held);
        if (found != m_requestors.end() && found->second == target)
            m_requestors.erase(found);
        else
            trace(u"Switch request: requestor not in map (internal error)\n");
        for (const std::uint32_t unit : target->m_units) {
            const auto load = m_unit_load.find(unit);
            if (load == m_unit_load.end() || --load->second > 0)
                continue;
            m_unit_load.erase(load);
            m_refusing.erase(unit);
        }
        if (m_requestors.empty())
            m_refusing_all = false;
    }
    delete target;
}

void server::reply_started() noexcept {
    std::lock_guard lock(m_reply_lock);
    ++m_replies;
}

void server::reply_ended() noexcept {
    std::lock_guard lock(m_reply_lock);
    if (--m_replies == 0)
        m_replies_ended.notify_all();
}

} // namespace onchannel::pelp
