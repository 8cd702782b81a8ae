#include "identity.h"

#include <krx/platform/caller.h>
#include <win/error.h>
#include <win/security.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace krx::platform::security {

bool identity::holds(const BYTE* sid) const {
    return sid_equal(user.data(), sid) || std::any_of(groups.begin(), groups.end(), [&](const bytes& g) {
               return sid_equal(g.data(), sid);
           });
}

namespace {

// With admins, the gid of the administrators group.
std::shared_ptr<const identity> build_identity(std::uint32_t uid, std::span<const std::uint32_t> gids,
                                               const std::optional<std::uint32_t>& admins) {
    auto who = std::make_shared<identity>();
    who->user = user_sid(uid);
    who->administrator = uid == 0;
    std::vector<std::uint32_t> seen;
    for (std::uint32_t gid : gids) {
        if (std::find(seen.begin(), seen.end(), gid) != seen.end())
            continue;
        seen.push_back(gid);
        who->groups.push_back(group_sid(gid));
        if (admins && *admins == gid)
            who->administrator = true;
    }
    who->groups.push_back(everyone_sid());
    if (who->administrator)
        who->groups.push_back(administrators_sid());
    return who;
}

} // namespace

std::shared_ptr<const identity> make_identity(std::uint32_t uid, std::span<const std::uint32_t> gids) {
    return build_identity(uid, gids, administrators().gid);
}

std::shared_ptr<const identity> process_identity() {
    static const std::shared_ptr<const identity> self = [] {
        std::vector<std::uint32_t> gids{static_cast<std::uint32_t>(::getegid())};
        int n = ::getgroups(0, nullptr);
        std::vector<gid_t> more(n > 0 ? n : 0);
        n = more.empty() ? 0 : ::getgroups(static_cast<int>(more.size()), more.data());
        for (int i = 0; i < n; ++i)
            gids.push_back(static_cast<std::uint32_t>(more[i]));
        return make_identity(static_cast<std::uint32_t>(::geteuid()), gids);
    }();
    return self;
}

