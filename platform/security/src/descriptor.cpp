/*
 * Parses, builds and converts security descriptors in both layouts: absolute, which holds
 * pointers, and self-relative, which holds offsets from its own start. read_descriptor turns
 * either one into a descriptor_parts that points into the original memory, so that memory must
 * outlive the parts. The getters, the length and validity queries and MakeSelfRelativeSD start
 * from that parse, while the setters edit an absolute descriptor in place once
 * InitializeSecurityDescriptor has prepared it. self_relative_size and write_self_relative belong
 * together: the first gives the space that the second fills.
 */
#include "descriptor.h"
#include "heap_blocks.h"

#include <win/error.h>

#include <algorithm>

namespace krx::platform::security {

namespace {

// What may be read at p: at most cap bytes, and never past the heap block holding p.
size_t readable(const void* p, size_t cap) {
    // Where heap_extent has no answer, cap alone is the limit.
    return std::min(cap, heap_extent(p).value_or(cap));
}

// The pointer is stored even when the SID is malformed; only the returned result tells whether it
// may be used.
bool read_sid_part(const BYTE* sid, size_t avail, const BYTE*& out, size_t& size) {
    size = sid_length(sid, avail);
    out = sid;
    return size != 0;
}

bool read_acl_part(const BYTE* acl, size_t avail, const BYTE*& out, size_t& size) {
    size = acl_length(acl, avail);
    out = acl;
    return size != 0;
}

bool read_self_relative(const BYTE* p, size_t limit, descriptor_parts& parts) {
    if (limit < sizeof(SECURITY_DESCRIPTOR_RELATIVE))
        return false;
    // Reads the offset stored at field and checks the part it leads to. A zero offset, or an ACL
    // whose present bit is clear, counts as success and leaves the part null, so a present but
    // null DACL stays distinguishable through the control bits.
    auto part = [&](size_t field, bool wanted, bool is_acl, const BYTE*& out, size_t& size) {
        DWORD offset = load32(p + field);
        if (!wanted || offset == 0)
            return true;
        // An offset below 20 would overlap the header, and one at or past limit would make limit -
        // offset wrap around. With a limit of 100, an offset of 84 leaves 16 bytes, just enough
        // for a SID with two sub-authorities.
        if (offset < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || offset >= limit)
            return false;
        return is_acl ? read_acl_part(p + offset, limit - offset, out, size)
                      : read_sid_part(p + offset, limit - offset, out, size);
    };
    return part(4, true, false, parts.owner, parts.owner_size) &&
           part(8, true, false, parts.group, parts.group_size) &&
           part(12, parts.sacl_present(), true, parts.sacl, parts.sacl_size) &&
           part(16, parts.dacl_present(), true, parts.dacl, parts.dacl_size);
}

bool read_absolute(const SECURITY_DESCRIPTOR* sd, descriptor_parts& parts) {
    auto* owner = static_cast<const BYTE*>(sd->Owner);
    auto* group = static_cast<const BYTE*>(sd->Group);
    auto* sacl = reinterpret_cast<const BYTE*>(sd->Sacl);
    auto* dacl = reinterpret_cast<const BYTE*>(sd->Dacl);
    // Each part is a separate allocation as far as this code knows, so each gets its own limit
    // instead of sharing the descriptor's. Null pointers are accepted and leave the part null.
    return (owner == nullptr ||
            read_sid_part(owner, readable(owner, SECURITY_MAX_SID_SIZE), parts.owner, parts.owner_size)) &&
           (group == nullptr ||
            read_sid_part(group, readable(group, SECURITY_MAX_SID_SIZE), parts.group, parts.group_size)) &&
           (!parts.sacl_present() || sacl == nullptr ||
            read_acl_part(sacl, readable(sacl, 0xFFFF), parts.sacl, parts.sacl_size)) &&
           (!parts.dacl_present() || dacl == nullptr ||
            read_acl_part(dacl, readable(dacl, 0xFFFF), parts.dacl, parts.dacl_size));
}

} // namespace

bool read_descriptor(const void* sd, descriptor_parts& parts) {
    parts = {};
    if (sd == nullptr)
        return false;
    auto* p = static_cast<const BYTE*>(sd);
    size_t limit = readable(p, max_descriptor_bytes);
    // The first four bytes hold the revision and the control word, which must be readable before
    // the layout is known.
    if (limit < 4 || p[0] != SECURITY_DESCRIPTOR_REVISION)
        return false;
    // Set before either reader runs, because both ask parts whether the ACLs are present. After a
    // failure parts may be partly filled and must not be used.
    parts.control = load16(p + 2);
    if (parts.control & SE_SELF_RELATIVE)
        return read_self_relative(p, limit, parts);
    if (limit < sizeof(SECURITY_DESCRIPTOR))
        return false;
    return read_absolute(static_cast<const SECURITY_DESCRIPTOR*>(sd), parts);
}

// Each part is rounded up to 4 bytes. A 30-byte DACL with 16-byte owner and group SIDs needs 20 +
// 32 + 16 + 16 = 84.
size_t self_relative_size(const descriptor_parts& parts) {
    size_t size = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
    if (parts.sacl)
        size += align4(parts.sacl_size);
    if (parts.dacl)
        size += align4(parts.dacl_size);
    if (parts.owner)
        size += align4(parts.owner_size);
    if (parts.group)
        size += align4(parts.group_size);
    return size;
}

void write_self_relative(const descriptor_parts& parts, BYTE* out) {
    // Clearing first leaves absent parts with offset 0 and the padding with no old bytes. It also
    // means that parts must not point into out, which needs room for self_relative_size(parts)
    // bytes.
    std::fill_n(out, self_relative_size(parts), BYTE{0});
    out[0] = SECURITY_DESCRIPTOR_REVISION;
    SECURITY_DESCRIPTOR_CONTROL control = parts.control | SE_SELF_RELATIVE;
    // Bits that describe an ACL mean nothing without it, so they are dropped along with it.
    if (!parts.dacl_present())
        control &= ~dacl_bits;
    if (!parts.sacl_present())
        control &= ~sacl_bits;
    store16(out + 2, control);
    size_t at = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
    auto place = [&](const BYTE* part, size_t size, size_t field) {
        if (part == nullptr)
            return;
        std::copy_n(part, size, out + at);
        store32(out + field, static_cast<DWORD>(at));
        at += align4(size);
    };
    // The ACLs go first, then the SIDs. With a 32-byte DACL and 16-byte SIDs, the DACL lands at
    // 20, the owner at 52 and the group at 68, ending at 84.
    if (parts.sacl_present())
        place(parts.sacl, parts.sacl_size, 12);
    if (parts.dacl_present())
        place(parts.dacl, parts.dacl_size, 16);
    place(parts.owner, parts.owner_size, 4);
    place(parts.group, parts.group_size, 8);
}

} // namespace krx::platform::security

