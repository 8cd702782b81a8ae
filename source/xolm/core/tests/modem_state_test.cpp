#include <xolm/core/device_host.h>
#include <xolm/core/device_list.h>
#include <xolm/core/error.h>
#include <xolm/core/modem_state.h>
#include <xolm/core/settings.h>

#include <gtest/gtest.h>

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
        return "error " + std::to_string(e.code);
    }
}

TEST(modem_state_test, modulator_state_with_occupied_bandwidth) {
    settings::set_guardband(35);
    fake_node node('4', 0x0A000001); // QX410L: modulator 202 as device 1
    auto& modulator = node.device<device::modem::modulator::object>(1);
    EXPECT_EQ(device::modem::read_state(modulator).validity, 0u);

    modulator.set_frequency(1'200'000'000, 0);
    modulator.set_bit_rate(1'000'000);
    modulator.set_modulation(1); // QPSK
    EXPECT_EQ(device::modem::read_state(modulator).validity, 0x25u) << "no bandwidth without the FEC rate";
    modulator.set_fec_rate(2); // 1/2
    modulator.set_fec_type(1);
    modulator.set_enabled(2);
    modulator.set_power(-120);
    const state s = device::modem::read_state(modulator);
    EXPECT_EQ(s.validity, 0x3003Fu);
    EXPECT_EQ(s.frequency, 1'200'000'000u);
    EXPECT_EQ(s.bandwidth, 1'350'000u); // 1 Mbit/s, 2 bits a symbol, rate 1/2, guard band 35 %
    EXPECT_EQ(s.bit_rate, 1'000'000u);
    EXPECT_EQ(s.fec_rate, 2u);
    EXPECT_EQ(s.fec_type, 1u);
    EXPECT_EQ(s.modulation, 1u);
    EXPECT_EQ(s.enabled_or_parked, 1);
    EXPECT_EQ(s.power, -120);
}

TEST(modem_state_test, demodulator_parked_and_ebn0) {
    fake_node node('4', 0x0A000001);
    auto& demodulator = node.device<device::modem::demodulator::object>(2); // 203
    EXPECT_EQ(device::modem::read_state(demodulator).validity & 0x10001u, 0u)
        << "no frequency, no parked test";

    const struct {
        std::uint32_t frequency;
        bool locked;
        std::uint32_t ebn0;
        std::uint8_t parked;
        std::int16_t reported;
    } cases[] = {
        {950'000'000, true, 42, 1, 42},
        {950'000'001, true, 255, 0, -1},
        {1'000'000'000, false, 42, 0, -1},
    };
    for (const auto& c : cases) {
        demodulator.set_frequency(c.frequency, 0);
        demodulator.set_locked(c.locked);
        demodulator.set_ebn0(c.ebn0);
        const state s = device::modem::read_state(demodulator);
        EXPECT_EQ(s.validity, 0x30001u) << c.frequency;
        EXPECT_EQ(s.enabled_or_parked, c.parked) << c.frequency;
        EXPECT_EQ(s.ebn0, c.reported) << c.frequency;
    }
}

TEST(modem_state_test, bands_type_tests_health_and_preference) {
    const struct {
        std::uint8_t type;
        std::string band;
        std::string parked;
    } bands[] = {
        {200, "50000000-180000000", "error 7"},
        {201, "50000000-180000000", "50000000"},
        {202, "950000000-1950000000", "error 7"},
        {203, "950000000-1950000000", "950000000"},
        {205, "50000000-180000000", "50000000"},
        {207, "950000000-1950000000", "950000000"},
        {204, "error 7", "error 7"},
        {206, "error 7", "error 7"},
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
    EXPECT_TRUE(device::is_modem(203));
    EXPECT_FALSE(device::is_modem(204));
    EXPECT_FALSE(device::is_modem(17));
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
