// The configurations of the QX410 and QX404 units' parameter blocks, one class per model, chosen by the
// unit type character: '4' QX410L, '5' QX410I, '6' and '9' QX404I, '7' and '8' QX404L.
#pragma once

#include <krx-ctrls/configuration.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>

namespace pelc {

// Whether the unit type has a configuration.
bool has_unit_configuration(char unit_type) noexcept;

// A configuration bound to the unit (read once), with one reference for the caller. Throws the read's
// failure, com::error E_INVALIDARG for a unit type without a configuration, and nothing is left then.
krx::com::com_ptr<ui::config::IConfiguration> make_unit_configuration(char unit_type,
                                                                      IDeviceParameterAccess* unit);

} // namespace pelc
