#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/error.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_steps.h>
#include <xolm/core/unit_records.h>

#include <win/thread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;
using tarnwick::node::object;
using xolm_test::long_wait;

namespace {

using bytes = std::vector<std::uint8_t>;
using log_entries = std::vector<std::string>;

constexpr std::uint32_t address = 0x0A010203;

// A status report from the byte after its letter: address, network 1, unit alarm count, alarm state, unit
// type, item count, items.
bytes report(std::uint8_t type, std::uint8_t alarm_count, std::uint8_t alarm_state, std::uint8_t count,
             const bytes& items = {}) {
    bytes r(9 + items.size());
    const std::uint8_t head[] = {10, 1, 2, 3, 1, alarm_count, alarm_state, type, count};
    std::copy(std::begin(head), std::end(head), r.begin());
    std::copy(items.begin(), items.end(), r.begin() + 9);
    return r;
}

// A heartbeat report from the byte after its letter: six bytes, the status, no entries.
bytes heartbeat(char status) {
    return {0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(status), 0};
}

log_entries sorted(log_entries entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A timer armed behind the nodes' ones: once it has fired, the pass that took it has queued every entry
// due before it.
class pass_fence : public tarnwick::timer::callback {
public:
    pass_fence() : m_fired(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~pass_fence() { CloseHandle(m_fired); }
    void add_ref() noexcept override {}
    void release() noexcept override {}
    void on_timer(std::uint32_t) override { SetEvent(m_fired); }
    bool wait() { return WaitForSingleObject(m_fired, long_wait) == WAIT_OBJECT_0; }

private:
    HANDLE m_fired;
};

class xolm_node_test : public xolm_test::node_test {
protected:
    // Moves the clock on by `by` with the timer thread running: true once every timer due by then has
    // fired and the events it queued have run.
    bool advance_past(std::chrono::milliseconds by) {
        static pass_fence fence; // outlives the thread's last call of it
        tarnwick::timer::start(&fence, 0, false, static_cast<std::uint32_t>(by.count()));
        advance(by);
        return fence.wait() && tarnwick::wait_for_drained(long_wait);
    }
    // Nothing more arrives within a short while.
    log_entries quiet() {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        return m_log.take();
    }
    void apply(object* node, const bytes& data) {
        tarnwick::model_guard lock;
        node->apply_report(data);
    }
    void beat(object* node, char status) { node->handle_heartbeat(heartbeat(status)); }
};

TEST_F(xolm_node_test, unit_types_without_a_node_class_are_refused) {
    for (std::uint8_t type : {std::uint8_t{':'}, std::uint8_t{0x80}, std::uint8_t{'3'}}) {
        tarnwick::model_guard lock;
        try {
            object::create({type, address}, 1);
            ADD_FAILURE() << "unit type " << int(type) << " was created";
        } catch (const tarnwick::_error& e) {
            EXPECT_EQ(xolm_test::message_of(e), "Bad NK type.");
        }
        EXPECT_EQ(object::find({type, address}), nullptr);
    }
    EXPECT_TRUE(quiet().empty());
}

TEST_F(xolm_node_test, each_unit_type_has_its_devices) {
    struct {
        std::uint8_t type;
        std::vector<std::pair<int, int>> devices; // (device type, number)
    } cases[] = {
        {'4', {{202, 1}, {203, 2}}},
        {'5', {{200, 1}, {201, 2}}},
        {'6', {{205, 1}, {205, 2}, {205, 3}, {205, 4}}},
        {'7', {{207, 1}, {207, 2}, {207, 3}, {207, 4}}},
        {'8', {{207, 1}, {207, 2}}},
        {'9', {{205, 1}, {205, 2}}},
    };
    for (const auto& c : cases) {
        object* node = create(c.type, address);
        std::vector<std::pair<int, int>> devices;
        for (const tarnwick::device::object* d : node->devices().items())
            devices.emplace_back(d->device_type(), d->device_number());
        EXPECT_EQ(devices, c.devices) << c.type;
        EXPECT_EQ(node->unit_record().size(), c.type <= '5' ? 165u : 132u);
    }
}

TEST_F(xolm_node_test, a_silent_unit_goes_offline_and_then_asks_for_its_home_state) {
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        node->set_auto_home_state_timeout(60);
    }
    apply(node, report('4', 0, 0, 0));
    EXPECT_EQ(sorted(m_log.take(3)),
              (log_entries{"device 1 status_changed 0", "device 2 status_changed 0", "status_changed 0"}));
    EXPECT_TRUE(node->online());

    advance(179999ms);
    EXPECT_TRUE(quiet().empty());
    advance(1ms);
    EXPECT_EQ(sorted(m_log.take(3)),
              (log_entries{"device 1 status_changed -1", "device 2 status_changed -1", "status_changed -1"}));
    EXPECT_FALSE(node->online());
    EXPECT_EQ(node->status(), -1);

    advance(59999ms);
    EXPECT_TRUE(quiet().empty());
    advance(1ms);
    EXPECT_EQ(m_log.take(1), log_entries{"reset_upstream 1"});
}

TEST_F(xolm_node_test, a_report_before_the_home_state_time_out_cancels_it) {
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        node->set_auto_home_state_timeout(60);
    }
    apply(node, report('4', 0, 0, 0));
    advance(180000ms);
    EXPECT_EQ(m_log.take(6).size(), 6u);
    advance(30000ms);
    apply(node, report('4', 0, 0, 0));
    EXPECT_EQ(m_log.take(3).size(), 3u);
    advance(30000ms);
    EXPECT_TRUE(quiet().empty());
}

TEST_F(xolm_node_test, the_alarm_words_of_a_report_count_per_device) {
    object* node = create('4', address);
    // Unit word 0x0003, modulator 0x0001, demodulator 0x0006; alarm state 1 counts one more.
    const bytes unit_item = {1, 0, 0, 12, 0, 0, 0x03, 0x00, 0x01, 0x00, 0x06, 0x00};
    apply(node, report('4', 9, 1, 1, unit_item));
    EXPECT_EQ(sorted(m_log.take(4)), (log_entries{"alarm_state_changed 0 1 6", "device 1 status_changed 1",
                                                  "device 2 status_changed 2", "status_changed 6"}));
    EXPECT_EQ(node->unit_alarm_count(), 3);
    EXPECT_EQ(node->status(), 6);

    // The same report again changes nothing; one more demodulator alarm changes the mask and its count.
    apply(node, report('4', 9, 1, 1, unit_item));
    EXPECT_TRUE(quiet().empty());
    bytes more = unit_item;
    more[10] = 0x07;
    apply(node, report('4', 9, 1, 1, more));
    EXPECT_EQ(sorted(m_log.take(3)),
              (log_entries{"alarm_state_changed 1 1 6", "device 2 status_changed 3", "status_changed 7"}));

    // Without a unit item the counts come from the header and the device items.
    apply(node, report('4', 4, 0, 2, {2, 5, 1, 4, 0, 0, 2, 4}));
    EXPECT_EQ(node->unit_alarm_count(), 4);
    EXPECT_EQ(node->devices().find(1)->alarm_count, 5);
    EXPECT_EQ(node->devices().find(2)->alarm_count, 3); // kind 0 is no device item
}

TEST_F(xolm_node_test, a_report_that_runs_past_its_end_changes_nothing) {
    object* node = create('4', address);
    const bytes cases[] = {
        report('4', 0, 0, 2, {2, 5, 1, 4}),
        report('4', 0, 0, 1, {2, 5, 1, 9, 0}),
        report('4', 0, 0, 1, {1, 0, 0, 8, 0, 0, 1, 0}), // unit item without the device words
        bytes{10, 1, 2, 3, 1},
    };
    for (const bytes& data : cases)
        apply(node, data);
    EXPECT_FALSE(node->online());
    EXPECT_EQ(node->unit_alarm_count(), 0);
    EXPECT_TRUE(quiet().empty());
    // No report time-out was armed either.
    advance(180000ms);
    EXPECT_TRUE(quiet().empty());
}

TEST_F(xolm_node_test, heartbeats_restore_fault_recover_and_are_lost) {
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        node->set_heartbeat_enabled(true);
    }
    beat(node, '0');
    EXPECT_EQ(m_log.take(1), log_entries{"heartbeat_restored"});
    EXPECT_EQ(node->heartbeat_summary(), 2);
    // HeartbeatDebounce is 10 until the manager says otherwise.
    for (int i = 0; i < 9; ++i)
        beat(node, '1');
    EXPECT_TRUE(quiet().empty());
    beat(node, '1');
    EXPECT_EQ(m_log.take(1), log_entries{"heartbeat_faulted"});
    EXPECT_EQ(node->heartbeat_summary(), 1);
    beat(node, '0');
    EXPECT_EQ(m_log.take(1), log_entries{"heartbeat_ok"});

