// The QX410L's and QX410I's UIs: unit, modulator and demodulator of each model, as descriptions on the
// device-UI framework. The two models have one record layout and equal rows over value types of their own.
#pragma once

#include "devices/record_rows.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <krx-ctrls/configuration.h>

#include <win/types.h>
#include <win/unknwn.h>

#include <span>

namespace qx520l_ui::qx410 {

// The resource script's ids: the icons of units (shared with the other models), modulators and
// demodulators, and the devices' "General" pages.
inline constexpr UINT unit_icon = 203, modulator_icon = 204, demodulator_icon = 205;
inline constexpr UINT demodulator_page = 203, modulator_page = 204;

// The creators of the six class-table rows: the part of each object's compound UI.
HRESULT create_qx410l_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_qx410l_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_qx410l_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_qx410i_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_qx410i_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_qx410i_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// The parameter view's configuration over each object, as its view gets it.
HRESULT create_configuration(IQx410LUnit* object, ui::config::IConfiguration** result);
HRESULT create_configuration(IQx410LModulator* object, ui::config::IConfiguration** result);
HRESULT create_configuration(IQx410LDemodulator* object, ui::config::IConfiguration** result);
HRESULT create_configuration(IQx410IUnit* object, ui::config::IConfiguration** result);
HRESULT create_configuration(IQx410IModulator* object, ui::config::IConfiguration** result);
HRESULT create_configuration(IQx410IDemodulator* object, ui::config::IConfiguration** result);

// The rows of those configurations, in display order.
std::span<const devices::record_row> qx410l_unit_rows() noexcept;
std::span<const devices::record_row> qx410l_modulator_rows() noexcept;
std::span<const devices::record_row> qx410l_demodulator_rows() noexcept;
std::span<const devices::record_row> qx410i_unit_rows() noexcept;
std::span<const devices::record_row> qx410i_modulator_rows() noexcept;
std::span<const devices::record_row> qx410i_demodulator_rows() noexcept;

} // namespace qx520l_ui::qx410
