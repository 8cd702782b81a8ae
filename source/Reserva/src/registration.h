// The registration of the property class: ProgIDs, class key, in-process server, module GUID.
#pragma once

#include <win/types.h>

namespace reserva {

HRESULT update_property_registry(BOOL do_register);

} // namespace reserva
