// The multicast exchanges and the announcement: bytes checked in process, and the real exchanges with
// unitsim units on the loopback interface of a network namespace of the test's own (skipped where no
// namespace can be made).
#include "own_network.h"

#include <xolm/core/announcement.h>
#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/multicast_exchange.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/errors.h>

#include <krx/testing/eventually.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;
using tarnwick::mcm::datagram;
using tarnwick::mcm::reply_slot;

namespace {

constexpr DWORD long_wait = 60000;

class pool_environment : public ::testing::Environment {
public:
    void SetUp() override {
        // Before any thread of the test starts, so that the thread pool and the timer thread work in the
        // namespace too.
        xolm_test::in_own_network(xolm_test::with_multicast_route);
        tarnwick::mcm::buffer_pool::initialise();
    }
    void TearDown() override { tarnwick::mcm::buffer_pool::uninitialise(); }
};

const auto* const pool = ::testing::AddGlobalTestEnvironment(new pool_environment);

datagram fresh() {
    return datagram(tarnwick::mcm::buffer_pool::process().acquire());
}

datagram holding(const bytes& content) {
    datagram d = fresh();
    d.end = std::copy(content.begin(), content.end(), d.begin);
    return d;
}

bytes content(const datagram& d) {
    return {d.bytes().begin(), d.bytes().end()};
}

std::string hex(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : data) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

// An '@' request of one record to the addresses, with one block of command 23 and payload 01.
datagram switch_request(std::initializer_list<std::uint32_t> addresses) {
    const std::vector<std::uint32_t> list(addresses);
    datagram d = fresh();
    tarnwick::mcm::datagram_writer w(d, tarnwick::mcm::multicast_request);
    {
        tarnwick::mcm::record_writer record(w, list);
        tarnwick::mcm::block_writer block(record, 23);
        block.write_u8(1);
    }
    w.finish();
    return d;
}

TEST(reply_succeeded_test, every_non_empty_item_must_start_with_0_and_a_malformed_reply_fails) {
    const struct {
        const char* name;
        bytes reply;
        bool succeeded;
    } rows[] = {
        {"items 00 and 00 05", {0x00, 'A', 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x05}, true},
        {"empty items and records", {0x00, 'A', 0x02, 0x00, 0x01, 0x00, 0x00}, true},
        {"item 02", {0x00, 'A', 0x01, 0x01, 0x00, 0x01, 0x02}, false},
        {"02 in the second record", {0x00, 'A', 0x02, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02}, false},
        {"truncated", {0x00, 'A', 0x01, 0x01, 0x00, 0x02, 0x00}, false},
        {"record count past the end", {0x00, 'A', 0x02, 0x01, 0x00, 0x01, 0x00}, false},
        {"first byte 01", {0x01, 'A', 0x01, 0x01, 0x00, 0x01, 0x00}, false},
        {"letter D", {0x00, 'D', 0x01, 0x01, 0x00, 0x01, 0x00}, false},
        {"header only", {0x00, 'A'}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tarnwick::mcm::reply_succeeded(row.reply), row.succeeded);
    }
}

TEST(collect_responders_test, lists_each_address_of_the_records_once) {
    std::vector<reply_slot> responders;
    // Record 1: 10.0.0.1 and 10.0.0.2, one block; record 2: 10.0.0.2 and 10.0.0.3, no blocks.
    const datagram request = holding({0x00, '@', 0x02,                                                   //
                                      0x02, 10,  0,    0, 1, 10, 0, 0, 2, 0x00, 0x05, 0x01, 23, 0, 1, 9, //
                                      0x02, 10,  0,    0, 2, 10, 0, 0, 3, 0x00, 0x01, 0x00});
    tarnwick::mcm::collect_responders(request, responders);
    std::vector<std::uint32_t> addresses;
    for (const reply_slot& slot : responders) {
        addresses.push_back(slot.address);
        EXPECT_FALSE(slot.received);
        EXPECT_TRUE(slot.reply.empty());
    }
    EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0x0A000001, 0x0A000002, 0x0A000003}));
}

TEST(collect_responders_test, records_past_the_datagram_overflow) {
    const bytes cases[] = {
        {0x00, '@'},
        {0x00, '@', 0x01},
        {0x00, '@', 0x01, 0x02, 10, 0, 0, 1},
        {0x00, '@', 0x01, 0x01, 10, 0, 0, 1, 0x00},
        {0x00, '@', 0x01, 0x01, 10, 0, 0, 1, 0x00, 0x05, 0x01, 23, 0},
    };
    for (const bytes& c : cases) {
        SCOPED_TRACE(hex(c));
        std::vector<reply_slot> responders;
        EXPECT_THROW(tarnwick::mcm::collect_responders(holding(c), responders),
                     tarnwick::mcm::buffer_overflow);
    }
}

