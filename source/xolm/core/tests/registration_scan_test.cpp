// The registration scan: its request, the decoding of answers written by hand, and a scan of two simulated
// units in a network namespace of the test's own, each declared through the installed manager.
#include <xolm/core/registration_scan.h>

#include "own_network.h"
#include "text_case.h"

#include <xolm/core/manager.h>
#include <xolm/core/multicast_exchange.h>
#include <xolm/core/settings.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <krx/testing/peer_process.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarnwick::node_key;
using bytes = std::vector<std::uint8_t>;

std::string hex(std::uint32_t value, int digits = 8) {
    static const char* const numerals = "0123456789ABCDEF";
    std::string text;
    for (int i = digits - 1; i >= 0; --i)
        text += numerals[(value >> (4 * i)) & 0xF];
    return text;
}

std::string key(node_key k) {
    return std::string(1, static_cast<char>(k.type)) + "-" + hex(k.address);
}

// Records the identity calls, one line each; called from the pool's threads.
class recording_manager : public tarnwick::manager {
public:
    void declare_identified_node(node_key node, std::uint8_t network_id, std::uint32_t mask) override {
        add("declare " + key(node) + " net " + std::to_string(network_id) + " mask " + hex(mask));
    }
    void bind_mac_address(const std::array<std::uint8_t, 6>& mac, node_key node) override {
        std::string text;
        for (std::uint8_t b : mac)
            text += hex(b, 2);
        add("bind " + text + " " + key(node));
    }
    void update_node_identity(node_key node, const std::u16string& name, std::uint8_t value_1,
                              std::uint8_t value_2, std::uint8_t network_id) override {
        add("update " + key(node) + " '" + krx::platform::to_utf8(name) + "' " + std::to_string(value_1) +
            "." + std::to_string(value_2) + " net " + std::to_string(network_id));
    }

    std::vector<std::string> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(line));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The namespace is entered once, before the pool's thread starts, so that every test works in it.
