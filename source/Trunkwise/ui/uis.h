// The creator of the circuit manager service's UI, as the class table names it.
#pragma once

#include <win/types.h>
#include <win/unknwn.h>

namespace trunkwise_console {

// Its name, icon and channel list; fails with the object's error when it is no ITrunkwiseService.
HRESULT create_service_ui(IUnknown* object, IUnknown* outer, IUnknown** inner);

} // namespace trunkwise_console
