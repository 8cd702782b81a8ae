#include "descriptor.h"
#include "heap_blocks.h"
#include "identity.h"

#include <win/error.h>
#include <win/heap.h>

using namespace krx::platform::security;

namespace {

// A descriptor being assembled, holding the mapped copies of its ACLs.
struct assembly {
    descriptor_parts parts;
    bytes dacl;
    bytes sacl;

    void set_dacl(const descriptor_parts& from, const GENERIC_MAPPING& mapping) {
        parts.control = (parts.control & ~dacl_bits) | (from.control & dacl_bits & ~SE_DACL_DEFAULTED);
        dacl = from.dacl ? map_acl(from.dacl, mapping) : bytes{};
        parts.dacl = from.dacl ? dacl.data() : nullptr;
        parts.dacl_size = dacl.size();
    }
    void set_sacl(const descriptor_parts& from, const GENERIC_MAPPING& mapping) {
        parts.control = (parts.control & ~sacl_bits) | (from.control & sacl_bits & ~SE_SACL_DEFAULTED);
        sacl = from.sacl ? map_acl(from.sacl, mapping) : bytes{};
        parts.sacl = from.sacl ? sacl.data() : nullptr;
        parts.sacl_size = sacl.size();
    }
    void set_owner(const BYTE* sid, size_t size) {
        parts.owner = sid;
        parts.owner_size = size;
    }
    void set_group(const BYTE* sid, size_t size) {
        parts.group = sid;
        parts.group_size = size;
    }

