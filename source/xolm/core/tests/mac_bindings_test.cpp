// The MAC-binding tables and their operations: the Bind rules with their announcements and registry values,
// the registry save and load read back through the registry API, and the values a load refuses.
#include <xolm/core/mac_bindings.h>

#include "text_case.h"

#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/switching.h>

#include <modulekit/registry_key.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mb = tarnwick::mac_bindings;
using krx::registry::_key;
using tarnwick::mac_address;
using tarnwick::node_key;

namespace {

constexpr const WCHAR* bindings_path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\MacBindings";
using entries = std::map<std::string, std::string>;

std::string mac_text(const mac_address& mac) {
    WCHAR text[260];
    tarnwick::format_mac(text, mac);
    return krx::platform::to_utf8(text);
}

std::string node_text(node_key key) {
    if (mb::is_empty(key))
        return "none";
    WCHAR text[260];
    tarnwick::format_mac_binding_name(text, key);
    return krx::platform::to_utf8(text);
}

// Every announcement as "MAC node".
class binding_log final : public tarnwick::global_event_sink {
public:
    void add_ref() noexcept override {}
    void release() noexcept override {}
    void global_multicast_port_failed(std::uint32_t) override {}
    void global_node_added(node_key, std::uint8_t) override {}
    void global_node_removed(node_key, std::uint8_t) override {}
    void global_node_heartbeat_ok(node_key) override {}
    void global_node_heartbeat_lost(node_key) override {}
    void global_node_heartbeat_faulted(node_key) override {}
    void global_node_heartbeat_restored(node_key) override {}
    void global_node_subnet_changed(node_key) override {}
    void global_mac_binding_changed(const mac_address& mac, node_key key) override {
        const std::lock_guard hold(m_mutex);
        m_entries.push_back(mac_text(mac) + " " + node_text(key));
    }
    void global_transponder_added(std::uint8_t) override {}
    void global_transponder_removed(std::uint8_t) override {}
    void global_unsolicited_receive(tarnwick::datagram_buffer&, std::uint32_t, std::uint16_t) override {}

