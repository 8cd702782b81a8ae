// ryn-ini's configuration dialog: the action, the account option, the account and the password fields,
// drawn by the Qt adapter. The password fields only check that the two agree: the account is locked, so
// what is typed there is wiped when the dialog ends and used for nothing.
#pragma once

#include "command_line.h"

namespace ryn_ini {

// Whether a dialog can be shown: a display, or a Qt platform named (offscreen, for instance).
bool has_display();

// Runs the dialog modally on o, which OK updates; true when it ended with OK. The Qt application must run.
bool run_dialog(options& o);

} // namespace ryn_ini
