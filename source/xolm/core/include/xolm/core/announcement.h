// The server's announcement to its units, sent on the manager's timer 1 while the manager is active: an
// '@' datagram addressed to every unit in the legacy broadcast mode, else an 'L' datagram addressed to the
// networks of mode M&C. Its record holds command 35 (03 06 07 00) and command 19 (LocalAddress).
#pragma once

#include <xolm/core/timer.h>
#include <xolm/unit/buffer_pool.h>

#include <cstdint>

namespace tarnwick {

inline constexpr std::uint32_t announcement_timer = 1;

// Writes the announcement into the datagram with the settings and networks of now; takes the model lock.
void write_announcement(mcm::datagram& announcement);

// Builds the announcement in a pool buffer and sends it once.
void announce();

// The manager's timer callback for the announcement: for timer 1, re-arms it once for
// KrxAnnouncementPeriod milliseconds when the manager is active, then announces. Other ids are ignored.
void on_announcement_timer(timer::callback& manager, std::uint32_t id, bool active);

} // namespace tarnwick
