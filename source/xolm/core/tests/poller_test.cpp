// The legacy-node poller against unitsim units on loopback, on the test clock: cycles, renewal and expiry,
// the reply checks, the wake-up by a new subscription, the parameter-block write. The unit objects' codec
// is a stand-in that counts the reply items it is given.
#include <xolm/core/poller.h>

#include "fake_unit.h"
#include "free_port.h"
#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/device_records.h>
#include <xolm/core/event.h>
#include <xolm/core/model_access.h>
#include <xolm/core/qx_codec.h>
#include <xolm/core/qx_records.h>
#include <xolm/core/settings.h>
#include <xolm/core/unit_records.h>
#include <xolm/unit/datagram_writer.h>

#include <krx/testing/eventually.h>
#include <krx/testing/peer_process.h>
#include <win/thread.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace poller = tarnwick::poller;
using tarnwick::node_key;

const std::uint32_t unit_a = xolm_test::own_host(0x29); // host 41
const std::uint32_t unit_b = xolm_test::own_host(0x2A); // host 42
const std::string sim_a = xolm_test::own_text(41);
const std::string sim_b = xolm_test::own_text(42);

// The QX410L and QX404L records, each item counted; the parameter block written as one block of command
// 30: the flag, then the block.
class stand_in_codec final : public poller::unit_codec {
public:
    explicit stand_in_codec(bool qx404) : m_qx404(qx404) {}

    std::size_t unit_record_size() const override {
        return m_qx404 ? sizeof(tarnwick::parameters::QX404L::unit)
                       : sizeof(tarnwick::parameters::QX410L::unit);
    }
    std::size_t device_record_size(std::uint8_t type) const override {
        if (m_qx404)
            return sizeof(tarnwick::parameters::QX404L::demodulator);
        return type == 202 ? sizeof(tarnwick::parameters::QX410L::modulator)
                           : sizeof(tarnwick::parameters::QX410L::demodulator);
    }
    void decode_unit(std::span<const std::uint8_t> item, std::span<std::uint8_t>) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_unit_items.emplace_back(item.begin(), item.end());
            m_priorities.push_back(GetThreadPriority(GetCurrentThread()));
        }
        count(item);
    }
    void decode_device(std::uint8_t, std::span<const std::uint8_t> item, std::span<std::uint8_t>) override {
        count(item);
    }
    void write_parameters(tarnwick::mcm::datagram& request, std::span<const std::uint8_t> block,
                          bool flag) override {
        tarnwick::mcm::datagram_writer writer(request, tarnwick::mcm::unicast_request);
        {
            tarnwick::mcm::block_writer b(writer, 30);
            b.write_u8(flag ? 1 : 0);
            for (const std::uint8_t byte : block)
                b.write_u8(byte);
        }
        writer.finish();
    }

    std::vector<std::vector<std::uint8_t>> unit_items() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_unit_items;
    }
    std::size_t items() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_items;
    }
    // The priority of the thread that decoded each unit item.
    std::vector<int> priorities() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_priorities;
    }
    // Waits until count items came in all.
    bool wait_items(std::size_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_grown.wait_for(hold, 60s, [&] { return m_items >= count; });
    }

private:
    void count(std::span<const std::uint8_t> item) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            EXPECT_FALSE(item.empty());
            ++m_items;
        }
        m_grown.notify_all();
    }

    bool m_qx404;
    std::mutex m_lock;
    std::condition_variable m_grown;
    std::size_t m_items = 0;
    std::vector<std::vector<std::uint8_t>> m_unit_items;
    std::vector<int> m_priorities;
};

// The items of one poll of a QX410L node: 8 for the unit, 5 for each of its two devices.
constexpr std::size_t cycle_items = 18;

