/*
 * Checks the blocks written into a configuration datagram byte for byte, the way an identity reply
 * reaches the manager, and the matching of QoS rules to routes. Written datagrams start with 0x00,
 * 'C' and the number of blocks; a block is a code, a two-byte length with the high byte first, and
 * its contents. For replies, identity_reply builds the bytes and apply_identity_reply turns them
 * into manager calls, which recording_manager keeps as text. That manager is installed through a
 * global pointer, so the fixture sets it before a test and clears it afterwards.
 */
#include <xolm/core/config_blocks.h>

#include "fake_unit.h"
#include "text_case.h"

#include <xolm/core/command_socket.h>
#include <xolm/core/manager.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

using namespace std::chrono_literals;
using namespace tarnwick::node;
using tarnwick::node_key;
using tarnwick::mcm::block_writer;
using tarnwick::mcm::buffer_overflow;
using tarnwick::mcm::buffer_pool;
using tarnwick::mcm::datagram;
using tarnwick::mcm::datagram_writer;
using tarnwick::mcm::reply_reader;
using xolm_test::bytes;

using xolm_test::message_of;

namespace {

// Records the identity calls, one line each.
class recording_manager : public tarnwick::manager {
public:
    void declare_identified_node(node_key node, std::uint8_t network_id, std::uint32_t mask) override {
        calls.push_back("declare " + key(node) + " net " + std::to_string(network_id) + " mask " + hex(mask));
    }
    void bind_mac_address(const std::array<std::uint8_t, 6>& mac, node_key node) override {
        std::string text;
        for (std::uint8_t b : mac)
            text += hex(b, 2);
        calls.push_back("bind " + text + " " + key(node));
    }
    void update_node_identity(node_key node, const std::u16string& name, std::uint8_t version_1,
                              std::uint8_t version_2, std::uint8_t network_id) override {
        calls.push_back("update " + key(node) + " '" + krx::platform::to_utf8(name) + "' " +
                        std::to_string(version_1) + "." + std::to_string(version_2) + " net " +
                        std::to_string(network_id));
    }

    // Kept in call order, so one comparison checks the arguments, the order and that no further
    // call was made.
    std::vector<std::string> calls;

private:
    // Fixed width with leading zeros, highest digit first: 0x05 with 2 digits gives "05". At most
    // 8 digits, since more would shift a 32-bit value by 32 or more.
    static std::string hex(std::uint32_t value, int digits = 8) {
        static const char* const numerals = "0123456789ABCDEF";
        std::string text;
        for (int i = digits - 1; i >= 0; --i)
            text += numerals[(value >> (4 * i)) & 0xF];
        return text;
    }
    static std::string key(node_key k) {
        return std::string(1, static_cast<char>(k.type)) + "-" + hex(k.address);
    }
};

class config_blocks_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pool.create());
        tarnwick::set_manager(&m_manager);
    }
    void TearDown() override { tarnwick::set_manager(nullptr); }

    // The bytes that write puts in a fresh 'C' datagram.
    template <class F>
    bytes written(F write) {
        datagram d(m_pool.acquire());
        datagram_writer out(d, 'C');
        write(out);
        // Completes the datagram; d.end is read after it, because an unfinished one leaves end at
        // begin.
        out.finish();
        return {d.begin, d.end};
    }

    buffer_pool m_pool{10ms};
    recording_manager m_manager;
};

TEST_F(config_blocks_test, value_blocks_and_the_front_panel_block) {
    EXPECT_EQ(written([](datagram_writer& out) {
                  write_u32_block(out, command::server_version, server_version);
                  write_u32_block(out, command::server_address, 0x0A000001);
                  write_u32_block(out, command::flow_id, 4);
                  write_front_panel_block(out, true, true);
                  write_front_panel_block(out, false, false);
              }),
              (bytes{0x00, 'C',  0x05,                         //
                     0x23, 0x00, 0x04, 0x03, 0x06, 0x07, 0x00, // 35: the server's version
                     0x13, 0x00, 0x04, 0x0A, 0x00, 0x00, 0x01, // 19: its address
                     0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, // 17: flow id
                     0x14, 0x00, 0x02, 0x01, 0x0F, 0x14, 0x00, 0x02, 0x00, 0x00})); // 20, twice
}

