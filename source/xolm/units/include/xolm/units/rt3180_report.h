// The unsolicited 'I' report of an RT3180 unit walked element by element: 0 asks for registration with
// acknowledgement, 4 is a heartbeat, 65 tells whether the unit has a modulator, 66 to 68 are the alarm groups
// (decoded into the cache behind their flag bytes), 69 and 70 the modulator's and the demodulator's status
// (69 ignored without a modulator). Other elements are skipped.
#pragma once

#include <xolm/core/rt3180_records.h>

#include <cstdint>
#include <span>

namespace pel::rt3180 {

inline constexpr std::uint8_t registration_element = 0;
inline constexpr std::uint8_t heartbeat_element = 4;
inline constexpr std::uint8_t transmitter_element = 65;

// What the walk hands to the unit's objects.
class report_handler {
public:
    // Element 65: the unit's ModEnabled, already changed when the walk goes on.
    virtual void mod_enabled_changed(bool mod_enabled) = 0;
    virtual void modulator_status(std::span<const std::uint8_t> payload) = 0;
    virtual void demodulator_status(std::span<const std::uint8_t> payload) = 0;

protected:
    ~report_handler() = default;
};

struct report_elements {
    bool registration_asked = false;
    bool heartbeat = false;
};

// True for a datagram that is a report (0x00 'I'). io::underflow for an empty datagram or a lone 0x00.
bool is_report(std::span<const std::uint8_t> datagram);

// Walks a report; mod_enabled is the unit's flag, changed by element 65. io::underflow for an element that
// runs past the datagram, "bad response length" for an alarm group of the wrong size; elements before the
// failing one stay applied, and what they asked for is in seen.
void walk_report(std::span<const std::uint8_t> datagram, tarnwick::parameters::RT3180::parameter_cache& cache,
                 bool& mod_enabled, report_handler& handler, report_elements& seen);

} // namespace pel::rt3180
