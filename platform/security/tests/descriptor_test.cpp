#include "security_helpers.h"

#include <win/heap.h>

using namespace krx::security_test;

namespace {

// Owner S-1-22-1-1000, group S-1-22-2-1000, DACL: allow Everyone 0x3000F (inherited by containers and
// objects), deny S-1-22-1-1000 0x4. Its self-relative form, written out by hand:
const bytes known_self_relative = {
    // header: revision 1, control SE_SELF_RELATIVE | SE_DACL_PRESENT, owner 0x48, group 0x58, no SACL,
    // DACL 0x14
    0x01, 0x00, 0x04, 0x80, 0x48, 0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14,
    0x00, 0x00, 0x00,
    // DACL: revision 2, size 52, 2 ACEs
    0x02, 0x00, 0x34, 0x00, 0x02, 0x00, 0x00, 0x00,
    // allowed, flags 3, size 20, mask 0x3000F, S-1-1-0
    0x00, 0x03, 0x14, 0x00, 0x0F, 0x00, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x00,
    // denied, flags 0, size 24, mask 0x4, S-1-22-1-1000
    0x01, 0x00, 0x18, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x01,
    0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00,
    // owner S-1-22-1-1000
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x01, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00,
    // group S-1-22-2-1000
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x02, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00};

std::vector<ace_spec> known_aces() {
    return {{ACCESS_ALLOWED_ACE_TYPE, 0x3000F, sid(u"S-1-1-0"), CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE},
            {ACCESS_DENIED_ACE_TYPE, 0x4, sid(u"S-1-22-1-1000")}};
}

// A process-heap block holding exactly these bytes, as stored descriptors are read in.
struct heap_blob {
    BYTE* p;
    explicit heap_blob(const bytes& b) : p(static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, b.size()))) {
        std::memcpy(p, b.data(), b.size());
    }
    ~heap_blob() { HeapFree(GetProcessHeap(), 0, p); }
};

