/*
 * Checks the arithmetic on address and mask pairs, their text form, the adding up of counts and
 * the lookups in a tree of subnets. Most tests run a table of rows, each holding an input and the
 * expected result. The lookups run on a small node type defined here, so they need neither the
 * manager nor the registry. The fixture builds one fixed tree, and the expected results of both
 * lookup tests depend on its exact subnets and routes.
 */
#include "subnet_address.h"
#include "subnet_tree.h"

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using subnet::address_pair;

// Packs four octets in host order, the first one highest: ip(10, 1, 0, 0) is 0x0A010000. Each
// argument must stay within 0 to 255, or its bits run into the next octet.
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr address_pair net(std::uint32_t address, std::uint32_t mask) {
    return {address, mask};
}

TEST(subnet_address, containment_and_covering) {
    struct row {
        address_pair s, t;
        bool contains, covers;
    };
    const row rows[] = {
        {net(ip(10, 0, 0, 0), ip(255, 0, 0, 0)), net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), true, true},
        {net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), net(ip(10, 0, 0, 0), ip(255, 0, 0, 0)), false, false},
        {net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), true, true},
        {net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), net(ip(10, 2, 0, 0), ip(255, 255, 0, 0)), false, false},
        // A pair whose address has host bits: covered by its network, its range runs past it.
        {net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), net(ip(10, 1, 255, 255), ip(255, 255, 255, 0)), false,
         true},
        // The whole address space.
        {net(0, 0), net(ip(192, 168, 1, 0), ip(255, 255, 255, 0)), true, true},
        // A longer network of the same address with a shorter mask is not covered.
        {net(ip(10, 1, 2, 0), ip(255, 255, 255, 0)), net(ip(10, 1, 2, 0), ip(255, 255, 0, 0)), false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(subnet::key_name(r.s).size() + subnet::key_name(r.t).size());
        EXPECT_EQ(subnet::contains(r.s, r.t), r.contains);
        EXPECT_EQ(subnet::covers(r.s, r.t), r.covers);
    }
    // The top of the address space: the range ends at 0xFFFFFFFF, the largest 32-bit value, and
    // must not wrap to 0.
    EXPECT_EQ(subnet::last_address(net(ip(255, 255, 255, 0), ip(255, 255, 255, 0))), ip(255, 255, 255, 255));
    EXPECT_TRUE(subnet::holds_host(net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), ip(10, 1, 200, 3)));
    EXPECT_FALSE(subnet::holds_host(net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), ip(10, 2, 0, 1)));
}

// A -1 is a marker and is never added: 2, -1 and 5 give 7, not 6. If the sum of the others is
// above zero it wins; otherwise a single -1 makes the total -1, as for 0 and -1. Without a marker,
// zeros or an empty list give 0.
TEST(subnet_address, roll_up_rule) {
    struct row {
        std::vector<LONG> counts;
        LONG total;
    };
    const row rows[] = {
        {{}, 0},      {{2, -1, 5}, 7}, {{-1, -1}, -1}, {{0, -1}, -1},   {{-1, 4}, 4},
        {{3, -1}, 3}, {{-1, 0}, -1},   {{0, 0}, 0},    {{4, -1, 0}, 4},
    };
    for (const row& r : rows)
        EXPECT_EQ(subnet::roll_up(r.counts), r.total) << r.counts.size();
}

TEST(subnet_address, key_names_round_trip) {
    EXPECT_EQ(subnet::key_name(net(ip(10, 1, 2, 0), ip(255, 255, 255, 0))), u"10.1.2.0:255.255.255.0");
    EXPECT_EQ(subnet::key_name(net(0, 0)), u"0.0.0.0:0.0.0.0");
    // Reading stops after the mask, so text that follows it is ignored.
    const address_pair read = subnet::parse_key_name(u"192.168.5.0:255.255.255.0 and more");
    EXPECT_EQ(read, net(ip(192, 168, 5, 0), ip(255, 255, 255, 0)));
}

TEST(subnet_address, bad_key_names_are_refused) {
    // Among the refused forms are a wrong separator, three octets instead of four, an octet above
    // 255, a missing mask and a letter in place of a number.
    for (const char16_t* text : {u"10.1.2.0-255.255.255.0", u"10.1.2:255.255.255.0", u"10.1.2.256:255.0.0.0",
                                 u"", u"Subnets", u"10.1.2.0:", u"10.1.2.0:255.255.x.0"}) {
        EXPECT_THROW(subnet::parse_key_name(text), error) << std::u16string(text).size();
    }
}

// A subnet of the tree in its plainest form.
struct node {
    address_pair p;
    std::vector<address_pair> route_list;
    // A parent owns its children, so the plain pointers returned by the lookups stay valid only as
    // long as the tree does.
    std::vector<std::unique_ptr<node>> child_list;

    // The lookups return a pointer to this type, which only this test defines, so they are
    // templates that reach a subnet through accessors such as these three.
    address_pair pair() const { return p; }
    const std::vector<address_pair>& routes() const { return route_list; }
    const std::vector<std::unique_ptr<node>>& children() const { return child_list; }
};

