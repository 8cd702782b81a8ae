#include "pelp_listener.h"

#include <inband/pelp.h>

#include <foundation/com/boundary.h>
#include <foundation/win32/error.h>
#include <krx/timer.h>
#include <win/debug.h>
#include <win/synch.h>
#include <win/threadpool.h>

#include <array>
#include <atomic>
#include <string>

namespace offchannel::pelp {

namespace codec = inband::pelp;

namespace {

constexpr std::size_t largest_request = 1492;
constexpr std::size_t scratch_size = 640;

HANDLE make_event() {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!made)
        win32::raise(GetLastError());
    return made;
}

[[noreturn]] void raise_socket_error() {
    win32::raise(static_cast<DWORD>(WSAGetLastError()));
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

// Sets an event when its one-shot timer of the timer library fires.
class wait_alarm final : public IKrxTimerCallback {
public:
    explicit wait_alarm(HANDLE fired) : m_fired(fired) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKrxTimerCallback)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IKrxTimerCallback*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT OnTimer(ULONG) override {
        SetEvent(m_fired);
        return S_OK;
    }

private:
    std::atomic<ULONG> m_references{1};
    // The waiter's: it clears the timer before it closes the event.
    HANDLE m_fired;
};

// Waits up to ms for the event. While the listener runs the time is the timer library's (the clock tests
// move by hand); the timer library stops with the server, which stops the listener first, so once stopped
// is set the rest of the wait runs on the steady clock.
bool wait_for(HANDLE readable, DWORD ms, HANDLE stopped, std::atomic<std::uint64_t>& armed) {
    const ULONGLONG began = GetTickCount64();
    HANDLE fired = make_event();
    auto* alarm = new wait_alarm(fired);
    bool signalled = false;
    if (SUCCEEDED(krx::timer::create(1, alarm, ms, false))) {
        ++armed;
        const HANDLE waited[3] = {readable, fired, stopped};
        const DWORD woken = WaitForMultipleObjects(3, waited, FALSE, INFINITE);
        signalled = woken == WAIT_OBJECT_0;
        if (woken == WAIT_OBJECT_0 + 2) {
            const ULONGLONG spent = GetTickCount64() - began;
            const DWORD left = spent >= ms ? 0 : static_cast<DWORD>(ms - spent);
            signalled = WaitForSingleObject(readable, left) == WAIT_OBJECT_0;
        }
        krx::timer::clear(1, alarm);
    } else {
        signalled = WaitForSingleObject(readable, ms) == WAIT_OBJECT_0;
    }
    alarm->Release();
    CloseHandle(fired);
    return signalled;
}

// Runs a function object on a pool thread (long function); false when it cannot be queued.
bool queue(std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));
    const BOOL queued = QueueUserWorkItem(
        [](LPVOID context) -> DWORD {
            std::unique_ptr<std::function<void()>> item(static_cast<std::function<void()>*>(context));
            com::ignore_errors([&] { (*item)(); });
            return 0;
        },
        held, WT_EXECUTELONGFUNCTION);
    if (!queued)
        delete held;
    return queued != FALSE;
}

// A new request beyond the bounds: every record failed, status 4, sent once from the listener's socket.
void refuse(SOCKET listener, const codec::request& value, const sockaddr_in& sender) noexcept {
    try {
        codec::reply refused;
        refused.request_id = value.request_id;
        refused.status = codec::status_all_failed;
        for (const codec::request_record& record : value.records)
            refused.records.push_back(
                {result_failure, 0, record.remote_address, record.session_id, record.destinations});
        const std::vector<std::uint8_t> datagram = codec::write_reply(refused);
        sendto(listener, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
    } catch (...) {
        // Left unanswered; a repeat is refused again.
    }
}

} // namespace

// requestor

requestor::requestor(std::shared_ptr<requestor_map> owner, const sockaddr_in& sender,
                     std::uint16_t request_id)
    : m_owner(std::move(owner)), m_sender(sender), m_request_id(request_id) {
    m_socket.open();
    const SOCKET made = socket(AF_INET, SOCK_DGRAM, 0);
    if (made == INVALID_SOCKET)
        raise_socket_error();
    m_socket.reset(made);
}

