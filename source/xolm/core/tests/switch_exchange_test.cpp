// The phase datagrams of a switch exchanged with simulated units in a network namespace of the test's own,
// and their replies settling the entry: units that succeed, fail, stay silent or answer with a reply cut
// short.
#include <xolm/core/multicast_exchange.h>
#include <xolm/core/settings.h>
#include <xolm/core/switch_records.h>

#include "fake_switch_modem.h"
#include "own_network.h"

#include <krx/testing/peer_process.h>
#include <win/error.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnwick;
using namespace tarnwick::switching;
using xolm_test::fake_modem;

constexpr std::uint32_t unit(std::uint8_t last) {
    return 0x7F000000u | last;
}

std::uint32_t if_by_thousand(IUnknown*, std::int64_t rf) {
    return static_cast<std::uint32_t>(rf / 1000);
}

// The namespace is entered once, before the pool's thread starts, so that every test works in it.
class network_environment : public ::testing::Environment {
public:
    void SetUp() override {
        xolm_test::in_own_network();
        mcm::buffer_pool::initialise();
    }
    void TearDown() override { mcm::buffer_pool::uninitialise(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new network_environment);

class switch_exchange_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xolm_test::in_own_network())
            GTEST_SKIP() << xolm_test::no_own_network;
        settings::set_base_port(49152);
        settings::set_tx_multicast_address(0xEF040506);
        settings::set_local_address(0x7F000001);
        settings::set_retry_count(2);
        settings::set_retry_timeout(500);
    }
    void TearDown() override {
        if (m_sim)
            m_sim->write_line("quit");
        settings::set_local_address(0);
    }

    // unitsim with units 127.0.0.2 to 127.0.0.<last>, each given its script lines.
    void start(std::uint8_t last, const std::vector<std::string>& script) {
        std::vector<std::string> args;
        for (std::uint8_t n = 2; n <= last; ++n)
            args.insert(args.end(), {"--unit", "127.0.0." + std::to_string(n)});
        m_sim.emplace("unitsim", args);
        ASSERT_TRUE(line_came("ready"));
        for (const std::string& line : script) {
            ASSERT_TRUE(m_sim->write_line(line));
            ASSERT_TRUE(line_came("ok ")) << line;
        }
    }

    bool line_came(const std::string& wanted, std::vector<std::string>* lines = nullptr) {
        for (;;) {
            const std::string line = m_sim->read_line();
            if (line.empty())
                return false;
            if (lines)
                lines->push_back(line);
            if (line.rfind(wanted, 0) == 0)
                return true;
        }
    }

    // One phase: its records written to a datagram, exchanged with the units, every reply slot settled.
    // True when every unit answered.
    bool exchange(switch_entry& entry, void (*write)(switch_entry&, mcm::datagram_writer&),
                  void (*settle)(switch_entry&, const mcm::reply_slot&)) {
        mcm::datagram d(mcm::buffer_pool::process().acquire());
        {
            mcm::datagram_writer w(d, mcm::multicast_request);
            write(entry, w);
            w.finish();
        }
        std::vector<mcm::reply_slot> slots;
        mcm::collect_responders(d, slots);
        const bool all = mcm::exchange_with_responders(slots, d);
        for (const mcm::reply_slot& slot : slots)
            settle(entry, slot);
        return all;
    }

    // The switching commands the units read, as the simulator decodes them, each once (a silent unit reads
    // the resends too).
    // The unit's address of a decoded line "switch <address> ...", as a number.
    static std::uint32_t unit_of(const std::string& line) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(line.c_str(), "switch %u.%u.%u.%u", &a, &b, &c, &d);
        return a << 24 | b << 16 | c << 8 | d;
    }

    std::vector<std::string> decoded() {
        m_sim->write_line("quit");
        std::vector<std::string> lines;
        line_came("never", &lines);
        m_sim.reset();
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind("switch ", 0) == 0 && std::find(out.begin(), out.end(), line) == out.end())
                out.push_back(line);
        }
        // The units' datagrams arrive in any order; each unit's records keep theirs.
        std::stable_sort(out.begin(), out.end(),
                         [](const std::string& a, const std::string& b) { return unit_of(a) < unit_of(b); });
        return out;
    }

    std::optional<krx::testing::peer_process> m_sim;
};

