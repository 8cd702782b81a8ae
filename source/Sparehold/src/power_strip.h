// The power strip drivers: one per strip of a known family, speaking SNMP to it and keeping the last known
// state of every port (1 on, 0 off, -1 unknown). Calls into one driver take turns; calls into the drivers
// of different strips run at once.
#pragma once

#include <foundation/error.h>

#include <cstdint>
#include <memory>
#include <string>

namespace sparehold {

// A request the SNMP library did not complete: its status (-5 a time-out) and the library's text.
struct snmp_error : error_impl<snmp_error> {
    explicit snmp_error(int status) : status(status) {}
    void write_message(io::text::write_range& out) const noexcept;
    int status;
};

class power_strip {
public:
    virtual ~power_strip() = default;
    // Reads the port count and every port's state; returns the count.
    virtual std::int32_t refresh() = 0;
    // Reads one port's state from the strip, stores and returns it.
    virtual std::int32_t read_port(std::int32_t port) = 0;
    // The count as last read (0 before the first refresh).
    virtual std::int32_t port_count() = 0;
    // The stored state of a port.
    virtual std::int32_t port_state(std::int32_t port) = 0;
    // Switches a port on or off with one SET; the stored state stays.
    virtual void set_port(std::int32_t port, bool on) = 0;
    // The communities of the next requests; the port states stay.
    virtual void set_communities(const std::string& read, const std::string& write) = 0;
};

struct strip_target {
    std::uint32_t address = 0; // the first octet most significant
    std::string read_community;
    std::string write_community;
    std::uint16_t port = 161;
};

// The driver of a strip type: 1 Sentry3, 2 PowerNet; null for every other type.
std::shared_ptr<power_strip> make_power_strip(std::int32_t type, const strip_target& target);

// The agent port for the strips (161); tests point the drivers elsewhere.
void set_strip_agent_port(std::uint16_t port);

} // namespace sparehold
