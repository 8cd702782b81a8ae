#include <xolm/core/unsolicited_receiver.h>

#include <xolm/core/event.h>
#include <xolm/core/global_event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/settings.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/udp_socket.h>

#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <win/debug.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tarnwick {

namespace {

constexpr std::size_t header_size = 2;
// Datagrams read per wake before the stop event is looked at again.
constexpr int most_per_wake = 256;
// While the pool is exhausted, the stop event is looked at this often.
constexpr std::chrono::milliseconds stop_check{100};
// The code posted when the failure is not a socket call's.
constexpr std::uint32_t unspecified_failure = 0x80004005;

// One received datagram on its way to the delivery function.
class unsolicited_datagram final : public event {
public:
    unsolicited_datagram(unsolicited_receiver::delivery deliver, std::uint32_t address, std::uint16_t port,
                         mcm::buffer_ref block, std::uint16_t length) noexcept
        : m_deliver(deliver), m_address(address), m_port(port), m_block(std::move(block)), m_length(length) {}

    void run() override { m_deliver(m_address, m_port, m_block.detach(m_length)); }

private:
    unsolicited_receiver::delivery m_deliver;
    std::uint32_t m_address;
    std::uint16_t m_port;
    mcm::buffer_ref m_block;
    std::uint16_t m_length;
};

HANDLE make_event() {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!made)
        win32::raise(GetLastError());
    return made;
}

std::uint32_t code_of(const error& failure) noexcept {
    if (const auto* socket_failure = dynamic_cast<const win32::error*>(&failure))
        return socket_failure->code;
    return unspecified_failure;
}

// Receive errors that lose one datagram and leave the socket sound.
bool loses_one_datagram(DWORD code) noexcept {
    return code == static_cast<DWORD>(WSAEMSGSIZE) || code == static_cast<DWORD>(WSAECONNRESET);
}

} // namespace

unsolicited_receiver::unsolicited_receiver(delivery deliver, std::chrono::milliseconds back_off)
    : m_deliver(deliver), m_back_off(back_off), m_stop_event(make_event()), m_socket_event(nullptr) {
    try {
        m_socket_event = make_event();
    } catch (...) {
        CloseHandle(m_stop_event);
        throw;
    }
    mcm::buffer_pool::initialise();
}

unsolicited_receiver::~unsolicited_receiver() {
    stop();
    CloseHandle(m_socket_event);
    CloseHandle(m_stop_event);
    mcm::buffer_pool::uninitialise();
}

void unsolicited_receiver::start() {
    const std::lock_guard lock(m_control);
    if (m_thread.joinable()) {
        if (!m_stop_signalled)
            return;
        m_thread.join();
    }
    m_stop_signalled = false;
    ResetEvent(m_stop_event);
    m_thread.start([this] { run(); });
}

void unsolicited_receiver::stop() noexcept {
    const std::lock_guard lock(m_control);
    if (!m_thread.joinable())
        return;
    SetEvent(m_stop_event);
    m_thread.join();
    m_stop_signalled = false;
}

void unsolicited_receiver::signal_stop() noexcept {
    const std::lock_guard lock(m_control);
    if (!m_thread.joinable())
        return;
    m_stop_signalled = true;
    SetEvent(m_stop_event);
}

void unsolicited_receiver::restart() {
    stop();
    start();
}

void unsolicited_receiver::set_unit_count(std::size_t units) {
    const std::lock_guard lock(m_sizing);
    m_units = units;
    size_buffer();
}

std::uint32_t unsolicited_receiver::receive_buffer_for(std::size_t units) noexcept {
    // A datagram costs the kernel its bytes and its bookkeeping; loopback charges about 2.3 KiB for a
    // short one, so the default buffer holds about 90.
    constexpr std::size_t per_unit = 4096;
    constexpr std::size_t floor = 256 * 1024;
    constexpr std::size_t ceiling = 64 * 1024 * 1024;
    if (units > ceiling / per_unit)
        return static_cast<std::uint32_t>(ceiling);
    return static_cast<std::uint32_t>(std::max(floor, units * per_unit));
}

void unsolicited_receiver::size_buffer() noexcept {
    if (!m_open_socket)
        return;
    try {
        m_open_socket->set_option(SOL_SOCKET, SO_RCVBUF, receive_buffer_for(m_units));
    } catch (...) {
        OutputDebugStringW(u"Unsolicited datagram receiver: receive buffer not resized\n");
    }
}

