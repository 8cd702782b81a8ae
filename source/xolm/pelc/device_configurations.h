// The configurations of the QX410 and QX404 modulators' and demodulators' parameter blocks, one class per
// device type: 200 QX410I modulator, 201 QX410I demodulator, 202 QX410L modulator, 203 QX410L demodulator,
// 205 QX404I demodulator, 207 QX404L demodulator.
#pragma once

#include <krx-ctrls/configuration.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>

#include <cstdint>

namespace pelc {

bool has_device_configuration(std::uint32_t device_type) noexcept;

// A configuration bound to the device (read once), with one reference for the caller. Throws the read's
// failure, com::error E_INVALIDARG for a type without a configuration; nothing is left then.
krx::com::com_ptr<ui::config::IConfiguration> make_device_configuration(std::uint32_t device_type,
                                                                        IDeviceParameterAccess* device);

} // namespace pelc
