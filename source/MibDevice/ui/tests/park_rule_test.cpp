// "Lock Status" reads "Parked" exactly when the driver itself holds the demodulator parked: the rule of
// each model's description against the driver's own state builders, for the same records.
#include "qx520i/qx520i_ui.h"
#include "qx520l/device_uis.h"
#include "rt3180/rt3180_ui.h"

#include "qx520_modem.h"
#include "rt3180_modem.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(device_park_rule, each_models_parked_is_the_drivers) {
    // Frequencies in 100 Hz around both QX520 bands, the QX520L's park frequency among them.
    const std::int32_t frequencies[] = {0,       1,       5200,    520000,   520001,   700000,   1760000,
                                        1760001, 9500000, 9500001, 12000000, 19500000, 19500001, -1};
    for (const std::int32_t f : frequencies) {
        SCOPED_TRACE(f);
        QX520L_demodulator_variables l{};
        l.rxFrequency = f;
        l.rxDataRate = 64000;
        const auto driver_l =
            mibdevice::demodulator_state(mibdevice::demodulator_fields(l), mibdevice::qx520l_limits, 10);
        EXPECT_EQ(qx520l_ui::qx520l::demodulator_parked(f), driver_l.Parked != 0);
        QX520I_demodulator_variables i{};
        i.rxFrequency = f;
        i.rxDataRate = 64000;
        const auto driver_i =
            mibdevice::demodulator_state(mibdevice::demodulator_fields(i), mibdevice::qx520i_limits, 10);
        EXPECT_EQ(qx520l_ui::qx520i::demodulator_parked(f), driver_i.Parked != 0);
    }
    EXPECT_TRUE(qx520l_ui::qx520l::demodulator_parked(9500000)) << "the QX520L's park frequency";
    EXPECT_TRUE(qx520l_ui::qx520i::demodulator_parked(5200)) << "the QX520I's park frequency";
    EXPECT_TRUE(qx520l_ui::qx520i::demodulator_parked(9500000)) << "outside the QX520I's band";

    const std::int32_t rates[] = {0, 64000, 279619, 279620, 279621, 2048000};
    for (const std::int32_t rate : rates) {
        SCOPED_TRACE(rate);
        RT3180_demodulator_variables r{};
        r.rxFrequency = 9500000;
        r.rxDataRate = rate;
        const auto driver = mibdevice::rt3180_demodulator_state(r, 10);
        EXPECT_EQ(qx520l_ui::rt3180_ui::demodulator_parked(rate), driver.Parked != 0);
    }
}

} // namespace