using namespace krx::platform::security;

namespace {

// The absolute descriptor behind sd, or null with ERROR_INVALID_SECURITY_DESCR.
SECURITY_DESCRIPTOR* absolute(PSECURITY_DESCRIPTOR sd) {
    auto* d = static_cast<SECURITY_DESCRIPTOR*>(sd);
    // The setters store pointers, which the self-relative layout has no fields for, so that layout
    // is refused here.
    if (d == nullptr || d->Revision != SECURITY_DESCRIPTOR_REVISION || (d->Control & SE_SELF_RELATIVE)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return nullptr;
    }
    return d;
}

bool read_or_fail(PSECURITY_DESCRIPTOR sd, descriptor_parts& parts) {
    if (read_descriptor(sd, parts))
        return true;
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
}

BOOL set_sid(PSECURITY_DESCRIPTOR sd, PSID sid, BOOL defaulted, PSID SECURITY_DESCRIPTOR::*field,
             SECURITY_DESCRIPTOR_CONTROL flag) {
    auto* d = absolute(sd);
    if (d == nullptr)
        return FALSE;
    if (sid != nullptr && sid_length(static_cast<const BYTE*>(sid), SECURITY_MAX_SID_SIZE) == 0) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // Only the pointer is stored, so the SID must stay alive as long as the descriptor uses it.
    // Null removes the SID, and its defaulted flag is then cleared whatever the caller passed.
    d->*field = sid;
    d->Control = (d->Control & ~flag) | (sid != nullptr && defaulted ? flag : 0);
    return TRUE;
}

BOOL get_sid(PSECURITY_DESCRIPTOR sd, PSID* sid, LPBOOL defaulted, const BYTE* descriptor_parts::*part,
             SECURITY_DESCRIPTOR_CONTROL flag) {
    descriptor_parts parts;
    if (sid == nullptr || defaulted == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A descriptor without this SID is still a success, with *sid null. Otherwise the pointer
    // refers to the descriptor's own memory or to the SID it was given.
    if (!read_or_fail(sd, parts))
        return FALSE;
    *sid = const_cast<BYTE*>(parts.*part);
    *defaulted = (parts.control & flag) ? TRUE : FALSE;
    return TRUE;
}

BOOL set_acl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL acl, BOOL defaulted,
             PACL SECURITY_DESCRIPTOR::*field, SECURITY_DESCRIPTOR_CONTROL present_flag,
             SECURITY_DESCRIPTOR_CONTROL defaulted_flag) {
    auto* d = absolute(sd);
    if (d == nullptr)
        return FALSE;
    // Checked before anything is written, so a rejected ACL leaves the descriptor unchanged. A
    // null ACL with present set is accepted and recorded as present, which differs from having
    // none.
    if (present && acl != nullptr && acl_length(reinterpret_cast<const BYTE*>(acl), acl->AclSize) == 0) {
        SetLastError(ERROR_INVALID_ACL);
        return FALSE;
    }
    // Both flags are cleared first so that replacing an ACL cannot inherit the previous one's
    // defaulted state.
    d->Control &= ~(present_flag | defaulted_flag);
    d->*field = present ? acl : nullptr;
    if (present)
        d->Control |= present_flag | (defaulted ? defaulted_flag : 0);
    return TRUE;
}

BOOL get_acl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* acl, LPBOOL defaulted,
             const BYTE* descriptor_parts::*part, SECURITY_DESCRIPTOR_CONTROL present_flag,
             SECURITY_DESCRIPTOR_CONTROL defaulted_flag) {
    descriptor_parts parts;
    if (present == nullptr || acl == nullptr || defaulted == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!read_or_fail(sd, parts))
        return FALSE;
    // The present flag decides, not the pointer: a present null ACL gives *present TRUE and *acl
    // null. Callers have to look at both to tell it from an absent one.
    const bool is = (parts.control & present_flag) != 0;
    *present = is ? TRUE : FALSE;
    *acl = is ? reinterpret_cast<PACL>(const_cast<BYTE*>(parts.*part)) : nullptr;
    *defaulted = is && (parts.control & defaulted_flag) ? TRUE : FALSE;
    return TRUE;
}

} // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
    if (sd == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    *static_cast<SECURITY_DESCRIPTOR*>(sd) = SECURITY_DESCRIPTOR{};
    // The setters test this field, so they fail on a descriptor that has not been through here.
    static_cast<SECURITY_DESCRIPTOR*>(sd)->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted) {
    return set_acl(sd, present, dacl, defaulted, &SECURITY_DESCRIPTOR::Dacl, SE_DACL_PRESENT,
                   SE_DACL_DEFAULTED);
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* dacl, LPBOOL defaulted) {
    return get_acl(sd, present, dacl, defaulted, &descriptor_parts::dacl, SE_DACL_PRESENT, SE_DACL_DEFAULTED);
}