    // Lost 10,250 ms after the last report.
    advance(10249ms);
    EXPECT_TRUE(quiet().empty());
    advance(1ms);
    EXPECT_EQ(m_log.take(1), log_entries{"heartbeat_lost"});
    EXPECT_EQ(node->heartbeat_summary(), 1);
}

TEST_F(xolm_node_test, the_manager_sets_the_heartbeat_rules) {
    struct strict_manager : tarnwick::manager {
        std::uint32_t heartbeat_timeout() const override { return 500; }
        std::uint32_t heartbeat_debounce() const override { return 1; }
    } manager;
    tarnwick::set_manager(&manager);
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        node->set_heartbeat_enabled(true);
    }
    beat(node, '0');
    beat(node, '1');
    EXPECT_EQ(sorted(m_log.take(2)), (log_entries{"heartbeat_faulted", "heartbeat_restored"}));
    advance(500ms);
    EXPECT_EQ(sorted(m_log.take(2)), (log_entries{"heartbeat_lost", "heartbeat_ok"}));
    tarnwick::set_manager(nullptr);
}

TEST_F(xolm_node_test, polls_and_removal_are_announced) {
    object* node = create('9', address, 7);
    {
        tarnwick::model_guard lock;
        node->fire_poll_failed();
        EXPECT_TRUE(node->last_poll_failed());
    }
    EXPECT_EQ(m_log.take(1), log_entries{"poll_completed 0"});
    {
        tarnwick::model_guard lock;
        node->fire_poll_completed();
        EXPECT_FALSE(node->last_poll_failed());
    }
    EXPECT_EQ(m_log.take(1), log_entries{"poll_completed 1"});
    EXPECT_TRUE(node->polled());
    {
        tarnwick::model_guard lock;
        m_nodes.clear();
        node->remove();
        EXPECT_EQ(object::find({'9', address}), nullptr);
    }
    EXPECT_EQ(m_log.take(1), log_entries{"node_removed 7"});
}

