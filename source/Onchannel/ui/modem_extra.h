// "Modem Extra" (template 207): one extra block edited in the parameter view over the editor the remote
// modulator's device UI (ui::IKwsExtraUI) makes for it. The block is edited as a copy: it takes the
// values only when the operator confirmed with OK and the editor applied them.
//
//     if (edit_modem_extra(page, data.remote_modulator.get(), data.home_extra))
//         show the block's new text, mark the page changed;
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

#include <vector>

namespace onchannel_console {

// True when the operator confirmed; false, with the block as it was, on Cancel or when the view could not
// be made (that failure already shown under "Edit advanced failed"). Throws ::error when the modulator
// (none: bad_pointer) has no extra UI, or its UI makes no editor for the block. From the default, the
// editor starts from the modulator's default block, as for a new entry.
bool edit_modem_extra(HWND owner, IUnknown* modulator, std::vector<BYTE>& block, bool from_default = false);

} // namespace onchannel_console
