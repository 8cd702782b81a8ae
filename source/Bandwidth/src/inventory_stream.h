// The inventory as a backup stream: little-endian fields, counted texts and lists, no header. The
// restore trusts no count and fails whole at the first element that does not read.
#pragma once

#include <win/objidl.h>

namespace bandwidth {

class CBandwidthManager;

// Writes every satellite with its subtree, depth first in list order. Under the module lock.
void backup_inventory(CBandwidthManager& manager, bool system, IStream* stream);
// Reads a backup into the (empty) inventory: nothing is added unless all of it reads. Fires no event and
// writes nothing to the registry. Under the module lock.
void restore_inventory(CBandwidthManager& manager, bool system, IStream* stream);

} // namespace bandwidth
