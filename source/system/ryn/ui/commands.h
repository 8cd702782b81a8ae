// The server node's commands, by their menu offsets: each makes one call on the server and shows its own
// failure in an error box over owner.
#pragma once

#include <system/ryn.h>

#include <win/types.h>

namespace ryn_ui {

inline constexpr UINT command_backup = 1;
inline constexpr UINT command_restore = 2;
inline constexpr UINT command_activate = 3;
inline constexpr UINT command_deactivate = 4;
inline constexpr UINT command_clear_contention = 5;
inline constexpr UINT command_synchronize = 6;

// Runs the command of offset (1 to 6); returns when it has ended, whatever its outcome.
void run_server_command(UINT offset, IObjectService* server, HWND owner);

} // namespace ryn_ui
