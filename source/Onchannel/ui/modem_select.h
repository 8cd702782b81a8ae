// "Select Modem...": the operator picks one of the modems the caller gathered, shown by their names (the
// alternative wording of their UI, "unknown object" without one). The caller reads the selection only
// when the dialog ended with IDOK; OK with no row selected leaves none.
//
//     modem_selection dialog;
//     dialog.candidates.push_back(modem);
//     if (dialog.run(owner) == IDOK && dialog.selection) ...
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <krx/com/ptr.h>
#include <win/types.h>

#include <vector>

namespace onchannel_console {

struct modem_selection {
    std::vector<krx::com::com_ptr<IKwsModem>> candidates;
    // Preselected when set before the run; the chosen modem, or none, after it.
    krx::com::com_ptr<IKwsModem> selection;

    // The dialog's result: IDOK or IDCANCEL (0 or -1 when it cannot be made).
    INT_PTR run(HWND owner);
};

} // namespace onchannel_console
