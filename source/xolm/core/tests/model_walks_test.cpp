#include <xolm/core/model_lock.h>
#include <xolm/core/model_walks.h>

#include "node_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarnwick;

class model_walks_test : public xolm_test::node_test {};

std::string text_of(const device_key& key) {
    return std::to_string(key.node.address) + "/" + std::to_string(key.device_type) + "/" +
           std::to_string(key.device_number);
}

TEST_F(model_walks_test, walks_visit_the_devices_of_each_kind) {
    create('4', 10);    // QX410L: modulator 202, demodulator 203
    create('6', 11);    // QX404I: four demodulators 205, no modulator
    create('5', 12, 7); // on network 7
    model_guard lock;

    std::string transponders;
    walk_transponders([&](std::uint8_t id) { transponders += std::to_string(id) + " "; });
    EXPECT_EQ(transponders, "1 7 ");
    EXPECT_EQ(count_transponders(), 2u);

    std::string nodes;
    walk_nodes(1, [&](node_key key) {
        nodes += std::to_string(key.address) + " ";
        return true;
    });
    EXPECT_EQ(nodes, "10 11 ");
    nodes.clear();
    walk_nodes(1, [&](node_key key) {
        nodes += std::to_string(key.address) + " ";
        return false;
    });
    EXPECT_EQ(nodes, "10 ");

    std::string modulators;
    EXPECT_TRUE(walk_modulators(1, [&](const device_key& key) {
        modulators += text_of(key) + " ";
        return true;
    }));
    EXPECT_EQ(modulators, "10/202/1 ");

    std::string demodulators;
    EXPECT_TRUE(walk_demodulators(1, [&](const device_key& key) {
        demodulators += text_of(key) + " ";
        return true;
    }));
    EXPECT_EQ(demodulators, "10/203/2 11/205/1 11/205/2 11/205/3 11/205/4 ");

    int calls = 0;
    EXPECT_FALSE(walk_demodulators(1, [&](const device_key&) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(walk_modulators(99, [](const device_key&) { return false; }));
}

TEST(unit_key_test, valid_only_with_type_and_address) {
    EXPECT_TRUE(is_valid(node_key{'4', 1}));
    EXPECT_FALSE(is_valid(node_key{'4', 0}));
    EXPECT_FALSE(is_valid(node_key{0, 1}));
}

} // namespace