TEST(security_descriptor, self_relative_form_has_the_standard_layout) {
    absolute_sd abs(sid(u"S-1-22-1-1000"), sid(u"S-1-22-2-1000"), known_aces());
    EXPECT_EQ(GetSecurityDescriptorLength(&abs.sd), known_self_relative.size());

    DWORD size = 10;
    bytes out(known_self_relative.size());
    EXPECT_FALSE(MakeSelfRelativeSD(&abs.sd, out.data(), &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(size, known_self_relative.size());
    ASSERT_TRUE(MakeSelfRelativeSD(&abs.sd, out.data(), &size));
    EXPECT_EQ(out, known_self_relative);

    // A self-relative descriptor is already converted.
    EXPECT_FALSE(MakeSelfRelativeSD(out.data(), out.data(), &size));
    EXPECT_EQ(GetLastError(), ERROR_BAD_DESCRIPTOR_FORMAT);
}

TEST(security_descriptor, self_relative_parts_read_back) {
    heap_blob blob(known_self_relative);
    EXPECT_TRUE(IsValidSecurityDescriptor(blob.p));
    EXPECT_EQ(GetSecurityDescriptorLength(blob.p), known_self_relative.size());

    PSID owner = nullptr, group = nullptr;
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorOwner(blob.p, &owner, &defaulted));
    EXPECT_EQ(sid_text(owner), u"S-1-22-1-1000");
    EXPECT_FALSE(defaulted);
    ASSERT_TRUE(GetSecurityDescriptorGroup(blob.p, &group, &defaulted));
    EXPECT_EQ(sid_text(group), u"S-1-22-2-1000");
    ASSERT_TRUE(GetSecurityDescriptorDacl(blob.p, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_EQ(aces_of(dacl), known_aces());

    // Setters take only the absolute form.
    EXPECT_FALSE(SetSecurityDescriptorDacl(blob.p, FALSE, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
}

TEST(security_descriptor, absent_and_null_dacl_are_told_apart) {
    absolute_sd none(sid(u"S-1-1-0"), {}, std::nullopt);
    BOOL present = TRUE, defaulted = TRUE;
    PACL dacl = reinterpret_cast<PACL>(1);
    ASSERT_TRUE(GetSecurityDescriptorDacl(&none.sd, &present, &dacl, &defaulted));
    EXPECT_FALSE(present);

    ASSERT_TRUE(SetSecurityDescriptorDacl(&none.sd, TRUE, nullptr, FALSE));
    DWORD size = 0;
    MakeSelfRelativeSD(&none.sd, nullptr, &size);
    bytes rel(size);
    ASSERT_TRUE(MakeSelfRelativeSD(&none.sd, rel.data(), &size));
    ASSERT_TRUE(GetSecurityDescriptorDacl(rel.data(), &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_EQ(dacl, nullptr);
    EXPECT_EQ(rel.size(), 20u + 12u); // header and owner only
}

TEST(security_descriptor, a_sacl_of_audit_entries_is_written_where_the_header_points_and_read_back) {
    BYTE everyone[12] = {0x01, 0x01, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0};
    alignas(4) BYTE acl_bytes[28];
    auto* sacl = reinterpret_cast<PACL>(acl_bytes);
    ASSERT_TRUE(InitializeAcl(sacl, sizeof acl_bytes, ACL_REVISION));
    EXPECT_FALSE(AddAuditAccessAceEx(sacl, ACL_REVISION, 0, 0x4, everyone, FALSE, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(AddAuditAccessAceEx(sacl, ACL_REVISION, CONTAINER_INHERIT_ACE, 0x4, everyone, TRUE, TRUE));
    // A second entry does not fit.
    EXPECT_FALSE(AddAuditAccessAceEx(sacl, ACL_REVISION, 0, 0x4, everyone, TRUE, FALSE));

    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorSacl(&sd, TRUE, sacl, FALSE));
    DWORD size = 0;
    MakeSelfRelativeSD(&sd, nullptr, &size);
    bytes rel(size);
    ASSERT_TRUE(MakeSelfRelativeSD(&sd, rel.data(), &size));
    const bytes expected = {
        // header: revision 1, control SE_SELF_RELATIVE | SE_SACL_PRESENT, SACL at 0x14
        0x01, 0x00, 0x10, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00,
        // SACL: revision 2, size 28, 1 ACE
        0x02, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00,
        // audit, flags CONTAINER_INHERIT | SUCCESSFUL | FAILED, size 20, mask 0x4, S-1-1-0
        0x02, 0xC2, 0x14, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x00};
    EXPECT_EQ(rel, expected);

    BOOL present = FALSE, defaulted = TRUE;
    PACL read = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorSacl(rel.data(), &present, &read, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->AceCount, 1);
    ASSERT_TRUE(GetSecurityDescriptorDacl(rel.data(), &present, &read, &defaulted));
    EXPECT_FALSE(present);
    ASSERT_TRUE(SetSecurityDescriptorSacl(&sd, FALSE, nullptr, FALSE));
    ASSERT_TRUE(GetSecurityDescriptorSacl(&sd, &present, &read, &defaulted));
    EXPECT_FALSE(present);
}

TEST(security_descriptor, broken_blobs_are_invalid_and_never_read_past_their_block) {
    struct mutation {
        const char* what;
        size_t keep; // bytes of the blob kept (0: all)
        size_t at;   // where to write, if value is set
        std::vector<BYTE> value;
    };
    const mutation cases[] = {
        {"shorter than the header", 19, 0, {}},
        {"group cut off", 103, 0, {}},
        {"header only", 20, 0, {}},
        {"revision 2", 0, 0, {2}},
        {"owner offset far away", 0, 4, {0xF0, 0xFF, 0xFF, 0xFF}},
        {"owner offset inside the header", 0, 4, {0x05}},
        {"owner offset at the very end", 0, 4, {0x67}},
        {"DACL offset near the end", 0, 16, {0x64}},
        {"ACL larger than the blob", 0, 22, {0xFF, 0xFF}},
        {"ACL smaller than its header", 0, 22, {0x04, 0x00}},
        {"more ACEs than there are", 0, 24, {0x03}},
        {"ACE of size 0", 0, 30, {0x00, 0x00}},
        {"ACE past the ACL", 0, 30, {0x40, 0x00}},
        {"ACE SID count too large", 0, 37, {0x0F}},
        {"owner SID with 15 sub-authorities", 0, 73, {0x0F}},
        {"ACL of revision 9", 0, 20, {0x09}},
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(m.what);
        bytes blob = known_self_relative;
        std::copy(m.value.begin(), m.value.end(), blob.begin() + m.at);
        if (m.keep)
            blob.resize(m.keep);
        heap_blob b(blob);
        EXPECT_FALSE(IsValidSecurityDescriptor(b.p));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
        EXPECT_EQ(GetSecurityDescriptorLength(b.p), 0u);
        DWORD needed = 0;
        EXPECT_FALSE(GetPrivateObjectSecurity(b.p, DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
    }

    // Offsets of parts the control word says are absent are not followed.
    bytes blob = known_self_relative;
    blob[2] = 0x00; // SE_DACL_PRESENT off
    blob[16] = 0xFF;
    blob[19] = 0xFF;
    heap_blob b(blob);
    EXPECT_TRUE(IsValidSecurityDescriptor(b.p));
}

TEST(process_heap, refuses_blocks_it_never_gave_and_zero_fills) {
    HANDLE heap = GetProcessHeap();
    BYTE local[16];
    EXPECT_FALSE(HeapFree(heap, 0, local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));

    auto* p = static_cast<BYTE*>(HeapAlloc(heap, 0, 4));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 4);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 64), nullptr);
    auto* q = static_cast<BYTE*>(HeapReAlloc(heap, 0, p, 64));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[3], 0xAB);
    EXPECT_EQ(q[4], 0);
    EXPECT_EQ(q[63], 0);
    EXPECT_TRUE(HeapFree(heap, 0, q));
    EXPECT_FALSE(HeapFree(heap, 0, q)); // a second free is refused, not a corruption

    EXPECT_EQ(HeapAlloc(reinterpret_cast<HANDLE>(0x1234), 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
