#include "driver_hooks.h"

#include "manager.h"
#include "snmp_object.h"
#include "trap_reception.h"

#include <mibdevice/identifiers.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace mibdevice {

namespace {

std::atomic<std::uint16_t> g_trap_port{standard_trap_port};
std::atomic<std::uint16_t> g_trap_port_in_use{0};

// At exit, which comes without a Stop: the requests in flight end at once and every poll has run before
// the scheduler and what was made before it go.
void drain_polls() {
    if (CManager* manager = CManager::instance())
        manager->session().close();
    scheduler().end();
    scheduler().drain();
}

// Made right after the scheduler, so it goes before it.
struct exit_drain {
    ~exit_drain() { drain_polls(); }
};

void drain_at_exit() {
    static exit_drain the_drain;
}

// Exit handlers run in the reverse order of their making: what a poll first made (the moniker's proxy
// library, the event log's parts) goes after a drain registered once a poll has run.
std::atomic<bool> g_drain_after_poll{false};
std::once_flag g_drain_after_moniker;
// Libraries once loaded stay: the first moniker made serves every later Start.
std::atomic<bool> g_moniker_loaded{false};

class driver_hooks final : public manager_hooks {
public:
    driver_hooks() { loaded_identifiers(); }

    void join_scheduler() override {
        scheduler().start();
        drain_at_exit();
        g_drain_after_poll = false;
        // What a poll's first record loads (the moniker factory's library) is loaded at the first Start and
        // the drain at exit registered after it, so that a poll still running as the process exits has
        // ended before that library's statics go, whether or not a poll has ended before.
        if (g_moniker_loaded.load())
            return;
        krx::com::com_ptr<IMoniker> moniker;
        if (SUCCEEDED(device_moniker(kind_unit, 0, moniker.put()))) {
            std::call_once(g_drain_after_moniker, [] { std::atexit(&drain_polls); });
            g_moniker_loaded = true;
        }
    }
    // The polls in flight run to their end before the service counts as stopped: none of them touches a
    // unit that a restore or a synchronisation replaces next. The trap thread, told to end at the close,
    // has ended meanwhile; it is waited for here, so that no trap comes in after the stop.
    void leave_scheduler() override {
        scheduler().stop();
        {
            std::lock_guard lock(m_lock);
            if (m_traps)
                m_traps->close();
        }
        scheduler().drain();
    }

    void open_traps(CManager& manager) override {
        std::lock_guard lock(m_lock);
        if (!m_traps) {
            m_traps = std::make_unique<trap_reception>(
                loaded_identifiers().qx520_trap_enterprise(),
                [&manager](std::uint32_t sender) -> krx::com::com_ptr<cppISnmpUnit> {
                    CManager::ObjectLock units_lock(&manager);
                    for (const auto& unit : manager.units())
                        if (unit->is_address(sender))
                            return unit;
                    return {};
                });
        }
        m_traps->open(g_trap_port.load(), &read_trap_community);
        g_trap_port_in_use = m_traps->port();
    }

    void close_traps(CManager&) override {
        std::lock_guard lock(m_lock);
        if (m_traps)
            m_traps->begin_close();
        g_trap_port_in_use = 0;
    }

    void arm_status_poll(CUnitBase& unit, long milliseconds) override {
        IKrxTimerCallback* callback = unit.timer_callback();
        if (!callback)
            return;
        if (m_arming_together)
            m_together.push_back({callback, static_cast<LONG>(milliseconds)});
        else
            scheduler().schedule(status_poll_entry, callback, static_cast<LONG>(milliseconds), false, false);
    }

    void begin_status_polls(std::size_t count) override {
        m_together.clear();
        m_together.reserve(count);
        m_arming_together = true;
    }

    void end_status_polls() override {
        m_arming_together = false;
        // A poll still armed from before a Stop (a backup's, say) stays where it is: were every Start to
        // spread the polls anew, a server started again more often than the interval would never poll the
        // units at its list's end.
        scheduler().schedule(status_poll_entry, std::exchange(m_together, {}), false, false, true);
    }

    void cancel_polls(CUnitBase& unit) override {
        if (IKrxTimerCallback* callback = unit.timer_callback()) {
            scheduler().cancel(full_poll_entry, callback);
            scheduler().cancel(status_poll_entry, callback);
        }
    }

private:
    std::mutex m_lock; // m_traps
    std::unique_ptr<trap_reception> m_traps;
    // Under the module lock: the status polls of a Start, armed at its end.
    bool m_arming_together = false;
    std::vector<poll_scheduler::arming> m_together;
};

} // namespace

void poll_ran() {
    if (!g_drain_after_poll.exchange(true))
        std::atexit(&drain_polls);
}

poll_scheduler& scheduler() {
    static poll_scheduler the_scheduler;
    return the_scheduler;
}

void set_trap_port(std::uint16_t port) {
    g_trap_port = port;
}

std::uint16_t trap_port_in_use() {
    return g_trap_port_in_use.load();
}

std::unique_ptr<manager_hooks> make_driver_hooks() {
    return std::make_unique<driver_hooks>();
}

} // namespace mibdevice
