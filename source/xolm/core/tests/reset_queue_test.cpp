#include <xolm/core/reset_queue.h>

#include "fake_unit.h"
#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/manager.h>
#include <xolm/core/model_steps.h>
#include <xolm/core/settings.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/errors.h>

#include <win/text.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using tarnwick::node_key;
using tarnwick::node::object;
using tarnwick::node::route;
using xolm_test::bytes;
using xolm_test::fake_unit;
using xolm_test::long_wait;
namespace reset_queue = tarnwick::node::reset_queue;

namespace {

using log_entries = std::vector<std::string>;

constexpr std::uint32_t local_address = 0x7F000001;

// The entries queued and in progress at one moment. A worker that takes an entry moves it from the one to
// the other between two reads; with no entry added and none ending the queue only shrinks, so an unchanged
// queue around the read of those in progress proves no entry moved.
std::size_t entries_at_once() {
    for (;;) {
        const std::size_t queued = reset_queue::queued();
        const std::size_t working = reset_queue::in_progress();
        if (reset_queue::queued() == queued)
            return queued + working;
    }
}

log_entries sorted(log_entries entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Records the MAC bindings asked for.
class binding_manager : public tarnwick::manager {
public:
    void bind_mac_address(const std::array<std::uint8_t, 6>& mac, node_key) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bound.push_back(bytes(mac.begin(), mac.end()));
    }
    std::vector<bytes> bound() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bound;
    }

private:
    std::mutex m_lock;
    std::vector<bytes> m_bound;
};

// A 'D' reply of the answers.
bytes reply_of(const std::vector<bytes>& answers, std::uint8_t count) {
    bytes reply = {0x00, 'D', count};
    for (const bytes& answer : answers) {
        reply.push_back(static_cast<std::uint8_t>(answer.size() >> 8));
        reply.push_back(static_cast<std::uint8_t>(answer.size()));
        reply.insert(reply.end(), answer.begin(), answer.end());
    }
    return reply;
}
bytes reply_of(const std::vector<bytes>& answers) {
    return reply_of(answers, static_cast<std::uint8_t>(answers.size()));
}

// Site information: name, byte 24 unused, versions, network id.
bytes site_info(const char* name, std::uint8_t first, std::uint8_t second, std::uint8_t network_id) {
    bytes site(28, 0);
    std::copy(name, name + std::strlen(name), site.begin());
    site[25] = first;
    site[26] = second;
    site[27] = network_id;
    return site;
}

class reset_queue_test : public xolm_test::node_test {
protected:
    void SetUp() override {
        node_test::SetUp();
        tarnwick::mcm::buffer_pool::initialise();
        tarnwick::settings::set_local_address(local_address);
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(2000);
        tarnwick::set_manager(&m_manager);
    }
    void TearDown() override {
        node_test::TearDown();
        tarnwick::set_manager(nullptr);
        tarnwick::mcm::buffer_pool::uninitialise();
    }

    // Nothing more arrives within a short while.
    log_entries quiet() {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        return m_log.take();
    }

    xolm_test::saved_settings m_saved;
    binding_manager m_manager;
};