TEST_F(switch_exchange_test, replies_of_simulated_units_settle_a_single_step_switch) {
    start(6, {"item 127.0.0.3 23 01", "mode 127.0.0.4 silent", "mode 127.0.0.5 truncated"});

    fake_modem m{unit(2), 200, 1, 0};  // succeeds
    fake_modem d1{unit(3), 203, 2, 2}; // new demodulator: fails its tuning
    fake_modem x{unit(4), 201, 4, 2};  // list A: silent
    fake_modem y{unit(5), 201, 5, 2};  // list C: reply cut short
    fake_modem d2{unit(6), 203, 3, 4}; // old demodulator: detached, succeeds
    BYTE extra[4] = {200, 1, 2, 1};
    plan_device a{1, 0x11, 0x12, 0, nullptr, static_cast<ISwitchableDemod*>(&x)};
    plan_device c{0, 0x21, 0x22, 0, nullptr, static_cast<ISwitchableDemod*>(&y)};
    plan_entry p{};
    p.modulator = static_cast<ISwitchableMod*>(&m);
    p.flags = single_step;
    p.new_carrier = {1'000'000, 0x100, 5, {4, extra}};
    p.old_carrier = {2'000'000, 0x100, 5, {4, extra}};
    p.new_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d1)};
    p.old_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d2)};
    p.a = {1, &a};
    p.c = {1, &c};
    switch_entry entry = make_switch_entry(p, false, if_by_thousand);

    EXPECT_FALSE(exchange(entry, write_switch_records, settle_switch)) << "one unit stays silent";

    EXPECT_EQ(entry.modulator_status, done);
    EXPECT_EQ(entry.new_carrier.demodulator.status, unit_failed);
    EXPECT_EQ(entry.old_carrier.demodulator.status, done);
    EXPECT_EQ(entry.a[0].status, no_answer);
    EXPECT_EQ(entry.c[0].status, unit_failed) << "a reply that cannot be read is a failure";
    EXPECT_EQ(m.log, "apply 1000 1000000 active; notify true; ");
    EXPECT_EQ(d1.log, "confirm; ")
        << "confirmed once the modulator switched; its own failure applies nothing";
    EXPECT_EQ(d2.log, "apply 0 2000000 inactive; notify true; ");
    EXPECT_EQ(y.log, "");
    EXPECT_EQ(x.log, "");
    EXPECT_EQ(entry_outcome(entry), failed);

    HRESULT a_results[1] = {}, c_results[1] = {};
    target_record target{E_FAIL, E_FAIL, E_FAIL, {1, a_results}, {0, nullptr}, {1, c_results}};
    fill_target(entry, target);
    EXPECT_EQ(target.modulator, S_OK);
    EXPECT_EQ(target.new_demodulator, static_cast<HRESULT>(0x80041001));
    EXPECT_EQ(target.old_demodulator, S_OK);
    EXPECT_EQ(a_results[0], static_cast<HRESULT>(0x80041002));
    EXPECT_EQ(c_results[0], static_cast<HRESULT>(0x80041001));

    EXPECT_EQ(
        decoded(),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=127.0.0.3 if=1000 rate=256 power=5 key=1 flags=08 codes=2/1/1",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=1000 rate=256 power=5 key=2 flags=08 codes=2/1/1",
            "switch 127.0.0.3 21 pairs 1 1:2:17:18",
            "switch 127.0.0.4 23 tune first=127.0.0.2 if=1000 rate=256 power=5 key=4 flags=08 codes=2/1/1",
            "switch 127.0.0.5 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=5 flags=00 codes=0/0/0",
            "switch 127.0.0.6 22 attach key=3 unit=127.0.0.2 value=0",
        }));
}

