// The manager's two creation commands: "Create Modem Router" declares a node of one of the QX models or an
// RT3180 unit in a network of the manager's list, "Create MOKA" creates a roaming remote. Each reads the
// network list, runs its modal dialog under owner and calls the manager after OK; errors outside the
// dialog's own checks are thrown for the command to show.
#pragma once

#include <krx/com/ptr.h>
#include <xolm/xolm.h>

#include <win/types.h>
#include <win/winuser.h>

#include <string>

namespace pelc {

// A network of the manager's list as its entry text: the id, ":", the mode's label (7:M&C); a mode
// outside the table is "(invalid)".
std::u16string network_entry_text(const NETWORK_CONFIG& network);

// What a command made that the server announces to no network: an RT3180 or MOKA unit (a legacy node's
// network tells of it itself) and the network id it was given; no unit after a Cancel.
struct created_unit {
    krx::com::com_ptr<IUnknown> unit;
    ULONG network = 0;
};

created_unit declare_modem_router(IManagerX* manager, HWND owner);
created_unit create_moka(IManagerX* manager, HWND owner);

} // namespace pelc
