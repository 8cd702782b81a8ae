#include <xolm/core/heartbeat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

using tarnwick::node::heartbeat_event;
using tarnwick::node::heartbeat_state;
using tarnwick::node::heartbeat_verdict;

namespace {

using bytes = std::vector<std::uint8_t>;

// A report from datagram position 2: six bytes the judging does not read, the status character, the entry
// count, then the entries (device id, sub-id, status character).
bytes report(std::uint8_t status, std::uint8_t count, const bytes& entries = {}) {
    bytes r(8 + entries.size());
    const std::uint8_t head[] = {1, 2, 3, 4, 5, 6, status, count};
    std::copy(std::begin(head), std::end(head), r.begin());
    std::copy(entries.begin(), entries.end(), r.begin() + 8);
    return r;
}

const bytes healthy = report('0', 0);
const bytes faulty = report('1', 0);

// Records the events queued and the state they leave.
struct recorder {
    heartbeat_state state;
    std::vector<heartbeat_event> events;

    tarnwick::node::heartbeat_queue queue() {
        return [this](heartbeat_event e) { events.push_back(e); };
    }
    std::vector<heartbeat_event> take() { return std::exchange(events, {}); }
};

TEST(heartbeat, judges_reports) {
    struct {
        const char* what;
        bytes data;
        heartbeat_verdict expected;
    } cases[] = {
        {"no entries", healthy, heartbeat_verdict::healthy},
        {"status not '0'", faulty, heartbeat_verdict::faulty},
        {"any sub-id, status '0'", report('0', 1, {0x10, 0xFF, '0'}), heartbeat_verdict::healthy},
        {"any sub-id, status '1'", report('0', 1, {0xC9, 0xFF, '1'}), heartbeat_verdict::faulty},
        {"device C9, status '1'", report('0', 1, {0xC9, 0x01, '1'}), heartbeat_verdict::healthy},
        {"device D3, status '1'", report('0', 1, {0xD3, 0x00, '1'}), heartbeat_verdict::healthy},
        {"device CB, status '2'", report('0', 1, {0xCB, 0x00, '2'}), heartbeat_verdict::faulty},
        {"device CA, status '1'", report('0', 1, {0xCA, 0x00, '1'}), heartbeat_verdict::faulty},
        {"second entry faulty", report('0', 2, {0xCD, 0, '1', 0x20, 0, '1'}), heartbeat_verdict::faulty},
        {"bytes past the entries", report('0', 1, {0xCF, 0, '0', 0xEE}), heartbeat_verdict::healthy},
        // Counts and lengths that run past the end.
        {"one entry short", report('0', 2, {0xC9, 0, '0'}), heartbeat_verdict::malformed},
        {"entry cut", report('0', 1, {0xC9, 0}), heartbeat_verdict::malformed},
        {"count 255, no entries", report('0', 255), heartbeat_verdict::malformed},
        {"no count", bytes{1, 2, 3, 4, 5, 6, '0'}, heartbeat_verdict::malformed},
        {"empty", bytes{}, heartbeat_verdict::malformed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarnwick::node::judge_heartbeat(c.data), c.expected) << c.what;
}

TEST(heartbeat, reports_and_timeouts_raise_the_events_of_each_change) {
    constexpr std::uint32_t debounce = 3;
    enum step_kind { good, bad, timeout };
    struct {
        step_kind step;
        std::vector<heartbeat_event> expected;
        bool alive;
        bool faulted;
    } steps[] = {
        {good, {heartbeat_event::restored}, true, false},
        {bad, {}, true, false},
        {bad, {}, true, false},
        {bad, {heartbeat_event::faulted}, true, true},
        {bad, {}, true, true},
        {good, {heartbeat_event::ok}, true, false},
        {timeout, {heartbeat_event::lost}, false, false},
        {timeout, {}, false, false},
        {bad, {heartbeat_event::restored}, true, false},
        {bad, {}, true, false},
        {bad, {heartbeat_event::faulted}, true, true},
        // Lost first, then ok.
        {timeout, {heartbeat_event::lost, heartbeat_event::ok}, false, false},
        // The count started again after the time-out.
        {bad, {heartbeat_event::restored}, true, false},
    };
    recorder r;
    r.state.HeartbeatEnabled = true;
    int index = 0;
    for (const auto& s : steps) {
        if (s.step == timeout)
            r.state.on_timeout(r.queue());
        else
            EXPECT_TRUE(r.state.on_report(s.step == good ? healthy : faulty, debounce, r.queue()));
        EXPECT_EQ(r.take(), s.expected) << "step " << index;
        EXPECT_EQ(r.state.heartbeat_alive, s.alive) << "step " << index;
        EXPECT_EQ(r.state.heartbeat_faulted, s.faulted) << "step " << index;
        ++index;
    }
}

TEST(heartbeat, debounce_of_one_and_of_zero) {
    recorder one;
    one.state.HeartbeatEnabled = true;
    one.state.on_report(healthy, 1, one.queue());
    one.state.on_report(faulty, 1, one.queue());
    EXPECT_EQ(one.take(), (std::vector{heartbeat_event::restored, heartbeat_event::faulted}));

    // With 0 every report, healthy or not, leaves the node faulted.
    recorder zero;
    zero.state.HeartbeatEnabled = true;
    zero.state.on_report(healthy, 0, zero.queue());
    EXPECT_EQ(zero.take(), (std::vector{heartbeat_event::restored, heartbeat_event::faulted}));
    zero.state.on_report(healthy, 0, zero.queue());
    EXPECT_TRUE(zero.state.heartbeat_faulted);
    EXPECT_TRUE(zero.take().empty());
}

TEST(heartbeat, a_node_without_supervision_keeps_its_state_but_raises_nothing) {
    recorder r;
    r.state.on_report(faulty, 1, r.queue());
    EXPECT_TRUE(r.state.heartbeat_alive);
    EXPECT_TRUE(r.state.heartbeat_faulted);
    EXPECT_EQ(r.state.faulty_reports, 1u);
    EXPECT_TRUE(r.take().empty());

    // Switched on later: only later changes are announced.
    r.state.HeartbeatEnabled = true;
    r.state.on_report(faulty, 1, r.queue());
    EXPECT_TRUE(r.take().empty());
    r.state.on_report(healthy, 1, r.queue());
    EXPECT_EQ(r.take(), std::vector{heartbeat_event::ok});
}

TEST(heartbeat, a_malformed_report_changes_nothing) {
    recorder r;
    r.state.HeartbeatEnabled = true;
    r.state.on_report(faulty, 10, r.queue());
    r.take();
    const heartbeat_state before = r.state;
    EXPECT_FALSE(r.state.on_report(report('1', 4, {0xC9, 0, '1'}), 1, r.queue()));
    EXPECT_EQ(r.state.faulty_reports, before.faulty_reports);
    EXPECT_EQ(r.state.heartbeat_faulted, before.heartbeat_faulted);
    EXPECT_TRUE(r.take().empty());

    // Nor does it revive a lost node.
    r.state.on_timeout(r.queue());
    r.take();
    EXPECT_FALSE(r.state.on_report(bytes{0, 0}, 1, r.queue()));
    EXPECT_FALSE(r.state.heartbeat_alive);
    EXPECT_TRUE(r.take().empty());
}

} // namespace
