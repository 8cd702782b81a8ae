/*
 * Runs SetEntriesInAclW over tables of cases and checks the ACL it builds, then checks that an ACL
 * refuses an ACE it has no room for. ACLs are described as ace_spec lists: merged() turns the old
 * list into a real ACL, makes the call and reads the result back, so order, masks and flags are
 * compared by value. Trustees are given as SIDs or as names, among them the account and group the
 * test process runs as. The failing cases call the function directly, because merged() expects
 * success.
 */
#include "security_helpers.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace krx::security_test;

namespace {

// The entries in the tables keep pointers into these vectors, so they have to live as long as the
// tests do.
const bytes u = sid(u"S-1-22-1-5001");
const bytes e = sid(u"S-1-1-0");
const bytes admins = sid(u"S-1-5-32-544");

// The ACE flags that an entry with SUB_CONTAINERS_AND_OBJECTS_INHERIT is expected to end up with.
constexpr BYTE inherit = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;

// The entry borrows the trustee's bytes, so the vector passed in must outlive it; a temporary
// would leave ptstrName dangling. Tests that want a trustee by name overwrite the form and the
// pointer afterwards.
EXPLICIT_ACCESS_W entry(ACCESS_MODE mode, DWORD rights, const bytes& trustee,
                        DWORD inheritance = NO_INHERITANCE) {
    EXPLICIT_ACCESS_W x{};
    x.grfAccessPermissions = rights;
    x.grfAccessMode = mode;
    x.grfInheritance = inheritance;
    x.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    x.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // With TRUSTEE_IS_SID the field holds a SID although it is declared as a string, hence the
    // casts.
    x.Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(trustee.data()));
    return x;
}

// nullopt passes a null old ACL, which is not the same as an empty list: that one passes a real
// ACL with no ACEs.
std::vector<ace_spec> merged(std::optional<std::vector<ace_spec>> old,
                             std::vector<EXPLICIT_ACCESS_W> entries) {
    bytes oldAcl = old ? make_acl(*old) : bytes{};
    PACL result = nullptr;
    DWORD error = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(),
                                   old ? reinterpret_cast<PACL>(oldAcl.data()) : nullptr, &result);
    EXPECT_EQ(error, ERROR_SUCCESS);
    // aces_of copies each SID and gives an empty list for null, so the specs stay valid after the
    // ACL is freed on the next line.
    std::vector<ace_spec> out = aces_of(result);
    LocalFree(result);
    return out;
}

// The expected order is explicit denials, explicit grants, then inherited ACEs in the order they
// had.
TEST(set_entries_in_acl, merges_entries_in_canonical_order) {
    const BYTE A = ACCESS_ALLOWED_ACE_TYPE, D = ACCESS_DENIED_ACE_TYPE;
    // The masks show what each mode does to the trustee's old ACEs. Granting 0x2 on top of 0x1
    // gives one ACE of 0x3, but only if the inheritance flags match; denying 0x1 on top of 0x4
    // gives 0x5. Setting 0x8 drops both the denial 0x4 and the grant 0x1 and leaves 0x8 alone,
    // while revoking drops the grant and keeps the denial.
    struct {
        const char* what;
        std::optional<std::vector<ace_spec>> old;
        std::vector<EXPLICIT_ACCESS_W> entries;
        std::vector<ace_spec> expected;
    } cases[] = {
        {"two settings into a new list",
         std::nullopt,
         {entry(SET_ACCESS, 0x3000F, e, SUB_CONTAINERS_AND_OBJECTS_INHERIT),
          entry(SET_ACCESS, 0xF000F, admins, SUB_CONTAINERS_AND_OBJECTS_INHERIT)},
         {{A, 0x3000F, e, inherit}, {A, 0xF000F, admins, inherit}}},
        {"grant adds to the trustee's grant", {{{A, 0x1, u}}}, {entry(GRANT_ACCESS, 0x2, u)}, {{A, 0x3, u}}},
        {"grant with other inheritance is a new entry",
         {{{A, 0x1, u}}},
         {entry(GRANT_ACCESS, 0x2, u, SUB_CONTAINERS_AND_OBJECTS_INHERIT)},
         {{A, 0x1, u}, {A, 0x2, u, inherit}}},
        {"set replaces grants and denials of the trustee",
         {{{D, 0x4, u}, {A, 0x1, u}, {A, 0x1, e}}},
         {entry(SET_ACCESS, 0x8, u)},
         {{A, 0x1, e}, {A, 0x8, u}}},
        {"denial goes before the grants",
         {{{A, 0xF, e}}},
         {entry(DENY_ACCESS, 0x4, u)},
         {{D, 0x4, u}, {A, 0xF, e}}},
        {"denials add up", {{{D, 0x4, u}}}, {entry(DENY_ACCESS, 0x1, u)}, {{D, 0x5, u}}},
        {"revoke removes grants and keeps denials",
         {{{D, 0x4, u}, {A, 0x1, u}, {A, 0x1, e}}},
         {entry(REVOKE_ACCESS, 0, u)},
         {{D, 0x4, u}, {A, 0x1, e}}},
        {"inherited entries stay last and untouched",
         {{{A, 0x1, e, INHERITED_ACE}, {D, 0x2, u, INHERITED_ACE}}},
         {entry(SET_ACCESS, 0x2, u), entry(DENY_ACCESS, 0x8, e)},
         {{D, 0x8, e}, {A, 0x2, u}, {A, 0x1, e, INHERITED_ACE}, {D, 0x2, u, INHERITED_ACE}}},
        {"unused entries are skipped", std::nullopt, {entry(NOT_USED_ACCESS, 0x1, u)}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merged(c.old, c.entries), c.expected);
    }
}

