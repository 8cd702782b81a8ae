/*
 * Checks which Unix identity the process, thread and caller tokens report as SID strings. The
 * thread tests share one probe that gives either the user SID or the error as text, so a single
 * comparison covers both outcomes. Impersonation belongs to the thread, so each test has to undo
 * what it set before the next one runs there. The administrators fixture writes a group name to
 * the registry, builds caller tokens and looks for the administrators SID in them; its teardown
 * deletes the value again.
 */
#include "security_helpers.h"

#include <win/registry.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace krx::security_test;

namespace {

// Widens byte by byte, which is right for ASCII only; the numbers and group names passed in must
// be ASCII.
std::u16string text(std::string s) {
    return std::u16string(s.begin(), s.end());
}
// Uid 4242 gives S-1-22-1-4242. Groups have 2 in place of the second 1, so a uid and a gid with
// the same number stay distinct.
std::u16string user_sid_text(unsigned uid) {
    return u"S-1-22-1-" + text(std::to_string(uid));
}
std::u16string group_sid_text(unsigned gid) {
    return u"S-1-22-2-" + text(std::to_string(gid));
}

bool contains(const std::vector<std::u16string>& sids, const std::u16string& sid) {
    return std::find(sids.begin(), sids.end(), sid) != sids.end();
}

// The user SID of the calling thread's token, or the error of OpenThreadToken.
std::u16string thread_user() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(current_thread, TOKEN_QUERY, TRUE, &token))
        return u"error " + text(std::to_string(GetLastError()));
    // Relies on the user SID coming first in the list, the order the process token test checks.
    std::u16string user = token_sids(token).front();
    CloseHandle(token);
    return user;
}
// What thread_user returns on a thread that is not impersonating.
const std::u16string no_token = u"error " + text(std::to_string(ERROR_NO_TOKEN));

