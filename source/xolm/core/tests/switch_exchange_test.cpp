// The phase-1 datagram of a switch sent to simulated units in a network namespace of the test's own, and
// their replies settling the entry: a unit that succeeds, one that fails, one that stays silent and one
// whose reply is cut short.
#include <xolm/core/multicast_command_socket.h>
#include <xolm/core/settings.h>
#include <xolm/core/switch_records.h>

#include "fake_switch_modem.h"
#include "own_network.h"

#include <krx/testing/peer_process.h>
#include <win/error.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tarnwick;
using namespace tarnwick::switching;
using xolm_test::fake_modem;

constexpr std::uint32_t unit(std::uint8_t last) {
    return 0x7F000000u | last;
}

std::uint32_t if_by_thousand(IUnknown*, std::int64_t rf) {
    return static_cast<std::uint32_t>(rf / 1000);
}

bool line_came(krx::testing::peer_process& p, const std::string& wanted,
               std::vector<std::string>* lines = nullptr) {
    for (;;) {
        const std::string line = p.read_line();
        if (line.empty())
            return false;
        if (lines)
            lines->push_back(line);
        if (line.rfind(wanted, 0) == 0)
            return true;
    }
}

class switch_exchange_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xolm_test::enter_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        ASSERT_TRUE(m_pool.create());
        settings::set_base_port(49152);
        settings::set_tx_multicast_address(0xEF040506);
        settings::set_local_address(0x7F000001);
    }
    void TearDown() override { settings::set_local_address(0); }

    mcm::buffer_pool m_pool{10ms};
};

TEST_F(switch_exchange_test, replies_of_simulated_units_settle_a_single_step_switch) {
    krx::testing::peer_process sim("unitsim", {"--unit", "127.0.0.2", "--unit", "127.0.0.3", "--unit",
                                               "127.0.0.4", "--unit", "127.0.0.5", "--unit", "127.0.0.6"});
    ASSERT_TRUE(line_came(sim, "ready"));
    for (const char* line : {"item 127.0.0.3 23 01", "mode 127.0.0.4 silent", "mode 127.0.0.5 truncated"}) {
        ASSERT_TRUE(sim.write_line(line));
        ASSERT_TRUE(line_came(sim, "ok ")) << line;
    }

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

    mcm::datagram d(m_pool.acquire());
    {
        mcm::datagram_writer w(d, mcm::multicast_request);
        write_switch_records(entry, w);
        w.finish();
    }
    mcm::multicast_command_socket socket;
    socket.open();
    socket.send_to(d.bytes());

    // Four units answer; the silent one is waited for a little longer.
    std::map<std::uint32_t, mcm::reply_slot> slots;
    for (std::uint8_t last : {2, 3, 4, 5, 6})
        slots[unit(last)].address = unit(last);
    for (int answered = 0; answered < 4 && socket.wait_readable(3000);) {
        mcm::buffer_ref block = m_pool.acquire();
        const mcm::received_from got = socket.receive_from(block.data(), block.room());
        if (!got.taken)
            continue;
        mcm::reply_slot& slot = slots[ntohl(got.sender.sin_addr.s_addr)];
        slot.reply = std::move(block);
        slot.length = static_cast<std::uint32_t>(got.length);
        slot.received = true;
        ++answered;
    }
    EXPECT_FALSE(socket.wait_readable(300));
    EXPECT_FALSE(slots[unit(4)].received);
    for (const auto& [address, slot] : slots)
        settle_switch(entry, slot);

    EXPECT_EQ(entry.modulator_status, done);
    EXPECT_EQ(entry.new_carrier.demodulator.status, unit_failed);
    EXPECT_EQ(entry.old_carrier.demodulator.status, done);
    EXPECT_EQ(entry.a[0].status, no_answer);
    EXPECT_EQ(entry.c[0].status, done) << "a reply that cannot be read counts as a success";
    EXPECT_EQ(m.log, "apply 1000 1000000 active; notify true; ");
    EXPECT_EQ(d1.log, "confirm; ")
        << "confirmed once the modulator switched; its own failure applies nothing";
    EXPECT_EQ(d2.log, "apply 0 2000000 inactive; notify true; ");
    EXPECT_EQ(y.log, "apply 2000 2000000 inactive; notify true; ");
    EXPECT_EQ(x.log, "");
    EXPECT_EQ(entry_outcome(entry), failed);

    HRESULT a_results[1] = {}, c_results[1] = {};
    target_record target{E_FAIL, E_FAIL, E_FAIL, {1, a_results}, {0, nullptr}, {1, c_results}};
    fill_target(entry, target);
    EXPECT_EQ(target.modulator, S_OK);
    EXPECT_EQ(target.new_demodulator, static_cast<HRESULT>(0x80041001));
    EXPECT_EQ(target.old_demodulator, S_OK);
    EXPECT_EQ(a_results[0], static_cast<HRESULT>(0x80041002));
    EXPECT_EQ(c_results[0], S_OK);

    // What the units read, as the simulator decodes it.
    ASSERT_TRUE(sim.write_line("quit"));
    std::vector<std::string> lines;
    line_came(sim, "never", &lines);
    std::vector<std::string> decoded;
    for (const std::string& line : lines) {
        if (line.rfind("switch ", 0) == 0)
            decoded.push_back(line);
    }
    EXPECT_EQ(
        decoded,
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=127.0.0.3 if=1000 rate=256 power=5 key=1 flags=08 codes=2/1/1",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=1000 rate=256 power=5 key=2 flags=08 codes=2/1/1",
            "switch 127.0.0.3 21 pairs 1 1:2:17:18",
            "switch 127.0.0.4 23 tune first=127.0.0.2 if=1000 rate=256 power=5 key=4 flags=08 codes=2/1/1",
            "switch 127.0.0.5 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=5 flags=00 codes=0/0/0",
            "switch 127.0.0.6 22 attach key=3 unit=127.0.0.2 value=0",
        }));
}

} // namespace
