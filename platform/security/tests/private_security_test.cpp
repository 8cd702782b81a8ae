/*
 * Takes a private object's security descriptor through its life: created from a creator's
 * descriptor and a token, read in parts, changed in parts and destroyed. caller_token supplies the
 * token of a chosen Unix user and absolute_sd the descriptors passed in. SetPrivateObjectSecurity
 * gets the address of the object pointer and may put another block there, so the tests read
 * through that variable after a change and destroy through it. Refused calls are checked to leave
 * both pointer and content alone.
 */
#include "security_helpers.h"

#include <win/heap.h>

using namespace krx::security_test;

namespace {

// In the order read, write, execute, all: GENERIC_ALL in an ACE becomes 0xF000F.
constexpr GENERIC_MAPPING mapping = {0x00020003, 0x0000000C, 0x00010000, 0x000F000F};

const bytes everyone = sid(u"S-1-1-0");
const bytes admins = sid(u"S-1-5-32-544");

// The event log's default: Everyone 0x3000F and Administrators 0xF000F, no owner or group.
std::vector<ace_spec> default_aces() {
    constexpr BYTE inherit = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;
    return {{ACCESS_ALLOWED_ACE_TYPE, 0x3000F, everyone, inherit},
            {ACCESS_ALLOWED_ACE_TYPE, 0xF000F, admins, inherit}};
}

// Asks for the size first, then fetches. In between it offers one byte too few, which must fail
// and report the same size again. The result is self-relative, so pointers taken from it stay
// valid as long as the vector.
bytes get(PSECURITY_DESCRIPTOR object, SECURITY_INFORMATION info) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrivateObjectSecurity(object, info, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    bytes out(needed);
    DWORD again = 0;
    EXPECT_FALSE(GetPrivateObjectSecurity(object, info, out.data(), needed - 1, &again));
    EXPECT_EQ(again, needed);
    EXPECT_TRUE(GetPrivateObjectSecurity(object, info, out.data(), needed, &again));
    return out;
}

std::u16string owner_of(PSECURITY_DESCRIPTOR sd) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    EXPECT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    return owner ? sid_text(owner) : u"<none>";
}

// The present flag is not looked at, so a missing DACL and an empty one both give an empty list.
std::vector<ace_spec> dacl_of(PSECURITY_DESCRIPTOR sd) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    return aces_of(dacl);
}

// AccessCheck's return value says whether the check could be made, status whether access is
// granted. A denial therefore still passes the expectation and comes back as FALSE.
BOOL allowed(PSECURITY_DESCRIPTOR sd, HANDLE token, DWORD desired) {
    PRIVILEGE_SET privileges;
    DWORD privilegesBytes = sizeof privileges, granted = 0;
    BOOL status = FALSE;
    EXPECT_TRUE(AccessCheck(sd, token, desired, &mapping, &privileges, &privilegesBytes, &granted, &status));
    return status;
}

TEST(private_object_security, create_get_set_destroy) {
    // User 5001 and group 5002 appear in the descriptor as S-1-22-1-5001 and S-1-22-2-5002.
    caller_token server(5001, {5002});
    absolute_sd creator({}, {}, default_aces());
    PSECURITY_DESCRIPTOR object = nullptr;
    ASSERT_TRUE(CreatePrivateObjectSecurity(nullptr, &creator.sd, &object, FALSE, server.token(), &mapping));
    ASSERT_TRUE(IsValidSecurityDescriptor(object));

    // Owner and group come from the token; the DACL from the creator.
    bytes all =
        get(object, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    EXPECT_EQ(owner_of(all.data()), u"S-1-22-1-5001");
    PSID group = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorGroup(all.data(), &group, &defaulted));
    EXPECT_EQ(sid_text(group), u"S-1-22-2-5002");
    EXPECT_EQ(dacl_of(all.data()), default_aces());
    // Owner, group and DACL were all asked for, so the copy must be as long as the stored
    // descriptor.
    EXPECT_EQ(GetSecurityDescriptorLength(object), all.size());

    bytes daclOnly = get(object, DACL_SECURITY_INFORMATION);
    // Parts that were not asked for are left out of the copy, not reported as an error.
    EXPECT_EQ(owner_of(daclOnly.data()), u"<none>");
    EXPECT_EQ(dacl_of(daclOnly.data()), default_aces());

    // A new DACL that denies everyone the log right; owner and group stay.
    absolute_sd change({}, {},
                       std::vector<ace_spec>{{ACCESS_DENIED_ACE_TYPE, 0x4, everyone},
                                             {ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, everyone}});
    ASSERT_TRUE(
        SetPrivateObjectSecurity(DACL_SECURITY_INFORMATION, &change.sd, &object, &mapping, server.token()));
    EXPECT_EQ(owner_of(object), u"S-1-22-1-5001");
    std::vector<ace_spec> stored = dacl_of(object);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].mask, 0xF000Fu) << "generic rights are mapped when stored";
    // 0xF000F contains 0x4, but the denial stands first and decides. 0x3 shares no bit with the
    // denial and is granted by the second ACE.
    EXPECT_FALSE(allowed(object, server.token(), 0x4));
    EXPECT_TRUE(allowed(object, server.token(), 0x3));

    ASSERT_TRUE(DestroyPrivateObjectSecurity(&object));
    EXPECT_EQ(object, nullptr);
}

