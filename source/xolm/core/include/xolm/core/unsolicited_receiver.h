// The receiver of the datagrams that units send on their own to the server's BasePort on every local
// address. One thread reads each datagram into a pooled block and hands it on a work item to the delivery
// function (the dispatcher), which takes the reference. A datagram that cannot be taken (oversize, shorter
// than its two header bytes, no free block within the pool's wait) is dropped, counted and traced, and
// reception goes on. When the socket itself fails, global_multicast_port_failed is posted once and the
// socket is opened again after the back-off, until it opens or the receiver stops. The socket's receive
// buffer is sized from the count of units that may report (set_unit_count), so that a burst of one
// datagram from each of them fits while the thread hands the first ones on.
//
//     tarnwick::unsolicited_receiver receiver(tarnwick::dispatch_unsolicited);
//     receiver.start();
#pragma once

#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/datagram_buffer.h>

#include <krx/platform/kept_thread.h>
#include <win/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tarnwick {

namespace mcm {
class udp_socket;
}

class unsolicited_receiver {
public:
    // Takes the caller's reference on the datagram (header included); runs on a thread-pool thread.
    using delivery = void (*)(std::uint32_t address, std::uint16_t port, datagram_buffer& datagram);

    static constexpr std::size_t largest_datagram = 1536;
    static constexpr std::chrono::milliseconds default_back_off{1000};

    explicit unsolicited_receiver(delivery deliver, std::chrono::milliseconds back_off = default_back_off);
    // Stops.
    ~unsolicited_receiver();
    unsolicited_receiver(const unsolicited_receiver&) = delete;
    unsolicited_receiver& operator=(const unsolicited_receiver&) = delete;

    // Starts the thread on the BasePort set now; nothing when it runs. The OS thread is kept from one stop
    // to the next start and ends with the receiver. std::system_error when it cannot be made.
    void start();
    // Ends the thread and closes its socket; nothing when it does not run.
    void stop() noexcept;
    // Tells the thread to end and returns at once, so that its end overlaps the caller's other work; the
    // stop() that follows waits for it. A start() without that stop() waits for it first.
    void signal_stop() noexcept;
    void restart();

    // The units that may send datagrams: the receive buffer takes a burst of one from each. Applied at
    // once to an open socket, and to every socket opened later.
    void set_unit_count(std::size_t units);
    // The receive buffer for that many units: a floor of its own, above which each unit has room for a
    // largest datagram with the kernel's charge for it, up to a ceiling.
    static std::uint32_t receive_buffer_for(std::size_t units) noexcept;

    // The port the socket is bound to; 0 while it is not.
    std::uint16_t bound_port() const noexcept { return m_bound_port.load(); }
    // Datagrams handed to the delivery, and dropped, since construction.
    std::uint64_t delivered() const noexcept { return m_delivered.load(); }
    std::uint64_t dropped() const noexcept { return m_dropped.load(); }
    // Times the socket failed, since construction.
    std::uint64_t socket_failures() const noexcept { return m_socket_failures.load(); }

private:
    void run() noexcept;
    // Receives until the stop event; false when the thread is to end.
    bool receive_on(std::uint16_t port);
    void drop(const char16_t* why) noexcept;
    // A block of the process pool; empty when none came back within the pool's wait or a stop came.
    mcm::buffer_ref take_block();
    bool stop_requested() const noexcept;
    // Under m_sizing: the buffer for the count set, on the open socket; a size refused keeps the old one.
    void size_buffer() noexcept;

    const delivery m_deliver;
    const std::chrono::milliseconds m_back_off;
    HANDLE m_stop_event;
    HANDLE m_socket_event;
    std::mutex m_control; // the two below
    krx::platform::kept_thread m_thread;
    bool m_stop_signalled = false;
    std::mutex m_sizing;                      // the two below
    mcm::udp_socket* m_open_socket = nullptr; // the thread's socket while it is bound
    std::size_t m_units = 0;
    std::atomic<std::uint16_t> m_bound_port{0};
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_socket_failures{0};
};

} // namespace tarnwick