requestor::~requestor() {
    m_socket.close();
    std::lock_guard guard(m_owner->lock);
    const auto key = std::make_tuple(ntohl(m_sender.sin_addr.s_addr), ntohs(m_sender.sin_port), m_request_id);
    const auto found = m_owner->live.find(key);
    if (found != m_owner->live.end() && found->second.expired())
        m_owner->live.erase(found);
    if (!m_counted)
        return;
    if (--m_owner->in_flight == 0)
        m_owner->refusing_all = false;
    const auto load = m_owner->sender_load.find(m_counted_sender);
    if (load != m_owner->sender_load.end() && --load->second == 0) {
        m_owner->sender_load.erase(load);
        m_owner->refusing.erase(m_counted_sender);
    }
}

std::uint8_t requestor::state() const {
    std::lock_guard guard(m_lock);
    return m_state;
}

std::vector<request_item> requestor::items() const {
    std::lock_guard guard(m_lock);
    return m_items;
}

bool requestor::may_write_record() {
    std::uint32_t sender = 0;
    {
        std::lock_guard guard(m_lock);
        sender = ntohl(m_sender.sin_addr.s_addr);
    }
    return m_owner->records.admit(sender);
}

std::uint8_t requestor::computed_state() const {
    bool done = false;
    bool under_way = false;
    for (const request_item& item : m_items) {
        if (item.state == item_pending)
            return state_pending;
        under_way = under_way || item.state == item_under_way;
        done = done || item.state == item_done;
    }
    return under_way ? state_under_way : done ? state_done : state_failed;
}

void requestor::mark_under_way(std::uint32_t remote_address, std::uint32_t session_id) {
    std::uint8_t changed = 0;
    {
        std::lock_guard guard(m_lock);
        for (request_item& item : m_items) {
            if (item.remote_address == remote_address && item.session_id == session_id)
                item.state = item_under_way;
        }
        const std::uint8_t now = computed_state();
        if (now != m_state)
            changed = m_state = now;
    }
    if (changed)
        react(changed);
}

void requestor::set_value(std::uint32_t remote_address, std::uint32_t session_id, std::uint32_t value) {
    std::lock_guard guard(m_lock);
    for (request_item& item : m_items) {
        if (item.remote_address == remote_address && item.session_id == session_id)
            item.value = value;
    }
}

void requestor::settle(const std::function<bool(const request_item&)>& committed) {
    std::uint8_t changed = 0;
    {
        std::lock_guard guard(m_lock);
        for (request_item& item : m_items) {
            if (item.state == item_done)
                continue;
            item.result = committed(item) ? result_success : result_failure;
            item.state = item_done;
        }
        const std::uint8_t now = computed_state();
        // A request without items ends failed (5) and is answered all the same.
        if (now != m_state)
            changed = m_state = now;
    }
    if (changed)
        react(changed);
}

void requestor::react(std::uint8_t state) {
    if (state == state_under_way) {
        send_interim();
        return;
    }
    if (state != state_done && state != state_failed)
        return;
    std::shared_ptr<requestor> self = shared_from_this();
    ++m_owner->answers_running;
    if (!queue([self] {
            self->send_final();
            --self->m_owner->answers_running;
        })) {
        --m_owner->answers_running;
        trace(u"Offchannel: a switch answer could not be queued\n");
    }
}

void requestor::send_interim() {
    const std::vector<std::uint8_t> datagram = codec::write_interim(m_request_id);
    sendto(m_socket.get(), reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()),
           0, reinterpret_cast<const sockaddr*>(&m_sender), sizeof m_sender);
}