class announcement_test : public ::testing::Test {
protected:
    void SetUp() override {
        tarnwick::settings::set_local_address(0x7F000001);
        tarnwick::settings::set_legacy_broadcast_multicommand_mode(false);
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}, {2, 0}, {9, 1}});
    }
    void TearDown() override {
        tarnwick::settings::set_legacy_broadcast_multicommand_mode(true);
        tarnwick::settings::set_local_address(0);
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({});
    }
};

// Command 35 with 03 06 07 00, command 19 with 127.0.0.1.
const bytes announcement_blocks{0x00, 0x0F, 0x02, 35,   0x00, 0x04, 0x03, 0x06, 0x07,
                                0x00, 19,   0x00, 0x04, 127,  0,    0,    1};

bytes announcement(std::uint8_t letter, const bytes& addresses) {
    bytes out{0x00, letter, 0x01, static_cast<std::uint8_t>(addresses.size() / 4)};
    out.insert(out.end(), addresses.begin(), addresses.end());
    out.insert(out.end(), announcement_blocks.begin(), announcement_blocks.end());
    return out;
}

TEST_F(announcement_test, is_addressed_to_the_mc_networks_or_in_legacy_mode_to_every_unit) {
    datagram by_network = fresh();
    tarnwick::write_announcement(by_network);
    EXPECT_EQ(content(by_network), announcement('L', {0, 0, 0, 1, 0, 0, 0, 9}));

    tarnwick::settings::set_legacy_broadcast_multicommand_mode(true);
    datagram legacy = fresh();
    tarnwick::write_announcement(legacy);
    EXPECT_EQ(content(legacy), announcement('@', {0xFF, 0xFF, 0xFF, 0xFF}));
}

// ---- With unitsim units in a network namespace of the test's own.

constexpr std::uint32_t unit_a = 0x7F000002;
constexpr std::uint32_t unit_b = 0x7F000003;
constexpr std::uint32_t unit_c = 0x7F000004;
constexpr std::uint32_t unit_d = 0x7F000005;
constexpr std::uint32_t unit_e = 0x7F000006;

class unitsim_exchange_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xolm_test::in_own_network(xolm_test::with_multicast_route))
            GTEST_SKIP() << xolm_test::no_own_network;
        tarnwick::settings::set_base_port(49152);
        tarnwick::settings::set_tx_multicast_address(0xEF040506); // unitsim's group, 239.4.5.6
        tarnwick::settings::set_local_address(0x7F000001);
        tarnwick::settings::set_retry_count(3);
        tarnwick::settings::set_retry_timeout(1000);
        tarnwick::settings::set_legacy_broadcast_multicommand_mode(false);
    }
    void TearDown() override {
        if (m_sim)
            m_sim->write_line("quit");
        m_sim.reset();
        tarnwick::settings::set_local_address(0);
        tarnwick::settings::set_legacy_broadcast_multicommand_mode(true);
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({});
    }

    void start(const std::vector<std::string>& units) {
        std::vector<std::string> args;
        for (const std::string& u : units) {
            args.push_back("--unit");
            args.push_back(u);
        }
        m_sim.emplace("unitsim", args);
        for (std::size_t i = 0; i < units.size(); ++i)
            ASSERT_NE(next_line("unit ").find(" joined"), std::string::npos);
        ASSERT_EQ(next_line("ready"), "ready");
    }

    std::string next_line(const std::string& prefix) {
        for (;;) {
            const std::string line = m_sim->read_line();
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    }

    void command(const std::string& line) {
        ASSERT_TRUE(m_sim->write_line(line));
        ASSERT_EQ(next_line("ok ").substr(0, 3), "ok ") << line;
    }

    // The bytes, in hex, of the multicast datagrams that the unit received: read until expected came (or
    // the output ended), then unitsim is ended and what else it logged is added.
    std::vector<std::string> received_by(const std::string& unit, std::size_t expected) {
        std::vector<std::string> seen;
        const std::string marker = " " + unit + " multicast ";
        auto take = [&](const std::string& line) {
            if (line.rfind("recv ", 0) == 0 && line.find(marker) != std::string::npos)
                seen.push_back(line.substr(line.rfind(' ') + 1));
        };
        std::string line;
        while (seen.size() < expected && !(line = m_sim->read_line()).empty())
            take(line);
        m_sim->write_line("quit");
        while (!(line = m_sim->read_line()).empty())
            take(line);
        m_sim.reset();
        return seen;
    }

    std::optional<krx::testing::peer_process> m_sim;
};

