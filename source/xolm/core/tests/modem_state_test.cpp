#include <xolm/core/device_host.h>
#include <xolm/core/device_list.h>
#include <xolm/core/error.h>
#include <xolm/core/modem_state.h>
#include <xolm/core/settings.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace tarnwick;
using device::modem::state;

class fake_node : public node::device_host {
public:
    fake_node(char type, std::uint32_t address) : m_type(type), m_address(address) {
        node::device_list::create_devices(*this);
    }
    ~fake_node() { m_devices.detach_all(); }

    char unit_type() const override { return m_type; }
    std::uint32_t address() const override { return m_address; }
    bool online() const override { return true; }
    node::device_list& devices() override { return m_devices; }
    void device_added(std::uint8_t, std::uint32_t) override {}

    template <class T>
    T& device(std::uint32_t number) {
        return dynamic_cast<T&>(*m_devices.find(number));
    }

private:
    char m_type;
    std::uint32_t m_address;
    node::device_list m_devices;
};

std::string error_of(const std::function<void()>& action) {
    try {
        action();
        return "none";
    } catch (const _error& e) {
        char text[24];
        std::snprintf(text, sizeof text, "error %08X", static_cast<unsigned>(e.code));
        return text;
    }
}

TEST(modem_state_test, bands_type_tests_health_and_preference) {
    const std::string bad_type = "error 80042007"; // _error::bad_device_type
    const struct {
        std::uint8_t type;
        std::string band;
        std::string parked;
    } bands[] = {
        {200, "50000000-180000000", bad_type},
        {201, "50000000-180000000", "50000000"},
        {202, "950000000-1950000000", bad_type},
        {203, "950000000-1950000000", "950000000"},
        {205, "50000000-180000000", "50000000"},
        {207, "950000000-1950000000", "950000000"},
        {204, bad_type, bad_type},
        {206, bad_type, bad_type},
    };
    for (const auto& b : bands) {
        std::string band;
        const std::string failed = error_of([&] {
            band = std::to_string(device::modem::min_frequency(b.type)) + "-" +
                   std::to_string(device::modem::max_frequency(b.type));
        });
        EXPECT_EQ(failed == "none" ? band : failed, b.band) << int{b.type};
        std::string parked;
        const std::string parked_failed =
            error_of([&] { parked = std::to_string(device::modem::parked_frequency(b.type)); });
        EXPECT_EQ(parked_failed == "none" ? parked : parked_failed, b.parked) << int{b.type};
    }
    EXPECT_TRUE(device::is_modem_type(203));
    EXPECT_FALSE(device::is_modem_type(204));
    EXPECT_FALSE(device::is_modem_type(17));
    EXPECT_TRUE(device::is_70mhz_demodulator(205));
    EXPECT_FALSE(device::is_70mhz_demodulator(203));
    EXPECT_TRUE(device::is_lband_demodulator(207));
    EXPECT_TRUE(device::is_qx40x_demodulator(205));
    EXPECT_FALSE(device::is_qx40x_demodulator(201));

    settings::set_modem_failure_threshold(3);
    fake_node low('6', 0x0A000001); // QX404I: demodulators 1 to 4
    fake_node high('6', 0x0A000009);
    auto& a = low.device<device::modem::object>(2);
    auto& b = high.device<device::modem::object>(1);
    auto& c = high.device<device::modem::object>(2);
    a.FailureCount = 0;
    b.FailureCount = 1;
    EXPECT_TRUE(demodulator_preference(a, b)) << "fewer failures first, whatever the addresses";
    EXPECT_FALSE(demodulator_preference(b, a));
    b.FailureCount = 0;
    EXPECT_TRUE(demodulator_preference(b, a)) << "then the lower device address";
    EXPECT_TRUE(demodulator_preference(a, c)) << "then the lower node address";
    EXPECT_FALSE(demodulator_preference(c, a));
    c.FailureCount = 2;
    EXPECT_TRUE(device::modem::healthy(c));
    c.FailureCount = 3;
    EXPECT_FALSE(device::modem::healthy(c));
}

} // namespace
