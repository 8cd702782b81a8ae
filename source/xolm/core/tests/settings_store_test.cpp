#include "own_network.h"

#include <xolm/core/model_lock.h>
#include <xolm/core/settings.h>
#include <xolm/core/settings_store.h>
#include <xolm/core/transponder.h>

#include <foundation/io/errors.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settings = tarnwick::settings;
using tarnwick::network_entry;
using tarnwick::transponder::object;
using key_error = krx::registry::_key::_error;

namespace {

// A scratch module key; every setting, network and transponder back to its default afterwards.
class xolm_settings_store_test : public ::testing::Test {
protected:
    void SetUp() override { m_key.create(HKEY_CURRENT_USER, u"Software\\XolmSettingsStoreTest"); }
    void TearDown() override {
        m_key.close();
        krx::registry::_key software;
        software.open(HKEY_CURRENT_USER, u"Software", KEY_ALL_ACCESS);
        software.delete_key(u"XolmSettingsStoreTest", false);
        krx::registry::_key empty;
        empty.create(HKEY_CURRENT_USER, u"Software\\XolmSettingsStoreTest");
        read_locked(empty);
        empty.close();
        software.delete_key(u"XolmSettingsStoreTest", false);
        tarnwick::model_guard lock;
        object::apply_networks({});
    }

    static void read_locked(const krx::registry::_key& from) {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({});
        settings::read(from);
    }

    // Each transponder's id and mode, in id order.
    static std::vector<network_entry> transponders() {
        tarnwick::model_guard lock;
        std::vector<network_entry> out;
        for (unsigned id = 0; id < 256; ++id)
            if (const object* t = object::find(static_cast<std::uint8_t>(id)))
                out.push_back({t->id(), t->mode()});
        return out;
    }

    std::u16string text(const WCHAR* name) const {
        std::u16string value;
        m_key.query_value(name, value);
        return value;
    }

