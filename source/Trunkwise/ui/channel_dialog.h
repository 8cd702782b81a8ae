// The channel dialog of the list's Create and Edit commands.
#pragma once

#include <Trunkwise/trunkwise.h>

#include <win/types.h>

namespace trunkwise_console {

// "Channel Settings" over channel, owned by owner: true on OK with channel holding what was read (its
// Name re-allocated with the task allocator); the caller frees Name whatever the answer.
bool edit_channel(HWND owner, TRUNKWISE_CHANNEL& channel);

} // namespace trunkwise_console