// A new node is announced to the global receivers there are; with none (a module's load) no event is
// queued at all.
TEST_F(xolm_node_test, a_new_node_is_announced_only_when_a_receiver_can_hear_it) {
    {
        tarnwick::model_guard lock;
        m_nodes.push_back(object::create({'9', address}, 7));
    }
    EXPECT_EQ(m_log.take(1), log_entries{"node_added 7"});
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    {
        tarnwick::model_guard lock;
        tarnwick::unregister_receiver(&m_receiver);
        m_nodes.push_back(object::create({'4', address}, 1));
        EXPECT_EQ(tarnwick::outstanding_events(), 0);
        tarnwick::register_receiver(&m_receiver);
    }
    EXPECT_TRUE(quiet().empty());
}

TEST_F(xolm_node_test, names_the_store_cannot_give_back_are_refused) {
    object* node = create('4', address);
    tarnwick::model_guard lock;
    node->set_name(std::u16string(259, u'n'));
    EXPECT_THROW(node->set_name(std::u16string(260, u'x')), io::overflow);
    EXPECT_EQ(node->name(), std::u16string(259, u'n'));
}

} // namespace

namespace {

// Records what the transponder sinks hear.
class transponder_log : public tarnwick::transponder::event_sink {
public:
    transponder_log(xolm_test::event_log& log, std::uint8_t id) : m_log(log), m_id(id) {}
    void add_ref() noexcept override {}
    void release() noexcept override {}
    void node_added(tarnwick::node_key) override { m_log.record("t" + std::to_string(m_id) + " node_added"); }
    void node_removed(tarnwick::node_key) override {
        m_log.record("t" + std::to_string(m_id) + " node_removed");
    }

private:
    xolm_test::event_log& m_log;
    std::uint8_t m_id;
};

TEST_F(xolm_node_test, flow_ids_fill_the_gaps_of_a_mode_1_transponder) {
    object* first = create('4', 0x0A000001);
    object* third = create('7', 0x0A000003);
    {
        tarnwick::model_guard lock;
        first->set_flow_id(1);
        third->set_flow_id(3);
    }
    object* a = create('8', 0x0A000010);
    object* b = create('5', 0x0A000011);
    {
        tarnwick::model_guard lock;
        a->assign_flow_id();
        b->assign_flow_id();
        first->assign_flow_id(); // a flow id already held stays
    }
    EXPECT_EQ(a->flow_id(), 2u);
    EXPECT_EQ(b->flow_id(), 4u);
    EXPECT_EQ(first->flow_id(), 1u);

    // On a mode-0 transponder the flow id is 0.
    object* other = create('4', 0x0A000020, 7);
    {
        tarnwick::model_guard lock;
        other->set_flow_id(5);
        other->assign_flow_id();
    }
    EXPECT_EQ(other->flow_id(), 0u);
}

TEST_F(xolm_node_test, a_report_from_another_network_moves_the_node) {
    transponder_log t1(m_log, 1);
    transponder_log t7(m_log, 7);
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::get(1)->sinks().add(&t1);
        tarnwick::transponder::object::get(7)->sinks().add(&t7);
    }
    bytes moved = report('4', 0, 0, 0);
    moved[4] = 7;
    apply(node, moved);
    const log_entries got = sorted(m_log.take(5));
    EXPECT_EQ(std::count(got.begin(), got.end(), "t1 node_removed"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "t7 node_added"), 1);
    EXPECT_EQ(node->network_id(), 7);
    EXPECT_EQ(node->held_transponder(), tarnwick::transponder::object::find(7));
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::get(1)->sinks().remove(&t1);
        tarnwick::transponder::object::get(7)->sinks().remove(&t7);
    }
    // A delivered event releases its snapshot of the sinks after it ran: the sinks on the stack must outlive
    // it.
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
}

