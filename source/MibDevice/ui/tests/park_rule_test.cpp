// "Lock Status" reads "Parked" where the driver's rule holds the demodulator parked: a QX520L or QX520I
// tuned outside its band (the record's frequency in 100 Hz, 0 no reading), an RT3180 at the parking rate.
#include "qx520i/qx520i_ui.h"
#include "qx520l/device_uis.h"
#include "rt3180/rt3180_ui.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(device_park_rule, each_models_parked_outside_its_band_or_at_the_parking_rate) {
    // QX520L: above 950 MHz up to 1950 MHz; QX520I: above 52 MHz up to 176 MHz.
    const struct {
        std::int32_t frequency;
        bool qx520l, qx520i;
    } cases[] = {
        {0, false, false},      {1, true, true},        {5200, true, true},       {520000, true, true},
        {520001, true, false},  {700000, true, false},  {1760000, true, false},   {1760001, true, true},
        {9500000, true, true},  {9500001, false, true}, {12000000, false, true},  {19500000, false, true},
        {19500001, true, true}, {-1, true, true},       {2147483647, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(qx520l_ui::qx520l::demodulator_parked(c.frequency), c.qx520l);
        EXPECT_EQ(qx520l_ui::qx520i::demodulator_parked(c.frequency), c.qx520i);
    }

    for (const std::int32_t rate : {0, 64000, 279619, 279621, 2048000})
        EXPECT_FALSE(qx520l_ui::rt3180_ui::demodulator_parked(rate)) << rate;
    EXPECT_TRUE(qx520l_ui::rt3180_ui::demodulator_parked(279620));
}

} // namespace
