// The instance-UI creators of the subnet console plug-in's class table, and the "New Subnet" dialog that
// the manager's Declare Subnet and the subnet page's routes share.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace subnet_console {

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);
HRESULT create_subnet_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

// Runs "New Subnet" over owner with address and mask shown; true, with both read back, after OK.
bool ask_subnet(HWND owner, ULONG& address, ULONG& mask);

} // namespace subnet_console
