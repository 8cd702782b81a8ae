#include <xolm/core/global_list.h>
#include <xolm/core/ignore_errors.h>
#include <xolm/core/referenced.h>

#include <foundation/io/errors.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

std::string describe(const error& e, std::size_t size = 256) {
    std::vector<WCHAR> buffer(size, u'#');
    e.describe(buffer.data(), size);
    return krx::platform::to_utf8(std::u16string(buffer.data()));
}

// Stand-ins with the keys and messages of transponders and nodes, in registries of their own.
struct network : tarnwick::global_list<network, tarnwick::transponder::traits> {
    explicit network(std::uint8_t id) : global_list(this, id) {}
};
struct unit : tarnwick::global_list<unit, tarnwick::node::traits> {
    explicit unit(tarnwick::node_key key) : global_list(this, key) {}
};
using networks = tarnwick::global_list<network, tarnwick::transponder::traits>;
using units = tarnwick::global_list<unit, tarnwick::node::traits>;

std::vector<std::uint8_t> network_ids() {
    std::vector<std::uint8_t> ids;
    networks::for_each([&](network* n) { ids.push_back(n->key()); });
    return ids;
}

TEST(xolm_global_list_test, an_empty_registry_finds_nothing_and_get_names_the_key) {
    EXPECT_EQ(networks::find(7), nullptr);
    EXPECT_EQ(units::count(), 0u);
    try {
        units::get({'4', 0x0A010203});
        FAIL() << "get found a node in an empty registry";
    } catch (const units::not_found_error& e) {
        EXPECT_EQ(e.key, (tarnwick::node_key{'4', 0x0A010203}));
        EXPECT_EQ(describe(e), "The tarnwick::node::object 'qx410l-10.1.2.3' was not found.");
        std::unique_ptr<error> copy = e.clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(describe(*copy), describe(e));
    }
}

TEST(xolm_global_list_test, messages_name_the_type_and_the_key_and_cut_at_the_buffer) {
    const struct {
        const error& e;
        std::size_t size;
        const char* text;
    } rows[] = {
        {networks::already_exists_error(7), 256, "The tarnwick::transponder::object '7' already exists."},
        {networks::not_found_error(0), 256, "The tarnwick::transponder::object '0' was not found."},
        {units::already_exists_error({':', 0x01020304}), 256,
         "The tarnwick::node::object 'rt3180-1.2.3.4' already exists."},
        {units::not_found_error({0x81, 0}), 256,
         "The tarnwick::node::object '(invalid)-0.0.0.0' was not found."},
        {units::not_found_error({'4', 0x0A010203}), 30, "The tarnwick::node::object 'q"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(describe(row.e, row.size), row.text);
}

TEST(xolm_global_list_test, order_is_creation_order_and_survives_removal_in_the_middle) {
    auto a = std::make_unique<network>(3);
    auto b = std::make_unique<network>(1);
    auto c = std::make_unique<network>(2);
    EXPECT_EQ(network_ids(), (std::vector<std::uint8_t>{3, 1, 2}));
    EXPECT_EQ(networks::get(1), b.get());
    EXPECT_THROW(networks::ensure_absent(2), networks::already_exists_error);
    EXPECT_NO_THROW(networks::ensure_absent(4));
    b.reset();
    EXPECT_EQ(network_ids(), (std::vector<std::uint8_t>{3, 2}));
    EXPECT_EQ(networks::find(1), nullptr);
    EXPECT_EQ(networks::position(1), networks::position(99));
}

TEST(xolm_global_list_test, node_keys_differ_by_type_and_address_lookup_takes_the_latest) {
    auto a = std::make_unique<unit>(tarnwick::node_key{'4', 0x0A000001});
    auto b = std::make_unique<unit>(tarnwick::node_key{'5', 0x0A000001});
    auto c = std::make_unique<unit>(tarnwick::node_key{'4', 0x0A000002});
    EXPECT_EQ(units::count(), 3u);
    EXPECT_EQ(units::get({'4', 0x0A000001}), a.get());
    EXPECT_EQ(units::get({'5', 0x0A000001}), b.get());
    EXPECT_EQ(units::find({'6', 0x0A000001}), nullptr);
    EXPECT_EQ(units::find_by_address(0x0A000001), b.get());
    EXPECT_EQ(units::find_by_address(0x0A000003), nullptr);

    std::vector<tarnwick::node_key> keys;
    units::for_each_key(
        [](void* context, tarnwick::node_key key) {
            static_cast<std::vector<tarnwick::node_key>*>(context)->push_back(key);
        },
        &keys);
    EXPECT_EQ(keys,
              (std::vector<tarnwick::node_key>{{'4', 0x0A000001}, {'5', 0x0A000001}, {'4', 0x0A000002}}));
}

// The hashed look-ups answer as a search from the start of the registry would: the first entry of a key,
// the latest of an address, and after removals in the middle the survivors.
TEST(xolm_global_list_test, lookups_of_many_entries_follow_removals_and_repeated_keys) {
    std::vector<std::unique_ptr<unit>> all;
    for (std::uint32_t i = 0; i < 3000; ++i)
        all.push_back(std::make_unique<unit>(tarnwick::node_key{'4', 0x0A000000 + i}));
    for (std::uint32_t i = 0; i < 3000; i += 2)
        all[i].reset();
    for (std::uint32_t i = 0; i < 3000; ++i)
        EXPECT_EQ(units::find({'4', 0x0A000000 + i}), i % 2 ? all[i].get() : nullptr) << i;
    EXPECT_EQ(units::count(), 1500u);
    EXPECT_EQ(units::find_by_address(0x0A000002), nullptr);
    EXPECT_EQ(units::find_by_address(0x0A000003), all[3].get());
    all.clear();

    // Two entries of one key (no caller makes them, but the registry keeps its order): the first wins,
    // and when it goes the second is found.
    auto first = std::make_unique<unit>(tarnwick::node_key{'4', 0x0B000001});
    auto other_type = std::make_unique<unit>(tarnwick::node_key{'5', 0x0B000001});
    auto second = std::make_unique<unit>(tarnwick::node_key{'4', 0x0B000001});
    EXPECT_EQ(units::find({'4', 0x0B000001}), first.get());
    EXPECT_EQ(*units::position({'4', 0x0B000001}), first.get());
    EXPECT_EQ(units::find_by_address(0x0B000001), second.get());
    first.reset();
    EXPECT_EQ(units::find({'4', 0x0B000001}), second.get());
    EXPECT_THROW(units::ensure_absent({'4', 0x0B000001}), units::already_exists_error);
    second.reset();
    EXPECT_EQ(units::find({'4', 0x0B000001}), nullptr);
    EXPECT_NO_THROW(units::ensure_absent({'4', 0x0B000001}));
    EXPECT_EQ(units::find_by_address(0x0B000001), other_type.get());
    other_type.reset();
    EXPECT_EQ(units::find_by_address(0x0B000001), nullptr);
    units::release_storage();
    EXPECT_EQ(units::count(), 0u);
}

TEST(xolm_global_list_test, ignore_errors_swallows_only_the_error_hierarchy) {
    int after = 0;
    tarnwick::ignore_errors([] { throw io::end_of_file{}; });
    ++after;
    EXPECT_EQ(after, 1);
    EXPECT_THROW(tarnwick::ignore_errors([] { throw std::runtime_error("other"); }), std::runtime_error);
}

} // namespace
