#include <xolm/core/registry_values.h>

#include <foundation/io/errors.h>
#include <win/error.h>
#include <win/registry.h>

#include <gtest/gtest.h>

namespace reg = tarnwick::registry;
using key_error = krx::registry::_key::_error;

namespace {

class xolm_registry_values_test : public ::testing::Test {
protected:
    void SetUp() override { m_key.create(HKEY_CURRENT_USER, u"Software\\XolmCoreTest"); }
    void TearDown() override {
        m_key.close();
        krx::registry::_key software;
        software.open(HKEY_CURRENT_USER, u"Software", KEY_ALL_ACCESS);
        software.delete_key(u"XolmCoreTest", false);
    }

    krx::registry::_key m_key;
};

TEST_F(xolm_registry_values_test, numbers_round_trip_and_narrow) {
    reg::write_dword(m_key, u"Word", 0x12345678);
    reg::write_bool(m_key, u"Flag", true);
    reg::write_bool(m_key, u"Clear", false);
    EXPECT_EQ(reg::read_dword(m_key, u"Word"), 0x12345678u);
    EXPECT_EQ(reg::read_byte(m_key, u"Word"), 0x78);
    EXPECT_EQ(reg::read_short(m_key, u"Word"), 0x5678);
    EXPECT_EQ(reg::read_dword(m_key, u"Flag"), 1u);
    EXPECT_TRUE(reg::read_bool(m_key, u"Flag"));
    EXPECT_FALSE(reg::read_bool(m_key, u"Clear"));
    EXPECT_TRUE(reg::read_bool(m_key, u"Word"));
}

TEST_F(xolm_registry_values_test, a_missing_value_gives_the_default_only_where_one_is_given) {
    EXPECT_EQ(reg::read_dword(m_key, u"Missing", 5000), 5000u);
    try {
        reg::read_dword(m_key, u"Missing");
        FAIL() << "a strict read of a missing value succeeded";
    } catch (const key_error& e) {
        EXPECT_EQ(e.operation, key_error::query_value);
        EXPECT_EQ(e.code, static_cast<int>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(e.name, u"Missing");
    }
}

TEST_F(xolm_registry_values_test, a_value_of_another_type_names_the_value_even_with_a_default) {
    m_key.set_value(u"Text", u"12");
    for (bool with_default : {false, true}) {
        try {
            with_default ? reg::read_dword(m_key, u"Text", 7) : reg::read_dword(m_key, u"Text");
            FAIL() << "a REG_SZ read as a number";
        } catch (const key_error& e) {
            EXPECT_EQ(e.operation, key_error::bad_value_type);
            EXPECT_EQ(e.code, 0);
            EXPECT_EQ(e.name, u"Text");
        }
    }
}

TEST_F(xolm_registry_values_test, addresses_are_stored_as_dotted_text) {
    reg::write_address(m_key, u"LocalAddress", 0xC0A80A01);
    std::u16string text;
    m_key.query_value(u"LocalAddress", text);
    EXPECT_EQ(text, u"192.168.10.1");
    EXPECT_EQ(reg::read_address(m_key, u"LocalAddress"), 0xC0A80A01u);

    m_key.set_value(u"Broken", u"10.0.0");
    EXPECT_THROW(reg::read_address(m_key, u"Broken"), io::expected_value<char>);
    reg::write_dword(m_key, u"Number", 1);
    EXPECT_THROW(reg::read_address(m_key, u"Number"), key_error);
}

} // namespace