    // The self-relative descriptor on the process heap; null with the last error set.
    PSECURITY_DESCRIPTOR allocate() const {
        size_t size = self_relative_size(parts);
        auto* mem = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (mem == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        write_self_relative(parts, mem);
        return mem;
    }
};

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::shared_ptr<token_object> token_for(HANDLE token) {
    if (token == nullptr) {
        SetLastError(ERROR_NO_TOKEN);
        return nullptr;
    }
    return find_token(token, TOKEN_QUERY);
}

} // namespace

BOOL CreatePrivateObjectSecurity(PSECURITY_DESCRIPTOR parent, PSECURITY_DESCRIPTOR creator,
                                 PSECURITY_DESCRIPTOR* newDescriptor, BOOL, HANDLE token,
                                 const GENERIC_MAPPING* mapping) {
    if (newDescriptor == nullptr || mapping == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    *newDescriptor = nullptr;
    if (parent != nullptr) // no object of this system has children that inherit its security
        return fail(ERROR_NOT_SUPPORTED);
    descriptor_parts given;
    if (creator != nullptr && !read_descriptor(creator, given))
        return fail(ERROR_INVALID_SECURITY_DESCR);
    auto client = token_for(token);
    if (client == nullptr)
        return FALSE;
    const identity& who = client->who();
    if (given.owner != nullptr && !who.holds(given.owner))
        return fail(ERROR_INVALID_OWNER);

    assembly out;
    if (given.owner != nullptr)
        out.set_owner(given.owner, given.owner_size);
    else
        out.set_owner(who.user.data(), who.user.size());
    if (given.group != nullptr)
        out.set_group(given.group, given.group_size);
    else
        out.set_group(who.groups.front().data(), who.groups.front().size());

    bytes default_acl;
    descriptor_parts fallback;
    if (!given.dacl_present()) {
        default_acl = make_acl({make_ace(ACCESS_ALLOWED_ACE_TYPE, 0, mapping->GenericAll, who.user.data())});
        fallback.control = SE_DACL_PRESENT;
        fallback.dacl = default_acl.data();
        fallback.dacl_size = default_acl.size();
    }
    out.set_dacl(given.dacl_present() ? given : fallback, *mapping);
    out.set_sacl(given, *mapping);

    *newDescriptor = out.allocate();
    return *newDescriptor != nullptr ? TRUE : FALSE;
}

BOOL GetPrivateObjectSecurity(PSECURITY_DESCRIPTOR objectDescriptor, SECURITY_INFORMATION info,
                              PSECURITY_DESCRIPTOR result, DWORD resultBytes, PDWORD returnBytes) {
    if (returnBytes == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    descriptor_parts all;
    if (!read_descriptor(objectDescriptor, all))
        return fail(ERROR_INVALID_SECURITY_DESCR);
    descriptor_parts chosen;
    if (info & OWNER_SECURITY_INFORMATION) {
        chosen.owner = all.owner;
        chosen.owner_size = all.owner_size;
        chosen.control |= all.control & owner_bits;
    }
    if (info & GROUP_SECURITY_INFORMATION) {
        chosen.group = all.group;
        chosen.group_size = all.group_size;
        chosen.control |= all.control & group_bits;
    }
    if (info & DACL_SECURITY_INFORMATION) {
        chosen.dacl = all.dacl;
        chosen.dacl_size = all.dacl_size;
        chosen.control |= all.control & dacl_bits;
    }
    if (info & SACL_SECURITY_INFORMATION) {
        chosen.sacl = all.sacl;
        chosen.sacl_size = all.sacl_size;
        chosen.control |= all.control & sacl_bits;
    }
    size_t size = self_relative_size(chosen);
    *returnBytes = static_cast<DWORD>(size);
    if (result == nullptr || resultBytes < size)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    write_self_relative(chosen, static_cast<BYTE*>(result));
    return TRUE;
}

BOOL SetPrivateObjectSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR modification,
                              PSECURITY_DESCRIPTOR* objectDescriptor, const GENERIC_MAPPING* mapping,
                              HANDLE token) {
    if (objectDescriptor == nullptr || mapping == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    descriptor_parts old, change;
    if (!read_descriptor(*objectDescriptor, old) || !read_descriptor(modification, change))
        return fail(ERROR_INVALID_SECURITY_DESCR);
    if (!heap_block(*objectDescriptor)) // it is replaced, so it must be a block this heap can free
        return fail(ERROR_INVALID_PARAMETER);

    assembly out;
    out.parts.control = old.control & (owner_bits | group_bits);
    out.set_owner(old.owner, old.owner_size);
    out.set_group(old.group, old.group_size);
    out.set_dacl(old, *mapping);
    out.set_sacl(old, *mapping);
    if (info & OWNER_SECURITY_INFORMATION) {
        if (change.owner == nullptr)
            return fail(ERROR_INVALID_OWNER);
        auto client = token_for(token);
        if (client == nullptr)
            return FALSE;
        if (!client->who().holds(change.owner))
            return fail(ERROR_INVALID_OWNER);
        out.set_owner(change.owner, change.owner_size);
        out.parts.control &= ~SE_OWNER_DEFAULTED;
    }
    if (info & GROUP_SECURITY_INFORMATION) {
        if (change.group == nullptr)
            return fail(ERROR_INVALID_PRIMARY_GROUP);
        out.set_group(change.group, change.group_size);
        out.parts.control &= ~SE_GROUP_DEFAULTED;
    }
    if (info & DACL_SECURITY_INFORMATION)
        out.set_dacl(change, *mapping);
    if (info & SACL_SECURITY_INFORMATION)
        out.set_sacl(change, *mapping);

    PSECURITY_DESCRIPTOR replacement = out.allocate();
    if (replacement == nullptr)
        return FALSE;
    HeapFree(GetProcessHeap(), 0, *objectDescriptor);
    *objectDescriptor = replacement;
    return TRUE;
}

BOOL DestroyPrivateObjectSecurity(PSECURITY_DESCRIPTOR* objectDescriptor) {
    if (objectDescriptor == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    if (!HeapFree(GetProcessHeap(), 0, *objectDescriptor))
        return FALSE;
    *objectDescriptor = nullptr;
    return TRUE;
}
