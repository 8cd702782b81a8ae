#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/mac_bindings.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_backup.h>
#include <xolm/core/settings.h>

#include <foundation/com/error.h>
#include <krx/testing/scratch.h>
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

// Networks 1 (mode 1) and 2 (mode 0), transponder 2 with the value 0x11223344; the QX410L node of
// one_node_hex on network 1, a QX410I node at 10.0.0.2 and a QX402L node at 10.0.0.3 on network 2.
const std::string two_transponders_hex =
    settings_hex + " 02000000 0101 0002"
                   " 02000000 0101 00000000 0200 44332211"
                   " 03000000"
                   // the QX410L node
                   " 340100000A 01"
                   " 0200 61006200 00FFFFFF 05000000 01000000 02000000 0200 7631"
                   " 00 FF 00 3C000000 FF"
                   " 01000000 00 0000010A 0000FFFF 0200000A 01000000 FF 00 FF"
                   " 01000000 00 0100000A 18 0A00 1400 0300000A 20 5000 5100 02000000 03"
                   " E803000000000000 D007000000000000 FF 00"
                   " 02000000"
                   " CA 01000000 0200 74007800 00 FF 02000000 00000000"
                   " CB 02000000 0000 00 00 07000000 01000000"
                   // the QX410I node: a part number of 15 bytes, a disabled route
                   " 350200000A 02"
                   " 0100 4200 0000FFFF 00000000 03000000 04000000"
                   " 0F00 4142434445464748494A4B4C4D4E4F"
                   " FF 00 FF 00000000 00"
                   " 01000000 FF 0000020A 00FFFFFF 0100000A 02000000 00 FF 00"
                   " 00000000"
                   " 02000000"
                   " C8 01000000 0100 6D00 00 FF 02000000 00000000"
                   " C9 02000000 0100 6400 FF 00 09000000 FFFFFFFF"
                   // the QX402L node: no routes, no rules, two demodulators
                   " 380300000A 02"
                   " 0000 00FFFFFF 07000000 00000000 00000000 0000"
                   " 00 FF 00 2C010000 FF"
                   " 00000000 00000000"
                   " 02000000"
                   " CF 01000000 0000 00 FF 02000000 00000000"
                   " CF 02000000 0000 00 FF 02000000 00000000"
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

    // The model of two_transponders_hex.
    void build_two_transponders() {
        build_one_node();
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{1, 1}, {2, 0}});
            tarnwick::transponder::object::find(2)->set_value(0x11223344);
        }
        object* second = create('5', 0x0A000002, 2);
        object* third = create('8', 0x0A000003, 2);
        tarnwick::model_guard lock;
        second->set_name(u"B");
        second->set_subnet_mask(0xFFFF0000);
        second->set_flow_id(0);
        second->set_version({3, 4, {}});
        second->set_version_text("ABCDEFGHIJKLMNO");
        second->set_unlock_alarm_mask(false);
        second->set_heartbeat_enabled(true);
        second->set_front_panel_lockout(false);
        second->set_auto_home_state_timeout(0);
        second->set_qos_management(true);
        tarnwick::node::route route;
        route.Enabled = false;
        route.Network = 0x0A020000;
        route.Mask = 0xFFFFFF00;
        route.Gateway = 0x0A000001;
        route.Interface = 2;
        route.HeaderComp = true;
        route.Encrypt = true;
        second->set_routes({route});
        second->set_qos_rules({});
        auto* modulator = dynamic_cast<tarnwick::device::modem::object*>(second->devices().find(1));
        auto* demodulator = dynamic_cast<tarnwick::device::modem::object*>(second->devices().find(2));
        ASSERT_TRUE(modulator && demodulator);
        modulator->set_name(u"m");
        demodulator->set_name(u"d");
        demodulator->Onchannel = false;
        demodulator->Allocatable = true;
        demodulator->Channel = 9;
        demodulator->FailureCount = -1;

        third->set_name(u"");
        third->set_subnet_mask(0xFFFFFF00);
        third->set_flow_id(7);
        third->set_version({0, 0, {}});
        third->set_unlock_alarm_mask(true);
        third->set_heartbeat_enabled(false);
        third->set_front_panel_lockout(true);
        third->set_auto_home_state_timeout(300);
        third->set_qos_management(false);
        third->set_routes({});
        third->set_qos_rules({});
        for (tarnwick::device::object* device : third->devices().items())
            device->set_name(u"");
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

    // Every proper prefix of the backup fails to restore as incomplete.
    void expect_every_cut_incomplete(const bytes& whole) {
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_EQ(restore(bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))),
                      "incomplete");
        }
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
    expect_every_cut_incomplete(backup());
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

