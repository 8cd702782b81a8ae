// The QX520I's unit, modulator and demodulator UIs: the creators of their class-table rows and the rows of
// their parameter views. The QX520L's, over the QX520I's records: the unit has "IF Impedance" and no radio
// devices, the modulator's power goes down to -20dBm, the demodulator's bit error rate reads "Rx BER".
#pragma once

#include "devices/record_rows.h"

#include <win/types.h>
#include <win/unknwn.h>

#include <cstdint>
#include <span>

namespace qx520l_ui::qx520i {

HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

std::span<const devices::record_row> unit_parameter_rows() noexcept;
std::span<const devices::record_row> modulator_parameter_rows() noexcept;
std::span<const devices::record_row> demodulator_parameter_rows() noexcept;

// "Parked" in the demodulator's "Lock Status": the driver's rule over the record's frequency (100 Hz).
bool demodulator_parked(std::int32_t frequency) noexcept;

} // namespace qx520l_ui::qx520i
