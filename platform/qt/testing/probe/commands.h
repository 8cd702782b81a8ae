// The probe's requests, run on the GUI thread: the dump of the widgets, grabs, and a user's acts.
#pragma once

#include "probe_wire.h"

#include <functional>
#include <string>

namespace krx::qt::probe {

struct reply {
    bool ok = false;
    std::string text;
    // The act itself, run once the answer is on its way: an act may open a modal loop (a dialog's exec, a
    // context menu), in which the probe goes on serving requests.
    std::function<void()> then;
};

reply run(const testing::wire::request& request);

// Numbers the windows in the order they are first shown, which orders windows of one name and title (a
// target "frame[1]"). Called once, as the application starts.
void number_windows_as_shown();

} // namespace krx::qt::probe
