// The caller of a remote call, as the remoting layer learns it from the authenticated connection. While a
// caller is set on a thread, CoImpersonateClient makes the thread impersonate that user, so that
// OpenThreadToken gives a token of that user and its groups.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace krx::platform {

namespace security {
struct identity;
}

// What one connection's calls share of their caller: the identity made from its user and groups, which do
// not change while the connection is open. It is made on the first call and made again only when the
// administrators group changes.
class caller_cache {
public:
    caller_cache() = default;
    caller_cache(const caller_cache&) = delete;
    caller_cache& operator=(const caller_cache&) = delete;

private:
    friend void set_thread_caller(std::uint32_t, std::span<const std::uint32_t>, caller_cache&);
    std::mutex m_lock;
    std::shared_ptr<const security::identity> m_identity;
    std::uint64_t m_generation = 0;
};

// Starts serving a call from the Unix user uid, member of the groups gids (the primary group first). Calls
// nest: a call served while the thread waits on its own outgoing call sets its caller on top of the
// outer one, and the thread starts it without impersonating.
void set_thread_caller(std::uint32_t uid, std::span<const std::uint32_t> gids);

// The same for a caller whose uid and gids stay the same at every call with this cache.
void set_thread_caller(std::uint32_t uid, std::span<const std::uint32_t> gids, caller_cache& cache);

// Ends the innermost call: its caller goes and the thread impersonates again whom it impersonated before
// that call began (an impersonation that the call left behind ends). Nothing happens without a caller.
void clear_thread_caller();

} // namespace krx::platform