TEST(private_object_security, stored_descriptor_on_the_heap_is_replaced) {
    caller_token server(5001, {5002});
    absolute_sd original(sid(u"S-1-22-1-5001"), sid(u"S-1-22-2-5002"), default_aces());
    // For an absolute descriptor this is the size of its self-relative form, so the block fits
    // what MakeSelfRelativeSD writes.
    DWORD size = GetSecurityDescriptorLength(&original.sd);
    // As a stored descriptor is loaded: read into a block of the process heap.
    PSECURITY_DESCRIPTOR object = HeapAlloc(GetProcessHeap(), 0, size);
    ASSERT_TRUE(MakeSelfRelativeSD(&original.sd, object, &size));

    // The new owner is the token's group, which the token holds, so the change is allowed. The
    // missing DACL does not matter, because only the owner is asked for; the stored one must
    // survive.
    absolute_sd change(sid(u"S-1-22-2-5002"), {}, std::nullopt);
    ASSERT_TRUE(
        SetPrivateObjectSecurity(OWNER_SECURITY_INFORMATION, &change.sd, &object, &mapping, server.token()));
    EXPECT_EQ(owner_of(object), u"S-1-22-2-5002");
    EXPECT_EQ(dacl_of(object), default_aces());
    EXPECT_TRUE(DestroyPrivateObjectSecurity(&object));
}

TEST(private_object_security, refusals_leave_the_descriptor_as_it_was) {
    caller_token server(5001, {5002});
    absolute_sd creator({}, {}, default_aces());
    PSECURITY_DESCRIPTOR object = nullptr;
    ASSERT_TRUE(CreatePrivateObjectSecurity(nullptr, &creator.sd, &object, FALSE, server.token(), &mapping));
    // Pointer and content are both kept for comparison: a refused call may neither swap the block
    // nor write into it.
    PSECURITY_DESCRIPTOR before = object;
    bytes content = get(object, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);

    absolute_sd strangerOwner(sid(u"S-1-22-1-7777"), {}, std::nullopt);
    absolute_sd noGroup({}, {}, std::nullopt);
    // The first two cases use the same foreign owner. Without a token the error is ERROR_NO_TOKEN,
    // so the missing token is reported ahead of the owner.
    struct {
        const char* what;
        SECURITY_INFORMATION info;
        PSECURITY_DESCRIPTOR change;
        HANDLE token;
        DWORD error;
    } cases[] = {
        {"owner the token does not hold", OWNER_SECURITY_INFORMATION, &strangerOwner.sd, server.token(),
         ERROR_INVALID_OWNER},
        {"owner change without a token", OWNER_SECURITY_INFORMATION, &strangerOwner.sd, nullptr,
         ERROR_NO_TOKEN},
        {"group asked for but missing", GROUP_SECURITY_INFORMATION, &noGroup.sd, server.token(),
         ERROR_INVALID_PRIMARY_GROUP},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(SetPrivateObjectSecurity(c.info, c.change, &object, &mapping, c.token));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(object, before);
        EXPECT_EQ(get(object, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION), content);
    }

    // A descriptor that is not a heap block cannot be replaced or destroyed.
    bytes copy = get(object, OWNER_SECURITY_INFORMATION);
    PSECURITY_DESCRIPTOR outside = copy.data();
    EXPECT_FALSE(
        SetPrivateObjectSecurity(DACL_SECURITY_INFORMATION, &noGroup.sd, &outside, &mapping, server.token()));
    EXPECT_FALSE(DestroyPrivateObjectSecurity(&outside));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DestroyPrivateObjectSecurity(&object));
}

// With no creator descriptor the DACL is a single grant to the token's user, with the mapping's
// right for GENERIC_ALL, 0xF000F.
TEST(private_object_security, creation_without_a_dacl_gives_the_creator_all_rights) {
    caller_token server(5001, {5002});
    PSECURITY_DESCRIPTOR object = nullptr;
    ASSERT_TRUE(CreatePrivateObjectSecurity(nullptr, nullptr, &object, FALSE, server.token(), &mapping));
    EXPECT_EQ(dacl_of(object),
              (std::vector<ace_spec>{{ACCESS_ALLOWED_ACE_TYPE, 0xF000F, sid(u"S-1-22-1-5001")}}));
    EXPECT_TRUE(DestroyPrivateObjectSecurity(&object));

    absolute_sd parent({}, {}, default_aces());
    // A parent descriptor is refused as unsupported even though its DACL is well formed. The calls
    // from here on fail, so there is nothing to destroy after them.
    EXPECT_FALSE(CreatePrivateObjectSecurity(&parent.sd, nullptr, &object, FALSE, server.token(), &mapping));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CreatePrivateObjectSecurity(nullptr, nullptr, &object, FALSE, nullptr, &mapping));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
}

} // namespace
