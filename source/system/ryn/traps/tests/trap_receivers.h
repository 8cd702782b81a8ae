// Trap receivers of the tests, both on addresses of the process's own loopback block: the system's
// snmptrapd run as a child with a configuration of its own, and a bare datagram socket that hands over
// the bytes it gets.
#pragma once

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <traps/trap_service.h>

#include <atomic>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace traps_test {

// One trap as snmptrapd printed it.
struct received_trap {
    std::string enterprise; // numeric, with a leading dot: ".1.3.6.1.4.1.32473.31.1"
    std::string generic;
    std::string specific; // printed as an identifier suffix: ".31401"
    std::string community;
    std::string agent;
    std::vector<std::string> bindings; // "<oid> = <TYPE>: <value>"
};

// snmptrapd listening on trap_daemon_host of the process's loopback block on a free port, logging every v1
// trap to a file of its own in one line per trap. Stopped when the object goes.
class trap_daemon {
public:
    trap_daemon();
    ~trap_daemon();
    trap_daemon(const trap_daemon&) = delete;
    trap_daemon& operator=(const trap_daemon&) = delete;

    // The path of the program, or empty when it is not installed.
    static std::string program();

    // Where it listens: the address as text and as a number in host byte order.
    static std::string address();
    static std::uint32_t address_value();
    std::uint16_t port() const { return m_port; }
    // Waits until count traps were logged and returns them in the order they came; fails the test and
    // returns what there is when they do not come within a generous time.
    std::vector<received_trap> wait_for(std::size_t count);

private:
    bool start(std::uint16_t port);
    void stop();
    std::vector<std::string> log_lines() const;

    krx::testing::scratch_dir m_dir{"krx-snmptrapd"};
    std::uint16_t m_port = 0;
    int m_pid = -1;
};

// A datagram socket bound to udp_receiver_host of the process's loopback block on a port the system
// chose.
class udp_receiver {
public:
    udp_receiver();
    ~udp_receiver();
    udp_receiver(const udp_receiver&) = delete;
    udp_receiver& operator=(const udp_receiver&) = delete;

    static std::uint32_t address_value();
    std::uint16_t port() const { return m_port; }
    // The next datagram, or nothing when none comes within the time.
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds timeout);

private:
    std::uintptr_t m_socket;
    std::uint16_t m_port = 0;
};

// The hosts of the process's loopback block that the receivers use.
constexpr int trap_daemon_host = 162;
constexpr int udp_receiver_host = 163;

// A free UDP port on the trap daemon's address at the time of the call. Only this process uses that
// address, so nothing else can take the port before snmptrapd binds it.
std::uint16_t free_udp_port();

// A trap service attached to a stand-in owner whose state and up time the test sets.
struct service_under_test {
    service_under_test();
    ~service_under_test();

    // Destinations at address (host byte order) and port, one per community, in that order.
    void send_to(std::uint32_t address, std::uint16_t port, const std::vector<std::string>& communities);

    std::atomic<bool> active{true};
    std::atomic<DWORD> up_time{4242};
    krx::com::com_ptr<CComObject<snmp::CTrapService>> service;
};

// A trap with one binding of each value type, named 1.3.0 to 1.3.6 in type order: NULL, 1.3.6.1.7.9,
// -5, Gauge32 4000000000, Counter64 0x0123456789ABCDEF, "a b", 10.0.0.5.
struct every_type_trap {
    explicit every_type_trap(std::vector<ULONG> trap_arcs);
    every_type_trap(const every_type_trap&) = delete;
    every_type_trap& operator=(const every_type_trap&) = delete;
    HRESULT send(snmp::CTrapService* service);

    std::vector<ULONG> trap;
    ULONG names[7][3] = {{1, 3, 0}, {1, 3, 1}, {1, 3, 2}, {1, 3, 3}, {1, 3, 4}, {1, 3, 5}, {1, 3, 6}};
    ULONG oid_value[6] = {1, 3, 6, 1, 7, 9};
    BYTE octets[3] = {'a', ' ', 'b'};
    SNMP_BINDING items[7]{};
};

} // namespace traps_test
