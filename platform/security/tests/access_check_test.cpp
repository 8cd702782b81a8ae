#include "security_helpers.h"

using namespace krx::security_test;

namespace {

// The event log's rights: read 0x1, get 0x2, log 0x4, and their generic mapping.
constexpr GENERIC_MAPPING mapping = {0x00020003, 0x0000000C, 0x00010000, 0x000F000F};

constexpr std::uint32_t caller_uid = 5001;
const bytes user = sid(u"S-1-22-1-5001");
const bytes group = sid(u"S-1-22-2-5002");
const bytes everyone = sid(u"S-1-1-0");
const bytes stranger = sid(u"S-1-22-1-7777");

struct outcome {
    BOOL status;
    DWORD granted;
};

// Checks desired against a descriptor owned by a stranger, with the token of user 5001 (groups 5002, 5003).
class access_check : public ::testing::Test {
protected:
    caller_token m_caller{caller_uid, {5002, 5003}};

    outcome check(PSECURITY_DESCRIPTOR sd, DWORD desired) {
        PRIVILEGE_SET privileges;
        DWORD privilegesBytes = sizeof privileges, granted = 0xDEAD;
        BOOL status = 2;
        EXPECT_TRUE(AccessCheck(sd, m_caller.token(), desired, &mapping, &privileges, &privilegesBytes,
                                &granted, &status))
            << "error " << GetLastError();
        if (!status) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        return {status, granted};
    }