    krx::registry::_key m_key;
};

TEST_F(xolm_settings_store_test, an_empty_key_gives_the_defaults) {
    settings::set_retry_timeout(1);
    settings::set_tx_multicast_address(1);
    settings::set_legacy_broadcast_multicommand_mode(false);
    read_locked(m_key);
    EXPECT_EQ(settings::modem_failure_threshold(), 3u);
    EXPECT_EQ(settings::tx_flowcast_datarate(), 512u);
    EXPECT_EQ(settings::rx_flowcast_datarate(), 32u);
    EXPECT_EQ(settings::disconnect_timeout(), 120000u);
    EXPECT_EQ(settings::retry_timeout(), 5000u);
    EXPECT_EQ(settings::retry_count(), 3);
    EXPECT_EQ(settings::guardband(), 35.0);
    EXPECT_EQ(settings::mcm_tos_value(), 0);
    EXPECT_EQ(settings::base_port(), 0xC000);
    EXPECT_EQ(settings::local_address(), settings::first_adapter_address());
    EXPECT_EQ(settings::rx_multicast_address(), 0xEF010203u);
    EXPECT_EQ(settings::tx_multicast_address(), 0xEF040506u);
    EXPECT_EQ(settings::krx_announcement_period(), 15000u);
    EXPECT_TRUE(settings::legacy_broadcast_multicommand_mode());
    EXPECT_TRUE(tarnwick::transponder::configured_networks().empty());
    EXPECT_TRUE(transponders().empty());

    const settings::heartbeat_settings trio = settings::read_heartbeat(m_key);
    EXPECT_EQ(trio.interval, 2500u);
    EXPECT_EQ(trio.timeout, 10250u);
    EXPECT_EQ(trio.debounce, 10u);
}

TEST_F(xolm_settings_store_test, stored_words_keep_their_low_bits) {
    m_key.set_value(u"BasePort", DWORD{0x1C000});
    m_key.set_value(u"McmTosValue", DWORD{0x1B8});
    m_key.set_value(u"LegacyBroadcastMulticommandMode", DWORD{7});
    read_locked(m_key);
    EXPECT_EQ(settings::base_port(), 0xC000);
    EXPECT_EQ(settings::mcm_tos_value(), 0xB8);
    EXPECT_TRUE(settings::legacy_broadcast_multicommand_mode());

    settings::write(m_key);
    DWORD mode = 0;
    m_key.query_value(u"LegacyBroadcastMulticommandMode", mode);
    EXPECT_EQ(mode, 1u);
}

TEST_F(xolm_settings_store_test, every_setting_survives_a_write_and_a_read) {
    settings::set_modem_failure_threshold(4);
    settings::set_tx_flowcast_datarate(1024);
    settings::set_rx_flowcast_datarate(64);
    settings::set_disconnect_timeout(60000);
    settings::set_retry_timeout(2500);
    settings::set_retry_count(5);
    settings::set_guardband(20);
    settings::set_mcm_tos_value(0xB8);
    settings::set_base_port(50000);
    settings::set_local_address(0x0A000001);
    settings::set_rx_multicast_address(0xEF000001);
    settings::set_tx_multicast_address(0xEF000002);
    settings::set_krx_announcement_period(30000);
    settings::set_legacy_broadcast_multicommand_mode(false);
    {
        tarnwick::model_guard lock;
        object::apply_networks({{7, 1}, {3, 0}});
        settings::write(m_key);
    }
    EXPECT_EQ(text(u"LocalAddress"), u"10.0.0.1");
    EXPECT_EQ(text(u"TxMulticastAddress"), u"239.0.0.2");
    EXPECT_EQ(text(u"NetworkConfigs"), u"7:M&C, 3:M");

    read_locked(m_key);
    EXPECT_EQ(settings::modem_failure_threshold(), 4u);
    EXPECT_EQ(settings::tx_flowcast_datarate(), 1024u);
    EXPECT_EQ(settings::rx_flowcast_datarate(), 64u);
    EXPECT_EQ(settings::disconnect_timeout(), 60000u);
    EXPECT_EQ(settings::retry_timeout(), 2500u);
    EXPECT_EQ(settings::retry_count(), 5);
    EXPECT_EQ(settings::guardband(), 20.0);
    EXPECT_EQ(settings::mcm_tos_value(), 0xB8);
    EXPECT_EQ(settings::base_port(), 50000);
    EXPECT_EQ(settings::local_address(), 0x0A000001u);
    EXPECT_EQ(settings::rx_multicast_address(), 0xEF000001u);
    EXPECT_EQ(settings::tx_multicast_address(), 0xEF000002u);
    EXPECT_EQ(settings::krx_announcement_period(), 30000u);
    EXPECT_FALSE(settings::legacy_broadcast_multicommand_mode());
    EXPECT_EQ(tarnwick::transponder::configured_networks(), (std::vector<network_entry>{{7, 1}, {3, 0}}));
    EXPECT_EQ(transponders(), (std::vector<network_entry>{{3, 0}, {7, 1}}));
}

TEST_F(xolm_settings_store_test, network_texts_read_as_far_as_they_parse) {
    const struct {
        const char16_t* text;
        std::vector<network_entry> list;
        std::vector<network_entry> networks;
        const char16_t* written;
    } rows[] = {
        {u"1:M&C, 2:M", {{1, 1}, {2, 0}}, {{1, 1}, {2, 0}}, u"1:M&C, 2:M"},
        {u"1:M, 1:M&C", {{1, 0}, {1, 1}}, {{1, 0}}, u"1:M, 1:M&C"},
        {u"3-M", {}, {}, u""},
        {u"", {}, {}, u""},
        {u"4:M, 5:X, 6:M", {{4, 0}}, {{4, 0}}, u"4:M"},
        {u"256:M", {}, {}, u""},
        {u"  9:M&C,10:M  ", {{9, 1}, {10, 0}}, {{9, 1}, {10, 0}}, u"9:M&C, 10:M"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.text, r.text + std::char_traits<char16_t>::length(r.text)));
        m_key.set_value(u"NetworkConfigs", r.text);
        read_locked(m_key);
        EXPECT_EQ(tarnwick::transponder::configured_networks(), r.list);
        EXPECT_EQ(transponders(), r.networks);
        {
            tarnwick::model_guard lock;
            settings::write(m_key);
        }
        EXPECT_EQ(text(u"NetworkConfigs"), r.written);
    }
}