TEST_F(xolm_node_test, a_node_needs_a_transponder_of_its_network) {
    tarnwick::model_guard lock;
    EXPECT_THROW(object::create({'4', address}, 9), error);
    EXPECT_EQ(object::find({'4', address}), nullptr);
}

TEST_F(xolm_node_test, an_empty_network_list_removes_every_transponder_with_its_nodes) {
    create('4', 0x0A000001);
    create('6', 0x0A000002, 7);
    {
        tarnwick::model_guard lock;
        m_nodes.clear();
        tarnwick::transponder::object::apply_networks({});
        EXPECT_EQ(object::count(), 0u);
        EXPECT_EQ(tarnwick::transponder::object::count(), 0u);
    }
    EXPECT_EQ(sorted(m_log.take(4)), (log_entries{"node_removed 1", "node_removed 7", "transponder_removed 1",
                                                  "transponder_removed 7"}));
}

} // namespace

namespace {

// Records the configuration reads asked for and answers as told.
struct reading_manager : tarnwick::manager {
    bool read_configuration(tarnwick::node_key, bool read_16, bool notify, bool hold) override {
        reads.push_back(std::string(read_16 ? "16" : "-") + (notify ? " notify" : " -") +
                        (hold ? " hold" : " -"));
        return answer;
    }
    std::vector<std::string> reads;
    bool answer = true;
};

class xolm_node_identity_test : public xolm_node_test {
protected:
    void SetUp() override {
        xolm_node_test::SetUp();
        tarnwick::set_manager(&m_manager);
    }
    void TearDown() override {
        tarnwick::set_manager(nullptr);
        xolm_node_test::TearDown();
    }
    reading_manager m_manager;
};

TEST_F(xolm_node_identity_test, an_announcement_sets_mask_and_network_and_asks_for_a_read) {
    object* node = create('4', address);
    // Address, mask 255.255.255.0, a byte, network 7, one pair of bytes.
    const bytes announcement = {10, 1, 2, 3, 255, 255, 255, 0, 0, 7, 1, 0xAA, 0xBB};
    tarnwick::model_guard lock;
    EXPECT_TRUE(node->apply_announcement(announcement));
    EXPECT_EQ(node->subnet_mask(), 0xFFFFFF00u);
    EXPECT_EQ(node->network_id(), 7);
    EXPECT_EQ(m_manager.reads, std::vector<std::string>{"16 notify -"});

    // Lengths other than 11 + 2 x byte 10 are not taken.
    for (const bytes& wrong :
         {bytes(announcement.begin(), announcement.end() - 1), bytes{10, 1, 2, 3, 255, 0, 0, 0, 0, 1},
          bytes{10, 1, 2, 3, 255, 0, 0, 0, 0, 1, 3, 0, 0}}) {
        EXPECT_FALSE(node->apply_announcement(wrong));
    }
    EXPECT_EQ(node->subnet_mask(), 0xFFFFFF00u);
    EXPECT_EQ(node->network_id(), 7);
    EXPECT_EQ(m_manager.reads.size(), 1u);
}

TEST_F(xolm_node_identity_test, an_identity_with_a_home_state_holds_the_read_and_passes_the_state_on) {
    object* node = create('4', address);
    const bytes address_item = {10, 1, 2, 3, 255, 255, 0, 0};
    const bytes network_item = {0, 1};
    bytes home_state(33, 0);
    home_state[0] = 5;
    home_state[32] = 9;
    {
        tarnwick::model_guard lock;
        EXPECT_TRUE(node->apply_identity({address_item, network_item, home_state}));
        EXPECT_EQ(node->subnet_mask(), 0xFFFF0000u);
    }
    EXPECT_EQ(sorted(m_log.take(2)), (log_entries{"home_state_received 5 9", "subnet_changed"}));

    // The manager does not start the held read: no home state goes out.
    m_manager.answer = false;
    {
        tarnwick::model_guard lock;
        EXPECT_FALSE(node->apply_identity({address_item, network_item, home_state}));
        // Without a home state the read is not held.
        EXPECT_FALSE(node->apply_identity({address_item, network_item, {}}));
        // Items too short change nothing and ask for nothing.
        const bytes short_address = {10, 1, 2, 3, 255, 255, 255};
        EXPECT_FALSE(node->apply_identity({short_address, network_item, {}}));
        EXPECT_FALSE(node->apply_identity({address_item, network_item, bytes(32, 0)}));
        EXPECT_EQ(node->subnet_mask(), 0xFFFF0000u);
    }
    EXPECT_EQ(m_manager.reads, (std::vector<std::string>{"16 notify hold", "16 notify hold", "16 notify -"}));
    EXPECT_TRUE(quiet().empty());
}

TEST_F(xolm_node_identity_test, a_node_coming_online_asks_for_a_plain_read) {
    object* node = create('4', address);
    apply(node, report('4', 0, 0, 0));
    apply(node, report('4', 0, 0, 0));
    EXPECT_EQ(m_manager.reads, std::vector<std::string>{"- notify -"});
}

TEST_F(xolm_node_identity_test, the_unit_status_is_read_whole_and_only_at_its_size) {
    object* node = create('6', address);
    tarnwick::model_guard lock;
    std::uint8_t record[132];
    std::fill(std::begin(record), std::end(record), 0xEE);
    node->read_unit_status(record, sizeof record);
    EXPECT_EQ(record[0], 0xEE); // a fresh record has no present field to give
    try {
        node->read_unit_status(record, 165);
        ADD_FAILURE() << "a 165-byte read of a 132-byte record";
    } catch (const error& e) {
        EXPECT_EQ(xolm_test::message_of(e), "unexpected structure size used... (needs a better description)");
    }
}

} // namespace