std::string outcome(const std::function<void()>& call) {
    try {
        call();
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
    return "ok";
}

// A modulator's sink on the test's stack that counts what a poll announces.
class recording_sink final : public tarnwick::device::modem::modulator::event_sink {
public:
    void add_ref() override {}
    void release() override {}
    void frequency_changed(std::uint64_t frequency) override {
        std::lock_guard lock(m_mutex);
        frequencies.push_back(frequency);
    }
    void device_status_changed(const std::uint8_t*, std::size_t) override {
        std::lock_guard lock(m_mutex);
        ++status_records;
    }

    std::vector<std::uint64_t> frequencies;
    int status_records = 0;

private:
    std::mutex m_mutex;
};

class poller_test : public xolm_test::node_test {
protected:
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    void SetUp() override {
        node_test::SetUp();
        tarnwick::settings::set_base_port(xolm_test::free_base_port({unit_a, unit_b}));
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(300);
        tarnwick::settings::set_disconnect_timeout(65000);
        poller::set_codec('4', &m_codec);
        poller::set_codec('7', &m_qx404_codec);
        m_sim = std::make_unique<krx::testing::peer_process>(
            "unitsim",
            std::vector<std::string>{"--base-port", std::to_string(tarnwick::settings::base_port()), "--unit",
                                     sim_a, "--unit", sim_b});
        ASSERT_TRUE(line_came("ready"));
        command("item * 8 0102");
    }
    void TearDown() override {
        {
            // As the module's stop step calls it.
            tarnwick::model_guard lock;
            poller::stop();
        }
        poller::unsubscribe({'4', unit_a});
        poller::unsubscribe({'4', unit_b});
        poller::set_codec('4', nullptr);
        poller::set_codec('7', nullptr);
        if (m_sim)
            m_sim->write_line("quit");
        m_sim.reset();
        tarnwick::settings::set_disconnect_timeout(m_disconnect);
        node_test::TearDown();
    }

    // Reads the simulator's lines until one that starts with wanted.
    bool line_came(const std::string& wanted) {
        for (std::string line = m_sim->read_line(); !line.empty(); line = m_sim->read_line()) {
            if (line.rfind(wanted, 0) == 0)
                return true;
        }
        return false;
    }
    void command(const std::string& line) {
        ASSERT_TRUE(m_sim->write_line(line));
        ASSERT_TRUE(line_came("ok "));
    }
    // The bytes of the next count requests the simulator received, in hex.
    std::vector<std::string> requests(std::size_t count) {
        std::vector<std::string> out;
        while (out.size() < count) {
            const std::string line = m_sim->read_line();
            if (line.empty())
                break;
            if (line.rfind("recv ", 0) == 0)
                out.push_back(line.substr(line.rfind(' ') + 1));
        }
        return out;
    }
    // Waits for the node event in the log, dropping the others.
    bool logged(const std::string& wanted) {
        for (int i = 0; i < 40; ++i) {
            for (const std::string& entry : m_log.take(1, 500ms)) {
                if (entry == wanted)
                    return true;
            }
        }
        return false;
    }

    stand_in_codec m_codec{false};
    stand_in_codec m_qx404_codec{true};
    xolm_test::saved_settings m_saved;
    std::uint32_t m_disconnect = tarnwick::settings::disconnect_timeout();
    std::unique_ptr<krx::testing::peer_process> m_sim;
};

TEST_F(poller_test, a_subscription_is_polled_each_cycle_until_it_runs_out) {
    const node_key key{'4', unit_a};
    create('4', unit_a);
    // Each unit parameter answers with its own id, so that the decoder shows the reply's order.
    for (const char* id : {"0 00", "4 04", "1 01", "8 08", "9 09", "5 05", "193 c1", "196 c4"})
        command("param " + sim_a + " 1 " + id);
    poller::start();
    poller::subscribe(key);
    ASSERT_TRUE(m_codec.wait_items(cycle_items));
    EXPECT_EQ(m_codec.unit_items(), (std::vector<std::vector<std::uint8_t>>{
                                        {0x00}, {0x04}, {0x01}, {0x08}, {0x09}, {0x05}, {0xc1}, {0xc4}}));
    EXPECT_EQ(requests(3),
              (std::vector<std::string>{
                  "00430808000201000800020104080002010108000201080800020109080002010508000201c108000201c4",
                  "00430508000201400800020141080002014208000201430800020147",
                  "00430508000201800800020181080002018208000201830800020187"}));

    // Cycles at 30 and 60 s; renewed at 30 s, so the one at 90 s polls too and the one at 120 s drops it.
    advance(30s);
    ASSERT_TRUE(m_codec.wait_items(2 * cycle_items));
    poller::subscribe(key);
    advance(30s);
    ASSERT_TRUE(m_codec.wait_items(3 * cycle_items));
    advance(30s);
    ASSERT_TRUE(m_codec.wait_items(4 * cycle_items));
    EXPECT_TRUE(poller::subscribed(key));
    advance(30s);
    EXPECT_TRUE(logged("poll_terminated"));
    EXPECT_FALSE(poller::subscribed(key));
    advance(30s);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(m_codec.items(), 4 * cycle_items);
}

TEST_F(poller_test, a_start_after_a_signalled_stop_waits_for_the_old_thread_and_polls_again) {
    create('4', unit_a);
    poller::start();
    poller::subscribe({'4', unit_a});
    ASSERT_TRUE(m_codec.wait_items(cycle_items));
    {
        tarnwick::model_guard lock;
        poller::signal_stop();
    }
    // No stop between: the new thread's first cycle polls the subscription kept over the stop.
    poller::start();
    ASSERT_TRUE(m_codec.wait_items(2 * cycle_items));
    {
        tarnwick::model_guard lock;
        poller::signal_stop();
        poller::stop();
    }
    EXPECT_TRUE(poller::subscribed({'4', unit_a}));
    poller::start();
    ASSERT_TRUE(m_codec.wait_items(3 * cycle_items));
    // Every thread polled at the lowest priority.
    const std::vector<int> priorities = m_codec.priorities();
    ASSERT_FALSE(priorities.empty());
    EXPECT_EQ(std::count(priorities.begin(), priorities.end(), THREAD_PRIORITY_LOWEST),
              static_cast<std::ptrdiff_t>(priorities.size()));
}

// Stops and starts in a row, as a backup's, on the poller's kept thread: a subscription kept over each stop
// is polled by the next run's first cycle, and a new subscription wakes the latest run (the clock stands
// still), whose wake-up event is its own.
TEST_F(poller_test, stops_and_starts_in_a_row_each_poll_and_wake_for_a_new_subscription) {
    create('4', unit_a);
    create('4', unit_b);
    poller::subscribe({'4', unit_a});
    std::size_t expected = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        poller::unsubscribe({'4', unit_b});
        poller::start();
        expected += cycle_items;
        ASSERT_TRUE(m_codec.wait_items(expected));
        poller::subscribe({'4', unit_b});
        expected += cycle_items;
        ASSERT_TRUE(m_codec.wait_items(expected));
        {
            tarnwick::model_guard lock;
            poller::stop();
        }
        // The stop waited for the run: the wake-up's cycle may have polled both nodes.
        expected = m_codec.items();
    }
    const std::vector<int> priorities = m_codec.priorities();
    EXPECT_EQ(std::count(priorities.begin(), priorities.end(), THREAD_PRIORITY_LOWEST),
              static_cast<std::ptrdiff_t>(priorities.size()));
}

