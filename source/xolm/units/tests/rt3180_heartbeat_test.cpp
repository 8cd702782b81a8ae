// Heartbeat supervision: the debounce of faulty heartbeats, the expiry, and which steps are announced.
#include <xolm/units/rt3180_heartbeat.h>

#include <gtest/gtest.h>

namespace {

using pel::rt3180::heartbeat_supervision;

TEST(heartbeat_supervision, faulty_heartbeats_fault_the_unit_at_the_debounce) {
    // Step: 'h' healthy heartbeat, 'f' faulty heartbeat, 'x' timer expired.
    const struct {
        char step;
        bool announced, fault_detected;
        std::uint32_t health;
    } steps[] = {
        {'h', true, false, 2}, // first seen: announced as a status change
        {'f', false, false, 2}, {'f', false, false, 2},
        {'f', true, true, 1},                          // the third in a row reaches the debounce
        {'f', false, true, 1},  {'h', true, false, 2}, // a healthy one clears the count
        {'f', false, false, 2}, {'x', true, true, 1},  // not seen
        {'x', false, true, 1},  {'f', true, false, 2}, // seen again; the count started over
    };
    heartbeat_supervision supervision;
    EXPECT_EQ(supervision.health(true), 1u);
    int index = 0;
    for (const auto& s : steps) {
        const bool announced =
            s.step == 'x' ? supervision.expired() : supervision.heartbeat(s.step == 'f', 3);
        EXPECT_EQ(announced, s.announced) << index;
        EXPECT_EQ(supervision.fault_detected(), s.fault_detected) << index;
        EXPECT_EQ(supervision.health(true), s.health) << index;
        EXPECT_EQ(supervision.health(false), 0u) << index;
        ++index;
    }
}

} // namespace
