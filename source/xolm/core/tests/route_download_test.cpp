#include "fake_unit.h"
#include "node_fixture.h"

#include <xolm/core/settings.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/errors.h>

#include <modulekit/registry_key.h>
#include <win/text.h>

#include <thread>

using namespace std::chrono_literals;
using tarnwick::node::object;
using tarnwick::node::qos_rule;
using tarnwick::node::route;
using xolm_test::bytes;
using xolm_test::fake_unit;

namespace {

// The wire forms, written from the block layouts: big-endian words, flags as 0 or 1.
void put32(bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put16(bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Command 5: operation, count, Network, Mask, Gateway, Interface per route.
bytes routes_block(std::uint8_t operation, const std::vector<route>& routes) {
    bytes payload = {operation, static_cast<std::uint8_t>(routes.size())};
    for (const route& r : routes) {
        put32(payload, r.Network);
        put32(payload, r.Mask);
        put32(payload, r.Gateway);
        put32(payload, static_cast<std::uint32_t>(r.Interface));
    }
    bytes block = {0x05};
    put16(block, static_cast<std::uint16_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// Command 36: count, Network, Mask, HeaderComp, PayloadComp, Encrypt per route.
bytes options_block(const std::vector<route>& routes) {
    bytes payload = {static_cast<std::uint8_t>(routes.size())};
    for (const route& r : routes) {
        put32(payload, r.Network);
        put32(payload, r.Mask);
        payload.insert(payload.end(),
                       {std::uint8_t{r.HeaderComp}, std::uint8_t{r.PayloadComp}, std::uint8_t{r.Encrypt}});
    }
    bytes block = {0x24};
    put16(block, static_cast<std::uint16_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// Command 37: operation, count, then 30 bytes per rule with the rates in kbit/s.
bytes rules_block(std::uint8_t operation, const std::vector<qos_rule>& rules) {
    bytes payload = {operation, static_cast<std::uint8_t>(rules.size())};
    for (const qos_rule& r : rules) {
        put32(payload, r.SourceAddress);
        payload.push_back(r.SourceMask);
        put32(payload, r.DestinationAddress);
        payload.push_back(r.DestinationMask);
        payload.push_back(static_cast<std::uint8_t>(r.Protocol));
        put16(payload, r.SourcePortMin);
        put16(payload, r.SourcePortMax);
        put16(payload, r.DestinationPortMin);
        put16(payload, r.DestinationPortMax);
        payload.push_back(r.Priority);
        put32(payload, static_cast<std::uint32_t>(r.MaxBW / 1000));
        put32(payload, static_cast<std::uint32_t>(r.MinBW / 1000));
        payload.insert(payload.end(), {std::uint8_t{r.WRED}, std::uint8_t{r.Filter}});
    }
    bytes block = {0x25};
    put16(block, static_cast<std::uint16_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

bytes command(const std::vector<bytes>& blocks) {
    bytes out = {0x00, 'C', static_cast<std::uint8_t>(blocks.size())};
    for (const bytes& b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

constexpr std::uint8_t replace = 0, add = 1, remove = 2;

route net(std::uint32_t network, std::uint32_t gateway, bool enabled = true) {
    return {enabled, network, 0xFFFF0000, gateway, 1, true, false, true};
}
const route r1 = net(0x0A010000, 0x0A000001);
const route r2 = net(0x0A020000, 0x0A000001);
const route r3 = net(0x0A030000, 0x0A000002);

// A rule for the /24 at the address, enabled.
qos_rule rule(std::uint32_t destination, std::uint8_t priority = 1) {
    qos_rule r;
    r.Enabled = true;
    r.SourceAddress = 0xC0A80100;
    r.SourceMask = 24;
    r.DestinationAddress = destination;
    r.DestinationMask = 24;
    r.Protocol = qos_rule::udp;
    r.DestinationPortMin = 5060;
    r.DestinationPortMax = 5061;
    r.Priority = priority;
    r.MaxBW = 128000;
    r.MinBW = 64000;
    r.WRED = true;
    return r;
}

class route_download_test : public xolm_test::node_test {
protected:
    void SetUp() override {
        node_test::SetUp();
        tarnwick::mcm::buffer_pool::initialise();
        // The fake units never answer; each command ends at its time-out.
        tarnwick::settings::set_retry_count(1);
        tarnwick::settings::set_retry_timeout(100);
    }
    void TearDown() override {
        node_test::TearDown();
        tarnwick::mcm::buffer_pool::uninitialise();
    }

    // A node of the unit, with the routes and rules, online when asked.
    object* node_of(const fake_unit& unit, std::vector<route> routes, std::vector<qos_rule> rules,
                    bool qos_management, bool online = true) {
        object* node = create('4', unit.address());
        tarnwick::model_guard lock;
        node->set_routes(std::move(routes));
        node->set_qos_management(qos_management);
        node->set_qos_rules(std::move(rules));
        if (online)
            node->mark_online();
        return node;
    }

    xolm_test::saved_settings m_saved;
};

TEST_F(route_download_test, added_routes_are_sent_as_stored) {
    const route r1_disabled = net(r1.Network, r1.Gateway, false);
    const route r1_other_gateway = net(r1.Network, 0x0A0000FE);
    const route r4_disabled = net(0x0A040000, 0x0A000001, false);
    route r1_enabled = r1_disabled;
    r1_enabled.Enabled = true;
    const struct {
        const char* why;
        std::vector<route> given;
        std::vector<route> stored_after;
        std::vector<route> written;
    } cases[] = {
        {"a disabled match is re-enabled with its own gateway, new enabled ones appended, disabled skipped",
         {r1_other_gateway, r3, r4_disabled},
         {r1_enabled, r2, r3},
         {r1_enabled, r3}},
        {"an enabled match is written as stored", {net(r2.Network, 0x0A0000FE)}, {r1_disabled, r2}, {r2}},
        {"nothing to write: blocks of count 0", {}, {r1_disabled, r2}, {}},
    };
    std::uint8_t octet = 66;
    for (const auto& c : cases) {
        fake_unit unit(octet++);
        object* node = node_of(unit, {r1_disabled, r2}, {}, false);
        {
            tarnwick::model_guard lock;
            node->add_routes(c.given, true);
            EXPECT_EQ(node->routes(), c.stored_after) << c.why;
        }
        EXPECT_EQ(unit.receive(), command({routes_block(add, c.written), options_block(c.written)})) << c.why;
    }
}

TEST_F(route_download_test, set_routes_sends_what_was_removed_and_what_is_new_or_changed) {
    route r2_new_gateway = r2;
    r2_new_gateway.Gateway = 0x0A0000FE;
    const struct {
        const char* why;
        std::vector<route> routes;
        std::vector<route> removed;
        std::vector<route> added;
    } cases[] = {
        {"unchanged: blocks of count 0", {r1, r2}, {}, {}},
        {"a changed gateway is only added", {r1, r2_new_gateway}, {}, {r2_new_gateway}},
        {"dropped and disabled routes are removed", {net(r1.Network, r1.Gateway, false), r3}, {r1, r2}, {r3}},
    };
    std::uint8_t octet = 69;
    for (const auto& c : cases) {
        fake_unit unit(octet++);
        object* node = node_of(unit, {r1, r2}, {}, false);
        {
            tarnwick::model_guard lock;
            node->set_routes(c.routes);
            EXPECT_EQ(node->routes(), c.routes) << c.why;
        }
        EXPECT_EQ(unit.receive(), command({routes_block(remove, c.removed), routes_block(add, c.added),
                                           options_block(c.added)}))
            << c.why;
    }
}

TEST_F(route_download_test, the_rules_follow_the_routes_and_the_unit_hears_of_those_that_flipped) {
    fake_unit unit(72);
    const qos_rule in_r1 = rule(0x0A010100);
    const qos_rule in_r3 = rule(0x0A030100);
    object* node = node_of(unit, {r1, r2}, {in_r1, in_r3}, true);
    {
        tarnwick::model_guard lock;
        EXPECT_TRUE(node->qos_rules()[0].Enabled);
        EXPECT_FALSE(node->qos_rules()[1].Enabled) << "no route reaches it";
        node->remove_routes(std::vector<route>{r1, r3}, true);
        EXPECT_FALSE(node->routes()[0].Enabled);
        EXPECT_FALSE(node->qos_rules()[0].Enabled);
    }
    EXPECT_EQ(unit.receive(),
              command({routes_block(remove, {r1}), rules_block(remove, {in_r1}), rules_block(add, {})}));
    {
        tarnwick::model_guard lock;
        node->add_routes(std::vector<route>{r1, r3}, true);
    }
    EXPECT_EQ(unit.receive(), command({routes_block(add, {r1, r3}), options_block({r1, r3}),
                                       rules_block(remove, {}), rules_block(add, {in_r1, in_r3})}));
    {
        // The routes as they become, not as they were, lead the rules.
        tarnwick::model_guard lock;
        node->set_routes({r3});
        EXPECT_FALSE(node->qos_rules()[0].Enabled);
        EXPECT_TRUE(node->qos_rules()[1].Enabled);
    }
    EXPECT_EQ(unit.receive(),
              command({routes_block(remove, {r1, r2}), routes_block(add, {}), options_block({}),
                       rules_block(remove, {in_r1}), rules_block(add, {})}));
}

TEST_F(route_download_test, qos_rules_and_qos_management_send_their_changes) {
    fake_unit unit(73);
    const qos_rule a = rule(0x0A010100);
    const qos_rule b = rule(0x0A010200);
    const qos_rule a_changed = rule(0x0A010100, 5);
    const qos_rule c = rule(0x0A020100);
    const qos_rule unreached = rule(0x0A090100);
    object* node = node_of(unit, {r1, r2}, {a, b}, false);
    {
        tarnwick::model_guard lock;
        node->set_qos_rules({a_changed, c, unreached});
        EXPECT_FALSE(node->qos_rules()[2].Enabled);
    }
    EXPECT_EQ(unit.receive(300ms), std::nullopt) << "QoS management is off";
    {
        tarnwick::model_guard lock;
        node->set_qos_management(false);
    }
    EXPECT_EQ(unit.receive(300ms), std::nullopt) << "unchanged";
    {
        tarnwick::model_guard lock;
        node->set_qos_management(true);
    }
    EXPECT_EQ(unit.receive(), command({rules_block(replace, {a_changed, c})}));
    {
        tarnwick::model_guard lock;
        node->set_qos_rules({a, b});
    }
    EXPECT_EQ(unit.receive(), command({rules_block(remove, {c}), rules_block(add, {a, b})}));
}

TEST_F(route_download_test, nothing_is_sent_offline_or_unasked_but_the_model_changes) {
    fake_unit unit(74);
    object* offline = node_of(unit, {r1}, {}, false, false);
    {
        tarnwick::model_guard lock;
        offline->set_routes({r2});
        offline->add_routes(std::vector<route>{r3}, true);
        offline->set_qos_management(true);
        EXPECT_EQ(offline->routes(), (std::vector<route>{r2, r3}));
        offline->mark_online();
        offline->remove_routes(std::vector<route>{r2}, false);
        offline->add_routes(std::vector<route>{r1}, false);
        EXPECT_EQ(offline->routes(), (std::vector<route>{net(r2.Network, r2.Gateway, false), r3, r1}));
        // A restore stores the lists as they come.
        const qos_rule unreached = rule(0x0A090100);
        offline->restore_qos_rules({unreached});
        EXPECT_TRUE(offline->qos_rules()[0].Enabled);
        offline->restore_routes({r3, r2});
        EXPECT_EQ(offline->routes(), (std::vector<route>{r3, r2}));
        offline->restore_routes({net(r2.Network, r2.Gateway, false), r3, r1});
        route r3_flags = r3;
        r3_flags.HeaderComp = false;
        offline->update_route_flags(std::vector<route>{r3_flags});
        EXPECT_EQ(offline->routes()[1], r3_flags);
    }
    EXPECT_EQ(unit.receive(300ms), std::nullopt);
}

TEST_F(route_download_test, a_command_that_does_not_fit_still_saves_the_change) {
    fake_unit unit(75);
    object* node = node_of(unit, {}, {}, false);
    // 16 bytes a route in command 5 (27 with command 36): 100 routes pass the 1450 bytes.
    std::vector<route> many;
    for (std::uint32_t i = 0; i < 100; ++i)
        many.push_back(net(0x0B000000 + (i << 16), 0x0A000001));
    for (const bool adding : {true, false}) {
        {
            tarnwick::model_guard lock;
            if (adding)
                EXPECT_THROW(node->add_routes(many, true), tarnwick::mcm::buffer_overflow);
            else
                EXPECT_THROW(node->remove_routes(many, true), tarnwick::mcm::buffer_overflow);
            EXPECT_EQ(node->routes().size(), 100u);
            EXPECT_EQ(node->routes()[99].Enabled, adding);
        }
        EXPECT_EQ(unit.receive(200ms), std::nullopt) << adding;
        advance(1000ms);
        // The store has what the model has.
        const std::u16string path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\qx410l-" +
                                    krx::platform::to_utf16(xolm_test::own_text(75)) + u"\\Routes";
        std::u16string last;
        for (int i = 0; i < 6000 && last.find(adding ? u"true" : u"false") != 0; ++i) {
            std::this_thread::sleep_for(10ms);
            try {
                krx::registry::_key routes;
                routes.open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
                routes.query_value(u"100", last);
            } catch (const error&) {
            }
        }
        EXPECT_EQ(last.find(adding ? u"true" : u"false"), 0u) << adding;
    }
}

TEST_F(route_download_test, a_default_route_reaches_every_rule) {
    fake_unit unit(76);
    const route default_route{true, 0, 0, 0x0A000001, 1, false, false, false};               // 0.0.0.0/0
    const route top_route{true, 0xFF000000, 0xFF000000, 0x0A000001, 1, false, false, false}; // 255.0.0.0/8
    const qos_rule low = rule(0x0A090100);
    const qos_rule high = rule(0xFFFFFE00);
    object* node = node_of(unit, {}, {low, high}, true);
    {
        tarnwick::model_guard lock;
        EXPECT_FALSE(node->qos_rules()[0].Enabled) << "no route yet";
        EXPECT_FALSE(node->qos_rules()[1].Enabled) << "no route yet";
        node->add_routes(std::vector<route>{default_route}, true);
        EXPECT_TRUE(node->qos_rules()[0].Enabled);
        EXPECT_TRUE(node->qos_rules()[1].Enabled);
    }
    EXPECT_EQ(unit.receive(), command({routes_block(add, {default_route}), options_block({default_route}),
                                       rules_block(remove, {}), rules_block(add, {low, high})}));
    {
        // A route that ends at the top of the address space keeps the rule inside it.
        tarnwick::model_guard lock;
        node->set_routes({top_route});
        EXPECT_FALSE(node->qos_rules()[0].Enabled);
        EXPECT_TRUE(node->qos_rules()[1].Enabled);
    }
    EXPECT_EQ(unit.receive(),
              command({routes_block(remove, {default_route}), routes_block(add, {top_route}),
                       options_block({top_route}), rules_block(remove, {low}), rules_block(add, {})}));
}

} // namespace
