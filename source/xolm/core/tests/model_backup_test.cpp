#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/mac_bindings.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_backup.h>
#include <xolm/core/settings.h>

#include <foundation/com/error.h>
#include <modulekit/registry_key.h>
#include <win/objidl.h>

#include <cstdio>

namespace {

using bytes = std::vector<std::uint8_t>;
using tarnwick::node::object;

constexpr std::uint32_t node_address = 0x0A000001; // 10.0.0.1

bytes from_hex(std::string text) {
    std::erase(text, ' ');
    bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const bytes& data) {
    std::string out;
    char two[3];
    for (std::uint8_t byte : data) {
        std::snprintf(two, sizeof two, "%02X", byte);
        out += two;
    }
    return out;
}

class memory_stream {
public:
    memory_stream() { EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &m_stream), S_OK); }
    explicit memory_stream(const bytes& content) : memory_stream() {
        ULONG written = 0;
        m_stream->Write(content.data(), static_cast<ULONG>(content.size()), &written);
        rewind();
    }
    ~memory_stream() { m_stream->Release(); }
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;

    IStream* get() const noexcept { return m_stream; }
    void rewind() {
        LARGE_INTEGER zero{};
        m_stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    // Everything written, from the start.
    bytes content() {
        rewind();
        bytes out;
        std::uint8_t chunk[256];
        ULONG got = 0;
        while (m_stream->Read(chunk, sizeof chunk, &got) == S_OK && got != 0)
            out.insert(out.end(), chunk, chunk + got);
        return out;
    }

private:
    IStream* m_stream = nullptr;
};

// Version, the settings the fixture sets.
const std::string settings_hex = "02000100 03000000 E8030000 D0070000 88130000 B80B0000 03000000 19000000"
                                 " 00C0 10 030201EF 00";
// Networks, transponders, nodes, MAC bindings, allocations: none.
const std::string empty_model_hex = settings_hex + " 00000000 00000000 00000000 00000000 00000000";

// Network 1 of mode 1 with its transponder, one QX410L node at 10.0.0.1 with a route, a QoS rule and its
// modulator (202, 1) and demodulator (203, 2).
const std::string one_node_hex = settings_hex +
                                 " 01000000 0101"
                                 " 01000000 0101 00000000"
                                 " 01000000 340100000A 01"
                                 " 0200 61006200 00FFFFFF 05000000 01000000 02000000 0200 7631"
                                 " 00 FF 00 3C000000 FF"
                                 " 01000000 00 0000010A 0000FFFF 0200000A 01000000 FF 00 FF"
                                 " 01000000 00 0100000A 18 0A00 1400 0300000A 20 5000 5100 02000000 03"
                                 " E803000000000000 D007000000000000 FF 00"
                                 " 02000000"
                                 " CA 01000000 0200 74007800 00 FF 02000000 00000000"
                                 " CB 02000000 0000 00 00 07000000 01000000"
                                 " 00000000 00000000";

class model_backup_test : public xolm_test::node_test {
protected:
    void SetUp() override {
        node_test::SetUp();
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({});
        namespace s = tarnwick::settings;
        s::set_modem_failure_threshold(3);
        s::set_tx_flowcast_datarate(1000);
        s::set_rx_flowcast_datarate(2000);
        s::set_disconnect_timeout(5000);
        s::set_retry_timeout(3000);
        s::set_retry_count(3);
        s::set_guardband(25);
        s::set_base_port(49152);
        s::set_mcm_tos_value(0x10);
        s::set_tx_multicast_address(0xEF010203);
        s::set_legacy_broadcast_multicommand_mode(true);
    }
    void TearDown() override {
        m_nodes.clear(); // removed with their transponders
        clear_model();
        node_test::TearDown();
    }

    static void clear_model() {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({});
        const tarnwick::mac_bindings::guard bindings_lock;
        tarnwick::mac_bindings::by_mac().clear();
        tarnwick::mac_bindings::by_node().clear();
    }

