// The manager sheet's third page, "Registration": the manager's network list as entry texts, edited with
// the "Add Network ID" and "Change Network Mode" dialogs.
#pragma once

// panekit's interfaces before the ui layer's names, which would hide their namespace.
#include <panekit/ui.h>
#include <win/prsht.h>

namespace pelc {

class CTarnwickProperties;

HPROPSHEETPAGE create_registration_page(CTarnwickProperties* owner);

} // namespace pelc
