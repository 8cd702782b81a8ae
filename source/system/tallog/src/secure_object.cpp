/*
 * Guards an object with a private security descriptor and converts that descriptor to and from its
 * stored bytes. Access checks share the m_change lock, while apply and adopt hold it exclusively
 * because they may replace the descriptor's memory. apply_default_security builds a starting
 * descriptor and hands it to apply; settings_bytes and read_settings are inverse to each other.
 */
#include "secure_object.h"

#include <foundation/com/error.h>
#include <foundation/win32/error.h>
#include <win/heap.h>
#include <win/message.h>
#include <win/thread.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace tallog {

namespace {

// Call it directly after the failing function, before another API call can overwrite the thread's
// last error.
[[noreturn]] void raise_last_error() {
    win32::raise(GetLastError());
}

struct sid_deleter {
    void operator()(void* sid) const { FreeSid(sid); }
};
using sid_ptr = std::unique_ptr<void, sid_deleter>;

struct local_deleter {
    void operator()(void* block) const { LocalFree(block); }
};

// Only the first count sub-authorities are used: with a count of 1, second is ignored.
sid_ptr well_known_sid(const SID_IDENTIFIER_AUTHORITY& authority, BYTE count, DWORD first, DWORD second) {
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, &sid))
        raise_last_error();
    return sid_ptr(sid);
}

} // namespace

secure_object::~secure_object() {
    if (m_descriptor)
        DestroyPrivateObjectSecurity(&m_descriptor);
}

bool secure_object::has_access(ACCESS_MASK desired) const {
    std::shared_lock lock(m_change);
    return krx::caller_has_access(m_descriptor, m_mapping, desired);
}

void secure_object::check_access(ACCESS_MASK desired) const {
    if (!has_access(desired))
        com::raise(E_ACCESSDENIED, nullptr);
}

// The first call creates the descriptor, taking missing parts such as the owner from the caller's
// token, and does not use info. Later calls replace only the parts info names.
void secure_object::apply(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor) {
    caller_token token;
    std::unique_lock lock(m_change);
    if (!m_descriptor) {
        if (!CreatePrivateObjectSecurity(nullptr, descriptor, &m_descriptor, FALSE, token.get(), &m_mapping))
            raise_last_error();
        return;
    }
    // Takes the pointer's address because it may free the old block and store a new one.
    if (!SetPrivateObjectSecurity(info, descriptor, &m_descriptor, &m_mapping, token.get()))
        raise_last_error();
}

// Takes ownership. The block must come from the process heap, as read_settings allocates it,
// because DestroyPrivateObjectSecurity will free it. Null leaves the object without a descriptor,
// so the next apply creates one.
void secure_object::adopt(PSECURITY_DESCRIPTOR heap_descriptor) {
    std::unique_lock lock(m_change);
    if (m_descriptor)
        DestroyPrivateObjectSecurity(&m_descriptor);
    m_descriptor = heap_descriptor;
}

bool secure_object::has_valid_descriptor() const {
    return m_descriptor && IsValidSecurityDescriptor(m_descriptor);
}

void apply_default_security(secure_object& object) {
    sid_ptr everyone = well_known_sid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0);
    sid_ptr administrators =
        well_known_sid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);

    EXPLICIT_ACCESS_W entries[2] = {};
    entries[0].grfAccessPermissions = 0x0003000F;
    entries[0].grfAccessMode = SET_ACCESS;
    entries[0].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field holds a SID pointer, not a name.
    entries[0].Trustee.ptstrName = static_cast<LPWSTR>(everyone.get());
    // Holds every bit of the mask given to everyone, plus 0x000C0000.
    entries[1].grfAccessPermissions = 0x000F000F;
    entries[1].grfAccessMode = SET_ACCESS;
    entries[1].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[1].Trustee.TrusteeType = TRUSTEE_IS_ALIAS;
    entries[1].Trustee.ptstrName = static_cast<LPWSTR>(administrators.get());

    PACL acl = nullptr;
    // The error is the return value here, so the thread's last error is not consulted.
    if (DWORD code = SetEntriesInAclW(2, entries, nullptr, &acl); code != ERROR_SUCCESS)
        win32::raise(code);
    // The descriptor below only points at this list, so it must stay allocated until apply has
    // made its own copy.
    std::unique_ptr<ACL, local_deleter> held_acl(acl);

    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE))
        raise_last_error();
    object.apply(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                     SACL_SECURITY_INFORMATION,
                 &descriptor);
}

// Writes two zero bytes, the length as four bytes with the lowest first, then the descriptor. A
// length of 300 is stored as 2C 01 00 00 and gives 306 bytes in all; a null descriptor gives six
// zero bytes. The descriptor must be self-relative, as it is copied as one block.
std::vector<BYTE> settings_bytes(PSECURITY_DESCRIPTOR descriptor) {
    DWORD length = descriptor ? GetSecurityDescriptorLength(descriptor) : 0;
    std::vector<BYTE> bytes(6 + length);
    bytes[0] = 0;
    bytes[1] = 0;
    for (int i = 0; i < 4; ++i)
        bytes[2 + i] = static_cast<BYTE>(length >> (8 * i));
    if (length)
        std::memcpy(bytes.data() + 6, descriptor, length);
    return bytes;
}

// Returns a process-heap block that the caller owns, or null when the stored length is zero. Bytes
// after the stated length are ignored.
PSECURITY_DESCRIPTOR read_settings(const BYTE* bytes, std::size_t size) {
    constexpr HRESULT damaged = HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR);
    if (size < 2)
        com::raise(damaged, nullptr);
    if ((bytes[0] | bytes[1]) != 0)
        com::raise(E_INVALIDARG, nullptr);
    // Also keeps size - 6 further down from wrapping around.
    if (size < 6)
        com::raise(damaged, nullptr);
    DWORD length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<DWORD>(bytes[2 + i]) << (8 * i);
    if (length == 0)
        return nullptr;
    // A descriptor cut short, or one that is not a sound self-relative descriptor, is refused: using it as
    // read would decide access from whatever the bytes happen to say.
    if (length > size - 6 || length < sizeof(SECURITY_DESCRIPTOR_RELATIVE))
        com::raise(damaged, nullptr);
    PSECURITY_DESCRIPTOR descriptor = HeapAlloc(GetProcessHeap(), 0, length);
    if (!descriptor)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memcpy(descriptor, bytes + 6, length);
    const auto* header = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    // IsValidSecurityDescriptor is not told how large the block is, so the descriptor's own length
    // is compared with it too.
    if (!(header->Control & SE_SELF_RELATIVE) || !IsValidSecurityDescriptor(descriptor) ||
        GetSecurityDescriptorLength(descriptor) > length) {
        // Nothing owns the block yet, so it is freed by hand before the raise.
        HeapFree(GetProcessHeap(), 0, descriptor);
        com::raise(damaged, nullptr);
    }
    return descriptor;
}

} // namespace tallog