    // The model of one_node_hex.
    void build_one_node() {
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{1, 1}});
        }
        object* node = create('4', node_address, 1);
        tarnwick::model_guard lock;
        node->set_name(u"ab");
        node->set_subnet_mask(0xFFFFFF00);
        node->set_flow_id(5);
        node->set_version({1, 2, {'v', '1'}});
        node->set_unlock_alarm_mask(true);
        node->set_front_panel_lockout(true);
        node->set_auto_home_state_timeout(60);
        tarnwick::node::route route;
        route.Enabled = true;
        route.Network = 0x0A010000;
        route.Mask = 0xFFFF0000;
        route.Gateway = 0x0A000002;
        route.Interface = 1;
        route.PayloadComp = true;
        node->set_routes({route});
        tarnwick::node::qos_rule rule;
        rule.Enabled = true;
        rule.SourceAddress = 0x0A000001;
        rule.SourceMask = 24;
        rule.SourcePortMin = 10;
        rule.SourcePortMax = 20;
        rule.DestinationAddress = 0x0A000003;
        rule.DestinationMask = 32;
        rule.DestinationPortMin = 80;
        rule.DestinationPortMax = 81;
        rule.Protocol = tarnwick::node::qos_rule::tcp;
        rule.Priority = 3;
        rule.MinBW = 1000;
        rule.MaxBW = 2000;
        rule.WRED = true;
        node->restore_qos_rules({rule});
        auto* modulator = dynamic_cast<tarnwick::device::modem::object*>(node->devices().find(1));
        auto* demodulator = dynamic_cast<tarnwick::device::modem::object*>(node->devices().find(2));
        ASSERT_TRUE(modulator && demodulator);
        modulator->set_name(u"tx");
        demodulator->set_name(u"");
        demodulator->Allocatable = true;
        demodulator->Channel = 7;
        demodulator->FailureCount = 1;
    }

    static bytes backup() {
        memory_stream stream;
        tarnwick::model_backup::backup(stream.get());
        return stream.content();
    }

    // The restore's error message, or "" when it succeeds; the model is emptied before it.
    std::string restore(const bytes& content) {
        clear_model();
        m_nodes.clear();
        memory_stream stream(content);
        try {
            tarnwick::model_backup::restore(stream.get());
        } catch (const com::error& e) {
            return e.hr == STG_E_INCOMPLETE ? "incomplete" : xolm_test::message_of(e);
        } catch (const error& e) {
            return xolm_test::message_of(e);
        }
        return "";
    }
};

TEST_F(model_backup_test, empty_model_section) {
    EXPECT_EQ(hex(backup()), hex(from_hex(empty_model_hex)));
}

TEST_F(model_backup_test, one_node_section_and_its_restore) {
    build_one_node();
    const bytes expected = from_hex(one_node_hex);
    ASSERT_EQ(hex(backup()), hex(expected));

    EXPECT_EQ(restore(expected), "");
    EXPECT_EQ(hex(backup()), hex(expected));
    tarnwick::model_guard lock;
    object* node = object::find({'4', node_address});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->devices().items().size(), 2u);
}

TEST_F(model_backup_test, mac_bindings_are_backed_up_and_restored_into_both_tables) {
    const tarnwick::mac_address mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const tarnwick::node_key key{'4', node_address};
    {
        const tarnwick::mac_bindings::guard bindings_lock;
        tarnwick::mac_bindings::by_mac()[mac] = key;
        tarnwick::mac_bindings::by_node()[key] = mac;
    }
    const bytes expected = from_hex(settings_hex + " 00000000 00000000 00000000"
                                                   " 01000000 001122334455 340100000A 00000000");
    ASSERT_EQ(hex(backup()), hex(expected));
    EXPECT_EQ(restore(expected), "");
    const tarnwick::mac_bindings::guard bindings_lock;
    ASSERT_EQ(tarnwick::mac_bindings::by_mac().size(), 1u);
    EXPECT_EQ(tarnwick::mac_bindings::by_mac().at(mac), key);
    EXPECT_EQ(tarnwick::mac_bindings::by_node().at(key), mac);
}

