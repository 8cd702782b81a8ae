// The RT3180 exchanges against a fake unit on loopback that checks each request byte by byte and answers
// with the test's bytes; the report and registration checks on hand-written replies.
#include <xolm/core/unit_exchanges.h>

#include "fake_unit.h"
#include "text_case.h"

#include <xolm/core/settings.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <krx/testing/peer_process.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using xolm_test::bytes;
using xolm_test::fake_unit;

using xolm_test::message_of;

namespace {

// Runs f; "ok" or the message of the error it threw.
template <class F>
std::string outcome(F&& f) {
    try {
        f();
        return "ok";
    } catch (const error& e) {
        return message_of(e);
    }
}

// Reads the program's lines until this one; false at the end of its output.
bool line_came(krx::testing::peer_process& p, const std::string& wanted) {
    for (std::string line = p.read_line(); !line.empty(); line = p.read_line()) {
        if (line == wanted)
            return true;
    }
    return false;
}

class unit_exchanges_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    void SetUp() override {
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(3000);
    }

    // Queries the groups on another thread; the test answers through the fake unit. The outcome, with the
    // records decoded in m_decoded.
    template <std::size_t N>
    std::future<std::string> query(const fake_unit& unit, const std::array<std::uint8_t, N>& ids,
                                   std::uint8_t selector = 0) {
        m_decoded.clear();
        return std::async(std::launch::async, [this, address = unit.address(), ids, selector] {
            return outcome([&] {
                tarnwick::query_parameter_groups(
                    address, selector, ids,
                    [this](std::span<const std::uint8_t> r) { m_decoded.emplace_back(r.begin(), r.end()); });
            });
        });
    }

    xolm_test::saved_settings m_saved;
    std::vector<bytes> m_decoded;
};

TEST_F(unit_exchanges_test, group_queries_send_one_block_of_command_8_per_group_in_order) {
    fake_unit unit(31);
    auto result = query(unit, tarnwick::unit_groups);
    EXPECT_EQ(unit.receive(),
              (bytes{0x00, 'C',  0x05, 0x08, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x01, 0x08,
                     0x00, 0x02, 0x00, 0x02, 0x08, 0x00, 0x02, 0x00, 0x04, 0x08, 0x00, 0x02, 0x00, 0x07}));
    unit.reply({0x00, 'D', 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x11, 0x00, 0x03, 0x01, 0x00, 0x00});
    EXPECT_EQ(result.get(), "ok");
    EXPECT_EQ(m_decoded, (std::vector<bytes>{{0x00, 0x00, 0x00, 0x11}, {0x01, 0x00, 0x00}}));

    result = query(unit, tarnwick::modulator_groups, 0x5A);
    EXPECT_EQ(unit.receive(), (bytes{0x00, 'C',  0x04, 0x08, 0x00, 0x02, 0x5A, 32,   0x08, 0x00, 0x02, 0x5A,
                                     34,   0x08, 0x00, 0x02, 0x5A, 35,   0x08, 0x00, 0x02, 0x5A, 33}));
    unit.reply({0x00, 'D', 0x00});
    EXPECT_EQ(result.get(), "ok");
    EXPECT_TRUE(m_decoded.empty());

    result = query(unit, tarnwick::demodulator_groups);
    const auto request = unit.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->size(), 23u);
    EXPECT_EQ((*request)[7], 48);
    EXPECT_EQ((*request)[22], 49);
    unit.reply({0x00, 'D', 0x00});
    EXPECT_EQ(result.get(), "ok");
}

TEST_F(unit_exchanges_test, malformed_replies_stop_before_the_bad_item) {
    const struct {
        const char* name;
        bytes reply;
        std::string outcome;
        std::size_t decoded;
    } cases[] = {
        {"reserved byte", {0x01, 'D', 0x00}, "unexpected reserved byte", 0},
        {"letter", {0x00, 'A', 0x01, 0x00, 0x00}, "unexpected packet type", 0},
        {"one byte", {0x00}, "buffer overflow", 0},
        {"no count", {0x00, 'D'}, "buffer overflow", 0},
        {"item cut short", {0x00, 'D', 0x01, 0x00, 0x05, 0x01, 0x02, 0x03}, "buffer overflow", 0},
        {"length cut short", {0x00, 'D', 0x02, 0x00, 0x01, 0xAA, 0x00}, "buffer overflow", 1},
        {"count past the end", {0x00, 'D', 0x02, 0x00, 0x01, 0xAA}, "buffer overflow", 1},
    };
    fake_unit unit(32);
    for (const auto& c : cases) {
        auto result = query(unit, tarnwick::unit_groups);
        ASSERT_TRUE(unit.receive()) << c.name;
        unit.reply(c.reply);
        EXPECT_EQ(result.get(), c.outcome) << c.name;
        EXPECT_EQ(m_decoded.size(), c.decoded) << c.name;
    }
}