void unsolicited_receiver::drop(const char16_t* why) noexcept {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    OutputDebugStringW(why);
}

bool unsolicited_receiver::stop_requested() const noexcept {
    return WaitForSingleObject(m_stop_event, 0) == WAIT_OBJECT_0;
}

mcm::buffer_ref unsolicited_receiver::take_block() {
    mcm::buffer_pool& pool = mcm::buffer_pool::process();
    const auto give_up = std::chrono::steady_clock::now() + pool.wait();
    for (;;) {
        mcm::buffer_ref block = pool.try_acquire(std::min(stop_check, pool.wait()));
        if (!block.empty() || stop_requested() || std::chrono::steady_clock::now() >= give_up)
            return block;
    }
}

void unsolicited_receiver::run() noexcept {
    const std::uint16_t port = settings::base_port();
    bool failure_posted = false;
    for (;;) {
        try {
            if (!receive_on(port))
                return;
        } catch (const error& failure) {
            m_bound_port.store(0);
            m_socket_failures.fetch_add(1, std::memory_order_relaxed);
            OutputDebugStringW(u"Unsolicited datagram receiver: socket failed; opening it again\n");
            if (!failure_posted) {
                failure_posted = true;
                try {
                    const model_guard lock;
                    fire<global_multicast_port_failed>(code_of(failure));
                } catch (const error&) {
                }
            }
        }
        if (WaitForSingleObject(m_stop_event, static_cast<DWORD>(m_back_off.count())) == WAIT_OBJECT_0)
            return;
    }
}

bool unsolicited_receiver::receive_on(std::uint16_t port) {
    mcm::udp_socket socket;
    socket.open();
    // Sized before it is bound: no datagram comes into a buffer of the system's default size, which holds
    // a fraction of a burst from every known unit.
    {
        const std::lock_guard lock(m_sizing);
        m_open_socket = &socket;
        size_buffer();
    }
    struct unbind {
        unsolicited_receiver& receiver;
        ~unbind() {
            receiver.m_bound_port.store(0);
            const std::lock_guard lock(receiver.m_sizing);
            receiver.m_open_socket = nullptr;
        }
    } const unbound{*this};
    socket.bind(mcm::ipv4_address(INADDR_ANY, port));
    ResetEvent(m_socket_event);
    if (WSAEventSelect(socket.handle(), m_socket_event, FD_READ) == SOCKET_ERROR)
        win32::raise(static_cast<DWORD>(WSAGetLastError()));
    m_bound_port.store(port);

    const std::array<HANDLE, 2> waited = {m_socket_event, m_stop_event};
    std::array<std::uint8_t, largest_datagram> scratch;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, waited.data(), FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1)
            return false;
        if (woken != WAIT_OBJECT_0)
            win32::raise(GetLastError());
        WSANETWORKEVENTS happened{};
        if (WSAEnumNetworkEvents(socket.handle(), m_socket_event, &happened) == SOCKET_ERROR)
            win32::raise(static_cast<DWORD>(WSAGetLastError()));
        if (!(happened.lNetworkEvents & FD_READ))
            continue;
        for (int taken = 0; taken < most_per_wake; ++taken) {
            // Without a block the datagram is read and lost; the next may find one.
            mcm::buffer_ref block = take_block();
            std::uint8_t* room = block.empty() ? scratch.data() : block.data();
            mcm::received_from got;
            try {
                got = socket.receive_from(room, largest_datagram);
            } catch (const win32::error& failure) {
                if (!loses_one_datagram(failure.code))
                    throw;
                drop(u"Unsolicited datagram dropped: longer than 1536 bytes or refused\n");
                continue;
            }
            if (!got.taken)
                break;
            if (block.empty()) {
                drop(u"Unsolicited datagram dropped: all bufferes in use\n");
                if (stop_requested())
                    return false;
                continue;
            }
            if (got.length < header_size) {
                drop(u"Unsolicited datagram dropped: shorter than its header\n");
                continue;
            }
            // Counted once its work item lives, so that a wait for the drained events covers it.
            queue(std::make_unique<unsolicited_datagram>(m_deliver, ntohl(got.sender.sin_addr.s_addr),
                                                         ntohs(got.sender.sin_port), std::move(block),
                                                         static_cast<std::uint16_t>(got.length)));
            m_delivered.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

} // namespace tarnwick
