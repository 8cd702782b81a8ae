#include <xolm/core/record_store.h>

#include "text_case.h"

#include <modulekit/registry_key.h>
#include <win/error.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krx::registry::_key;
using tarnwick::node::qos_rule;
using tarnwick::node::route;
using xolm_test::message_of;

namespace {

// A node key of its own under the test program's scratch store.
class record_store : public ::testing::Test {
protected:
    void SetUp() override {
        const std::u16string path =
            u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\" +
            krx::platform::to_utf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_node.create(HKEY_LOCAL_MACHINE, path.c_str());
    }

    // The REG_SZ values of a sub-key as "name=text", in value order.
    std::vector<std::string> values(const WCHAR* sub_key) const {
        _key key;
        key.open(m_node, sub_key, KEY_READ);
        std::vector<std::string> found;
        for (DWORD index = 0;; ++index) {
            WCHAR name[64];
            DWORD length = 64;
            if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                return found;
            std::u16string text;
            key.query_value(name, text);
            found.push_back(krx::platform::to_utf8(name) + "=" + krx::platform::to_utf8(text));
        }
    }

    void set_text(const WCHAR* sub_key, const WCHAR* name, const std::string& text) {
        _key key;
        key.create(m_node, sub_key);
        key.set_value(name, text.c_str());
    }

    _key m_node;
};

const route first{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, true, false};
const route second{true, 0x0A020000, 0xFFFF0000, 0x0A000001, 2, false, false, false};
const route third{false, 0x0A030000, 0xFFFFFF00, 0x0A000002, 3, true, true, true};
const char* const first_text = "true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true, false";
const char* const rule_text =
    "true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true";

TEST_F(record_store, routes_are_rewritten_whole_in_list_order) {
    const route earlier[] = {first, second, third, first, second};
    tarnwick::node::save_routes(m_node, earlier);

    // A removed route stays in the list, disabled.
    route removed = second;
    removed.Enabled = false;
    const route now[] = {first, removed, third};
    tarnwick::node::save_routes(m_node, now);
    EXPECT_EQ(values(u"Routes"), (std::vector<std::string>{
                                     std::string("1=") + first_text,
                                     "2=false, 10.2.0.0, 255.255.0.0, 10.0.0.1, 2, false, false, false",
                                     "3=false, 10.3.0.0, 255.255.255.0, 10.0.0.2, 3, true, true, true",
                                 }));

    std::vector<route> loaded;
    tarnwick::node::load_routes(m_node, loaded);
    EXPECT_EQ(loaded, std::vector<route>(std::begin(now), std::end(now)));
}

TEST_F(record_store, qos_rules_read_back) {
    qos_rule voice{true, 0xC0A80100,          8, 0,     65535,  0x0A000000, 24,  5060,
                   5061, qos_rule::rtp_voice, 3, 64000, 128000, false,      true};
    qos_rule web = voice;
    web.Protocol = qos_rule::http;
    web.MaxBW = 1544000;
    const qos_rule rules[] = {voice, web};
    tarnwick::node::save_qos_rules(m_node, rules);
    EXPECT_EQ(values(u"QosRules")[0], std::string("1=") + rule_text);

    std::vector<qos_rule> loaded;
    tarnwick::node::load_qos_rules(m_node, loaded);
    EXPECT_EQ(loaded, std::vector<qos_rule>(std::begin(rules), std::end(rules)));
}

TEST_F(record_store, a_bad_qos_rule_is_skipped_and_a_bad_route_ends_the_load) {
    set_text(u"QosRules", u"1", rule_text);
    set_text(u"QosRules", u"2", "true, 10.0.0.0/8,0/65535");
    set_text(u"QosRules", u"3", rule_text);
    std::vector<qos_rule> rules;
    tarnwick::node::load_qos_rules(m_node, rules);
    EXPECT_EQ(rules.size(), 2u);

    set_text(u"Routes", u"1", first_text);
    set_text(u"Routes", u"2", "True, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1");
    set_text(u"Routes", u"3", first_text);
    std::vector<route> routes;
    try {
        tarnwick::node::load_routes(m_node, routes);
        FAIL() << "the bad route loaded";
    } catch (const error& e) {
        EXPECT_EQ(message_of(e), "Expected a integer<unsigned char,10,0,struct default_tag>.");
    }
    EXPECT_EQ(routes, std::vector<route>{first});
}

TEST_F(record_store, values_that_are_not_texts_of_the_store_fail_by_name) {
    {
        _key key;
        key.create(m_node, u"Routes");
        key.set_value(u"1", DWORD{7});
    }
    std::vector<route> routes;
    try {
        tarnwick::node::load_routes(m_node, routes);
        FAIL() << "a REG_DWORD route loaded";
    } catch (const error& e) {
        EXPECT_EQ(message_of(e), "The value '1' had a bad value type.");
    }

    // 260 characters do not fit the buffer of one stored text.
    {
        _key key;
        key.create(m_node, u"QosRules");
        const std::u16string text(260, u'x');
        ASSERT_EQ(RegSetValueExW(key, u"1", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
    std::vector<qos_rule> rules;
    EXPECT_THROW(tarnwick::node::load_qos_rules(m_node, rules), _key::_error);
}

TEST_F(record_store, a_node_without_lists_loads_none) {
    std::vector<route> routes;
    std::vector<qos_rule> rules;
    tarnwick::node::load_routes(m_node, routes);
    tarnwick::node::load_qos_rules(m_node, rules);
    EXPECT_TRUE(routes.empty());
    EXPECT_TRUE(rules.empty());
}

} // namespace