TEST_F(reset_queue_test, the_request_carries_the_blocks_of_what_the_node_has) {
    const route r{.Enabled = true,
                  .Network = 0x0A000000,
                  .Mask = 0xFF000000,
                  .Gateway = 0x0A000001,
                  .Interface = 2,
                  .HeaderComp = true};
    const tarnwick::node::qos_rule rule{.Enabled = true,
                                        .DestinationAddress = 0x0A000000,
                                        .DestinationMask = 8,
                                        .Protocol = tarnwick::node::qos_rule::udp,
                                        .Priority = 3,
                                        .MaxBW = 64000};
    const bytes plain_head = {0x00, 'C',  0x08,                                      // 8 blocks
                              0x23, 0x00, 0x04, 0x03, 0x06, 0x07, 0x00,              // 35 server version
                              0x13, 0x00, 0x04, 0x7F, 0x00, 0x00, 0x01,              // 19 server address
                              0x14, 0x00, 0x02, 0x00, 0x00};                         // 20 front panel
    const bytes plain_tail = {0x1F, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              // 31 auto-home-state
                              0x1B, 0x00, 0x01, 0x00,                                // 27 heartbeat off
                              0x01, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x0B, 0x00, 0x00}; // reads 1, 28, 11
    bytes plain = plain_head;
    plain.insert(plain.end(), plain_tail.begin(), plain_tail.end());
    const bytes full = {0x00, 'C',  0x0D,                         // 13 blocks
                        0x10, 0x00, 0x00,                         // 16 read
                        0x23, 0x00, 0x04, 0x03, 0x06, 0x07, 0x00, // 35
                        0x13, 0x00, 0x04, 0x7F, 0x00, 0x00, 0x01, // 19
                        0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, // 17 flow id 5
                        0x14, 0x00, 0x02, 0x01, 0x0F,             // 20 lockout, mask
                        0x05, 0x00, 0x12, 0x00, 0x01,             // 5 replace, 1 route
                        0x0A, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x00,
                        0x00, 0x00, 0x02, 0x24, 0x00, 0x0C, 0x01, // 36, 1 route
                        0x0A, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x25, 0x00,
                        0x20, 0x00, 0x01, // 37 replace, 1 rule
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x04, 0x00, 0x00, 0x00, 0x3C, // 31: 60 s
                        0x1B, 0x00, 0x01, 0x0A,                                           // 27: 2500 / 250
                        0x01, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x0B, 0x00, 0x00};
    const struct {
        const char* why;
        bool read_16;
        bool everything;
        const bytes& expected;
    } cases[] = {
        {"nothing optional", false, false, plain},
        {"read 16, flow id, front panel, routes, QoS rules, heartbeat", true, true, full},
    };
    tarnwick::settings::set_retry_timeout(300);
    std::uint8_t octet = 60;
    for (const auto& c : cases) {
        fake_unit unit(octet++);
        object* node = create('4', unit.address());
        {
            tarnwick::model_guard lock;
            node->set_flow_id(c.everything ? 5 : 0);
            if (c.everything) {
                node->set_front_panel_lockout(true);
                node->set_unlock_alarm_mask(true);
                node->set_routes({r});
                node->set_qos_management(true);
                node->set_qos_rules({rule});
                node->set_heartbeat_enabled(true);
                node->set_auto_home_state_timeout(60);
            }
            EXPECT_TRUE(reset_queue::enqueue(node->key(), c.read_16, true, false)) << c.why;
        }
        EXPECT_EQ(unit.receive(), c.expected) << c.why;
        // No answer: the exchange times out and the sinks still hear of its end.
        EXPECT_EQ(m_log.take(1), log_entries{"reset_upstream 0"}) << c.why;
        EXPECT_FALSE(node->online()) << c.why;
    }
}

TEST_F(reset_queue_test, the_answers_are_applied_to_the_node) {
    fake_unit unit(62);
    object* node = create('4', unit.address());
    {
        tarnwick::model_guard lock;
        node->set_auto_home_state_timeout(60);
        node->set_heartbeat_enabled(true);
    }
    // Alive from a heartbeat report; its time-out is re-armed by the answer to 27 5000 ms later.
    node->handle_heartbeat(bytes{0, 0, 0, 0, 0, 0, '0', 0});
    EXPECT_EQ(m_log.take(1), log_entries{"heartbeat_restored"});
    advance(5000ms);
    EXPECT_TRUE(reset_queue::enqueue(node->key(), false, true, false));
    ASSERT_TRUE(unit.receive());
    unit.reply(reply_of({{},
                         {},
                         {},     // 35, 19, 20
                         {0, 0}, // 31 refused: not one byte
                         {0},    // 27 accepted: heartbeat supervised from now
                         {127, 0, 0, 62, 255, 255, 255, 0},
                         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
                         site_info("Hub 7", 2, 9, 7)}));
    EXPECT_EQ(sorted(m_log.take(5)), (log_entries{"device 1 status_changed 0", "device 2 status_changed 0",
                                                  "reset_upstream 0", "status_changed 0", "subnet_changed"}));
    {
        tarnwick::model_guard lock;
        EXPECT_TRUE(node->online());
        EXPECT_EQ(node->auto_home_state_timeout(), 0u);
        EXPECT_EQ(node->subnet_mask(), 0xFFFFFF00u);
        EXPECT_EQ(krx::platform::to_utf8(node->name()), "Hub 7");
        EXPECT_EQ(node->version().first, 2u);
        EXPECT_EQ(node->version().second, 9u);
        EXPECT_EQ(node->network_id(), 7);
    }
    EXPECT_EQ(m_manager.bound(), (std::vector<bytes>{{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}}));

    advance(10249ms);
    EXPECT_TRUE(quiet().empty());
    advance(1ms);
    EXPECT_EQ(m_log.take(1), log_entries{"heartbeat_lost"});
}

