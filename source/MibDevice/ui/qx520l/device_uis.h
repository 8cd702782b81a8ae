// The QX520L's modulator, demodulator and converter UIs: the creators of their class-table rows and the
// rows of their parameter views.
#pragma once

#include "devices/record_rows.h"

#include <win/types.h>
#include <win/unknwn.h>

#include <cstdint>
#include <span>

namespace qx520l_ui::qx520l {

// The resource script's ids of the devices' icons and pages, and of the converters' names.
inline constexpr UINT modulator_icon = 204, demodulator_icon = 205, up_converter_icon = 210,
                      down_converter_icon = 211;
inline constexpr UINT demodulator_page = 203, modulator_page = 204;
inline constexpr int device_name_edit = 202, mask_unlock_check = 212;
inline constexpr UINT up_converter_name = 1200, down_converter_name = 1201;

HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_up_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_down_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

std::span<const devices::record_row> demodulator_parameter_rows() noexcept;
std::span<const devices::record_row> modulator_parameter_rows() noexcept;
std::span<const devices::record_row> up_converter_parameter_rows() noexcept;
std::span<const devices::record_row> down_converter_parameter_rows() noexcept;

// "Parked" in the demodulator's "Lock Status": the driver's rule over the record's frequency (100 Hz).
bool demodulator_parked(std::int32_t frequency) noexcept;

} // namespace qx520l_ui::qx520l
