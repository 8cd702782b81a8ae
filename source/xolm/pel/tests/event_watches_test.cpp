// The units' watches: the heartbeat state's steps with the events they fire on the manager's
// redundant-hardware point, and the alarm-count watch.
#include "event_fakes.h"

#include <event_watches.h>
#include <xolm/core/event.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace pel_test;

// One step of a unit's heartbeat: a heartbeat with or without a fault report, or a time-out.
enum class step { clean, fault, timeout };

struct heartbeat_case {
    const char* name;
    bool watched_responding; // the state before the steps: responding, not faulted
    std::vector<step> steps;
    std::vector<std::string> fired; // the events of the last step
};

// Connects a recording sink to an event source and drives one heartbeat state through the same
// sequence of lock, watch, step and commit for each step.
class heartbeat : public ::testing::Test {
protected:
    void SetUp() override {
        m_sink = make_object<recording_sink>();
        DWORD cookie = 0;
        com_ptr<IConnectionPoint> point;
        ASSERT_EQ(m_source->FindConnectionPoint(IID_IRedundantHardwareEvents, point.put()), S_OK);
        ASSERT_EQ(point->Advise(m_sink->GetUnknown(), &cookie), S_OK);
    }
    // Pending deliveries are waited for before the members they use are destroyed.
    void TearDown() override { EXPECT_TRUE(tarnwick::wait_for_drained(60000)); }

    // Whether another thread can take the unit's lock now.
    bool unit_lock_free() {
        // Asked from another thread because try_lock on a std::mutex by the thread that already
        // owns it is undefined. The lock is given back at once, and get() waits for the answer, so
        // the probe leaves nothing behind.
        return std::async(std::launch::async,
                          [this] {
                              if (!m_unit_lock.try_lock())
                                  return false;
                              m_unit_lock.unlock();
                              return true;
                          })
            .get();
    }

    // Runs one step under a watch and the unit's lock as a unit does; the names of the events it fired.
    std::vector<std::string> run(step s, HRESULT moniker_result = S_OK) {
        // The sink keeps its calls across steps, so only those past this index belong to the
        // current one.
        const std::size_t before = m_sink->calls().size();
        std::unique_lock lock(m_unit_lock);
        // Made under the lock and before the step, since the watch needs the state as it was to
        // tell a change at commit.
        pel::heartbeat_watch watch(m_state);
        if (s == step::timeout)
            m_state.timed_out();
        else
            m_state.heartbeat_received(s == step::fault, debounce);
        // Commit takes over the held lock and returns with it released. The callback hands out a
        // moniker with its own reference, as COM expects of an out parameter, or a failure and no
        // moniker.
        watch.commit(lock, *m_source, [&](IMoniker** moniker) {
            // The moniker is asked for, and the event fired, with the unit's lock left.
            EXPECT_TRUE(unit_lock_free());
            if (FAILED(moniker_result))
                return moniker_result;
            *moniker = m_device->moniker();
            (*moniker)->AddRef();
            return S_OK;
        });
        EXPECT_FALSE(lock.owns_lock());
        // Deliveries must be finished before the calls are read, or an event could be missed here
        // and counted for the next step.
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        std::vector<std::string> fired;
        const std::vector<call> calls = m_sink->calls();
        for (std::size_t i = before; i < calls.size(); ++i) {
            // Each event carries the source's IUnknown first, then the device's moniker.
            EXPECT_EQ(calls[i].arguments,
                      (std::vector<IUnknown*>{m_source->GetUnknown(), m_device->moniker()}));
            fired.push_back(calls[i].method);
        }
        return fired;
    }

    // The tenth fault report in a row is the one that counts, hence the runs of nine, ten and
    // eleven below.
    static constexpr std::uint32_t debounce = 10;
    com_ptr<event_source> m_source = make_object<event_source>();
    com_ptr<recording_sink> m_sink;
    com_ptr<argument> m_device = make_object<argument>();
    pel::heartbeat_state m_state;
    std::mutex m_unit_lock;
};

TEST_F(heartbeat, steps_fire_only_when_the_reported_state_changes) {
    const std::vector<step> nine_faults(9, step::fault);
    const std::vector<step> ten_faults(10, step::fault);
    const std::vector<step> eleven_faults(11, step::fault);
    std::vector<step> faults_then_clean = ten_faults;
    faults_then_clean.push_back(step::clean);
    std::vector<step> nine_faults_then_clean = nine_faults;
    nine_faults_then_clean.push_back(step::clean);
    // Ten fault reports in all, but the clean heartbeat ends the run at nine and the last one
    // starts again at one, so no event is due.
    std::vector<step> nine_faults_clean_fault = nine_faults_then_clean;
    nine_faults_clean_fault.push_back(step::fault);
    std::vector<step> faults_then_timeout = ten_faults;
    faults_then_timeout.push_back(step::timeout);

    // A fault is reported once: the eleventh report and the second time-out stay silent. A
    // time-out after ten fault reports fires again, because the unit then also stops responding.
    const heartbeat_case cases[] = {
        {"first heartbeat", false, {step::clean}, {"OnDeviceStatusChanged"}},
        {"heartbeat while responding", true, {step::clean}, {}},
        {"ninth fault report", true, nine_faults, {}},
        {"tenth fault report", true, ten_faults, {"OnFaultDetected"}},
        {"eleventh fault report", true, eleven_faults, {}},
        {"clean after faulted", true, faults_then_clean, {"OnDeviceStatusChanged"}},
        {"a clean heartbeat restarts the run", true, nine_faults_clean_fault, {}},
        {"time-out while responding", true, {step::timeout}, {"OnFaultDetected"}},
        {"second time-out", true, {step::timeout, step::timeout}, {}},
        {"time-out while faulted", true, faults_then_timeout, {"OnFaultDetected"}},
        {"back after a time-out", true, {step::timeout, step::clean}, {"OnDeviceStatusChanged"}},
    };
    for (const heartbeat_case& c : cases) {
        m_state = {};
        if (c.watched_responding)
            m_state.heartbeat_received(false, debounce);
        std::vector<std::string> fired;
        for (step s : c.steps)
            fired = run(s);
        EXPECT_EQ(fired, c.fired) << c.name;
    }
}

// A failing moniker drops the event but not the step: the unit still counts as not responding
// afterwards.
TEST_F(heartbeat, no_moniker_fires_nothing) {
    m_state.heartbeat_received(false, debounce);
    EXPECT_TRUE(run(step::timeout, E_FAIL).empty());
    EXPECT_FALSE(m_state.responding);
}

TEST(alarm_count_watch, fires_the_new_count_only_when_it_changed) {
    struct alarm_case {
        long before;
        long after;
        std::vector<long> fired;
    };
    // A count of -1 is compared like any other value: -1 to 0 fires 0, and 2 to -1 fires -1.
    const alarm_case cases[] = {
        {3, 3, {}}, {-1, -1, {}}, {3, 4, {4}}, {-1, 0, {0}}, {2, -1, {-1}},
    };
    for (const alarm_case& c : cases) {
        // A list rather than a single value, so a count fired twice would show as well.
        std::vector<long> fired;
        pel::alarm_count_watch watch(c.before);
        watch.commit(c.after, [&](long count) { fired.push_back(count); });
        EXPECT_EQ(fired, c.fired) << c.before << " -> " << c.after;
    }
}

} // namespace