namespace {

TEST_F(xolm_node_test, a_snapshot_by_key_measures_the_changes_since_it_was_taken) {
    object* node = create('4', address);
    {
        tarnwick::node::status_snapshot before({'4', address});
        apply(node, report('4', 2, 0, 0));
        EXPECT_EQ(m_log.take(3).size(), 3u);
        before.compare();
        EXPECT_EQ(sorted(m_log.take(3)), (log_entries{"device 1 status_changed 0",
                                                      "device 2 status_changed 0", "status_changed 2"}));
    }
    {
        tarnwick::node::status_snapshot unchanged({'4', address});
        unchanged.compare();
    }
    EXPECT_TRUE(quiet().empty());
    try {
        tarnwick::node::status_snapshot missing({'4', 0x0A090909});
        ADD_FAILURE() << "a snapshot of no node";
    } catch (const error& e) {
        EXPECT_EQ(xolm_test::message_of(e), "The tarnwick::node::object 'qx410l-10.9.9.9' was not found.");
    }
}

} // namespace

namespace {

// A sink that counts its references and notes whether the model lock was held when the last one went.
class counted_sink : public tarnwick::node::event_sink {
public:
    void add_ref() noexcept override { ++m_references; }
    void release() noexcept override {
        if (--m_references == 0)
            m_last_under_lock = tarnwick::model_lock().OwningThread.load() == GetCurrentThreadId();
    }
    int references() const noexcept { return m_references; }
    bool last_under_lock() const noexcept { return m_last_under_lock; }

private:
    std::atomic<int> m_references{0};
    std::atomic<bool> m_last_under_lock{false};
};

constexpr std::uint32_t spare_timer = 99;

} // namespace