void requestor::send_final() {
    codec::reply answer;
    std::vector<codec::outcome> outcomes;
    sockaddr_in target{};
    {
        std::lock_guard guard(m_lock);
        answer.request_id = m_request_id;
        for (const request_item& item : m_items) {
            answer.records.push_back(
                {item.result, item.value, item.remote_address, item.session_id, item.addresses});
            outcomes.push_back({item.result, (item.flags & codec::flag_critical) != 0});
        }
        target = m_sender;
    }
    answer.status = codec::reply_status(outcomes);
    const std::vector<std::uint8_t> datagram = codec::write_reply(answer);
    const int sends = answer.status == codec::status_all_failed ? 1 : 3;
    HANDLE readable = make_event();
    WSAEventSelect(m_socket.get(), readable, FD_READ);
    for (int i = 0; i < sends; ++i) {
        if (sendto(m_socket.get(), reinterpret_cast<const char*>(datagram.data()),
                   static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&target),
                   sizeof target) == SOCKET_ERROR &&
            WSAGetLastError() != WSAEWOULDBLOCK)
            break;
        ++m_owner->final_sends;
        if (sends == 1)
            break;
        if (!wait_for(readable, m_owner->settings.answer_wait_ms, m_owner->stopped, m_owner->answer_waits))
            continue;
        // Any datagram ends the answer, whatever it holds; its sender becomes the answer's address.
        std::array<std::uint8_t, scratch_size> scratch;
        sockaddr_in from{};
        int from_size = sizeof from;
        WSANETWORKEVENTS happened{};
        WSAEnumNetworkEvents(m_socket.get(), readable, &happened);
        recvfrom(m_socket.get(), reinterpret_cast<char*>(scratch.data()), static_cast<int>(scratch.size()), 0,
                 reinterpret_cast<sockaddr*>(&from), &from_size);
        std::lock_guard guard(m_lock);
        m_sender = from;
        break;
    }
    WSAEventSelect(m_socket.get(), nullptr, 0);
    CloseHandle(readable);
}

// record_budget

record_budget::record_budget(const options& settings)
    : m_budget({settings.records_per_sender, settings.records_in_all, settings.record_window_ms},
               {[](std::uint32_t sender, const modulekit::budget_settings& bounds) {
                    return u"Offchannel: event records of switch requests from " + dotted(sender) +
                           u" are written at most " + decimal(bounds.per_sender) + u" per " +
                           decimal(bounds.window_ms) + u" ms; the rest are counted\n";
                },
                [](const modulekit::budget_settings& bounds) {
                    return u"Offchannel: event records of switch requests are written at most " +
                           decimal(bounds.in_all) + u" per " + decimal(bounds.window_ms) +
                           u" ms in all; the rest are counted\n";
                },
                [](std::uint32_t sender, std::uint64_t suppressed) {
                    return u"Offchannel: " + decimal(suppressed) +
                           u" event records of switch requests from " + dotted(sender) +
                           u" were not written\n";
                },
                [](std::uint64_t suppressed) {
                    return u"Offchannel: " + decimal(suppressed) +
                           u" event records of switch requests were not written over the bound in all\n";
                }},
               [](const std::u16string& line) { trace(line); }) {}

// requestor_map

requestor_map::requestor_map(options settings)
    : settings(settings), stopped(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
    if (!stopped)
        win32::raise(GetLastError());
}

requestor_map::~requestor_map() {
    CloseHandle(stopped);
}

// listener

listener::listener(switcher run_switch, options settings)
    : m_switch(std::move(run_switch)), m_map(std::make_shared<requestor_map>(settings)),
      m_stop_event(make_event()) {}

listener::~listener() {
    stop();
    CloseHandle(m_stop_event);
}

bool listener::start() {
    const std::lock_guard control(m_control);
    if (m_thread.joinable())
        return true;
    ResetEvent(m_stop_event);
    ResetEvent(m_map->stopped);
    try {
        m_socket.open();
        const SOCKET made = socket(AF_INET, SOCK_DGRAM, 0);
        if (made == INVALID_SOCKET)
            raise_socket_error();
        m_socket.reset(made);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(m_map->settings.port);
        if (bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
            raise_socket_error();
        sockaddr_in bound{};
        int bound_size = sizeof bound;
        if (getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size) == SOCKET_ERROR)
            raise_socket_error();
        m_bound_port.store(ntohs(bound.sin_port));
        m_thread = std::thread([this] { run(); });
        return true;
    } catch (const win32::error& failure) {
        m_socket.close();
        m_bound_port.store(0);
        com::ignore_errors([&] {
            trace(u"Offchannel: the switch-request listener cannot use UDP port " +
                  decimal(m_map->settings.port) + u" (error " + decimal(failure.code) +
                  u"); it is not listening\n");
        });
        return false;
    }
}

void listener::stop() noexcept {
    const std::lock_guard control(m_control);
    SetEvent(m_stop_event);
    SetEvent(m_map->stopped);
    if (m_thread.joinable())
        m_thread.join();
    m_socket.close();
    m_bound_port.store(0);
    m_map->records.flush();
}

std::size_t listener::requestors() const {
    std::lock_guard guard(m_map->lock);
    std::size_t count = 0;
    for (const auto& [key, weak] : m_map->live)
        count += weak.expired() ? 0 : 1;
    return count;
}

