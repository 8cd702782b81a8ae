// The in-band channel operation against simulated units in a network namespace of the test's own: the
// phases it sends, the results in the targets, and the switch marks set for the switch and cleared after it,
// also when an error ends it.
#include <xolm/core/channel_operation.h>

#include "fake_switch_modem.h"
#include "own_network.h"

#include <xolm/core/settings.h>

#include <foundation/error.h>
#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// Makes the carriers traceable in the decoded lines: 1'000'000 becomes if=1000 for the new
// carrier, 2'000'000 becomes if=2000 for the old one.
std::uint32_t if_by_thousand(IUnknown*, std::int64_t rf) {
    return static_cast<std::uint32_t>(rf / 1000);
}

// The marks written, "<unit's last byte>=<value>" each.
std::vector<std::string> g_marks;
// Gets no context to write to, so the marks go into a global that SetUp must empty before the next
// test.
bool record_mark(const device_key& key, std::uint8_t value) noexcept {
    g_marks.push_back(std::to_string(key.node.address & 0xFF) + "=" + std::to_string(value));
    return true;
}

// Runs before the first test, so the network is set up before the buffer pool. The result of
// in_own_network is not looked at here; the fixture asks again and skips its tests when there is
// no such network.
class network_environment : public ::testing::Environment {
public:
    void SetUp() override {
        xolm_test::in_own_network();
        mcm::buffer_pool::initialise();
    }
    void TearDown() override { mcm::buffer_pool::uninitialise(); }
};

// Registered during static initialisation, so it is in place before the tests run; GoogleTest
// takes ownership and deletes the object.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new network_environment);

class channel_operation_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xolm_test::in_own_network())
            GTEST_SKIP() << xolm_test::no_own_network;
        settings::set_base_port(49152);
        settings::set_tx_multicast_address(0xEF040506);
        settings::set_local_address(0x7F000001);
        settings::set_retry_count(2);
        settings::set_retry_timeout(300);
        g_marks.clear();
    }
    // Also runs after a skipped SetUp, when no simulator was started, and after decoded(), which
    // has already ended it; m_sim is empty in both cases.
    void TearDown() override {
        if (m_sim)
            m_sim->write_line("quit");
        settings::set_local_address(0);
    }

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

    // Reads on until a line begins with the wanted text; lines passed over are dropped unless a
    // list is given. An empty line counts as the end of output and gives false.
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

    static std::uint32_t unit_of(const std::string& line) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(line.c_str(), "switch %u.%u.%u.%u", &a, &b, &c, &d);
        return a << 24 | b << 16 | c << 8 | d;
    }

    // The switching commands the units decoded, each unit's in its order, units by address.
    std::vector<std::string> decoded() {
        // Quitting makes the output finite: line_came then finds no match for its word and
        // collects everything up to the end. This uses up the simulator, so a test can call
        // decoded() once, after the operation.
        m_sim->write_line("quit");
        std::vector<std::string> lines;
        line_came("never", &lines);
        m_sim.reset();
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind("switch ", 0) == 0)
                out.push_back(line);
        }
        // The order in which different units print depends on timing; the stable sort fixes the
        // order between units and keeps the order within one.
        std::stable_sort(out.begin(), out.end(),
                         [](const std::string& a, const std::string& b) { return unit_of(a) < unit_of(b); });
        return out;
    }

    std::optional<krx::testing::peer_process> m_sim;
};

// p.flags stays 0, which gives the two steps. Among the demodulators, the fourth constructor value
// shows in the command: those with 4 get an attach, the one with 2 a tuning.
TEST_F(channel_operation_test, a_switch_in_two_steps_clears_the_old_side_and_marks_its_demodulators) {
    start(5, {});
    fake_modem m{unit(2), 200, 1, 0};
    fake_modem d_new{unit(3), 203, 2, 4}; // attached
    fake_modem d_old{unit(4), 203, 3, 4}; // attached
    fake_modem y{unit(5), 201, 5, 2};     // list C
    BYTE extra[4] = {200, 1, 2, 1};
    plan_device c{0, 0x21, 0x22, 0, nullptr, static_cast<ISwitchableDemod*>(&y)};
    plan_entry p{};
    p.modulator = static_cast<ISwitchableMod*>(&m);
    p.new_carrier = {1'000'000, 0x100, 5, {4, extra}};
    p.old_carrier = {2'000'000, 0x100, 5, {4, extra}};
    p.new_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d_new)};
    p.old_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d_old)};
    p.c = {1, &c};
    switch_plan plan{0, 1, &p};
    // Results start as E_FAIL, so an S_OK below can only come from the operation.
    HRESULT c_results[1] = {E_FAIL};
    target_record target{E_FAIL, E_FAIL, E_FAIL, {0, nullptr}, {0, nullptr}, {1, c_results}};
    switch_targets targets{1, &target};

    run_channel_operation(plan, targets, if_by_thousand, record_mark);

    EXPECT_EQ(target.modulator, S_OK);
    EXPECT_EQ(target.new_demodulator, S_OK);
    EXPECT_EQ(target.old_demodulator, S_OK);
    EXPECT_EQ(c_results[0], S_OK);
    // The modulator, unit 2, gets no mark, and all marks are set before the first is cleared.
    EXPECT_EQ(g_marks, (std::vector<std::string>{"3=1", "4=1", "5=1", "3=0", "4=0", "5=0"}));
    EXPECT_EQ(
        decoded(),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=127.0.0.3 if=1000 rate=256 power=5 key=1 flags=18 codes=2/1/1",
            "switch 127.0.0.3 22 attach key=2 unit=127.0.0.2 value=1",
            "switch 127.0.0.4 22 attach key=3 unit=127.0.0.2 value=0",
            "switch 127.0.0.5 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=5 flags=00 codes=0/0/0",
        }))
        << "the switch, then the clearing of the old demodulator and list C; nothing to revert";
}