TEST(token, process_token_is_the_unix_user_and_groups) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(current_process, TOKEN_QUERY, &token));
    std::vector<std::u16string> sids = token_sids(token);
    EXPECT_EQ(sids[0], user_sid_text(geteuid()));
    EXPECT_EQ(sids[1], group_sid_text(getegid())) << "the primary group comes first";
    EXPECT_TRUE(contains(sids, u"S-1-1-0"));
    if (geteuid() == 0) {
        EXPECT_TRUE(contains(sids, u"S-1-5-32-544"));
    }

    DWORD needed = 0;
    ASSERT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The SID follows the structure in the same buffer: 8 bytes of header and two 4-byte
    // sub-authorities (1 and the uid) make 16.
    EXPECT_EQ(needed, sizeof(TOKEN_USER) + 16);
    // 64-bit elements align the buffer for the pointer in TOKEN_USER; needed counts bytes, so this
    // is more room than required.
    std::vector<std::uint64_t> buffer(needed);
    DWORD again = 0;
    // One byte short must still report the full size, so a caller can retry with it.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer.data(), needed - 1, &again));
    EXPECT_EQ(again, needed);
    // The buffer is the same, but the information class is one the call does not offer, hence a
    // different error.
    EXPECT_FALSE(GetTokenInformation(token, TokenPrivileges, buffer.data(), needed, &again));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    ASSERT_TRUE(CloseHandle(token));
    // token still holds the closed value, which must no longer resolve.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &again));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A handle opened without TOKEN_QUERY cannot be queried.
    ASSERT_TRUE(OpenProcessToken(current_process, TOKEN_QUERY_SOURCE, &token));
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &again));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(token);

    // The pseudo handle of a thread is no process, so the kind of handle is checked too.
    EXPECT_FALSE(OpenProcessToken(current_thread, TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(token, impersonating_self_is_per_thread) {
    EXPECT_EQ(thread_user(), no_token);
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    // The user is the same as the process's; only the presence of a token shows that impersonation
    // is on.
    EXPECT_EQ(thread_user(), user_sid_text(geteuid()));
    std::u16string other;
    // Runs while this thread still impersonates; join makes other ready to read.
    std::thread([&] { other = thread_user(); }).join();
    EXPECT_EQ(other, no_token);
    ASSERT_TRUE(RevertToSelf());
    EXPECT_EQ(thread_user(), no_token);
}

TEST(token, client_impersonation_needs_a_caller) {
    EXPECT_EQ(CoImpersonateClient(), RPC_E_CALL_COMPLETE);
    EXPECT_EQ(CoRevertToSelf(), RPC_E_CALL_COMPLETE);
    EXPECT_EQ(thread_user(), no_token);

    // The first gid becomes the primary group and the repeated 4243 is dropped, so three gids
    // yield two group SIDs below.
    const std::uint32_t gids[] = {4243, 4244, 4243};
    krx::platform::set_thread_caller(4242, gids);
    EXPECT_EQ(thread_user(), no_token) << "a call starts without impersonation";
    ASSERT_EQ(CoImpersonateClient(), S_OK);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenThreadToken(current_thread, TOKEN_READ, TRUE, &token));
    EXPECT_EQ(token_sids(token), (std::vector<std::u16string>{u"S-1-22-1-4242", u"S-1-22-2-4243",
                                                              u"S-1-22-2-4244", u"S-1-1-0"}));
    CloseHandle(token);
    ASSERT_EQ(CoRevertToSelf(), S_OK);
    EXPECT_EQ(thread_user(), no_token);

    // Impersonates again within the same call, this time leaving the revert to
    // clear_thread_caller.
    ASSERT_EQ(CoImpersonateClient(), S_OK);
    krx::platform::clear_thread_caller();
    EXPECT_EQ(thread_user(), no_token) << "the end of the call ends its impersonation";
    EXPECT_EQ(CoImpersonateClient(), RPC_E_CALL_COMPLETE);
}

// Stacks three identities: the process's own, then caller 1001, then caller 1002. Each
// clear_thread_caller must bring back the one beneath it.
TEST(token, nested_calls_restore_the_outer_impersonation) {
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    const std::uint32_t gid[] = {100};
    krx::platform::set_thread_caller(1001, gid);
    ASSERT_EQ(CoImpersonateClient(), S_OK);
    krx::platform::set_thread_caller(1002, gid);
    // The inner call must not inherit the impersonation of 1001.
    EXPECT_EQ(thread_user(), no_token);
    ASSERT_EQ(CoImpersonateClient(), S_OK);
    EXPECT_EQ(thread_user(), u"S-1-22-1-1002");
    krx::platform::clear_thread_caller();
    EXPECT_EQ(thread_user(), u"S-1-22-1-1001");
    krx::platform::clear_thread_caller();
    EXPECT_EQ(thread_user(), user_sid_text(geteuid()));
    // The self impersonation was made outside both calls, so no clear ends it; left on, it would
    // leak into later tests on this thread.
    RevertToSelf();
}

class administrators : public ::testing::Test {
protected:
    // Runs after a failed assertion as well. Opening instead of creating the key means there is
    // nothing to do when a test never configured a group.
    void TearDown() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, KEY_SET_VALUE, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(key, u"AdministratorsGroup");
            RegCloseKey(key);
        }
    }
    // Returns void because the ASSERT macros need it; a failed one leaves only this helper, and
    // the calling test goes on.
    static void configure(const std::u16string& group) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminator: a five-letter name takes 12, the empty
        // one 2.
        ASSERT_EQ(RegSetValueExW(key, u"AdministratorsGroup", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(group.c_str()),
                                 static_cast<DWORD>((group.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Gives the caller a single gid, so for a uid other than 0 the answer depends on that group
    // alone. S-1-5-32-544 is the built-in Administrators group.
    static bool administrator(std::uint32_t uid, std::uint32_t gid,
                              krx::platform::caller_cache* cache = nullptr) {
        caller_token caller(uid, {gid}, cache);
        return contains(token_sids(caller.token()), u"S-1-5-32-544");
    }
};

TEST_F(administrators, root_and_the_configured_group) {
    group* g = getgrgid(getegid());
    ASSERT_NE(g, nullptr);
    // The outsider checks need a process whose effective gid is not 4244.
    const std::uint32_t member = getegid(), outsider = 4244;
    EXPECT_TRUE(administrator(0, outsider));
    EXPECT_FALSE(administrator(4242, outsider));

    configure(text(g->gr_name));
    EXPECT_TRUE(administrator(4242, member));
    EXPECT_FALSE(administrator(4242, outsider));

    configure(u""); // nobody but root
    EXPECT_FALSE(administrator(4242, member));
    EXPECT_TRUE(administrator(0, outsider));
}

// A connection keeps its caller's identity from call to call, yet a change of the group reaches it.
TEST_F(administrators, a_kept_caller_follows_a_change_of_the_group) {
    group* g = getgrgid(getegid());
    ASSERT_NE(g, nullptr);
    const std::uint32_t member = getegid();
    krx::platform::caller_cache connection;
    configure(text(g->gr_name));
    EXPECT_TRUE(administrator(4242, member, &connection));
    // Asked again with nothing changed, the case in which the kept identity can be reused.
    EXPECT_TRUE(administrator(4242, member, &connection));
    configure(u"");
    EXPECT_FALSE(administrator(4242, member, &connection));
    configure(text(g->gr_name));
    // Switching back shows that a refusal is not kept either.
    EXPECT_TRUE(administrator(4242, member, &connection));
}

} // namespace
