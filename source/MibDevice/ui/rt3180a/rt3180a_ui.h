// The RT3180A's unit, modulator and demodulator UIs: the creators of their class-table rows and the rows of
// their parameter views.
#pragma once

#include "devices/record_rows.h"

#include <win/types.h>
#include <win/unknwn.h>

#include <cstdint>
#include <span>

namespace qx520l_ui::rt3180a_ui {

HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

std::span<const devices::record_row> unit_parameter_rows() noexcept;
std::span<const devices::record_row> modulator_parameter_rows() noexcept;
std::span<const devices::record_row> demodulator_parameter_rows() noexcept;

// "Parked" in the demodulator's "Lock Status": the driver's parking data rate.
bool demodulator_parked(std::int32_t data_rate) noexcept;

} // namespace qx520l_ui::rt3180a_ui