    std::vector<std::string> take() {
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        const std::lock_guard hold(m_mutex);
        return std::exchange(m_entries, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// The values of MacBindings, read with the registry API: name to data.
entries registry_values() {
    entries out;
    _key key;
    try {
        key.open(HKEY_LOCAL_MACHINE, bindings_path, KEY_READ);
    } catch (const error&) {
        return out;
    }
    WCHAR name[260];
    for (DWORD i = 0; key.enum_value_name(i, name, 260); ++i) {
        std::u16string data;
        key.query_value(name, data);
        out[krx::platform::to_utf8(name)] = krx::platform::to_utf8(data);
    }
    return out;
}

// The bindings of the MAC table as texts, after checking that the node table holds the same pairs.
entries bound_pairs() {
    const mb::guard hold;
    entries out;
    EXPECT_EQ(mb::by_mac().size(), mb::by_node().size());
    for (const auto& [mac, key] : mb::by_mac()) {
        const auto back = mb::by_node().find(key);
        EXPECT_TRUE(back != mb::by_node().end() && back->second == mac) << mac_text(mac);
        out[mac_text(mac)] = node_text(key);
    }
    return out;
}

// Stored bytes 0A 0B 0C 0D 0E 0F read as 0F0E0D-0C0B0A.
const mac_address m = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
const mac_address m2 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const node_key k{'4', 0x0A010203};
const node_key k1{'4', 0x0A010204};
const std::string m_text = "0F0E0D-0C0B0A";
const std::string m2_text = "060504-030201";
const std::string k_text = "qx410l-10.1.2.3";
const std::string k1_text = "qx410l-10.1.2.4";

class mac_bindings_test : public ::testing::Test {
protected:
    void SetUp() override {
        const tarnwick::model_guard lock;
        tarnwick::register_receiver(&m_log);
    }
    void TearDown() override {
        mb::clear();
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        const tarnwick::model_guard lock;
        tarnwick::unregister_receiver(&m_log);
    }

    binding_log m_log;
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

TEST_F(mac_bindings_test, binding_operations_announce_and_keep_the_registry) {
    struct bind_case {
        const char* name;
        std::function<void()> setup;
        std::function<void()> action;
        std::vector<std::string> events;
        entries registry;
        entries pairs;
    };
    const std::vector<bind_case> cases = {
        {"a node bound to another MAC loses it",
         [] { mb::update(m2, k); },
         [] { mb::update(m, k); },
         {m2_text + " none", m_text + " " + k_text},
         {{m_text, k_text}},
         {{m_text, k_text}}},
        {"a MAC bound to another node moves",
         [] { mb::update(m, k1); },
         [] { mb::update(m, k); },
         {m_text + " " + k_text},
         {{m_text, k_text}},
         {{m_text, k_text}}},
        {"the same pair again is written but not announced",
         [] { mb::restore(m, k); },
         [] { mb::update(m, k); },
         {},
         {{m_text, k_text}},
         {{m_text, k_text}}},
        {"bind-or-unbind with a node binds",
         [] {},
         [] { mb::bind_or_unbind(m, k); },
         {m_text + " " + k_text},
         {{m_text, k_text}},
         {{m_text, k_text}}},
        {"bind-or-unbind without a unit type unbinds the MAC",
         [] { mb::update(m, k); },
         [] {
             mb::bind_or_unbind(m, node_key{0, k.address});
         },
         {m_text + " " + k_text},
         {},
         {}},
        {"bind-or-unbind without an address unbinds the MAC",
         [] { mb::update(m, k); },
         [] {
             mb::bind_or_unbind(m, node_key{k.type, 0});
         },
         {m_text + " " + k_text},
         {},
         {}},
        {"unbind by node",
         [] {
             mb::update(m, k);
             mb::update(m2, k1);
         },
         [] { mb::unbind_node(k); },
         {m_text + " " + k_text},
         {{m2_text, k1_text}},
         {{m2_text, k1_text}}},
        {"unbind of an unbound MAC changes nothing",
         [] { mb::update(m2, k1); },
         [] { mb::unbind_mac(m); },
         {},
         {{m2_text, k1_text}},
         {{m2_text, k1_text}}},
    };
    for (const bind_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        m_log.take();
        c.action();
        EXPECT_EQ(m_log.take(), c.events);
        EXPECT_EQ(registry_values(), c.registry);
        EXPECT_EQ(bound_pairs(), c.pairs);
        // Clean up through the store so that the next case starts from an empty registry too.
        mb::unbind_mac(m);
        mb::unbind_mac(m2);
        m_log.take();
    }
}

TEST_F(mac_bindings_test, lookup_gives_the_bound_node_or_an_empty_key) {
    mb::update(m, k);
    EXPECT_EQ(mb::lookup(m), k);
    EXPECT_TRUE(mb::is_empty(mb::lookup(m2)));
}

TEST_F(mac_bindings_test, save_replaces_the_values_and_load_binds_them_quietly) {
    mb::restore(m, k);
    mb::restore(m2, k1);
    {
        _key stale;
        stale.create(HKEY_LOCAL_MACHINE, bindings_path);
        stale.set_value(u"AAAAAA-AAAAAA", u"qx410l-10.9.9.9");
    }
    mb::save();
    const entries saved = {{m_text, k_text}, {m2_text, k1_text}};
    EXPECT_EQ(registry_values(), saved);

    mb::clear();
    EXPECT_EQ(bound_pairs(), entries{});
    EXPECT_EQ(registry_values(), saved);
    m_log.take();
    mb::load();
    EXPECT_EQ(bound_pairs(), saved);
    EXPECT_EQ(m_log.take(), std::vector<std::string>{});
    EXPECT_EQ(registry_values(), saved);
}

// The node text reader's error for a text.
std::string reader_error(const WCHAR* text) {
    try {
        io::text::input in(text);
        tarnwick::read_node_key(in);
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
    return "ok";
}

TEST_F(mac_bindings_test, load_stops_at_a_value_it_cannot_read) {
    struct load_case {
        const char* name;
        std::function<void(_key&)> write;
        std::string error;
    };
    const std::vector<load_case> cases = {
        {"no hyphen after the label", [](_key& to) { to.set_value(u"0F0E0D-0C0B0A", u"qx410l10.1.2.3"); },
         xolm_test::message_of(io::expected_value<char>('-'))},
        {"an unknown unit type label", [](_key& to) { to.set_value(u"0F0E0D-0C0B0A", u"qx999-10.1.2.3"); },
         reader_error(u"qx999-10.1.2.3")},
        {"no hyphen in the MAC", [](_key& to) { to.set_value(u"0F0E0D0C0B0A", u"qx410l-10.1.2.3"); },
         xolm_test::message_of(io::expected_value<char>('-'))},
        {"not a text", [](_key& to) { to.set_value(u"0F0E0D-0C0B0A", DWORD{1}); },
         xolm_test::message_of(_key::_error(_key::_error::bad_value_type, u"0F0E0D-0C0B0A", 0))},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            _key to;
            to.create(HKEY_LOCAL_MACHINE, bindings_path);
            to.delete_all_values();
            c.write(to);
        }
        std::string outcome = "ok";
        try {
            mb::load();
        } catch (const error& e) {
            outcome = xolm_test::message_of(e);
        }
        EXPECT_NE(c.error, "ok");
        EXPECT_EQ(outcome, c.error);
        EXPECT_EQ(bound_pairs(), entries{});
    }
}

} // namespace