// An answer handled once the model's stop has cancelled the time-outs re-arms no heartbeat time-out.
TEST_F(reset_queue_test, an_answer_after_the_stop_re_arms_no_heartbeat_time_out) {
    fake_unit unit(64);
    object* node = create('4', unit.address());
    {
        tarnwick::model_guard lock;
        node->set_heartbeat_enabled(true);
    }
    node->handle_heartbeat(bytes{0, 0, 0, 0, 0, 0, '0', 0});
    EXPECT_EQ(m_log.take(1), log_entries{"heartbeat_restored"});
    tarnwick::timer::start_thread(); // runs on through the stop, so that a time-out armed would fire
    tarnwick::stop_model();
    EXPECT_TRUE(reset_queue::enqueue(node->key(), false, true, false));
    ASSERT_TRUE(unit.receive());
    unit.reply(reply_of({{}, {}, {}, {0}, {0}, {}, {}, {}})); // 27 accepted
    EXPECT_EQ(m_log.take(4).size(), 4u);                      // online, and the reset announced
    advance(20000ms);
    EXPECT_TRUE(quiet().empty());
    tarnwick::start_model();
    tarnwick::timer::stop_thread();
}

TEST_F(reset_queue_test, replies_that_fail_their_checks_change_nothing_but_the_online_flag) {
    const std::vector<bytes> answers = {{}, {}, {}, {1}, {0}, {127, 0, 0, 63, 255, 255, 0, 0}, {}, {}};
    bytes truncated = reply_of(answers);
    truncated.pop_back();
    bytes long_answer = reply_of(answers);
    long_answer[long_answer.size() - 1] = 0x01; // the last answer claims a byte it does not have
    const struct {
        const char* why;
        bytes reply;
        const char* text;
    } cases[] = {
        {"reserved byte",
         [&] {
             bytes b = reply_of(answers);
             b[0] = 1;
             return b;
         }(),
         "unexpected reserved data"},
        {"letter",
         [&] {
             bytes b = reply_of(answers);
             b[1] = 'C';
             return b;
         }(),
         "unexpected response type"},
        {"one block too few", reply_of({answers.begin(), answers.end() - 1}), "unexpected response count"},
        {"count past the answers", reply_of(answers, 9), "unexpected response count"},
        {"answer cut short", truncated, "buffer overflow"},
        {"length past the end", long_answer, "buffer overflow"},
        {"header only", {0x00, 'D'}, "buffer overflow"},
    };
    fake_unit unit(63);
    object* node = create('4', unit.address());
    {
        tarnwick::model_guard lock;
        node->set_auto_home_state_timeout(60);
        node->set_subnet_mask(0xFF000000);
    }
    m_log.take(1);
    for (const auto& c : cases) {
        tarnwick::model_guard lock;
        try {
            tarnwick::node::apply_reset_reply(*node, {.front_panel = true}, c.reply);
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const error& e) {
            EXPECT_EQ(xolm_test::message_of(e), c.text) << c.why;
        }
        EXPECT_EQ(node->auto_home_state_timeout(), 60u) << c.why;
        EXPECT_EQ(node->subnet_mask(), 0xFF000000u) << c.why;
    }

    // Over the socket: the node is online, nothing else changed.
    EXPECT_TRUE(reset_queue::enqueue(node->key(), false, true, false));
    ASSERT_TRUE(unit.receive());
    unit.reply(reply_of({answers.begin(), answers.end() - 1}));
    EXPECT_EQ(sorted(m_log.take(4)), (log_entries{"device 1 status_changed 0", "device 2 status_changed 0",
                                                  "reset_upstream 0", "status_changed 0"}));
    tarnwick::model_guard lock;
    EXPECT_TRUE(node->online());
    EXPECT_EQ(node->auto_home_state_timeout(), 60u);
    EXPECT_EQ(node->subnet_mask(), 0xFF000000u);
}

TEST_F(reset_queue_test, a_node_is_queued_once_and_a_held_entry_waits_for_its_release) {
    // Units that never answer: every exchange ends at its time-out.
    tarnwick::settings::set_retry_timeout(200);
    // Their command port is one the system chose, held by a silent unit of the own block: no other program
    // can bind it on any address while the test runs, so nothing answers the nodes on their own hosts.
    const fake_unit silent(250);
    object* held = create('4', xolm_test::own_host(100));
    object* other = create('4', xolm_test::own_host(101));
    {
        tarnwick::model_guard lock;
        EXPECT_TRUE(reset_queue::enqueue(held->key(), false, true, true));
        EXPECT_FALSE(reset_queue::enqueue(held->key(), false, true, false)) << "queued already";
        EXPECT_TRUE(reset_queue::enqueue(other->key(), false, true, false));
        EXPECT_FALSE(reset_queue::enqueue(other->key(), false, false, false));
    }
    EXPECT_EQ(m_log.take(1), log_entries{"reset_upstream 0"});
    EXPECT_TRUE(quiet().empty()) << "the held entry stays queued, still held";
    EXPECT_EQ(reset_queue::queued(), 1u);
    EXPECT_EQ(reset_queue::workers(), 0u);

    EXPECT_FALSE(reset_queue::release(other->key())) << "not queued";
    EXPECT_TRUE(reset_queue::release(held->key()));
    EXPECT_EQ(m_log.take(1), log_entries{"reset_upstream 0"});
    EXPECT_TRUE(quiet().empty());
    EXPECT_EQ(reset_queue::queued() + reset_queue::in_progress(), 0u);
}

