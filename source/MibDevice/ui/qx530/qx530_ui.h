// The QX530's UIs: its unit, modulator and demodulator, as descriptions on the device-UI framework.
#pragma once

#include "devices/record_rows.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <krx-ctrls/configuration.h>

#include <win/types.h>
#include <win/unknwn.h>

#include <span>

namespace qx520l_ui::qx530_ui {

// The resource script's ids: the icons (shared with the other models) and the devices' "General" pages.
inline constexpr UINT unit_icon = 203, modulator_icon = 204, demodulator_icon = 205;
inline constexpr UINT demodulator_page = 203, modulator_page = 204;

// The creators of the three class-table rows: the part of each object's compound UI.
HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The parameter view's configuration over each object, as its view gets it.
HRESULT create_configuration(IQx530Unit* object, ui::config::IConfiguration** result);
HRESULT create_configuration(IQx530Modulator* object, ui::config::IConfiguration** result);
HRESULT create_configuration(IQx530Demodulator* object, ui::config::IConfiguration** result);

// The rows of those configurations, in display order.
std::span<const devices::record_row> unit_rows() noexcept;
std::span<const devices::record_row> modulator_rows() noexcept;
std::span<const devices::record_row> demodulator_rows() noexcept;

// The Eb/No column's word "Unlocked" stands for the driver's no-reading value.
inline constexpr std::int32_t ebn0_unlocked = 999;

} // namespace qx520l_ui::qx530_ui
