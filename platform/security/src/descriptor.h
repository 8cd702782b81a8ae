// Reading either form of a security descriptor into its parts, and writing the self-relative form.
#pragma once

#include "blob.h"

namespace krx::platform::security {

// The parts of a descriptor. A present DACL may be null (it grants everything); sizes are those of the
// parts themselves.
struct descriptor_parts {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    const BYTE* owner = nullptr;
    const BYTE* group = nullptr;
    const BYTE* sacl = nullptr;
    const BYTE* dacl = nullptr;
    size_t owner_size = 0;
    size_t group_size = 0;
    size_t sacl_size = 0;
    size_t dacl_size = 0;

    bool dacl_present() const { return (control & SE_DACL_PRESENT) != 0; }
    bool sacl_present() const { return (control & SE_SACL_PRESENT) != 0; }
};

// False when the descriptor is malformed. A self-relative descriptor is read only inside the process-heap
// block that holds it (when it is in one) and never beyond max_descriptor_bytes.
bool read_descriptor(const void* sd, descriptor_parts& parts);

// The self-relative form: the header, then SACL, DACL, owner and group, each at a 4-byte boundary.
size_t self_relative_size(const descriptor_parts& parts);
void write_self_relative(const descriptor_parts& parts, BYTE* out);

// Control bits that describe each part.
inline constexpr SECURITY_DESCRIPTOR_CONTROL owner_bits = SE_OWNER_DEFAULTED;
inline constexpr SECURITY_DESCRIPTOR_CONTROL group_bits = SE_GROUP_DEFAULTED;
inline constexpr SECURITY_DESCRIPTOR_CONTROL dacl_bits = SE_DACL_PRESENT | SE_DACL_DEFAULTED |
                                                         SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED |
                                                         SE_DACL_PROTECTED;
inline constexpr SECURITY_DESCRIPTOR_CONTROL sacl_bits = SE_SACL_PRESENT | SE_SACL_DEFAULTED |
                                                         SE_SACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERITED |
                                                         SE_SACL_PROTECTED;

} // namespace krx::platform::security
