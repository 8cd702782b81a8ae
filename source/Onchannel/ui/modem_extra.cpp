// "Modem Extra" (template 207): panekit's extra block dialog, the parameter view placed over frame 228.
// The dialog's header first: the configuration model's ids come before the ui layer's own namespace.
#include <panekit/extra_block_dialog.h>

#include "modem_extra.h"

#include "onchannel_resource_ids.h"

namespace onchannel_console {

bool edit_modem_extra(HWND owner, IUnknown* modulator, std::vector<BYTE>& block, bool from_default) {
    return ui::edit_extra_block<IDD_MODEM_EXTRA, IDC_MODEM_EXTRA_VIEW>(owner, modulator, block, from_default);
}

} // namespace onchannel_console