TEST_F(reset_queue_test, forty_nodes_start_at_most_thirty_two_workers) {
    tarnwick::settings::set_retry_timeout(200);
    // Units that never answer, as above.
    const fake_unit silent(250);
    std::vector<object*> nodes;
    for (std::uint32_t i = 1; i <= 40; ++i)
        nodes.push_back(create('4', xolm_test::own_host(110 + i)));
    {
        // The workers wait for the model lock, so nothing ends while the entries go in.
        tarnwick::model_guard lock;
        for (object* node : nodes)
            EXPECT_TRUE(reset_queue::enqueue(node->key(), false, true, false));
        EXPECT_EQ(entries_at_once(), 40u);
        EXPECT_EQ(reset_queue::workers(), tarnwick::node::max_reset_workers - 1);
    }
    EXPECT_EQ(m_log.take(40).size(), 40u);
    EXPECT_TRUE(quiet().empty());
    EXPECT_EQ(reset_queue::workers(), 0u);
}

TEST_F(reset_queue_test, a_released_entry_is_served_behind_a_full_queue_of_held_ones) {
    tarnwick::settings::set_retry_timeout(200);
    // Units that never answer, as above.
    const fake_unit silent(250);
    std::vector<object*> nodes;
    for (std::uint32_t i = 1; i <= 40; ++i)
        nodes.push_back(create('4', xolm_test::own_host(160 + i)));
    for (object* node : nodes)
        EXPECT_TRUE(reset_queue::enqueue(node->key(), false, true, true));
    EXPECT_TRUE(quiet().empty());
    EXPECT_EQ(reset_queue::workers(), 0u);

    // 40 queued, none working: the release still starts a worker.
    EXPECT_TRUE(reset_queue::release(nodes[20]->key()));
    EXPECT_EQ(m_log.take(1), log_entries{"reset_upstream 0"});
    EXPECT_TRUE(quiet().empty());
    EXPECT_EQ(reset_queue::queued(), 39u);

    for (object* node : nodes)
        reset_queue::release(node->key());
    EXPECT_EQ(m_log.take(39).size(), 39u);
    EXPECT_TRUE(quiet().empty());
    EXPECT_EQ(reset_queue::queued() + reset_queue::in_progress(), 0u);
}

TEST_F(reset_queue_test, a_node_of_a_managed_transponder_is_queued_for_a_reset) {
    tarnwick::settings::set_retry_timeout(200);
    fake_unit unit(76);
    object* node = create('4', unit.address());
    EXPECT_TRUE(tarnwick::node::read_configuration(node->key(), true, false, false));
    const std::optional<bytes> request = unit.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(bytes(request->begin(), request->begin() + 6), (bytes{0x00, 'C', 0x09, 0x10, 0x00, 0x00}))
        << "read 16 first";
    EXPECT_TRUE(quiet().empty()) << "no reset_upstream unasked";
}

TEST_F(reset_queue_test, a_node_of_a_monitoring_transponder_is_asked_for_its_identity_instead) {
    tarnwick::settings::set_retry_timeout(200);
    fake_unit unit(64);
    object* node = create('4', unit.address(), 7);
    EXPECT_FALSE(tarnwick::node::read_configuration(node->key(), false, true, false));
    EXPECT_EQ(unit.receive(), (bytes{0x00, 'C', 0x04, 0x0B, 0x00, 0x00, 0x01, 0x00, 0x00, 0x1C, 0x00, 0x00,
                                     0x12, 0x00, 0x00}));
    EXPECT_EQ(reset_queue::queued() + reset_queue::in_progress(), 0u);
    EXPECT_TRUE(quiet().empty()) << "no reset_upstream";
}

TEST_F(reset_queue_test, the_reset_command_is_sent_once) {
    fake_unit unit(65);
    tarnwick::node::send_reset(unit.address());
    EXPECT_EQ(unit.receive(), (bytes{0x00, 'C', 0x01, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(unit.receive(300ms), std::nullopt);
}

} // namespace
