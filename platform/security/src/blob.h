// Byte-level reading and writing of SIDs and ACLs. Every reader takes the number of bytes it may look at,
// so that blobs from outside (stored descriptors, remote calls) are never read past their end.
#pragma once

#include <win/security.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace krx::platform::security {

static_assert(std::endian::native == std::endian::little, "the ACL and descriptor layouts are little-endian");

using bytes = std::vector<BYTE>;

inline WORD load16(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline DWORD load32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(BYTE* p, WORD v) {
    std::memcpy(p, &v, sizeof v);
}
inline void store32(BYTE* p, DWORD v) {
    std::memcpy(p, &v, sizeof v);
}

// The most a self-relative descriptor can span: its header, two ACLs of at most 64 KiB and two SIDs.
inline constexpr size_t max_descriptor_bytes = 20 + 2 * 0x10000 + 2 * SECURITY_MAX_SID_SIZE;

inline constexpr size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// The length of a well-formed SID at p that fits in avail bytes; 0 otherwise.
inline size_t sid_length(const BYTE* p, size_t avail) {
    if (p == nullptr || avail < 8 || p[0] != SID_REVISION || p[1] > SID_MAX_SUB_AUTHORITIES)
        return 0;
    size_t n = 8 + 4 * size_t{p[1]};
    return n <= avail ? n : 0;
}

inline bool sid_equal(const BYTE* a, const BYTE* b) {
    size_t n = sid_length(a, SECURITY_MAX_SID_SIZE);
    return n != 0 && n == sid_length(b, SECURITY_MAX_SID_SIZE) && std::memcmp(a, b, n) == 0;
}

inline bytes make_sid(std::uint64_t authority, std::initializer_list<DWORD> subs) {
    bytes sid(8 + 4 * subs.size());
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subs.size());
    for (int i = 0; i < 6; ++i)
        sid[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
    size_t at = 8;
    for (DWORD s : subs) {
        store32(&sid[at], s);
        at += 4;
    }
    return sid;
}

// Unix accounts live under identifier authority 22: users S-1-22-1-uid, groups S-1-22-2-gid.
inline constexpr std::uint64_t unix_authority = 22;
inline constexpr DWORD unix_user_rid = 1;
inline constexpr DWORD unix_group_rid = 2;

inline bytes user_sid(std::uint32_t uid) {
    return make_sid(unix_authority, {unix_user_rid, uid});
}
inline bytes group_sid(std::uint32_t gid) {
    return make_sid(unix_authority, {unix_group_rid, gid});
}
inline bytes everyone_sid() {
    return make_sid(1, {SECURITY_WORLD_RID});
}
inline bytes administrators_sid() {
    return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
}

inline std::uint64_t sid_authority(const BYTE* sid) {
    std::uint64_t a = 0;
    for (int i = 0; i < 6; ++i)
        a = (a << 8) | sid[2 + i];
    return a;
}
inline DWORD sid_sub(const BYTE* sid, size_t i) {
    return load32(sid + 8 + 4 * i);
}

// ACEs whose body after the 8 bytes of header and mask is a SID.
inline bool ace_has_sid(BYTE type) {
    return type <= 3;
} // allowed, denied, audit, alarm
inline constexpr size_t ace_sid_offset = 8;

// The length (AclSize) of a well-formed ACL at p that fits in avail bytes; 0 otherwise. ACEs of types
// this layer does not know are accepted as long as their sizes stay inside the ACL.
inline size_t acl_length(const BYTE* p, size_t avail) {
    if (p == nullptr || avail < sizeof(ACL) || p[0] < ACL_REVISION || p[0] > ACL_REVISION_DS)
        return 0;
    size_t size = load16(p + 2);
    size_t count = load16(p + 4);
    if (size < sizeof(ACL) || size > avail)
        return 0;
    size_t at = sizeof(ACL);
    for (size_t i = 0; i < count; ++i) {
        if (size - at < sizeof(ACE_HEADER))
            return 0;
        size_t ace = load16(p + at + 2);
        if (ace < sizeof(ACE_HEADER) || ace > size - at)
            return 0;
        if (ace_has_sid(p[at]) &&
            (ace < ace_sid_offset || sid_length(p + at + ace_sid_offset, ace - ace_sid_offset) == 0))
            return 0;
        at += ace;
    }
    return size;
}

// The bytes of the ACL's ACEs in use, header included.
inline size_t acl_used(const BYTE* acl) {
    size_t at = sizeof(ACL);
    for (size_t i = 0, n = load16(acl + 4); i < n; ++i)
        at += load16(acl + at + 2);
    return at;
}

// One ACE as a view over its bytes.
struct ace_view {
    const BYTE* raw;
    BYTE type() const { return raw[0]; }
    BYTE flags() const { return raw[1]; }
    WORD size() const { return load16(raw + 2); }
    ACCESS_MASK mask() const { return load32(raw + 4); }
    const BYTE* sid() const { return raw + ace_sid_offset; }
};

// The ACEs of a well-formed ACL, in order.
inline std::vector<ace_view> aces_of(const BYTE* acl) {
    std::vector<ace_view> out;
    size_t at = sizeof(ACL);
    for (size_t i = 0, n = load16(acl + 4); i < n; ++i) {
        out.push_back({acl + at});
        at += load16(acl + at + 2);
    }
    return out;
}

inline bytes make_ace(BYTE type, BYTE flags, ACCESS_MASK mask, const BYTE* sid) {
    size_t n = sid_length(sid, SECURITY_MAX_SID_SIZE);
    bytes ace(ace_sid_offset + n);
    ace[0] = type;
    ace[1] = flags;
    store16(&ace[2], static_cast<WORD>(ace.size()));
    store32(&ace[4], mask);
    std::memcpy(&ace[ace_sid_offset], sid, n);
    return ace;
}

// An ACL of the given ACEs (each a complete ACE); empty when it would pass 64 KiB.
inline bytes make_acl(const std::vector<bytes>& aces, BYTE revision = ACL_REVISION) {
    size_t size = sizeof(ACL);
    for (const auto& a : aces)
        size += a.size();
    size = align4(size);
    if (size > 0xFFFC || aces.size() > 0xFFFF)
        return {};
    bytes acl(size);
    acl[0] = revision;
    store16(&acl[2], static_cast<WORD>(size));
    store16(&acl[4], static_cast<WORD>(aces.size()));
    size_t at = sizeof(ACL);
    for (const auto& a : aces) {
        std::memcpy(&acl[at], a.data(), a.size());
        at += a.size();
    }
    return acl;
}

// A copy of the ACL with generic rights mapped in every ACE that applies to the object itself (ACEs that
// are only inherited keep theirs for the children).
bytes map_acl(const BYTE* acl, const GENERIC_MAPPING& mapping);

} // namespace krx::platform::security