    outcome check(std::optional<std::vector<ace_spec>> dacl, DWORD desired, const bytes& owner = stranger) {
        absolute_sd sd(owner, stranger, std::move(dacl));
        return check(&sd.sd, desired);
    }
};

TEST_F(access_check, dacl_is_walked_in_order) {
    struct {
        const char* what;
        std::vector<ace_spec> dacl;
        DWORD desired;
        outcome expected;
    } cases[] = {
        {"denial before the grant denies",
         {{ACCESS_DENIED_ACE_TYPE, 0x4, user}, {ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}},
         0x4,
         {FALSE, 0}},
        {"grant before the denial grants",
         {{ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}, {ACCESS_DENIED_ACE_TYPE, 0x4, user}},
         0x4,
         {TRUE, 0x4}},
        {"denial through a group",
         {{ACCESS_DENIED_ACE_TYPE, 0x4, group}, {ACCESS_ALLOWED_ACE_TYPE, 0xF, user}},
         0x5,
         {FALSE, 0}},
        {"denial of another right does not matter",
         {{ACCESS_DENIED_ACE_TYPE, 0x2, user}, {ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}},
         0x1,
         {TRUE, 0x1}},
        {"denial for someone else does not matter",
         {{ACCESS_DENIED_ACE_TYPE, 0xF, stranger}, {ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}},
         0x5,
         {TRUE, 0x5}},
        {"rights add up over several grants",
         {{ACCESS_ALLOWED_ACE_TYPE, 0x1, user}, {ACCESS_ALLOWED_ACE_TYPE, 0x2, group}},
         0x3,
         {TRUE, 0x3}},
        {"a right nobody grants is denied", {{ACCESS_ALLOWED_ACE_TYPE, 0x3, everyone}}, 0x4, {FALSE, 0}},
        {"a grant for someone else does not count",
         {{ACCESS_ALLOWED_ACE_TYPE, 0xF, stranger}},
         0x1,
         {FALSE, 0}},
        {"generic rights in an ACE are mapped",
         {{ACCESS_ALLOWED_ACE_TYPE, GENERIC_READ, everyone}},
         0x20003,
         {TRUE, 0x20003}},
        {"generic read does not give the log right",
         {{ACCESS_ALLOWED_ACE_TYPE, GENERIC_READ, everyone}},
         0x4,
         {FALSE, 0}},
        {"an inherit-only ACE does not apply",
         {{ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}},
         0x1,
         {FALSE, 0}},
        {"empty DACL denies everything", {}, 0x1, {FALSE, 0}},
        {"nothing asked is nothing granted", {{ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}}, 0, {FALSE, 0}},
        {"maximum: what is granted before a denial",
         {{ACCESS_ALLOWED_ACE_TYPE, 0x3, everyone},
          {ACCESS_DENIED_ACE_TYPE, 0x2, user},
          {ACCESS_ALLOWED_ACE_TYPE, 0xC, user}},
         MAXIMUM_ALLOWED,
         {TRUE, 0xF}},
        {"maximum: a denial first removes the right",
         {{ACCESS_DENIED_ACE_TYPE, 0x2, user}, {ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}},
         MAXIMUM_ALLOWED,
         {TRUE, 0xD}},
        {"maximum with a denied right asked for",
         {{ACCESS_DENIED_ACE_TYPE, 0x2, user}, {ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}},
         MAXIMUM_ALLOWED | 0x2,
         {FALSE, 0}},
        {"maximum of an empty DACL", {}, MAXIMUM_ALLOWED, {FALSE, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        outcome got = check(c.dacl, c.desired);
        EXPECT_EQ(got.status, c.expected.status);
        EXPECT_EQ(got.granted, c.expected.granted);
    }
}

TEST_F(access_check, null_dacl_grants_everything) {
    absolute_sd sd(stranger, stranger, std::nullopt);
    EXPECT_EQ(check(&sd.sd, 0x4).granted, 0x4u);
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd.sd, TRUE, nullptr, FALSE));
    EXPECT_EQ(check(&sd.sd, 0x20005).granted, 0x20005u);
    EXPECT_EQ(check(&sd.sd, MAXIMUM_ALLOWED).granted, 0x001F000Fu);
}

TEST_F(access_check, owner_may_always_read_and_change_the_dacl) {
    outcome owner = check(std::vector<ace_spec>{}, READ_CONTROL | WRITE_DAC, user);
    EXPECT_TRUE(owner.status);
    EXPECT_EQ(owner.granted, READ_CONTROL | WRITE_DAC);
    EXPECT_FALSE(check(std::vector<ace_spec>{}, READ_CONTROL | 0x1, user).status);
    EXPECT_FALSE(check(std::vector<ace_spec>{}, READ_CONTROL, stranger).status);
    EXPECT_EQ(check(std::vector<ace_spec>{{ACCESS_ALLOWED_ACE_TYPE, 0x1, everyone}}, MAXIMUM_ALLOWED, group)
                  .granted,
              READ_CONTROL | WRITE_DAC | 0x1);
}

TEST_F(access_check, self_relative_descriptor_is_checked_the_same) {
    absolute_sd sd(
        stranger, stranger,
        std::vector<ace_spec>{{ACCESS_DENIED_ACE_TYPE, 0x4, user}, {ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}});
    DWORD size = GetSecurityDescriptorLength(&sd.sd);
    bytes rel(size);
    ASSERT_TRUE(MakeSelfRelativeSD(&sd.sd, rel.data(), &size));
    EXPECT_FALSE(check(rel.data(), 0x4).status);
    EXPECT_EQ(check(rel.data(), 0x3).granted, 0x3u);
}

TEST_F(access_check, failing_calls) {
    absolute_sd sd(stranger, stranger, std::vector<ace_spec>{{ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}});
    absolute_sd ownerless({}, stranger, std::vector<ace_spec>{});
    HANDLE primary = nullptr;
    ASSERT_TRUE(OpenProcessToken(current_process, TOKEN_QUERY, &primary));
    HANDLE closed = nullptr;
    ASSERT_TRUE(OpenProcessToken(current_process, TOKEN_QUERY, &closed));
    CloseHandle(closed);

    struct {
        const char* what;
        PSECURITY_DESCRIPTOR sd;
        HANDLE token;
        DWORD desired;
        DWORD privilegesBytes;
        DWORD error;
    } cases[] = {
        {"generic rights must be mapped first", &sd.sd, m_caller.token(), GENERIC_READ, 20,
         ERROR_GENERIC_NOT_MAPPED},
        {"a primary token is refused", &sd.sd, primary, 0x1, 20, ERROR_NO_IMPERSONATION_TOKEN},
        {"a closed token", &sd.sd, closed, 0x1, 20, ERROR_INVALID_HANDLE},
        {"a descriptor without owner", &ownerless.sd, m_caller.token(), 0x1, 20,
         ERROR_INVALID_SECURITY_DESCR},
        {"a privilege buffer too small", &sd.sd, m_caller.token(), 0x1, 8, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PRIVILEGE_SET privileges;
        DWORD privilegesBytes = c.privilegesBytes, granted = 0;
        BOOL status = FALSE;
        EXPECT_FALSE(AccessCheck(c.sd, c.token, c.desired, &mapping, &privileges, &privilegesBytes, &granted,
                                 &status));
        EXPECT_EQ(GetLastError(), c.error);
    }
    CloseHandle(primary);
}

TEST(access_check_privilege, system_security_right_is_for_administrators) {
    absolute_sd sd(stranger, stranger, std::vector<ace_spec>{{ACCESS_ALLOWED_ACE_TYPE, 0xF, everyone}});
    for (std::uint32_t uid : {5001u, 0u}) {
        SCOPED_TRACE(uid);
        caller_token caller(uid, {5002});
        PRIVILEGE_SET privileges;
        DWORD privilegesBytes = sizeof privileges, granted = 0;
        BOOL status = FALSE;
        ASSERT_TRUE(AccessCheck(&sd.sd, caller.token(), ACCESS_SYSTEM_SECURITY | 0x1, &mapping, &privileges,
                                &privilegesBytes, &granted, &status));
        EXPECT_EQ(status, uid == 0 ? TRUE : FALSE);
        if (uid != 0) {
            EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
        }
    }
}

TEST(map_generic_mask, generic_bits_become_specific_rights) {
    DWORD mask = GENERIC_READ | GENERIC_EXECUTE | 0x8;
    MapGenericMask(&mask, &mapping);
    EXPECT_EQ(mask, 0x00030003u | 0x8u);
    mask = GENERIC_ALL;
    MapGenericMask(&mask, &mapping);
    EXPECT_EQ(mask, 0x000F000Fu);
}

} // namespace