TEST_F(xolm_settings_store_test, a_network_text_past_the_registry_limit_is_refused_on_write) {
    std::vector<network_entry> many;
    for (unsigned id = 1; id <= 40; ++id)
        many.push_back({static_cast<std::uint8_t>(id), 1});
    EXPECT_THROW(settings::format_networks(many), io::overflow);
}

TEST_F(xolm_settings_store_test, a_value_of_the_wrong_type_ends_the_read_there) {
    settings::set_retry_timeout(1234);
    m_key.set_value(u"ModemFailureThreshold", u"3");
    m_key.set_value(u"RetryTimeout", DWORD{9000});
    m_key.set_value(u"NetworkConfigs", u"1:M");
    try {
        read_locked(m_key);
        FAIL() << "a REG_SZ threshold was read";
    } catch (const key_error& e) {
        EXPECT_EQ(e.operation, key_error::bad_value_type);
        EXPECT_EQ(e.name, u"ModemFailureThreshold");
    }
    EXPECT_EQ(settings::retry_timeout(), 1234u);
    EXPECT_TRUE(transponders().empty());
}

TEST_F(xolm_settings_store_test, a_network_list_of_another_type_is_no_list) {
    m_key.set_value(u"NetworkConfigs", DWORD{1});
    m_key.set_value(u"TxMulticastAddress", u"239.9.9.9");
    read_locked(m_key);
    EXPECT_TRUE(tarnwick::transponder::configured_networks().empty());
    EXPECT_EQ(settings::tx_multicast_address(), 0xEF090909u);
}

TEST_F(xolm_settings_store_test, an_address_that_is_no_dotted_quad_fails_the_read) {
    m_key.set_value(u"TxMulticastAddress", u"239.4.5");
    m_key.set_value(u"KrxAnnouncementPeriod", DWORD{1});
    EXPECT_ANY_THROW(read_locked(m_key));
    EXPECT_EQ(settings::krx_announcement_period(), 15000u);
}

TEST_F(xolm_settings_store_test, heartbeat_settings_are_decimal_text) {
    settings::write_heartbeat(m_key, {1000, 4000, 3});
    EXPECT_EQ(text(u"HeartbeatInterval"), u"1000");
    EXPECT_EQ(text(u"HeartbeatTimeout"), u"4000");
    EXPECT_EQ(text(u"HeartbeatDebounce"), u"3");
    const settings::heartbeat_settings read = settings::read_heartbeat(m_key);
    EXPECT_EQ(read.interval, 1000u);
    EXPECT_EQ(read.timeout, 4000u);
    EXPECT_EQ(read.debounce, 3u);

    m_key.set_value(u"HeartbeatTimeout", u"soon");
    EXPECT_ANY_THROW(settings::read_heartbeat(m_key));
    m_key.set_value(u"HeartbeatTimeout", DWORD{5});
    EXPECT_ANY_THROW(settings::read_heartbeat(m_key));
}

} // namespace

namespace {

// Where no adapter has an address (a network namespace with only its loopback) LocalAddress stays 0.
TEST_F(xolm_settings_store_test, local_address_stays_zero_without_an_adapter_address) {
    if (!xolm_test::in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    EXPECT_EQ(settings::first_adapter_address(), 0u);
    settings::set_local_address(0x0A000001);
    read_locked(m_key);
    EXPECT_EQ(settings::local_address(), 0u);
    m_key.set_value(u"LocalAddress", u"10.9.8.7");
    read_locked(m_key);
    EXPECT_EQ(settings::local_address(), 0x0A090807u);
}

} // namespace