TEST_F(model_backup_test, other_version_is_refused_before_any_setting_changes) {
    bytes content = from_hex(empty_model_hex);
    content[0] = 0x01;
    content[4] = 0x09; // ModemFailureThreshold
    EXPECT_EQ(restore(content), "Unrecognized backup verion.");
    EXPECT_EQ(tarnwick::settings::modem_failure_threshold(), 3u);
}

TEST_F(model_backup_test, every_cut_of_a_backup_fails_as_incomplete) {
    build_one_node();
    const bytes whole = backup();
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(restore(bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))),
                  "incomplete");
    }
}

TEST_F(model_backup_test, counts_larger_than_the_stream_fail_at_its_end) {
    build_one_node();
    const bytes whole = backup();
    const std::size_t settings_size = from_hex(settings_hex).size();
    struct count_case {
        const char* name;
        std::size_t offset;
        std::size_t tail; // bytes cut from the end, so no later field is taken for an entry
    };
    const count_case cases[] = {
        {"networks", settings_size, 0},
        {"nodes", settings_size + 4 + 2 + 4 + 6, 8},
        {"routes", settings_size + 4 + 2 + 4 + 6 + 4 + 6 + 6 + 4 + 4 + 8 + 4 + 3 + 4 + 1, 0},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes damaged(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.tail));
        ASSERT_EQ(damaged[c.offset], 1); // the count of one entry
        for (std::size_t i = 0; i < 4; ++i)
            damaged[c.offset + i] = 0xFF;
        EXPECT_EQ(restore(damaged), "incomplete");
    }
}

TEST_F(model_backup_test, long_version_text_is_refused) {
    build_one_node();
    bytes content = backup();
    const std::size_t text_count = from_hex(settings_hex).size() + 4 + 2 + 4 + 6 + 4 + 6 + 6 + 4 + 4 + 8;
    ASSERT_EQ(content[text_count], 2);
    content[text_count] = 16;
    EXPECT_NE(restore(content), "");
}

// Records the module save's calls; can fail the last step.
class saving_manager final : public tarnwick::manager {
public:
    void save_settings() override { krx::registry::_key().create(HKEY_LOCAL_MACHINE, settings_path); }
    void save_allocations() override {
        if (fail)
            throw generic_error(u"allocations failed");
    }
    bool fail = false;
    static constexpr const WCHAR* settings_path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Saved";
};

bool key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

TEST_F(model_backup_test, module_save_is_all_or_nothing) {
    const std::u16string pel = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\";
    const std::u16string kept = pel + u"Nodes\\qx410l-10.0.0.1";
    const std::u16string stale_node = pel + u"Nodes\\qx410l-10.0.0.9"; // of a node no longer in the model
    const std::u16string stale_transponder = pel + u"Transponders\\3";
    saving_manager saving;
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}});
        tarnwick::set_manager(&saving);
    }
    create('4', node_address, 1);
    const auto make_stale_keys = [&] {
        krx::registry::_key().create(HKEY_LOCAL_MACHINE, stale_node.c_str());
        krx::registry::_key().create(HKEY_LOCAL_MACHINE, stale_transponder.c_str());
    };

    make_stale_keys();
    saving.fail = true;
    EXPECT_THROW(tarnwick::model_backup::save_all(), error);
    EXPECT_FALSE(key_exists(kept));
    EXPECT_TRUE(key_exists(stale_node));
    EXPECT_TRUE(key_exists(stale_transponder));
    EXPECT_FALSE(key_exists(saving_manager::settings_path));

    saving.fail = false;
    tarnwick::model_backup::save_all();
    EXPECT_TRUE(key_exists(kept));
    EXPECT_TRUE(key_exists(saving_manager::settings_path));
    EXPECT_FALSE(key_exists(stale_node));
    EXPECT_FALSE(key_exists(stale_transponder));
    EXPECT_TRUE(key_exists(pel + u"Transponders"));

    // A failing save after a good one leaves the good one's keys.
    make_stale_keys();
    saving.fail = true;
    EXPECT_THROW(tarnwick::model_backup::save_all(), error);
    EXPECT_TRUE(key_exists(kept));
    EXPECT_TRUE(key_exists(stale_node));

    tarnwick::model_guard lock;
    tarnwick::set_manager(nullptr);
}

} // namespace
