// The installation and removal of the server as a service under an account of its own. Each step names
// itself in current_step before it starts; a failed installation undoes what this run changed, in reverse
// order, and nothing else; a removal stops at its first failure.
#pragma once

#include "command_line.h"

#include <win/types.h>

#include <string>

namespace ryn_ini {

// The server's unit, the server's AppID key and its service marker.
inline constexpr const char* server_unit = "krx-ryn.service";

struct step_report {
    std::string current_step = "none";
    std::string detail; // what failed, when the step knows more than its HRESULT
};

HRESULT install(const options& o, step_report& report);
HRESULT remove(const options& o, step_report& report);

} // namespace ryn_ini