TEST_F(unitsim_exchange_test, resends_to_the_silent_units_only_and_keeps_every_reply) {
    start({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"});
    command("item * 23 00");
    command("skip 127.0.0.3 1");
    command("mode 127.0.0.4 silent");
    command("mode 127.0.0.5 truncated");
    command("mode 127.0.0.6 oversize 2041");

    datagram request = switch_request({unit_a, unit_b, unit_c, unit_d, unit_e});
    std::vector<reply_slot> responders;
    tarnwick::mcm::collect_responders(request, responders);
    ASSERT_EQ(responders.size(), 5u);
    EXPECT_FALSE(tarnwick::mcm::exchange_with_responders(responders, request));

    const struct {
        std::uint32_t address;
        bool received;
        bool succeeded;
    } expected[] = {
        {unit_a, true, true},  {unit_b, true, true},   {unit_c, false, false},
        {unit_d, true, false}, {unit_e, false, false}, // its reply is longer than a buffer and is dropped
    };
    for (std::size_t i = 0; i < responders.size(); ++i) {
        SCOPED_TRACE(i);
        const reply_slot& slot = responders[i];
        EXPECT_EQ(slot.address, expected[i].address);
        EXPECT_EQ(slot.received, expected[i].received);
        if (slot.received) {
            EXPECT_EQ(tarnwick::mcm::reply_succeeded({slot.reply.data(), slot.length}),
                      expected[i].succeeded);
        }
    }
    EXPECT_EQ(hex(content(request)), hex(content(switch_request({unit_c, unit_e}))));
    EXPECT_EQ(
        received_by("127.0.0.4", 3),
        (std::vector<std::string>{hex(content(switch_request({unit_a, unit_b, unit_c, unit_d, unit_e}))),
                                  hex(content(switch_request({unit_b, unit_c, unit_e}))),
                                  hex(content(switch_request({unit_c, unit_e})))}));
}

TEST_F(unitsim_exchange_test, ends_once_the_unit_silent_at_first_answers) {
    start({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    command("item * 23 00");
    command("skip 127.0.0.4 1");

    datagram request = switch_request({unit_a, unit_b, unit_c});
    std::vector<reply_slot> responders;
    tarnwick::mcm::collect_responders(request, responders);
    EXPECT_TRUE(tarnwick::mcm::exchange_with_responders(responders, request));
    for (const reply_slot& slot : responders)
        EXPECT_TRUE(slot.received) << slot.address;
    EXPECT_EQ(received_by("127.0.0.4", 2),
              (std::vector<std::string>{hex(content(switch_request({unit_a, unit_b, unit_c}))),
                                        hex(content(switch_request({unit_c})))}));
}

TEST_F(unitsim_exchange_test, collect_replies_hands_on_every_reply_of_every_cycle) {
    start({"127.0.0.2", "127.0.0.3"});
    command("item * 23 00");
    command("mode 127.0.0.3 oversize 2041");
    const datagram request = switch_request({unit_a, unit_b});
    std::vector<std::pair<std::uint32_t, std::string>> replies;
    tarnwick::mcm::collect_replies(
        request,
        [&](std::uint32_t sender, std::span<const std::uint8_t> reply) {
            replies.emplace_back(sender, hex(reply));
        },
        2, 300ms);
    const std::pair<std::uint32_t, std::string> from_a{unit_a, "00410101000100"};
    EXPECT_EQ(replies, (std::vector<std::pair<std::uint32_t, std::string>>{from_a, from_a}));
}

TEST_F(unitsim_exchange_test, send_repeated_sends_retry_count_times_only_when_asked) {
    start({"127.0.0.2"});
    tarnwick::settings::set_retry_count(2);
    tarnwick::settings::set_retry_timeout(50);
    const datagram request = switch_request({unit_c});
    tarnwick::mcm::send_repeated(request, true);
    tarnwick::mcm::send_once(request);
    tarnwick::mcm::send_repeated(request, false);
    EXPECT_EQ(received_by("127.0.0.2", 4), std::vector<std::string>(4, hex(content(request))));
}

// Counts its timer calls; turns inactive at its second call, as a manager that is deactivated.
class announcing_manager final : public tarnwick::timer::callback {
public:
    void add_ref() noexcept override {}
    void release() noexcept override {}
    void on_timer(std::uint32_t id) override {
        if (++calls == 2)
            active = false;
        tarnwick::on_announcement_timer(*this, id, active);
    }
    std::atomic<int> calls{0};
    std::atomic<bool> active{true};
};

TEST_F(unitsim_exchange_test, the_timer_announces_in_both_modes_and_rearms_while_active) {
    start({"127.0.0.2/1"});
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}, {2, 0}});
    }
    tarnwick::settings::set_krx_announcement_period(100);
    tarnwick::timer::start_thread();
    announcing_manager manager;
    manager.on_timer(7); // not the announcement's timer
    manager.calls = 0;
    manager.on_timer(tarnwick::announcement_timer);
    EXPECT_TRUE(krx::testing::eventually([&] { return manager.calls >= 2; }));
    // No third call within a while.
    std::this_thread::sleep_for(300ms);
    tarnwick::timer::stop_thread();
    EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
    EXPECT_EQ(manager.calls, 2) << "re-armed once while active, not after";

    tarnwick::settings::set_legacy_broadcast_multicommand_mode(true);
    tarnwick::announce();
    const std::string by_network = hex(announcement('L', {0, 0, 0, 1}));
    EXPECT_EQ(
        received_by("127.0.0.2", 3),
        (std::vector<std::string>{by_network, by_network, hex(announcement('@', {0xFF, 0xFF, 0xFF, 0xFF}))}));
}

} // namespace
