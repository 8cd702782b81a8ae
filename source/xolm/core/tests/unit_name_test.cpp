#include <xolm/core/unit_name.h>

#include <win/error.h>
#include <win/registry.h>

#include <gtest/gtest.h>

namespace {

using key_error = krx::registry::_key::_error;

class unit_name_test : public ::testing::Test {
protected:
    void SetUp() override { m_key.create(HKEY_CURRENT_USER, u"Software\\XolmUnitNameTest"); }
    void TearDown() override {
        m_key.close();
        krx::registry::_key software;
        software.open(HKEY_CURRENT_USER, u"Software", KEY_ALL_ACCESS);
        software.delete_key(u"XolmUnitNameTest", false);
    }

    krx::registry::_key m_key;
};

TEST_F(unit_name_test, name_round_trips_with_its_terminator) {
    tarnwick::unit_name written{u"Hub \u00e9ast", std::nullopt};
    written.write(m_key);
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(RegQueryValueExW(m_key, u"Name", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD{REG_SZ});
    EXPECT_EQ(bytes, DWORD{(8 + 1) * 2});

    tarnwick::unit_name read;
    read.read(m_key);
    EXPECT_EQ(read.name, u"Hub \u00e9ast");
    EXPECT_EQ(read.value(), -1);
    read.number = 7;
    EXPECT_EQ(read.value(), 7);
}

TEST_F(unit_name_test, failures_name_the_operation_and_value) {
    tarnwick::unit_name missing;
    EXPECT_THROW(missing.read(m_key), key_error);

    krx::registry::_key read_only;
    read_only.open(HKEY_CURRENT_USER, u"Software\\XolmUnitNameTest", KEY_READ);
    try {
        tarnwick::unit_name{u"x", std::nullopt}.write(read_only);
        FAIL() << "no error";
    } catch (const key_error& e) {
        EXPECT_EQ(e.operation, key_error::set_value);
        EXPECT_EQ(e.name, u"Name");
    }
}

} // namespace
