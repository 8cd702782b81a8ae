#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/transponder.h>
#include <xolm/core/unit_declaration.h>

#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

class test_datagram final : public tarnwick::datagram_buffer {
public:
    explicit test_datagram(bytes content) : m_bytes(std::move(content)) {}
    void add_ref() noexcept override {}
    void release() noexcept override {}
    const std::uint8_t* data() const noexcept override { return m_bytes.data(); }
    std::size_t size() const noexcept override { return m_bytes.size(); }

private:
    bytes m_bytes;
};

// Records each declaration as text.
class declaring_manager final : public tarnwick::manager {
public:
    declaring_manager() { tarnwick::set_manager(this); }
    ~declaring_manager() override { tarnwick::set_manager(nullptr); }
    void declare_unit(const tarnwick::unit_declaration& unit, tarnwick::datagram_buffer& datagram) override {
        calls.push_back(std::to_string(unit.code) + " " + std::string(unit.name.begin(), unit.name.end()) +
                        " " + std::to_string(unit.address) + "/" + std::to_string(unit.subnet_mask) +
                        " network " + std::to_string(unit.network_id));
        handed = &datagram;
    }
    std::vector<std::string> calls;
    tarnwick::datagram_buffer* handed = nullptr;
};

constexpr std::uint8_t rt3180 = 58;

bytes declaration(std::uint16_t code, std::initializer_list<bytes> items, std::uint8_t letter = 'I') {
    bytes out{0x00,
              letter,
              static_cast<std::uint8_t>(code >> 8),
              static_cast<std::uint8_t>(code),
              0x00,
              static_cast<std::uint8_t>(items.size())};
    for (const bytes& item : items)
        out.insert(out.end(), item.begin(), item.end());
    return out;
}

const bytes address_item{1, 8, 10, 1, 2, 3, 255, 255, 255, 0};
const bytes network_4{3, 2, 0x00, 0x04};

class unit_declaration_test : public ::testing::Test {
protected:
    void SetUp() override {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{4, 1}, {2, 0}});
    }
    void TearDown() override {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({});
    }

    declaring_manager m_manager;
};

TEST_F(unit_declaration_test, units_of_configured_networks_are_declared_and_handed_their_datagram) {
    const struct {
        const char* name;
        bytes datagram;
        const char* declared;
    } cases[] = {
        {"RT3180", declaration(rt3180, {address_item, network_4}),
         "58 10.1.2.3 167838211/4294967040 network 4"},
        {"MOKA", declaration(128, {network_4, address_item}), "128 10.1.2.3 167838211/4294967040 network 4"},
        {"other items skipped, longer values",
         declaration(rt3180, {{0, 0}, {1, 9, 10, 1, 2, 3, 255, 255, 255, 0, 7}, {66, 3, 1, 2, 3}, network_4}),
         "58 10.1.2.3 167838211/4294967040 network 4"},
        {"two-byte length form", declaration(rt3180, {{9, 0x80, 0x02, 0xAA, 0xBB}, address_item, network_4}),
         "58 10.1.2.3 167838211/4294967040 network 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_manager.calls.clear();
        test_datagram datagram(c.datagram);
        tarnwick::on_unit_report(datagram);
        EXPECT_EQ(m_manager.calls, std::vector<std::string>{c.declared});
        EXPECT_EQ(m_manager.handed, &datagram);
    }
}

TEST_F(unit_declaration_test, datagrams_failing_a_check_declare_nothing) {
    const struct {
        const char* name;
        bytes datagram;
    } cases[] = {
        {"network not configured", declaration(rt3180, {address_item, {3, 2, 0x00, 0x05}})},
        {"network id beyond one byte", declaration(rt3180, {address_item, {3, 2, 0x01, 0x04}})},
        {"no network item", declaration(rt3180, {address_item})},
        {"no address item", declaration(rt3180, {network_4})},
        {"a QX unit's code", declaration(0x3400, {address_item, network_4})},
        {"another letter", declaration(rt3180, {address_item, network_4}, 'G')},
        {"no items", declaration(rt3180, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_datagram datagram(c.datagram);
        EXPECT_NO_THROW(tarnwick::on_unit_report(datagram));
    }
    EXPECT_EQ(m_manager.calls, std::vector<std::string>{});
}

TEST_F(unit_declaration_test, nothing_is_read_past_the_datagram) {
    bytes cut_value = declaration(rt3180, {address_item, network_4});
    cut_value.pop_back();
    bytes cut_count = declaration(rt3180, {});
    cut_count.pop_back();
    const struct {
        const char* name;
        bytes datagram;
    } cases[] = {
        {"one byte", {0x00}},
        {"header without its item count", cut_count},
        {"last value cut short", cut_value},
        {"item count past the items", declaration(rt3180, {address_item, network_4, {}})},
        {"short address item", declaration(rt3180, {{1, 7, 10, 1, 2, 3, 255, 255, 255}, network_4})},
        {"short network item", declaration(rt3180, {address_item, {3, 1, 4}})},
        {"two-byte length past the end", declaration(rt3180, {address_item, network_4, {9, 0x80}})},
        {"two-byte length beyond the datagram",
         declaration(rt3180, {{9, 0x81, 0x00, 1, 2}, address_item, network_4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_datagram datagram(c.datagram);
        EXPECT_THROW(tarnwick::on_unit_report(datagram), io::underflow);
    }
    EXPECT_EQ(m_manager.calls, std::vector<std::string>{});
}

} // namespace
