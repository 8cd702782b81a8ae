#include <xolm/core/mac_bindings.h>

#include <gtest/gtest.h>

namespace mb = tarnwick::mac_bindings;
using tarnwick::mac_address;
using tarnwick::node_key;

namespace {

class mac_bindings_test : public ::testing::Test {
protected:
    void TearDown() override {
        const mb::guard hold;
        mb::by_mac().clear();
        mb::by_node().clear();
    }
};

TEST_F(mac_bindings_test, keys_hash_as_the_tables_define) {
    const mac_address mac = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(mb::mac_hash{}(mac), 0x04030201u ^ 0x0605u * 0x10001u);
    EXPECT_EQ(mb::node_key_hash{}(node_key{'4', 0x0A010203}), 0x0A010203u ^ '4');
}

TEST_F(mac_bindings_test, an_unbound_mac_reads_as_an_empty_node_key) {
    const mb::guard hold;
    const mac_address mac = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const node_key bound = mb::by_mac()[mac];
    EXPECT_TRUE(mb::is_empty(bound));
    EXPECT_EQ(mb::by_mac().size(), 1u);
}

TEST_F(mac_bindings_test, the_node_table_keys_by_unit_type_and_address) {
    const mb::guard hold;
    mb::by_node()[node_key{'4', 0x0A000001}] = {1, 2, 3, 4, 5, 6};
    mb::by_node()[node_key{'5', 0x0A000001}] = {6, 5, 4, 3, 2, 1};
    EXPECT_EQ(mb::by_node().size(), 2u);
    EXPECT_EQ(mb::by_node().at(node_key{'4', 0x0A000001})[0], 1);
    EXPECT_EQ(mb::by_node().at(node_key{'5', 0x0A000001})[0], 6);

    mb::by_node().erase(mb::by_node().find(node_key{'4', 0x0A000001}));
    EXPECT_EQ(mb::by_node().find(node_key{'4', 0x0A000001}), mb::by_node().end());
    mb::by_mac()[mac_address{1, 2, 3, 4, 5, 6}] = node_key{'5', 0x0A000001};
    mb::by_node().clear();
    mb::by_mac().clear();
    EXPECT_EQ(mb::by_node().find(node_key{'5', 0x0A000001}), mb::by_node().end());
    EXPECT_EQ(mb::by_mac().find(mac_address{1, 2, 3, 4, 5, 6}), mb::by_mac().end());
}

TEST_F(mac_bindings_test, a_key_without_address_or_unit_type_is_empty) {
    EXPECT_TRUE(mb::is_empty(node_key{0, 0x0A000001}));
    EXPECT_TRUE(mb::is_empty(node_key{'4', 0}));
    EXPECT_FALSE(mb::is_empty(node_key{'4', 0x0A000001}));
}

} // namespace
