// The module's scheduler and trap reception behind the manager's hooks.
#pragma once

#include "manager_hooks.h"

#include <mibdevice/poll_scheduler.h>

#include <cstdint>
#include <memory>

namespace mibdevice {

// Entry ids of a unit's two polls.
inline constexpr LONG full_poll_entry = 0;
inline constexpr LONG status_poll_entry = 1;

// The module's one polling scheduler: the manager is its user while the service runs; units arm and cancel
// their polls on it.
poll_scheduler& scheduler();
// A poll has run: the first one after each Start has the polls drained at exit before what it made goes.
void poll_ran();

// The port trap reception opens at the next Start: 162 unless a test sets another (0: any free port).
void set_trap_port(std::uint16_t port);
// The port trap reception listens on; 0 while it is closed or could not bind.
std::uint16_t trap_port_in_use();

std::unique_ptr<manager_hooks> make_driver_hooks();

} // namespace mibdevice