TEST_F(switch_exchange_test, replies_of_simulated_units_settle_the_clearing_of_the_old_side) {
    start(7, {"mode 127.0.0.5 silent", "item 127.0.0.7 23 01"});

    fake_modem m{unit(2), 200, 1, 0};
    fake_modem d1{unit(3), 203, 2, 2};
    fake_modem d2{unit(6), 203, 3, 4}; // old demodulator: succeeds
    fake_modem y{unit(5), 201, 5, 2};  // list C: silent
    fake_modem z{unit(7), 201, 7, 2};  // list C: fails its clearing
    BYTE extra[4] = {200, 1, 2, 1};
    plan_device c[2] = {{0, 0x21, 0x22, 0, nullptr, static_cast<ISwitchableDemod*>(&y)},
                        {0, 0x31, 0x32, 0, nullptr, static_cast<ISwitchableDemod*>(&z)}};
    plan_entry p{};
    p.modulator = static_cast<ISwitchableMod*>(&m);
    p.new_carrier = {1'000'000, 0x100, 5, {4, extra}};
    p.old_carrier = {2'000'000, 0x100, 5, {4, extra}};
    p.new_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d1)};
    p.old_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d2)};
    p.c = {2, c};
    switch_entry entry = make_switch_entry(p, false, if_by_thousand);

    EXPECT_FALSE(exchange(entry, write_clear_records, settle_clear));

    EXPECT_EQ(entry.old_carrier.demodulator.status, done);
    EXPECT_EQ(entry.c[0].status, no_answer);
    EXPECT_EQ(entry.c[1].status, unit_failed);
    EXPECT_EQ(d2.log, "notify true; ");
    EXPECT_EQ(y.log, "");
    EXPECT_EQ(z.log, "");
    EXPECT_EQ(m.log + d1.log, "") << "the new side takes no part in the clearing";

    EXPECT_EQ(decoded(),
              (std::vector<std::string>{
                  "switch 127.0.0.5 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=5 flags=00 codes=0/0/0",
                  "switch 127.0.0.6 22 attach key=3 unit=127.0.0.2 value=0",
                  "switch 127.0.0.7 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=7 flags=00 codes=0/0/0",
              }));
}

TEST_F(switch_exchange_test, replies_of_simulated_units_settle_a_revert) {
    start(6, {"mode 127.0.0.4 truncated", "mode 127.0.0.6 silent"});

    fake_modem m{unit(2), 200, 1, 0};  // silent in the switch, answers the revert
    fake_modem d1{unit(3), 203, 2, 2}; // new demodulator: switched, answers the revert
    fake_modem x{unit(4), 201, 4, 2};  // list A: reply cut short
    fake_modem y{unit(5), 201, 5, 2};  // list C: answers
    fake_modem d2{unit(6), 203, 3, 2}; // old demodulator: silent
    BYTE extra[4] = {200, 1, 2, 1};
    plan_device a{1, 0x11, 0x12, 0, nullptr, static_cast<ISwitchableDemod*>(&x)};
    plan_device c{0, 0x21, 0x22, 0, nullptr, static_cast<ISwitchableDemod*>(&y)};
    plan_entry p{};
    p.modulator = static_cast<ISwitchableMod*>(&m);
    p.new_carrier = {1'000'000, 0x100, 5, {4, extra}};
    p.old_carrier = {2'000'000, 0x100, 5, {4, extra}};
    p.new_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d1)};
    p.old_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d2)};
    p.a = {1, &a};
    p.c = {1, &c};
    switch_entry entry = make_switch_entry(p, false, if_by_thousand);
    // As the switch left it: the modulator silent, the new demodulator switched.
    entry.modulator_status = no_answer;
    entry.new_carrier.demodulator.status = done;

    EXPECT_FALSE(exchange(entry, write_revert_records, settle_revert));

    EXPECT_EQ(entry.modulator_status, done);
    EXPECT_EQ(entry.new_carrier.demodulator.status, unit_failed);
    EXPECT_EQ(m.log, "apply 2000 2000000 active; ");
    EXPECT_EQ(d1.log, "withdraw; apply 2000 2000000 active; ");
    EXPECT_EQ(x.log, "") << "a reply that cannot be read changes nothing";
    EXPECT_EQ(y.log, "apply 2000 2000000 active; ");
    EXPECT_EQ(d2.log, "notify false; ");

    EXPECT_EQ(
        decoded(),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=127.0.0.6 if=2000 rate=256 power=5 key=1 flags=08 codes=2/1/1",
            "switch 127.0.0.3 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=2 flags=00 codes=0/0/0",
            "switch 127.0.0.3 21 pairs 1 2:2:17:18",
            "switch 127.0.0.4 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=4 flags=00 codes=0/0/0",
            "switch 127.0.0.5 23 tune first=127.0.0.2 if=2000 rate=256 power=5 key=5 flags=08 codes=2/1/1",
            "switch 127.0.0.6 23 tune first=127.0.0.2 if=2000 rate=256 power=5 key=3 flags=08 codes=2/1/1",
            "switch 127.0.0.6 21 pairs 1 1:3:33:34",
        }));
}

} // namespace
