// The device maker's SNMP enterprise number E: the server's traps, the modems' object identifiers and the
// power strips' traps lie under 1.3.6.1.4.1.E. One setting of the system key, read here for every module:
//
//     HKEY_LOCAL_MACHINE\Software\Tarnwick\KRX\3.0
//         EnterpriseNumber    REG_DWORD    default 32473 (the number reserved for examples)
#pragma once

#include <win/types.h>

namespace krx::registry {

inline constexpr const WCHAR* enterprise_number_value = u"EnterpriseNumber";
inline constexpr DWORD default_enterprise_number = 32473;

// Reads the setting into number: the default, and S_OK, when the system key or the value is missing;
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) when the value is set but no 4-byte REG_DWORD; the registry's
// error when the key or value cannot be read. number is left as it was on a failure.
HRESULT read_enterprise_number(DWORD& number) noexcept;

// The setting, or the default whenever read_enterprise_number fails.
DWORD enterprise_number() noexcept;

} // namespace krx::registry