class network_environment : public ::testing::Environment {
public:
    void SetUp() override {
        xolm_test::in_own_network();
        tarnwick::mcm::buffer_pool::initialise();
    }
    void TearDown() override { tarnwick::mcm::buffer_pool::uninitialise(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new network_environment);

class registration_scan_test : public ::testing::Test {
protected:
    void SetUp() override { tarnwick::set_manager(&m_manager); }
    void TearDown() override {
        ASSERT_TRUE(tarnwick::wait_for_drained(60000));
        tarnwick::set_manager(nullptr);
    }

    recording_manager m_manager;
};

// An 'A' answer of one record holding the items.
bytes answer(const std::vector<bytes>& items) {
    bytes reply{0x00, 'A', 0x01, static_cast<std::uint8_t>(items.size())};
    for (const bytes& item : items) {
        reply.push_back(static_cast<std::uint8_t>(item.size() >> 8));
        reply.push_back(static_cast<std::uint8_t>(item.size()));
        reply.insert(reply.end(), item.begin(), item.end());
    }
    return reply;
}

// Site information of a QX404L named "east" (padded with zeros), values 3 and 4, network 6.
bytes site_info() {
    bytes site(28, 0);
    std::copy_n("east", 4, site.begin());
    site[24] = '6';
    site[25] = 3;
    site[26] = 4;
    site[27] = 6;
    return site;
}

const bytes ip_config = {10, 9, 8, 7, 255, 255, 0, 0};
const bytes mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const bytes answer_18 = {0, 0, 0};

TEST_F(registration_scan_test, the_request_asks_every_unit_for_its_identity_in_one_record) {
    tarnwick::mcm::datagram d(tarnwick::mcm::buffer_pool::process().acquire());
    tarnwick::registration::write_scan_request(d);
    EXPECT_EQ(bytes(d.begin, d.end), (bytes{0x00, '@',  0x01,                      // one record
                                            0x01, 0xFF, 0xFF, 0xFF, 0xFF,          // for every unit
                                            0x00, 0x0D, 0x04,                      // 13 bytes, four blocks
                                            0x0B, 0x00, 0x00, 0x01, 0x00, 0x00,    // 11, 1
                                            0x1C, 0x00, 0x00, 0x12, 0x00, 0x00})); // 28, 18
}

TEST_F(registration_scan_test, answers_are_decoded_on_the_pool_and_wrong_ones_change_nothing) {
    const bytes site = site_info();
    const bytes short_site(site.begin(), site.end() - 1);
    const std::vector<std::string> declared{"declare 6-0A090807 net 6 mask FFFF0000",
                                            "update 6-0A090807 'east' 3.4 net 6"};
    const struct {
        const char* why;
        bytes reply;
        std::vector<std::string> calls;
    } rows[] = {
        {"a whole answer",
         answer({site, ip_config, mac, answer_18}),
         {"declare 6-0A090807 net 6 mask FFFF0000", "bind 554433221102 6-0A090807",
          "update 6-0A090807 'east' 3.4 net 6"}},
        {"a MAC of 5 bytes binds nothing", answer({site, ip_config, {1, 2, 3, 4, 5}, answer_18}), declared},
        {"a name in the ANSI code page",
         [&] {
             bytes ansi = site;
             const std::uint8_t name[] = {'c', 'a', 'f', 0xE9, ' ', 0x80};
             std::copy(std::begin(name), std::end(name), ansi.begin());
             return answer({ansi, ip_config, mac, answer_18});
         }(),
         {"declare 6-0A090807 net 6 mask FFFF0000", "bind 554433221102 6-0A090807",
          "update 6-0A090807 'caf\xC3\xA9 \xE2\x82\xAC' 3.4 net 6"}},
        {"a 7-byte IP block, the site block wrong too",
         answer({short_site, bytes(7, 1), mac, answer_18}),
         {}},
        {"a site block of 27", answer({short_site, ip_config, mac, answer_18}), {}},
        {"a status block of 2", answer({site, ip_config, mac, {0, 0}}), {}},
        {"a 'D' reply",
         [&] {
             bytes r = answer({site, ip_config, mac, answer_18});
             r[1] = 'D';
             return r;
         }(),
         {}},
        {"an item past the end", bytes{0x00, 'A', 0x01, 0x04, 0x00, 0x1C, 0x01}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        recording_manager manager;
        tarnwick::set_manager(&manager);
        tarnwick::registration::queue_scan_answer(row.reply);
        ASSERT_TRUE(tarnwick::wait_for_drained(60000));
        EXPECT_EQ(manager.calls(), row.calls);
        tarnwick::set_manager(&m_manager);
    }
}

TEST_F(registration_scan_test, the_decoding_errors_carry_their_length_texts) {
    const bytes site = site_info();
    const bytes short_site(site.begin(), site.end() - 1);
    const struct {
        bytes reply;
        const char* text;
    } rows[] = {
        {answer({short_site, bytes(7, 1), mac, answer_18}),
         "unexpected response length for read ip config command"},
        {answer({short_site, ip_config, mac, answer_18}),
         "unexpected response length for read site info command"},
        {answer({site, ip_config, mac, {0, 0}}), "Invalid Response"},
        {answer({site, ip_config}), "Invalid Response"},
    };
    for (const auto& row : rows) {
        tarnwick::mcm::datagram d(tarnwick::mcm::buffer_pool::process().acquire());
        std::copy(row.reply.begin(), row.reply.end(), d.begin);
        d.end = d.begin + row.reply.size();
        tarnwick::registration::scan_response_event event(std::move(d));
        try {
            event.run();
            ADD_FAILURE() << row.text;
        } catch (const error& e) {
            EXPECT_EQ(xolm_test::message_of(e), row.text);
        }
    }
    EXPECT_TRUE(m_manager.calls().empty());
}

TEST_F(registration_scan_test, an_answer_longer_than_a_buffer_is_refused_when_copied) {
    const bytes huge(tarnwick::mcm::buffer_pool::default_block_size, 0);
    EXPECT_THROW(tarnwick::registration::queue_scan_answer(huge), tarnwick::mcm::buffer_overflow);
}

TEST_F(registration_scan_test, a_scan_declares_both_simulated_units_with_name_mask_network_and_mac) {
    if (!xolm_test::in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    tarnwick::settings::set_base_port(49152);
    tarnwick::settings::set_tx_multicast_address(0xEF040506);
    tarnwick::settings::set_local_address(0x7F000001);

    krx::testing::peer_process sim("unitsim", {"--qx410l", "127.0.0.2/5", "--qx404l", "127.0.0.3/7"});
    const auto line_came = [&](const std::string& wanted) {
        for (;;) {
            const std::string line = sim.read_line();
            if (line.empty())
                return false;
            if (line.rfind(wanted, 0) == 0)
                return true;
        }
    };
    ASSERT_TRUE(line_came("ready"));
    for (const char* line : {"name 127.0.0.2 north gate", "mac 127.0.0.2 0a0b0c0d0e0f",
                             "name 127.0.0.3 south", "mac 127.0.0.3 020000000003"}) {
        ASSERT_TRUE(sim.write_line(line));
        ASSERT_TRUE(line_came("ok ")) << line;
    }

    tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
    tarnwick::registration::write_scan_request(request);
    int answers = 0;
    tarnwick::mcm::collect_replies(
        request,
        [&](std::uint32_t, std::span<const std::uint8_t> reply) {
            ++answers;
            tarnwick::registration::queue_scan_answer(reply);
        },
        2, 500ms);
    sim.write_line("quit");
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    tarnwick::settings::set_local_address(0);

    EXPECT_EQ(answers, 4) << "each unit answers each sending";
    std::vector<std::string> calls = m_manager.calls();
    std::sort(calls.begin(), calls.end());
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "bind 030000000002 7-7F000003",
                         "bind 0F0E0D0C0B0A 4-7F000002",
                         "declare 4-7F000002 net 5 mask FFFFFF00",
                         "declare 7-7F000003 net 7 mask FFFFFF00",
                         "update 4-7F000002 'north gate' 0.0 net 5",
                         "update 7-7F000003 'south' 0.0 net 7",
                     }));
}

} // namespace
