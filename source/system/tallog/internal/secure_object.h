// The event log's security: one private security descriptor, checked against the calling client's token.
// The service object owns it and shares it with its views and enumerators (std::shared_ptr); the last
// owner frees the descriptor.
//
// Threading: changed only under the module lock; has_access (and check_access) may run without it, as
// a change waits for the checks under way.
#pragma once

#include <modulekit/object_access.h>
#include <win/security.h>

#include <cstddef>
#include <shared_mutex>
#include <vector>

namespace tallog {

using krx::caller_token;

// The log's generic mapping: read 0x20003, write 0x0000C, execute 0x10000, all 0xF000F.
inline constexpr GENERIC_MAPPING event_log_generic_mapping = {0x00020003, 0x0000000C, 0x00010000, 0x000F000F};

class secure_object {
public:
    explicit secure_object(const GENERIC_MAPPING& mapping = event_log_generic_mapping) : m_mapping(mapping) {}
    ~secure_object();
    secure_object(const secure_object&) = delete;
    secure_object& operator=(const secure_object&) = delete;

    // Passes, or throws com::error E_ACCESSDENIED. Without a descriptor, or for 0, everything passes.
    // Failures to get the caller's token or to check are win32::error.
    void check_access(ACCESS_MASK desired) const;
    bool has_access(ACCESS_MASK desired) const;

    // Sets the parts of the descriptor that info names from descriptor: the first time it makes the
    // object's descriptor from it with the caller's token, later it changes it. win32::error on failure.
    void apply(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor);

    // Takes over a self-relative descriptor in a process-heap block (HeapAlloc), or none (null), as the
    // object's descriptor; the one held before is freed.
    void adopt(PSECURITY_DESCRIPTOR heap_descriptor);

    // The object's descriptor (self-relative), or null.
    PSECURITY_DESCRIPTOR descriptor() const { return m_descriptor; }
    // A descriptor that is there and valid.
    bool has_valid_descriptor() const;
    const GENERIC_MAPPING& mapping() const { return m_mapping; }

private:
    mutable std::shared_mutex m_change; // checks share it, changes hold it alone
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    GENERIC_MAPPING m_mapping;
};

// The descriptor a log without stored settings starts from: a DACL giving Everyone 0x3000F and
// Administrators 0xF000F, no owner, group or SACL. Applied with owner, group, DACL and SACL information.
void apply_default_security(secure_object& object);

// The stored form of the descriptor: u16 version 0, u32 length L, L bytes of self-relative descriptor.
std::vector<BYTE> settings_bytes(PSECURITY_DESCRIPTOR descriptor);

// Reads the stored form. Version not 0: E_INVALIDARG. Length 0: no descriptor (null). A value shorter
// than its fields or its stated length, or a descriptor that is not a valid self-relative one:
// HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR). Errors are thrown as com::error; the descriptor comes
// back in a process-heap block for secure_object::adopt.
PSECURITY_DESCRIPTOR read_settings(const BYTE* bytes, std::size_t size);

} // namespace tallog