TEST_F(config_blocks_test, route_blocks_hold_the_enabled_routes_in_list_order) {
    // Both blocks leave the disabled route out and count 2 items. Block 5 is operation, count and
    // 2 * 16 bytes, 34 or 0x22; block 36 has no operation, so 1 + 2 * 11 gives 23 or 0x17. An
    // Interface of -1 goes out as four 0xFF bytes.
    const route routes[] = {
        {true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, true, false, true},
        {false, 0x0A020000, 0xFFFF0000, 0x0A000001, 2, false, false, false},
        {true, 0xC0A80100, 0xFFFFFF00, 0x0A000002, -1, false, true, false},
    };
    EXPECT_EQ(written([&](datagram_writer& out) { write_route_blocks(out, routes); }),
              (bytes{0x00, 'C', 0x02,
                     // 5: operation 0, two items of Network, Mask, Gateway, Interface
                     0x05, 0x00, 0x22, 0x00, 0x02,                   //
                     0x0A, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, //
                     0x0A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, //
                     0xC0, 0xA8, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, //
                     0x0A, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, //
                     // 36: two items of Network, Mask, HeaderComp, PayloadComp, Encrypt
                     0x24, 0x00, 0x17, 0x02,                                           //
                     0x0A, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01, //
                     0xC0, 0xA8, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}));
}

TEST_F(config_blocks_test, qos_items_send_kbit_rates_max_first_and_wred_before_filter) {
    qos_rule rule;
    rule.Enabled = true;
    rule.SourceAddress = 0x0A000000;
    rule.SourceMask = 8;
    rule.DestinationAddress = 0xC0A80100;
    rule.DestinationMask = 24;
    rule.Protocol = qos_rule::rtp_voice;
    rule.SourcePortMin = 0x0102;
    rule.SourcePortMax = 0x0304;
    rule.DestinationPortMin = 5060;
    rule.DestinationPortMax = 5061;
    rule.Priority = 3;
    // Rates are divided by 1000 and truncated: 1999 goes out as 1 and 999 as 0.
    rule.MaxBW = 1999;
    rule.MinBW = 999;
    rule.WRED = true;
    rule.Filter = false;
    qos_rule disabled = rule;
    disabled.Enabled = false;
    qos_rule big = rule;
    // The quotient is 0x100000005, of which 5 is sent; -1999 below gives -1, sent as 0xFFFFFFFF.
    big.MaxBW = 0x1'0000'0000LL * 1000 + 5000; // only the low 32 bits of the quotient go
    big.MinBW = -1999;                         // truncated toward zero
    big.WRED = false;
    big.Filter = true;
    const qos_rule rules[] = {rule, disabled, big};

    // Shared by the two enabled rules: 20 bytes of addresses, mask lengths, protocol, port ranges
    // and priority. With 10 bytes for rates and flags an item takes 30, so the block length is 2 +
    // 2 * 30 = 62, or 0x3E.
    const bytes item_head = {0x0A, 0x00, 0x00, 0x00, 0x08, 0xC0, 0xA8, 0x01, 0x00, 0x18,
                             0x05, 0x01, 0x02, 0x03, 0x04, 0x13, 0xC4, 0x13, 0xC5, 0x03};
    bytes expected = {0x00, 'C', 0x01, 0x25, 0x00, 0x3E, 0x00, 0x02};
    expected.insert(expected.end(), item_head.begin(), item_head.end());
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    expected.insert(expected.end(), item_head.begin(), item_head.end());
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01});
    EXPECT_EQ(written([&](datagram_writer& out) { write_qos_block(out, rules); }), expected);
}

TEST_F(config_blocks_test, change_blocks_carry_their_operation) {
    const route r{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, false, false};
    // A block is completed when its object is destroyed, so the first must end before the second
    // begins, and both before written() finishes the datagram. The second gets no item and still
    // goes out, with a count of 0.
    const bytes got = written([&](datagram_writer& out) {
        { route_block(out, list_operation::remove).add(r); }
        { qos_block block(out, list_operation::add); }
    });
    EXPECT_EQ(bytes(got.begin() + 3, got.begin() + 6), (bytes{0x05, 0x00, 0x12}));
    EXPECT_EQ(got[6], 2) << "remove";
    EXPECT_EQ(got[7], 1) << "one item";
    EXPECT_EQ(bytes(got.end() - 5, got.end()), (bytes{0x25, 0x00, 0x02, 0x01, 0x00}));
}

