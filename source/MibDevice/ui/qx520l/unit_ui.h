// The QX520L unit's instance UI and its parameter view's configuration.
#pragma once

#include "devices/record_rows.h"

#include <MibDevice/mib_device.h>
#include <krx-ctrls/configuration.h>

#include <win/types.h>
#include <win/unknwn.h>

#include <span>

namespace qx520l_ui::qx520l {

// The resource script's id of the unit icon.
inline constexpr UINT unit_icon = 203;
// And of the unit's "General" page, two of its controls.
inline constexpr UINT unit_page = 107;
inline constexpr int unit_mask_edit = 204, unit_radio_check = 211;

// The creator of the unit's row in the class table: the part of a unit's compound UI over IQx520LUnit.
HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The parameter view's configuration over unit, as the unit's view gets it.
HRESULT create_unit_configuration(IQx520LUnit* unit, ui::config::IConfiguration** result);

// The rows of that configuration, in display order.
std::span<const devices::record_row> unit_parameter_rows() noexcept;

} // namespace qx520l_ui::qx520l