// The script line makes unit 3 answer command 23 with 01, which comes back as 0x80041001;
// 0x80041000 stands for a part that was not sent. The modulator's own result stays S_OK although
// it is then tuned back to if=2000.
TEST_F(channel_operation_test, a_failed_single_step_switch_is_reverted_in_a_third_datagram) {
    start(3, {"item 127.0.0.3 23 01"});
    fake_modem m{unit(2), 200, 1, 0};
    fake_modem d_new{unit(3), 203, 2, 2}; // fails its tuning
    BYTE extra[4] = {200, 1, 2, 1};
    plan_entry p{};
    p.modulator = static_cast<ISwitchableMod*>(&m);
    p.flags = single_step;
    p.new_carrier = {1'000'000, 0x100, 5, {4, extra}};
    p.old_carrier = {2'000'000, 0x100, 5, {4, extra}};
    p.new_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d_new)};
    switch_plan plan{0, 1, &p};
    target_record target{E_FAIL, E_FAIL, E_FAIL, {0, nullptr}, {0, nullptr}, {0, nullptr}};
    switch_targets targets{1, &target};

    run_channel_operation(plan, targets, if_by_thousand, record_mark);

    EXPECT_EQ(target.modulator, S_OK);
    EXPECT_EQ(target.new_demodulator, static_cast<HRESULT>(0x80041001));
    EXPECT_EQ(target.old_demodulator, static_cast<HRESULT>(0x80041000)) << "no old demodulator: not sent";
    EXPECT_EQ(g_marks, (std::vector<std::string>{"3=1", "3=0"}));
    EXPECT_EQ(
        decoded(),
        (std::vector<std::string>{
            "switch 127.0.0.2 23 tune first=127.0.0.3 if=1000 rate=256 power=5 key=1 flags=08 codes=2/1/1",
            "switch 127.0.0.2 23 tune first=0.0.0.0 if=2000 rate=256 power=5 key=1 flags=08 codes=2/1/1",
            "switch 127.0.0.3 23 tune first=127.0.0.2 if=1000 rate=256 power=5 key=2 flags=08 codes=2/1/1",
            "switch 127.0.0.3 23 tune first=0.0.0.0 if=0 rate=0 power=0 key=2 flags=00 codes=0/0/0",
        }))
        << "the modulator back to the old carrier, the new demodulator cleared";
}

// The unknown modem type stops the operation after the marks are set but before a datagram leaves.
// Without clearing on the error path, unit 3 would stay marked.
TEST_F(channel_operation_test, the_marks_are_cleared_when_an_error_ends_the_switch) {
    start(3, {});
    fake_modem m{unit(2), 200, 1, 0};
    fake_modem d_new{unit(3), 203, 2, 2};
    BYTE extra[4] = {5, 1, 2, 1}; // a modem type of no family
    plan_entry p{};
    p.modulator = static_cast<ISwitchableMod*>(&m);
    p.new_carrier = {1'000'000, 0x100, 5, {4, extra}};
    p.old_carrier = {2'000'000, 0x100, 5, {4, extra}};
    p.new_demodulator = {1, 0, 0, 0, nullptr, static_cast<ISwitchableDemod*>(&d_new)};
    switch_plan plan{0, 1, &p};
    target_record target{E_FAIL, E_FAIL, E_FAIL, {0, nullptr}, {0, nullptr}, {0, nullptr}};
    switch_targets targets{1, &target};

    EXPECT_THROW(run_channel_operation(plan, targets, if_by_thousand, record_mark), error);
    EXPECT_EQ(g_marks, (std::vector<std::string>{"3=1", "3=0"}));
    EXPECT_EQ(target.modulator, E_FAIL) << "no result is written";
    EXPECT_TRUE(decoded().empty()) << "nothing was sent";
}

} // namespace