TEST_F(poller_test, a_failed_poll_is_marked_and_the_next_node_still_polled) {
    tarnwick::node::object* a = create('4', unit_a);
    create('4', unit_b);
    command("mode " + sim_a + " reserved");
    poller::start();
    poller::subscribe({'4', unit_a});
    EXPECT_TRUE(logged("poll_completed 0"));
    {
        tarnwick::model_guard lock;
        EXPECT_TRUE(a->last_poll_failed());
    }
    // A new subscription wakes the waiting thread: both are polled at once, the first failing again.
    poller::subscribe({'4', unit_b});
    EXPECT_TRUE(logged("poll_completed 0"));
    ASSERT_TRUE(m_codec.wait_items(cycle_items));

    command("mode " + sim_a + " normal");
    advance(30s);
    ASSERT_TRUE(m_codec.wait_items(3 * cycle_items));
    // The mark is cleared when the poll completes, just after its items were decoded.
    EXPECT_TRUE(krx::testing::eventually([&] {
        tarnwick::model_guard lock;
        return !a->last_poll_failed();
    }));
}

TEST_F(poller_test, replies_are_checked_before_their_items_are_decoded) {
    create('4', unit_a);
    const struct {
        const char* mode;
        std::string outcome;
    } cases[] = {
        {"reserved", "unexpected reserved byte"},
        {"letter", "unexpected packet type"},
        {"silent", "timeout error"},
        {"normal", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        command(std::string("mode ") + sim_a + " " + c.mode);
        const std::size_t before = m_codec.items();
        EXPECT_EQ(outcome([] { poller::poll_node({'4', unit_a}); }), c.outcome);
        EXPECT_EQ(m_codec.items() - before, c.outcome == "ok" ? cycle_items : 0);
    }
    // A unit type that is not polled sends nothing; a node that does not exist is not polled.
    EXPECT_EQ(outcome([] { poller::poll_node({':', unit_b}); }), "ok");
    EXPECT_NE(outcome([] { poller::poll_node({'4', unit_b}); }), "ok");
    // Each unit type polls only its own device types.
    EXPECT_EQ(outcome([] { poller::device_request('7', 205, 1); }), "Bad device type.");
    EXPECT_EQ(outcome([] { poller::device_request('4', 201, 1); }), "Bad device type.");
    EXPECT_EQ(outcome([] { poller::device_request('9', 207, 1); }), "Bad device type.");
    EXPECT_EQ(outcome([] { poller::device_request('5', 203, 1); }), "Bad device type.");
}

TEST_F(poller_test, the_model_lock_is_free_while_a_poll_waits_for_its_reply) {
    create('4', unit_a);
    tarnwick::settings::set_retry_timeout(3000);
    command("mode " + sim_a + " late 500");
    auto polled = std::async(std::launch::async, [] {
        return outcome([] { poller::poll_node({'4', unit_a}); });
    });
    // The unit request has arrived; its reply is half a second away.
    ASSERT_EQ(requests(1).size(), 1u);
    EXPECT_TRUE(TryEnterCriticalSection(&tarnwick::model_lock()));
    LeaveCriticalSection(&tarnwick::model_lock());
    EXPECT_EQ(polled.get(), "ok");
}

TEST_F(poller_test, a_device_the_unit_type_does_not_poll_fails_after_the_unit_is_stored) {
    // A QX404L with its four demodulators and a QX404I demodulator as device 5.
    tarnwick::node::object* node = create('7', unit_b);
    {
        tarnwick::model_guard lock;
        tarnwick::device::create(205, 5, *node);
    }
    EXPECT_EQ(outcome([] { poller::poll_node({'7', unit_b}); }), "Bad device type.");
    // The unit's three items and five for each demodulator of type 207, with their device numbers.
    EXPECT_EQ(m_qx404_codec.items(), 3u + 4 * 5);
    const std::vector<std::string> sent = requests(5);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], "004303080002000008000200010800020008");
    EXPECT_EQ(sent[4], "00430508000204800800020481080002048208000204830800020487");
}

