// The commands of a XOLM node's menu and of the network UI's Delete, run against the node's
// IXolmCommands on the UI thread: a confirmation first where the command has one (under the node's
// name), a status window painted before the blocking server call, and every failure in a box under
// "Command Execution Failed".
#pragma once

#include <win/types.h>

#include <functional>

struct IXolmCommands;
struct IUnitConfigs;
struct ICallProgress;
struct ITask2;

namespace pelc {

// Command numbers, relative to the first id of the node's menu part.
enum xolm_command : UINT {
    command_delete = 0,
    command_save_to_flash = 3,
    command_soft_reset = 4,
    command_firm_reset = 5,
    command_hard_reset = 6,
    command_configure = 7,
    command_force_registration = 9,
};

// Runs the command; false for a number it does not know (nothing done). A declined confirmation and a
// shown failure are handled too.
bool run_xolm_command(UINT command, HWND owner, IXolmCommands* node);

// The Configure flow over a unit's configurations: reads the unit's own configuration with progress,
// runs its editor, and when the editor changed it asks whether to save to flash and writes it with
// progress. A read that did not succeed (failed, or cancelled) stops the flow quietly: its dialog showed
// it. Other failures raise ::error.
void configure_unit(IUnitConfigs* unit, HWND owner);

// Starts a transfer with a fresh progress sink and runs the call-progress dialog over owner until it ends;
// whether the transfer completed with success. A refused start raises its error. The sink is disconnected
// from remoting before it goes.
bool run_transfer(HWND owner, const std::function<HRESULT(ICallProgress*, ITask2**)>& start);

} // namespace pelc