// A timer tick that is still running when the node is removed holds the last reference; the node then
// leaves the node list on the pool thread, which must take the model lock for it.
TEST_F(xolm_node_test, the_last_reference_released_on_the_pool_goes_under_the_model_lock) {
    counted_sink sink;
    object* node = nullptr;
    {
        tarnwick::model_guard lock;
        node = object::create({'4', address}, 1);
        node->sinks().add(&sink);
        tarnwick::timer::start(node, spare_timer, false, 10);
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    {
        tarnwick::model_guard lock;
        advance(10ms);
        // The tick is queued and waits for the lock.
        for (int i = 0; i < 60000 && tarnwick::outstanding_events() == 0; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(tarnwick::outstanding_events(), 0);
        node->remove();
        EXPECT_EQ(object::count(), 1u);
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    tarnwick::model_guard lock;
    EXPECT_EQ(object::count(), 0u);
    EXPECT_EQ(sink.references(), 0);
    EXPECT_TRUE(sink.last_under_lock());
}

TEST_F(xolm_node_test, a_changed_unit_status_goes_to_the_sinks_as_its_change_record) {
    using namespace tarnwick::parameters;
    object* node = create('4', address);
    QX410L::unit received;
    set_present(received, {qx410_unit_section::unit_status, 5}, true);
    std::memcpy(field_bytes(received, {qx410_unit_section::unit_status, 5}), "NEW", 3);

    QX410L::unit before;
    std::uint8_t expected[tarnwick::change_record::buffer_size];
    const std::size_t length = tarnwick::change_record::apply_unit_status('4', before.bytes, received.bytes,
                                                                          sizeof received.bytes, expected);
    ASSERT_GT(length, 0u);
    std::string entry = "unit_status_changed";
    for (std::size_t i = 0; i < length; ++i)
        entry += " " + std::to_string(expected[i]);

    node->apply_unit_status(received.bytes, sizeof received.bytes);
    EXPECT_EQ(m_log.take(1), log_entries{entry});
    // The same record again changes nothing; a record of another size is refused and changes nothing.
    node->apply_unit_status(received.bytes, sizeof received.bytes);
    QX410L::unit other;
    set_present(other, {qx410_unit_section::unit_status, 5}, true);
    EXPECT_ANY_THROW(node->apply_unit_status(other.bytes, sizeof other.bytes - 1));
    EXPECT_TRUE(quiet().empty());
    EXPECT_EQ(std::memcmp(node->unit_record().data(), received.bytes, sizeof received.bytes), 0);
}

namespace {

// A sink that notes the thread a unit status change came on and whether that thread held the model lock.
class change_watch : public tarnwick::node::event_sink {
public:
    void add_ref() noexcept override { ++m_references; }
    void release() noexcept override { --m_references; }
    void unit_status_changed(const std::uint8_t*, std::size_t) override {
        m_thread = GetCurrentThreadId();
        m_under_lock = tarnwick::model_lock().OwningThread.load() == GetCurrentThreadId();
    }
    int references() const noexcept { return m_references; }
    DWORD thread() const noexcept { return m_thread; }
    bool under_lock() const noexcept { return m_under_lock; }

private:
    std::atomic<int> m_references{0};
    std::atomic<DWORD> m_thread{0};
    std::atomic<bool> m_under_lock{false};
};

} // namespace

// The change record reaches the sinks before the apply returns, on the caller's thread under its model
// lock: what a sink logs of it is of that moment (the node's name, the calling client).
TEST_F(xolm_node_test, a_unit_status_change_reaches_the_sinks_before_the_apply_returns) {
    using namespace tarnwick::parameters;
    change_watch watch;
    object* node = create('4', address);
    QX410L::unit received;
    set_present(received, {qx410_unit_section::unit_status, 5}, true);
    {
        tarnwick::model_guard lock;
        node->sinks().add(&watch);
        node->apply_unit_status(received.bytes, sizeof received.bytes);
        EXPECT_EQ(watch.thread(), GetCurrentThreadId());
        EXPECT_TRUE(watch.under_lock());
        node->sinks().remove(&watch);
    }
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(watch.references(), 0);
}

TEST_F(xolm_node_test, an_added_device_is_announced_to_the_node_sinks) {
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        tarnwick::device::create(201, 9, *node);
    }
    EXPECT_EQ(m_log.take(1), log_entries{"device_added 201 9"});
}

// The manager's stop cancels the report and heartbeat time-outs and returns when the last event has run;
// its start arms the report time-out of every node for 70,000 ms.
TEST_F(xolm_node_test, the_manager_start_and_stop_arm_and_cancel_the_time_outs) {
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        node->set_heartbeat_enabled(true);
    }
    apply(node, report('4', 0, 0, 0));
    beat(node, '0');
    EXPECT_EQ(m_log.take(4).size(), 4u);

    tarnwick::stop_model();
    EXPECT_EQ(tarnwick::outstanding_events(), 0);
    advance(200s);
    EXPECT_TRUE(quiet().empty());

    tarnwick::start_model();
    advance(69999ms);
    EXPECT_TRUE(quiet().empty());
    advance(1ms);
    EXPECT_EQ(sorted(m_log.take(3)),
              (log_entries{"device 1 status_changed -1", "device 2 status_changed -1", "status_changed -1"}));
    tarnwick::stop_model();
}

// The stop and start over several nodes, some with heartbeat supervision: the stop cancels the report
// time-out of each and the armed heartbeat time-outs, the start arms every node's report time-out again.
TEST_F(xolm_node_test, the_manager_start_and_stop_take_every_node) {
    object* nodes[] = {create('4', address), create('4', address + 1), create('4', address + 2)};
    for (object* node : nodes) {
        if (node != nodes[0]) {
            tarnwick::model_guard lock;
            node->set_heartbeat_enabled(true);
        }
        apply(node, report('4', 0, 0, 0));
    }
    beat(nodes[1], '0');
    beat(nodes[2], '0');
    EXPECT_EQ(m_log.take(11).size(), 11u);

    // The thread runs on through the model's stop, so that whatever stayed armed would fire.
    tarnwick::timer::start_thread();
    tarnwick::stop_model();
    ASSERT_TRUE(advance_past(3600s));
    EXPECT_EQ(m_log.take(), log_entries{});

    tarnwick::start_model();
    ASSERT_TRUE(advance_past(69999ms));
    EXPECT_EQ(m_log.take(), log_entries{});
    advance(1ms);
    log_entries offline;
    for (int i = 0; i < 3; ++i)
        for (const char* entry :
             {"device 1 status_changed -1", "device 2 status_changed -1", "status_changed -1"})
            offline.emplace_back(entry);
    EXPECT_EQ(sorted(m_log.take(9)), sorted(offline));
    tarnwick::stop_model();
}

// Enough nodes that the stop and start go to the timer thread as batches: after a node has gone and another
// has come, the start arms the new one and not the gone one.
TEST_F(xolm_node_test, the_manager_start_after_nodes_came_and_went_arms_the_nodes_there_are) {
    constexpr std::uint32_t count = 70;
    for (std::uint32_t i = 0; i < count; ++i) {
        apply(create('4', address + i), report('4', 0, 0, 0));
        ASSERT_EQ(m_log.take(3).size(), 3u);
    }
    tarnwick::timer::start_thread();
    tarnwick::stop_model();
    tarnwick::start_model();
    tarnwick::stop_model();

    object* gone = m_nodes[count / 2];
    {
        tarnwick::model_guard lock;
        gone->remove();
    }
    m_nodes.erase(m_nodes.begin() + count / 2);
    object* came = create('4', address + 1000);
    apply(came, report('4', 0, 0, 0));
    EXPECT_EQ(m_log.take(3).size(), 3u);

    tarnwick::start_model();
    ASSERT_TRUE(advance_past(69999ms));
    EXPECT_EQ(m_log.take(), log_entries{});
    ASSERT_TRUE(advance_past(1ms));
    EXPECT_EQ(m_log.take().size(), 3 * count);
    EXPECT_FALSE(came->online());
    tarnwick::stop_model();
}

// A report and a heartbeat that a thread took in before the stop ended it, handled once the stop has
// cancelled the time-outs: they arm none, so nothing fires on the stopped model; the start arms the report
// time-out as ever.
TEST_F(xolm_node_test, a_report_handled_after_the_stop_arms_no_time_out) {
    object* node = create('4', address);
    {
        tarnwick::model_guard lock;
        node->set_heartbeat_enabled(true);
    }
    tarnwick::timer::start_thread(); // runs on through the stop, so that a time-out armed would fire
    tarnwick::stop_model();
    apply(node, report('4', 0, 0, 0));
    beat(node, '0');
    EXPECT_EQ(m_log.take(4).size(), 4u); // online, and the heartbeat restored
    ASSERT_TRUE(advance_past(3600s));
    EXPECT_EQ(m_log.take(), log_entries{});

    tarnwick::start_model();
    advance(70000ms);
    EXPECT_EQ(sorted(m_log.take(3)),
              (log_entries{"device 1 status_changed -1", "device 2 status_changed -1", "status_changed -1"}));
    tarnwick::stop_model();
}