TEST_F(unit_exchanges_test, transact_fails_on_silence_and_on_a_reply_past_the_room) {
    fake_unit unit(33);
    tarnwick::settings::set_retry_count(2);
    tarnwick::settings::set_retry_timeout(100);
    auto result = query(unit, tarnwick::unit_groups);
    EXPECT_TRUE(unit.receive());
    EXPECT_TRUE(unit.receive());
    EXPECT_EQ(result.get(), "timeout error");

    tarnwick::settings::set_retry_count(1);
    tarnwick::settings::set_retry_timeout(3000);
    result = query(unit, tarnwick::unit_groups);
    ASSERT_TRUE(unit.receive());
    bytes oversize(2041, 0x00);
    oversize[1] = 'D';
    unit.reply(oversize);
    EXPECT_EQ(result.get(), "buffer overflow");
}

TEST_F(unit_exchanges_test, a_query_of_a_simulated_unit) {
    // A free port of host 36 becomes the simulated unit's command port.
    std::uint16_t command_port = 0;
    {
        fake_unit probe(36);
        command_port = probe.port();
    }
    krx::testing::peer_process sim(
        "unitsim", {"--base-port", std::to_string(command_port - 3), "--unit", xolm_test::own_text(36)});
    ASSERT_TRUE(line_came(sim, "ready"));
    ASSERT_TRUE(sim.write_line("item * 8 2a00000102"));
    ASSERT_TRUE(line_came(sim, "ok item"));
    auto result = std::async(std::launch::async, [this] {
        return outcome([this] {
            tarnwick::query_parameter_groups(
                xolm_test::own_host(0x24), 0, tarnwick::demodulator_groups,
                [this](std::span<const std::uint8_t> r) { m_decoded.emplace_back(r.begin(), r.end()); });
        });
    });
    EXPECT_EQ(result.get(), "ok");
    EXPECT_EQ(m_decoded, std::vector<bytes>(4, bytes{0x2A, 0x00, 0x00, 0x01, 0x02}));

    ASSERT_TRUE(sim.write_line("mode * truncated"));
    ASSERT_TRUE(line_came(sim, "ok mode"));
    m_decoded.clear();
    result = std::async(std::launch::async, [this] {
        return outcome([this] {
            tarnwick::query_parameter_groups(
                xolm_test::own_host(0x24), 0, tarnwick::unit_groups,
                [this](std::span<const std::uint8_t> r) { m_decoded.emplace_back(r.begin(), r.end()); });
        });
    });
    EXPECT_EQ(result.get(), "buffer overflow");
    EXPECT_EQ(m_decoded.size(), 4u);
}

TEST(unit_reports, become_parameter_group_records) {
    std::vector<bytes> decoded;
    const auto keep = [&](std::span<const std::uint8_t> r) { decoded.emplace_back(r.begin(), r.end()); };
    const bytes report{0x01, 0x02, 0x03, 0x04};
    tarnwick::decode_reported_group(2, 49, report, keep); // report type 68
    tarnwick::decode_reported_group(1, 33, {}, keep);     // report type 67, empty
    EXPECT_EQ(decoded, (std::vector<bytes>{{0x31, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04},
                                           {0x21, 0x00, 0x00, 0xFF}}));
    const bytes too_long(2037, 0x00);
    EXPECT_EQ(outcome([&] { tarnwick::decode_reported_group(1, 33, too_long, keep); }), "buffer overflow");
    EXPECT_EQ(decoded.size(), 2u);
}

TEST(registration_replies, are_checked_before_a_block_is_taken) {
    const struct {
        const char* name;
        bytes reply;
        bool asked;
        std::string outcome;
    } cases[] = {
        {"one block", {0x00, 'D', 0x01, 0x00, 0x02, 0xAA, 0xBB}, true, "ok"},
        {"count 0", {0x00, 'D', 0x00}, true, "unexpected response count processing registration"},
        {"count 0 when not asked", {0x00, 'D', 0x00}, false, "ok"},
        {"reserved byte", {0x02, 'D', 0x01, 0x00, 0x00}, true, "unexpected reserved data"},
        {"letter", {0x00, 'A', 0x01, 0x00, 0x00}, true, "unexpected response type"},
        {"block past the end", {0x00, 'D', 0x01, 0x00, 0x05, 0xAA}, true, "buffer overflow"},
        {"length cut short", {0x00, 'D', 0x01, 0x00}, true, "buffer overflow"},
        {"no count", {0x00, 'D'}, false, "buffer overflow"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { tarnwick::check_registration_reply(c.reply, c.asked); }), c.outcome)
            << c.name;
}

TEST(registration_replies, each_expected_block_is_counted_down) {
    const bytes blocks{0x00, 0x01, 0xAA, 0x00, 0x00};
    std::span<const std::uint8_t> rest(blocks);
    tarnwick::reply_count count{2, true};
    tarnwick::expect_reply_block(count, rest);
    tarnwick::expect_reply_block(count, rest);
    EXPECT_EQ(count.remaining, 0);
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(outcome([&] { tarnwick::expect_reply_block(count, rest); }),
              "unexpected response count processing registration");
}

} // namespace
