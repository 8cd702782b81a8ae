// The RT3180's modulator and demodulator: the family's UIs over its own records.
#include "rt3180/rt3180_ui.h"

#include "devices/device_instance_ui.h"
#include "number_types.h"
#include "qx520l/device_uis.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/park_rule.h>

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::rt3180_ui {

namespace {

namespace family = rt3180;
using demodulator_interface = IRt3180Demodulator;
using demodulator_info = RT3180_demodulator_info;
using Rx = RT3180_demodulator_variables;
using modulator_interface = IRt3180Modulator;
using Tx = RT3180_modulator_variables;
constexpr std::size_t demodulator_row_count = 40;

} // namespace

#define KRX_RT3180_UI_MODEL_A 0
#include "rt3180/modem_uis.inc"
#undef KRX_RT3180_UI_MODEL_A

} // namespace qx520l_ui::rt3180_ui
