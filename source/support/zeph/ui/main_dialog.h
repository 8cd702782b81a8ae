// zeph-ui's modal dialog: the form, its checks and the runs of the billing engine.
#pragma once

namespace zeph_ui {

// Runs the dialog to its end on this thread; its result, the command that closed it (2).
int run_main_dialog();

} // namespace zeph_ui
