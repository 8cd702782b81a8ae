// The system's account and service tools, run with an argument vector (never a shell).
#pragma once

#include <string>
#include <vector>

namespace ryn_ini {

// Runs args[0] found on PATH with args; its exit status, or -1 when it could not be run or was killed.
int run_tool(const std::vector<std::string>& args);

} // namespace ryn_ini
