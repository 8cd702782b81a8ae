// Ends the system's running programs: the server, the console and the tray monitor.
#pragma once

#include <string>

namespace ryn_ini {

// SIGTERM to every process whose program is named ryn, tarnview or linkboss, SIGKILL to those still running
// 5 s later. Needs root or CAP_KILL: false (why saying so) without, nothing ended.
bool end_programs(std::string& why);

} // namespace ryn_ini