BOOL SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL sacl, BOOL defaulted) {
    return set_acl(sd, present, sacl, defaulted, &SECURITY_DESCRIPTOR::Sacl, SE_SACL_PRESENT,
                   SE_SACL_DEFAULTED);
}

BOOL GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* sacl, LPBOOL defaulted) {
    return get_acl(sd, present, sacl, defaulted, &descriptor_parts::sacl, SE_SACL_PRESENT, SE_SACL_DEFAULTED);
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted) {
    return set_sid(sd, owner, defaulted, &SECURITY_DESCRIPTOR::Owner, SE_OWNER_DEFAULTED);
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, LPBOOL defaulted) {
    return get_sid(sd, owner, defaulted, &descriptor_parts::owner, SE_OWNER_DEFAULTED);
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted) {
    return set_sid(sd, group, defaulted, &SECURITY_DESCRIPTOR::Group, SE_GROUP_DEFAULTED);
}

BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID* group, LPBOOL defaulted) {
    return get_sid(sd, group, defaulted, &descriptor_parts::group, SE_GROUP_DEFAULTED);
}

BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absoluteSd, PSECURITY_DESCRIPTOR selfRelative,
                        LPDWORD bufferBytes) {
    descriptor_parts parts;
    if (bufferBytes == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!read_or_fail(absoluteSd, parts))
        return FALSE;
    if (parts.control & SE_SELF_RELATIVE) {
        SetLastError(ERROR_BAD_DESCRIPTOR_FORMAT);
        return FALSE;
    }
    size_t size = self_relative_size(parts);
    // A null or short buffer makes this a size query: the needed size is stored and the caller
    // tries again. On success *bufferBytes keeps the value the caller passed.
    if (selfRelative == nullptr || *bufferBytes < size) {
        *bufferBytes = static_cast<DWORD>(size);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    write_self_relative(parts, static_cast<BYTE*>(selfRelative));
    return TRUE;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR sd) {
    descriptor_parts parts;
    if (!read_descriptor(sd, parts))
        return 0;
    // For an absolute descriptor the answer is the size it would have once made self-relative, not
    // the size of its structure.
    if (!(parts.control & SE_SELF_RELATIVE))
        return static_cast<DWORD>(self_relative_size(parts));
    // A stored descriptor may order or space its parts differently: it spans to the end of its last part.
    auto* base = static_cast<const BYTE*>(sd);
    size_t span = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
    // The furthest end wins, whatever the order. A 28-byte DACL at 20 and a 12-byte owner at 48
    // end at 48 and 60, giving 60; padding after the last part is not counted.
    for (auto [part, size] :
         {std::pair{parts.owner, parts.owner_size}, std::pair{parts.group, parts.group_size},
          std::pair{parts.sacl, parts.sacl_size}, std::pair{parts.dacl, parts.dacl_size}})
        if (part != nullptr)
            span = std::max(span, static_cast<size_t>(part - base) + size);
    return static_cast<DWORD>(span);
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd) {
    descriptor_parts parts;
    // Absent parts do not make a descriptor invalid here, though AccessCheck also insists on an
    // owner and a group.
    return read_or_fail(sd, parts) ? TRUE : FALSE;
}