TEST_F(config_blocks_test, lists_that_do_not_fit_the_datagram_overflow) {
    // 200 routes at 16 bytes need 3200 bytes in the first block alone; the 100 rules below need
    // 3000 at 30 bytes each.
    const std::vector<route> routes(200,
                                    route{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, false, false});
    datagram d(m_pool.acquire());
    datagram_writer out(d, 'C');
    EXPECT_THROW(write_route_blocks(out, routes), buffer_overflow);
    EXPECT_EQ(d.end, d.begin) << "nothing finished";

    const std::vector<qos_rule> rules(100, qos_rule{.Enabled = true});
    datagram d2(m_pool.acquire());
    datagram_writer out2(d2, 'C');
    EXPECT_THROW(write_qos_block(out2, rules), buffer_overflow);

    buffer_pool tiny(10ms);
    // The query takes 15 bytes, 3 of header and 4 empty blocks of 3, so 14 is one byte too few.
    ASSERT_TRUE(tiny.create(8 + 14, 1));
    datagram small(tiny.acquire());
    EXPECT_THROW(write_identity_query(small), buffer_overflow);
}

// The answers to 11, 1, 28 and 18 as a 'D' reply.
bytes identity_reply(const bytes& site, const bytes& ip, const bytes& mac, const bytes& answer_18) {
    // The answers carry a two-byte length but no code, so position alone tells them apart; they
    // must be in the order of the query's blocks.
    bytes reply = {0x00, 'D', 0x04};
    for (const bytes* item : {&site, &ip, &mac, &answer_18}) {
        reply.push_back(static_cast<std::uint8_t>(item->size() >> 8));
        reply.push_back(static_cast<std::uint8_t>(item->size()));
        reply.insert(reply.end(), item->begin(), item->end());
    }
    return reply;
}

// Site information of a QX410L named "Caf\xE9 7" (Windows-1252), versions 2.9, network 5.
bytes site_info() {
    // 24 bytes of name filled up with zeros, then unit type, two version bytes and network id. The
    // copy of 6 leaves out the literal's terminator, and the space after \xE9 ends the hex escape.
    bytes site(28, 0);
    const char name[] = "Caf\xE9 7";
    std::copy(name, name + 6, site.begin());
    site[24] = '4';
    site[25] = 2;
    site[26] = 9;
    site[27] = 5;
    return site;
}

const bytes ip_config = {10, 1, 2, 3, 255, 255, 255, 0};
const bytes mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const bytes answer_18 = {1, 2, 3};

TEST_F(config_blocks_test, the_identity_query_and_its_reply_over_the_command_socket) {
    xolm_test::saved_settings saved;
    xolm_test::fake_unit unit(31);
    tarnwick::settings::set_retry_count(1);
    tarnwick::settings::set_retry_timeout(5000);

    datagram d(m_pool.acquire());
    write_identity_query(d);
    tarnwick::mcm::command_socket socket;
    socket.open(unit.address());
    auto done = std::async(std::launch::async, [&] { socket.exchange(d); });
    EXPECT_EQ(unit.receive(), (bytes{0x00, 'C', 0x04, 0x0B, 0x00, 0x00, 0x01, 0x00, 0x00, 0x1C, 0x00, 0x00,
                                     0x12, 0x00, 0x00}));
    unit.reply(identity_reply(site_info(), ip_config, mac, answer_18));
    done.get();

    reply_reader reply(d.bytes());
    apply_identity_reply(reply);
    // The address is read high byte first, but the MAC comes out reversed: 00 11 22 33 44 55 is
    // bound as 554433221100. The name arrives in Windows-1252 and is compared in UTF-8, where 0xE9
    // is C3 A9.
    EXPECT_EQ(m_manager.calls, (std::vector<std::string>{"declare 4-0A010203 net 5 mask FFFFFF00",
                                                         "bind 554433221100 4-0A010203",
                                                         "update 4-0A010203 'Caf\xC3\xA9 7' 2.9 net 5"}));
}

