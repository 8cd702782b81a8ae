// The RT3180A's modulator and demodulator: the family's UIs with the demodulator's composite-power alarms.
// The modulator's information and settings records are the RT3180's, the demodulator's information record its
// own.
#include "rt3180a/rt3180a_ui.h"

#include "devices/device_instance_ui.h"
#include "number_types.h"
#include "qx520l/device_uis.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/park_rule.h>

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::rt3180a_ui {

namespace {

namespace family = rt3180A;
using demodulator_interface = IRt3180ADemodulator;
using demodulator_info = RT3180A_demodulator_info;
using Rx = RT3180A_demodulator_variables;
using modulator_interface = IRt3180AModulator;
using Tx = RT3180A_modulator_variables;
constexpr std::size_t demodulator_row_count = 42;

} // namespace

#define KRX_RT3180_UI_MODEL_A 1
#include "rt3180/modem_uis.inc"
#undef KRX_RT3180_UI_MODEL_A

} // namespace qx520l_ui::rt3180a_ui
