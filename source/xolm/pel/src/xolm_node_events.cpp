// The node object's own events. The node's event handling fills these in.
#include "xolm_node.h"

namespace pel {

void CXolm::fire_name_changed(const WCHAR* /*name*/) {}

void CXolm::fire_connected() {}

void CXolm::fire_disconnected() {}

} // namespace pel