// Children are taken by value and moved in. Since unique_ptr cannot be copied, a caller has to
// move its vector and must not count on its contents afterwards.
std::unique_ptr<node> make(address_pair p, std::vector<std::unique_ptr<node>> children = {},
                           std::vector<address_pair> routes = {}) {
    auto n = std::make_unique<node>();
    n->p = p;
    n->child_list = std::move(children);
    n->route_list = std::move(routes);
    return n;
}

// 10.0.0.0/8 { 10.1.0.0/16 { 10.1.2.0/24 }, 10.2.0.0/16 } with the route 10.1.9.0/24 on 10.0.0.0/8;
// 192.168.0.0/16 with the route 172.16.0.0/12.
class subnet_tree : public ::testing::Test {
protected:
    // Built from the inside out, because each parent takes over a finished list of children.
    subnet_tree() {
        std::vector<std::unique_ptr<node>> inner;
        inner.push_back(make(net(ip(10, 1, 2, 0), ip(255, 255, 255, 0))));
        std::vector<std::unique_ptr<node>> tens;
        tens.push_back(make(net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), std::move(inner)));
        tens.push_back(make(net(ip(10, 2, 0, 0), ip(255, 255, 0, 0))));
        top.push_back(make(net(ip(10, 0, 0, 0), ip(255, 0, 0, 0)), std::move(tens),
                           {net(ip(10, 1, 9, 0), ip(255, 255, 255, 0))}));
        top.push_back(make(net(ip(192, 168, 0, 0), ip(255, 255, 0, 0)), {},
                           {net(ip(172, 16, 0, 0), ip(255, 240, 0, 0))}));
    }

    std::vector<std::unique_ptr<node>> top;
};

TEST_F(subnet_tree, host_lookup_takes_routes_then_children_then_the_range) {
    struct row {
        std::uint32_t host;
        // Zero can stand for no result because no subnet in the fixture has the address 0.0.0.0.
        std::uint32_t found; // 0: none
    };
    const row rows[] = {
        {ip(10, 1, 2, 7), ip(10, 1, 2, 0)},
        {ip(10, 1, 3, 7), ip(10, 1, 0, 0)},
        {ip(10, 2, 0, 1), ip(10, 2, 0, 0)},
        {ip(10, 3, 0, 1), ip(10, 0, 0, 0)},
        {ip(10, 1, 9, 5), ip(10, 0, 0, 0)}, // the route wins over the child 10.1.0.0
        {ip(172, 17, 1, 1), ip(192, 168, 0, 0)},
        {ip(192, 168, 4, 4), ip(192, 168, 0, 0)},
        {ip(11, 0, 0, 1), 0},
    };
    for (const row& r : rows) {
        node* found = subnet::find_host(top, r.host);
        EXPECT_EQ(found ? found->p.address : 0u, r.found) << std::hex << r.host;
    }
}

TEST_F(subnet_tree, pair_lookup_gives_the_exact_or_deepest_covering_subnet) {
    struct row {
        address_pair asked;
        address_pair found; // {0, 0}: none
    };
    const row rows[] = {
        {net(ip(10, 1, 0, 0), ip(255, 255, 0, 0)), net(ip(10, 1, 0, 0), ip(255, 255, 0, 0))},
        {net(ip(10, 1, 0, 0), ip(255, 255, 255, 0)), net(ip(10, 1, 0, 0), ip(255, 255, 0, 0))},
        {net(ip(10, 1, 2, 0), ip(255, 255, 255, 128)), net(ip(10, 1, 2, 0), ip(255, 255, 255, 0))},
        {net(ip(10, 9, 0, 0), ip(255, 255, 0, 0)), net(ip(10, 0, 0, 0), ip(255, 0, 0, 0))},
        {net(ip(10, 0, 0, 0), ip(254, 0, 0, 0)), net(0, 0)},
        {net(ip(172, 16, 0, 0), ip(255, 255, 0, 0)), net(0, 0)}, // routes do not count
    };
    for (const row& r : rows) {
        node* found = subnet::find_pair(top, r.asked);
        EXPECT_EQ(found ? found->p : net(0, 0), r.found)
            << std::hex << r.asked.address << "/" << r.asked.mask;
    }
}

TEST(subnet_address, load_order_puts_lower_addresses_and_longer_masks_first) {
    EXPECT_TRUE(
        subnet::load_order(net(ip(10, 0, 0, 0), ip(255, 255, 0, 0)), net(ip(10, 0, 0, 0), ip(255, 0, 0, 0))));
    EXPECT_FALSE(
        subnet::load_order(net(ip(10, 0, 0, 0), ip(255, 0, 0, 0)), net(ip(10, 0, 0, 0), ip(255, 255, 0, 0))));
    EXPECT_TRUE(
        subnet::load_order(net(ip(9, 0, 0, 0), ip(255, 0, 0, 0)), net(ip(10, 0, 0, 0), ip(255, 255, 0, 0))));
    EXPECT_TRUE(
        subnet::load_order(net(ip(128, 0, 0, 0), ip(255, 0, 0, 0)), net(ip(200, 0, 0, 0), ip(255, 0, 0, 0))));
}

} // namespace