void listener::run() noexcept {
    HANDLE socket_event = nullptr;
    try {
        socket_event = make_event();
    } catch (...) {
        trace(u"Offchannel: the switch-request listener has no event; it is not listening\n");
        return;
    }
    if (WSAEventSelect(m_socket.get(), socket_event, FD_READ) == SOCKET_ERROR) {
        trace(u"Offchannel: the switch-request listener cannot watch its socket; it is not listening\n");
        CloseHandle(socket_event);
        return;
    }
    const HANDLE waited[2] = {m_stop_event, socket_event};
    std::array<std::uint8_t, largest_request> buffer;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, waited, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0 + 1)
            break;
        WSANETWORKEVENTS happened{};
        WSAEnumNetworkEvents(m_socket.get(), socket_event, &happened);
        for (;;) {
            sockaddr_in sender{};
            int sender_size = sizeof sender;
            const int got = recvfrom(m_socket.get(), reinterpret_cast<char*>(buffer.data()),
                                     static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&sender),
                                     &sender_size);
            if (got == SOCKET_ERROR) {
                const int code = WSAGetLastError();
                if (code == WSAEWOULDBLOCK)
                    break;
                // A receive error never ends the listener; an oversize datagram is dropped.
                m_dropped.fetch_add(1);
                if (code != WSAEMSGSIZE && code != WSAECONNRESET)
                    break;
                continue;
            }
            try {
                on_datagram(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)),
                            sender);
            } catch (...) {
                m_dropped.fetch_add(1);
            }
        }
    }
    CloseHandle(socket_event);
}

void listener::on_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in& sender) {
    if (datagram.size() <= 5) {
        m_dropped.fetch_add(1);
        return;
    }
    const codec::parsed_request parsed = codec::read_request(datagram);
    if (parsed.fault != codec::request_fault::none) {
        m_dropped.fetch_add(1);
        return;
    }
    const auto key =
        std::make_tuple(ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port), parsed.value.request_id);
    const std::uint32_t address = std::get<0>(key);
    requestor_ptr target;
    std::u16string refusal;
    {
        std::lock_guard guard(m_map->lock);
        const auto found = m_map->live.find(key);
        if (found != m_map->live.end())
            target = found->second.lock();
        if (!target) {
            const auto load = m_map->sender_load.find(address);
            const std::size_t held = load == m_map->sender_load.end() ? 0 : load->second;
            if (m_map->in_flight >= m_map->settings.most_in_flight) {
                if (!std::exchange(m_map->refusing_all, true))
                    refusal = u"Offchannel: switch request refused: " + decimal(m_map->in_flight) +
                              u" requests are in flight; further refusals are not traced until none is\n";
            } else if (held >= m_map->settings.most_in_flight_per_sender) {
                if (m_map->refusing.insert(address).second)
                    refusal = u"Offchannel: switch request refused: " + decimal(held) + u" requests of " +
                              dotted(address) +
                              u" are in flight; its further refusals are not traced until none is\n";
            } else {
                target = std::make_shared<requestor>(m_map, sender, parsed.value.request_id);
                target->m_counted_sender = address;
                target->m_counted = true;
                ++m_map->in_flight;
                ++m_map->sender_load[address];
                m_map->live[key] = target;
            }
        }
    }
    if (!target) {
        m_map->refused.fetch_add(1);
        if (!refusal.empty())
            trace(refusal);
        refuse(m_socket.get(), parsed.value, sender);
        return;
    }
    std::unique_lock guard(target->m_lock);
    if (target->m_state == state_under_way) {
        guard.unlock();
        target->send_interim();
        return;
    }
    if (target->m_state != state_new)
        return;
    for (const codec::request_record& record : parsed.value.records) {
        request_item item;
        item.remote_address = record.remote_address;
        item.session_id = record.session_id;
        item.application_type = record.application_type;
        item.flags = record.flags;
        item.addresses = record.destinations;
        item.first_value = record.minimum;
        item.second_value = record.maximum;
        target->m_items.push_back(std::move(item));
    }
    target->m_state = state_pending;
    guard.unlock();
    switcher run_switch = m_switch;
    if (!queue([target, run_switch] { run_switch(target); }))
        win32::raise(GetLastError());
}

} // namespace offchannel::pelp
