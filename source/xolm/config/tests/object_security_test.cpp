// The caller's access check: rights granted and refused by a descriptor, for the process's own user and
// for a remote caller of another user.
#include <xolm/config/object_security.h>

#include <foundation/com/error.h>
#include <krx/platform/caller.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using tarnwick::object_security;

namespace {

constexpr ACCESS_MASK read_right = 0x0001;
constexpr ACCESS_MASK write_right = 0x0002;

// A self-relative descriptor owned by the process's user whose DACL gives that user the read right alone.
std::vector<BYTE> read_only_descriptor() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    // The SID lies inside the user buffer, so that buffer must stay in place until the descriptor
    // has been copied.
    PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;

    // An ACL needs its own alignment, which a plain byte array does not promise.
    alignas(ACL) BYTE acl_bytes[256];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    EXPECT_TRUE(InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, read_right, sid));
    SECURITY_DESCRIPTOR absolute{};
    EXPECT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorOwner(&absolute, sid, FALSE));
    EXPECT_TRUE(SetSecurityDescriptorGroup(&absolute, sid, FALSE));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
    DWORD length = 0;
    // This call is meant to fail: without a buffer it only reports the length needed, so its
    // result is not checked.
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    std::vector<BYTE> relative(length);
    // The absolute form points to the local SID and ACL; the self-relative copy holds them in one
    // block and can therefore be returned.
    EXPECT_TRUE(MakeSelfRelativeSD(&absolute, relative.data(), &length));
    return relative;
}

// Turns the thrown refusal into an HRESULT, so granted and refused checks can be compared alike.
HRESULT check(ACCESS_MASK right, const object_security& security) {
    try {
        object_security::check_access(right, security);
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

TEST(object_security, grants_what_the_descriptor_gives_the_caller) {
    std::vector<BYTE> descriptor = read_only_descriptor();
    // guarded is built on the vector's memory, so descriptor has to outlive it.
    const object_security guarded{descriptor.data(), {read_right, write_right, 0x4, 0x7}};
    const object_security open{nullptr, {read_right, write_right, 0x4, 0x7}};

    EXPECT_EQ(check(read_right, guarded), S_OK);
    EXPECT_EQ(check(write_right, guarded), E_ACCESSDENIED);
    // Rights are granted together or not at all: of 0x3 only 0x1 is allowed, so the whole request
    // fails.
    EXPECT_EQ(check(read_right | write_right, guarded), E_ACCESSDENIED);
    // Asking for no right succeeds even under a descriptor; without a descriptor, as in open, the
    // write right is granted too.
    EXPECT_EQ(check(0, guarded), S_OK);
    EXPECT_EQ(check(write_right, open), S_OK);
}

TEST(object_security, a_caller_of_another_user_without_the_right_is_refused) {
    std::vector<BYTE> descriptor = read_only_descriptor();
    const object_security guarded{descriptor.data(), {read_right, write_right, 0x4, 0x7}};
    // The test needs an id other than that of the user running it, as the DACL names that user
    // alone.
    const std::uint32_t groups[] = {54321};
    krx::platform::set_thread_caller(54321, groups);
    HRESULT read = check(read_right, guarded);
    HRESULT none = check(0, guarded);
    // The thread gets its own identity back before the results are compared, so later tests on it
    // do not run as the other user.
    krx::platform::clear_thread_caller();
    EXPECT_EQ(read, E_ACCESSDENIED);
    EXPECT_EQ(none, S_OK);
}

} // namespace