std::shared_ptr<token_object> find_token(HANDLE token, ACCESS_MASK access) {
    auto object = lookup_handle_as<token_object>(token);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!object->allows(access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

} // namespace krx::platform::security

using namespace krx::platform::security;

namespace {

const HANDLE current_process = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE current_thread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

constexpr GENERIC_MAPPING token_mapping = {TOKEN_READ, TOKEN_WRITE, TOKEN_EXECUTE, TOKEN_ALL_ACCESS};
constexpr DWORD group_attributes = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

// A remote call served on the thread: its caller, and whom the thread impersonated before it began.
struct call_frame {
    std::shared_ptr<const identity> caller;
    std::shared_ptr<const identity> outer_impersonation;
};

struct thread_security {
    std::shared_ptr<const identity> impersonating;
    std::vector<call_frame> calls;
};

thread_local thread_security t_security;

BOOL open_token(std::shared_ptr<const identity> who, bool impersonation, DWORD access, HANDLE* token) {
    if (access & MAXIMUM_ALLOWED)
        access = (access & ~MAXIMUM_ALLOWED) | TOKEN_ALL_ACCESS;
    MapGenericMask(&access, &token_mapping);
    *token =
        krx::platform::insert_handle(std::make_shared<token_object>(std::move(who), impersonation, access));
    return TRUE;
}

BOOL fail(HANDLE* token, DWORD error) {
    if (token != nullptr)
        *token = nullptr;
    SetLastError(error);
    return FALSE;
}

// Lays out SID_AND_ATTRIBUTES entries followed by the SIDs they point to. With counted the entries follow a
// count, as in TOKEN_GROUPS; otherwise they start the buffer, as in TOKEN_USER.
BOOL write_sids(const std::vector<const bytes*>& sids, DWORD attributes, bool counted, LPVOID info,
                DWORD infoBytes, PDWORD returnBytes) {
    size_t headerBytes = counted ? offsetof(TOKEN_GROUPS, Groups) : 0;
    size_t size = headerBytes + sids.size() * sizeof(SID_AND_ATTRIBUTES);
    size_t table = size;
    for (const bytes* sid : sids)
        size += sid->size();
    *returnBytes = static_cast<DWORD>(size);
    if (info == nullptr || infoBytes < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<BYTE*>(info);
    auto* entries = reinterpret_cast<SID_AND_ATTRIBUTES*>(out + headerBytes);
    size_t at = table;
    for (size_t i = 0; i < sids.size(); ++i) {
        std::memcpy(out + at, sids[i]->data(), sids[i]->size());
        entries[i].Sid = out + at;
        entries[i].Attributes = attributes;
        at += sids[i]->size();
    }
    if (counted)
        reinterpret_cast<TOKEN_GROUPS*>(out)->GroupCount = static_cast<DWORD>(sids.size());
    return TRUE;
}

} // namespace

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    if (token == nullptr)
        return fail(token, ERROR_INVALID_PARAMETER);
    if (process != current_process)
        return fail(token, ERROR_INVALID_HANDLE);
    return open_token(process_identity(), false, access, token);
}

BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL, HANDLE* token) {
    if (token == nullptr)
        return fail(token, ERROR_INVALID_PARAMETER);
    if (thread != current_thread)
        return fail(token, ERROR_INVALID_HANDLE);
    if (t_security.impersonating == nullptr)
        return fail(token, ERROR_NO_TOKEN);
    return open_token(t_security.impersonating, true, access, token);
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoBytes,
                         PDWORD returnBytes) {
    if (returnBytes == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = find_token(token, TOKEN_QUERY);
    if (object == nullptr)
        return FALSE;
    const identity& who = object->who();
    switch (infoClass) {
    case TokenUser:
        return write_sids({&who.user}, 0, false, info, infoBytes, returnBytes);
    case TokenGroups: {
        std::vector<const bytes*> sids;
        for (const bytes& g : who.groups)
            sids.push_back(&g);
        return write_sids(sids, group_attributes, true, info, infoBytes, returnBytes);
    }
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
}

BOOL ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level) {
    if (level < SecurityAnonymous || level > SecurityDelegation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_security.impersonating = process_identity();
    return TRUE;
}

BOOL RevertToSelf() {
    t_security.impersonating = nullptr;
    return TRUE;
}

HRESULT CoImpersonateClient() {
    if (t_security.calls.empty())
        return RPC_E_CALL_COMPLETE;
    t_security.impersonating = t_security.calls.back().caller;
    return S_OK;
}

HRESULT CoRevertToSelf() {
    if (t_security.calls.empty())
        return RPC_E_CALL_COMPLETE;
    t_security.impersonating = nullptr;
    return S_OK;
}

namespace krx::platform {

void set_thread_caller(std::uint32_t uid, std::span<const std::uint32_t> gids) {
    t_security.calls.push_back({security::make_identity(uid, gids), std::move(t_security.impersonating)});
    t_security.impersonating = nullptr;
}

void set_thread_caller(std::uint32_t uid, std::span<const std::uint32_t> gids, caller_cache& cache) {
    security::administrators_group admins = security::administrators();
    std::shared_ptr<const security::identity> who;
    {
        std::lock_guard guard(cache.m_lock);
        if (cache.m_identity == nullptr || cache.m_generation != admins.generation) {
            cache.m_identity = security::build_identity(uid, gids, admins.gid);
            cache.m_generation = admins.generation;
        }
        who = cache.m_identity;
    }
    t_security.calls.push_back({std::move(who), std::move(t_security.impersonating)});
    t_security.impersonating = nullptr;
}

void clear_thread_caller() {
    if (t_security.calls.empty())
        return;
    t_security.impersonating = std::move(t_security.calls.back().outer_impersonation);
    t_security.calls.pop_back();
}

} // namespace krx::platform