// The lengths must be checked before the manager is told anything, so a bad answer late in the
// reply leaves no node half declared. The first row has two wrong lengths and expects the ip
// config text: that length is checked before the site info's, although site info comes first in
// the reply.
TEST_F(config_blocks_test, identity_replies_of_the_wrong_lengths_change_nothing) {
    const bytes site = site_info();
    const bytes short_site(site.begin(), site.end() - 1);
    const struct {
        const char* why;
        bytes reply;
        const char* text;
    } rows[] = {
        {"ip config of 7, site info wrong too", identity_reply(short_site, bytes(7, 1), mac, answer_18),
         "unexpected response length for read ip config command"},
        {"ip config of 9", identity_reply(site, bytes(9, 1), mac, answer_18),
         "unexpected response length for read ip config command"},
        {"site info of 27", identity_reply(short_site, ip_config, mac, answer_18),
         "unexpected response length for read site info command"},
        {"answer to 18 of 2", identity_reply(site, ip_config, mac, {1, 2}), "Invalid Response"},
        {"no answers at all", bytes{0x00, 'D', 0x00},
         "unexpected response length for read ip config command"},
        {"an item runs past the reply", bytes{0x00, 'D', 0x04, 0x00, 0x1C, 0x01}, "Invalid Response"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        try {
            reply_reader reply(row.reply);
            apply_identity_reply(reply);
            ADD_FAILURE() << "applied";
        } catch (const error& e) {
            EXPECT_EQ(message_of(e), row.text);
        }
        EXPECT_TRUE(m_manager.calls.empty());
    }
}

TEST_F(config_blocks_test, without_a_six_byte_mac_answer_the_node_is_still_declared_and_updated) {
    bytes site = site_info();
    // Fills the whole name field, so no zero ends it: the name must stop at 24 characters and not
    // run on into the type byte '5'.
    std::fill(site.begin(), site.begin() + 24, 'x');
    site[24] = '5';
    // Lengths 0, 5 and 7 lie on both sides of 6. A wrong MAC length leaves out the bind call and
    // is no error, unlike a wrong length of the other answers.
    for (const bytes& no_mac : {bytes{}, bytes{1, 2, 3, 4, 5}, bytes{1, 2, 3, 4, 5, 6, 7}}) {
        m_manager.calls.clear();
        const bytes data = identity_reply(site, {10, 0, 0, 9, 0, 0, 0, 0}, no_mac, answer_18);
        reply_reader reply(data);
        apply_identity_reply(reply);
        EXPECT_EQ(m_manager.calls,
                  (std::vector<std::string>{"declare 5-0A000009 net 5 mask 00000000",
                                            "update 5-0A000009 '" + std::string(24, 'x') + "' 2.9 net 5"}));
    }
}

TEST(match_qos_rules_to_routes, a_rule_is_enabled_while_its_destination_range_meets_an_enabled_route) {
    const route r10_1{true, 0x0A010000, 0xFFFF0000, 0, 1, false, false, false};     // 10.1.0.0/16
    const route off_10_2{false, 0x0A020000, 0xFFFF0000, 0, 1, false, false, false}; // disabled
    const route top{true, 0xFFFFFF00, 0xFFFFFF00, 0, 1, false, false, false};       // 255.255.255.0/24
    const route routes[] = {r10_1, off_10_2, top};
    const struct {
        const char* why;
        std::uint32_t destination;
        std::uint8_t mask;
        bool enabled_before;
        bool enabled_after;
    } rows[] = {
        {"inside a route", 0x0A010200, 24, false, true},
        {"one address at a route's last", 0x0A01FFFF, 32, false, true},
        {"one address just past a route", 0x0A020000, 32, true, false},
        {"a range that covers the route", 0x0A000000, 8, false, true},
        {"only a disabled route", 0x0A020100, 24, true, false},
        {"mask 0 is never touched", 0x0A010000, 0, false, false},
        {"mask 0 is never touched, enabled", 0x01000000, 0, true, true},
        {"a range that wraps past the top matches nothing", 0xFFFFFF00, 24, true, false},
        {"already enabled", 0x0A010000, 16, true, true},
    };
    // Filled completely before the call: changed and expected_changed hold pointers to its
    // elements, which a later push_back could invalidate.
    std::vector<qos_rule> rules;
    for (const auto& row : rows)
        rules.push_back(qos_rule{.Enabled = row.enabled_before,
                                 .DestinationAddress = row.destination,
                                 .DestinationMask = row.mask});
    std::vector<qos_rule*> changed;
    match_qos_rules_to_routes(changed, routes, rules);
    // Lists in rule order just the rules whose Enabled flips, so a rule already in the right state
    // must not be reported as changed.
    std::vector<qos_rule*> expected_changed;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rules[i].Enabled, rows[i].enabled_after) << rows[i].why;
        if (rows[i].enabled_before != rows[i].enabled_after)
            expected_changed.push_back(&rules[i]);
    }
    EXPECT_EQ(changed, expected_changed);
}

} // namespace