TEST_F(poller_test, parameter_blocks_carry_the_flag_of_the_unit_type) {
    const std::uint8_t block[] = {0xAB, 0xCD};
    poller::write_parameters({'4', unit_a}, block, false);
    EXPECT_EQ(requests(1), std::vector<std::string>{"0043011e000301abcd"});
    poller::write_parameters({'7', unit_b}, block, false);
    EXPECT_EQ(requests(1), std::vector<std::string>{"0043011e000300abcd"});
    poller::write_parameters({'7', unit_b}, block, true);
    EXPECT_EQ(requests(1), std::vector<std::string>{"0043011e000301abcd"});
    EXPECT_EQ(outcome([&] { poller::write_parameters({':', unit_a}, block, true); }), "Bad NK type.");
    command("mode " + sim_b + " silent");
    EXPECT_EQ(outcome([&] { poller::write_parameters({'7', unit_b}, block, true); }), "timeout error");
}

TEST_F(poller_test, a_qx410l_unit_is_written_and_polled_through_its_codec) {
    create('4', unit_a);
    poller::set_codec('4', tarnwick::parameters::qx_codec('4'));
    command("model " + sim_a + " qx410l");
    command("item " + sim_a + " 8 off");
    // The unit record's reference group through the node's write; the modulator's IF group by its own name.
    tarnwick::parameters::QX410L::unit unit;
    unit.bytes[143] = 0x01;
    unit.bytes[144] = 5;
    poller::write_parameters({'4', unit_a}, unit.bytes, false);
    tarnwick::parameters::QX410L::modulator modulator;
    modulator.bytes[24] = 0x02;
    const std::uint64_t frequency = 0x0000'0001'4000'0000;
    std::memcpy(modulator.bytes + 27, &frequency, sizeof frequency);
    tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
    tarnwick::parameters::QX410L::encode(request, u"QX410L::modulator", sizeof modulator, 1, &modulator);
    EXPECT_EQ(std::async(std::launch::async,
                         [&] { return outcome([&] { tarnwick::mcm::transact(unit_a, request); }); })
                  .get(),
              "ok");

    recording_sink sink;
    {
        tarnwick::model_guard lock;
        tarnwick::device::find_modulator({{'4', unit_a}, 202, 1}).advise(&sink);
    }
    EXPECT_EQ(outcome([] { poller::poll_node({'4', unit_a}); }), "ok");
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(sink.frequencies, std::vector<std::uint64_t>{frequency}) << "the polled value announces itself";
    EXPECT_EQ(sink.status_records, 1) << "and the change record goes out";
    // A second poll that finds the same values announces nothing.
    EXPECT_EQ(outcome([] { poller::poll_node({'4', unit_a}); }), "ok");
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(sink.frequencies.size(), 1u);
    EXPECT_EQ(sink.status_records, 1);
    {
        tarnwick::model_guard lock;
        tarnwick::device::find_modulator({{'4', unit_a}, 202, 1}).unadvise(&sink);
    }

    tarnwick::model_guard lock;
    const auto record = tarnwick::node::object::get({'4', unit_a})->unit_record();
    ASSERT_EQ(record.size(), 165u);
    EXPECT_EQ(record[143], 0x03);
    EXPECT_EQ(record[144], 5);
    auto& polled = tarnwick::device::find_modem({{'4', unit_a}, 202, 1});
    EXPECT_EQ(polled.frequency(), frequency);
    EXPECT_TRUE(polled.has_bit_rate());
}

} // namespace
