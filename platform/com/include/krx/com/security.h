// The process's call security as CoInitializeSecurity recorded it, for the runtime to read.
#pragma once

#include <win/types.h>

#include <optional>

namespace krx::com {

struct process_security {
    DWORD authentication_level;   // RPC_C_AUTHN_LEVEL_*
    DWORD impersonation_level;    // RPC_C_IMP_LEVEL_*
    DWORD capabilities;           // EOAC_*
    LONG authentication_services; // cAuthSvc as given: -1 lets the runtime choose
};

// The recorded settings; none before a successful CoInitializeSecurity.
std::optional<process_security> security_settings();

} // namespace krx::com
