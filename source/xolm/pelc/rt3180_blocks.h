// The parameter blocks of an RT3180 unit, its modulator and its demodulator as the parameter view shows
// them: the catalogues of groups and rows over the server's own layouts (rt3180_layout), each row's value
// type, the fields a change is sent for, and the unit's all-or-nothing sets (the IP trio first, then the
// trap community with its version).
#pragma once

#include <krx-ctrls/configuration.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>

#include <cstddef>
#include <string_view>

namespace pelc::rt3180 {

enum class block_kind { unit, modulator, demodulator };

// The block's size in bytes: 180, 42 or 61.
std::size_t block_size(block_kind kind) noexcept;

// A configuration bound to the object's parameter block (both copies zeroed, then read once), with one
// reference for the caller. Throws the read's failure; nothing is left then.
krx::com::com_ptr<ui::config::IConfiguration> make_configuration(block_kind kind,
                                                                 IDeviceParameterAccess* device);

// What the "Snmp Trap Community" row shows in place of the secret.
inline constexpr std::u16string_view masked_community = u"********";

inline constexpr const char16_t* address_set_message =
    u"The paremeters 'Unit IP Address', 'Unit Subnet Mask' & 'Unit Default Gateway' must be set.";
inline constexpr const char16_t* trap_set_message =
    u"The paremeters 'Snmp Trap Community' & 'Snmp Trap Version' must be set.";

} // namespace pelc::rt3180