// The process's own user and group are names sure to be checked against known ids: for uid 1000
// the expected SID is S-1-22-1-1000.
TEST(set_entries_in_acl, trustees_by_name) {
    passwd* me = getpwuid(geteuid());
    group* mine = getgrgid(getegid());
    ASSERT_TRUE(me && mine);
    auto text = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    struct {
        std::u16string name;
        TRUSTEE_TYPE type;
        std::u16string sid;
    } cases[] = {
        {u"Everyone", TRUSTEE_IS_WELL_KNOWN_GROUP, u"S-1-1-0"},
        {u"BUILTIN\\Administrators", TRUSTEE_IS_ALIAS, u"S-1-5-32-544"},
        {text(me->pw_name), TRUSTEE_IS_USER, u"S-1-22-1-" + text(std::to_string(geteuid()))},
        {text(mine->gr_name), TRUSTEE_IS_GROUP, u"S-1-22-2-" + text(std::to_string(getegid()))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // The SID given here only fills the entry; form, type and pointer are replaced before the
        // call.
        EXPLICIT_ACCESS_W x = entry(GRANT_ACCESS, 0x1, e);
        x.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
        x.Trustee.TrusteeType = c.type;
        x.Trustee.ptstrName = c.name.data();
        std::vector<ace_spec> got = merged(std::nullopt, {x});
        // Has to stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(sid_text(got[0].sid.data()), c.sid);
    }
}

TEST(set_entries_in_acl, bad_entries_fail_without_a_result) {
    std::u16string unknown = u"no-such-account-krx";
    // The layout of S-1-1-0 with revision 2 in place of 1.
    bytes broken = {2, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPLICIT_ACCESS_W byName = entry(GRANT_ACCESS, 0x1, e);
    byName.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    byName.Trustee.ptstrName = unknown.data();
    EXPLICIT_ACCESS_W audit = entry(SET_AUDIT_SUCCESS, 0x1, e);
    bytes badAcl = make_acl({{ACCESS_ALLOWED_ACE_TYPE, 0x1, e}});
    // AceCount follows the revision, a padding byte and the two-byte AclSize, so offset 4 is its
    // low byte. AclSize still covers a single ACE.
    badAcl[4] = 5; // claims 5 ACEs

    struct {
        const char* what;
        EXPLICIT_ACCESS_W x;
        PACL old;
        DWORD error;
    } cases[] = {
        {"unknown name", byName, nullptr, ERROR_NONE_MAPPED},
        {"broken SID", entry(GRANT_ACCESS, 0x1, broken), nullptr, ERROR_INVALID_SID},
        {"audit mode", audit, nullptr, ERROR_INVALID_PARAMETER},
        {"broken old ACL", entry(GRANT_ACCESS, 0x1, e), reinterpret_cast<PACL>(badAcl.data()),
         ERROR_INVALID_ACL},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts out non-null so that the null check below proves the call cleared it; the pointer
        // is never followed.
        PACL result = reinterpret_cast<PACL>(1);
        EXPECT_EQ(SetEntriesInAclW(1, &c.x, c.old, &result), c.error);
        EXPECT_EQ(result, nullptr);
    }
}

TEST(acl, adding_past_the_allotted_size_fails) {
    // Room for exactly one ACE: 8 bytes of ACL header, 8 of ACE header and mask, and the 12-byte
    // SID make 28.
    bytes acl(sizeof(ACL) + 8 + e.size());
    auto* p = reinterpret_cast<PACL>(acl.data());
    ASSERT_TRUE(InitializeAcl(p, static_cast<DWORD>(acl.size()), ACL_REVISION));
    // The refused call must leave the ACL as it was, since the next line still needs the full 28
    // bytes.
    EXPECT_FALSE(InitializeAcl(p, 13, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(p, ACL_REVISION, 0x1, const_cast<BYTE*>(e.data())));
    EXPECT_FALSE(AddAccessDeniedAce(p, ACL_REVISION, 0x1, const_cast<BYTE*>(e.data())));
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
    EXPECT_EQ(p->AceCount, 1);
    LPVOID ace = nullptr;
    // Indexes start at 0, so with one ACE index 1 is the first one out of range.
    EXPECT_FALSE(GetAce(p, 1, &ace));
}

} // namespace
