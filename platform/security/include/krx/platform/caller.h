// The caller of a remote call, as the remoting layer learns it from the authenticated connection. While a
// caller is set on a thread, CoImpersonateClient makes the thread impersonate that user, so that
// OpenThreadToken gives a token of that user and its groups.
#pragma once

#include <cstdint>
#include <span>

namespace krx::platform {

// Starts serving a call from the Unix user uid, member of the groups gids (the primary group first). Calls
// nest: a call served while the thread waits on its own outgoing call sets its caller on top of the
// outer one, and the thread starts it without impersonating.
void set_thread_caller(std::uint32_t uid, std::span<const std::uint32_t> gids);

// Ends the innermost call: its caller goes and the thread impersonates again whom it impersonated before
// that call began (an impersonation that the call left behind ends). Nothing happens without a caller.
void clear_thread_caller();

} // namespace krx::platform