// A node key that did not load travels in a stream of the kept format version: the model section ends with
// it, every cut of the stream is incomplete, and its restore into a store without it brings it back for the
// module save to write. A stream without one stays of the first version.
TEST_F(model_backup_test, a_node_key_that_did_not_load_travels_in_a_stream_of_the_kept_version) {
    const std::u16string odd = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\not-a-node";
    tarnwick::node::delete_all_keys();
    {
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, (odd + u"\\Deeper").c_str());
        key.set_value(u"Count", DWORD{5});
    }
    {
        tarnwick::model_guard lock;
        EXPECT_TRUE(tarnwick::node::load_all().empty());
    }
    build_one_node();
    const bytes whole = backup();
    const bytes first = from_hex(one_node_hex);
    ASSERT_GT(whole.size(), first.size());
    EXPECT_EQ(hex(bytes(whole.begin(), whole.begin() + 4)), "03000100");
    // The first version's fields, then the one key: its name, no value, one sub-key with one value.
    EXPECT_EQ(hex(bytes(whole.begin() + 4, whole.begin() + static_cast<std::ptrdiff_t>(first.size()))),
              hex(bytes(first.begin() + 4, first.end())));
    expect_every_cut_incomplete(whole);

    tarnwick::node::delete_all_keys();
    EXPECT_EQ(restore(whole), "");
    EXPECT_EQ(hex(backup()), hex(whole));
    tarnwick::model_backup::save_all();
    krx::registry::_key deeper;
    deeper.open(HKEY_LOCAL_MACHINE, (odd + u"\\Deeper").c_str(), KEY_READ);
    DWORD count = 0;
    deeper.query_value(u"Count", count);
    EXPECT_EQ(count, 5u);

    // Nothing kept: the first version, byte for byte.
    tarnwick::node::delete_all_keys();
    EXPECT_EQ(restore(first), "");
    EXPECT_EQ(hex(backup()), hex(first));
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
    // As an operator's tool reads the store from another process.
    const auto exported =
        krx::testing::run_program("krxreg", {"export", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_NE(exported.out.find("\\PEL\\Nodes\\qx410l-10.0.0.1]\n"), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("\\PEL\\Transponders]\n"), std::string::npos) << exported.out;
    EXPECT_EQ(exported.out.find("qx410l-10.0.0.9"), std::string::npos) << exported.out;
    EXPECT_EQ(exported.out.find("\\PEL\\Transponders\\"), std::string::npos) << exported.out;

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

// Two transponders and three nodes: the exact bytes, a restore that backs up to the same bytes, and every cut
// of the stream refused.
TEST_F(model_backup_test, two_transponders_three_nodes) {
    build_two_transponders();
    const bytes expected = from_hex(two_transponders_hex);
    ASSERT_EQ(hex(backup()), hex(expected));

    EXPECT_EQ(restore(expected), "");
    EXPECT_EQ(hex(backup()), hex(expected));
    {
        tarnwick::model_guard lock;
        EXPECT_EQ(tarnwick::transponder::configured_networks(),
                  (std::vector<tarnwick::network_entry>{{1, 1}, {2, 0}}));
        EXPECT_EQ(tarnwick::transponder::object::find(2)->value(), 0x11223344u);
        object* second = object::find({'5', 0x0A000002});
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->network_id(), 2);
        EXPECT_EQ(second->devices().items().size(), 2u);
    }

    expect_every_cut_incomplete(expected);
}

// A flag byte other than 0x00 and 0xFF reads as false; a part number of 16 bytes is refused.
TEST_F(model_backup_test, flag_bytes_and_part_number_length) {
    build_two_transponders();
    const bytes expected = from_hex(two_transponders_hex);
    const std::string third_flags = " 00 FF 00 2C010000 FF";
    std::string odd = two_transponders_hex;
    odd.replace(odd.find(third_flags), third_flags.size(), " 00 01 00 2C010000 7F");
    EXPECT_EQ(restore(from_hex(odd)), "");
    EXPECT_EQ(hex(backup()), hex(expected));

    std::string long_part = two_transponders_hex;
    const std::string part = " 0F00 4142434445464748494A4B4C4D4E4F";
    long_part.replace(long_part.find(part), part.size(), " 1000 4142434445464748494A4B4C4D4E4F50");
    EXPECT_EQ(restore(from_hex(long_part)),
              "An overflow occured, 16 was requested when only 17 was available.");
}
