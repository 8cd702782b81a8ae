// What the manager leaves to the polling scheduler and the trap receiver: the manager calls these at its
// Start and Stop, and the unit base when a unit arms or drops its polls. make_manager_hooks gives the
// module's own; tests may set others on the manager.
#pragma once

#include <cstddef>
#include <memory>

namespace mibdevice {

class CManager;
class CUnitBase;

class manager_hooks {
public:
    virtual ~manager_hooks() = default;

    // Start, before the units start: the manager becomes a user of the polling scheduler.
    virtual void join_scheduler() {}
    // Start, after the units: trap reception opens.
    virtual void open_traps(CManager&) {}
    // Stop, before the units stop: trap reception closes and its thread ends.
    virtual void close_traps(CManager&) {}
    // Stop, after the units: the manager leaves the scheduler.
    virtual void leave_scheduler() {}

    // Under the module lock: the unit's status poll is to run `milliseconds` from now.
    virtual void arm_status_poll(CUnitBase&, long) {}
    // Under the module lock, at Start: the status polls armed between the two are armed together at the
    // second, from one moment; `count` of them are expected.
    virtual void begin_status_polls(std::size_t /*count*/) {}
    virtual void end_status_polls() {}
    // Under the module lock: the unit's polls are dropped, for a unit that leaves the driver.
    virtual void cancel_polls(CUnitBase&) {}
};

std::unique_ptr<manager_hooks> make_manager_hooks();

} // namespace mibdevice
