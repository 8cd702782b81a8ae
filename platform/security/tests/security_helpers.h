// Helpers of the security tests: SIDs from their text, ACLs from ACE lists, tokens of a chosen user.
#pragma once

#include <krx/platform/caller.h>
#include <win/error.h>
#include <win/handle.h>
#include <win/message.h>
#include <win/security.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace krx::security_test {

using bytes = std::vector<BYTE>;

// The Windows pseudo handles for the calling process and thread; they need no CloseHandle.
inline const HANDLE current_process = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline const HANDLE current_thread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// Copies the SID into a vector so that callers need not free it. Bad text fails the test and gives
// an empty vector, which absolute_sd takes as "not set".
inline bytes sid(const char16_t* text) {
    PSID p = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text, &p)) << "error " << GetLastError();
    if (p == nullptr)
        return {};
    // The length is 8 bytes plus 4 for each sub-authority: 16 for S-1-5-32-544.
    bytes out(static_cast<BYTE*>(p), static_cast<BYTE*>(p) + GetLengthSid(p));
    LocalFree(p);
    return out;
}

// Does not fail the test on a bad SID but returns a marker, so it can also be used to print the
// values of a failed comparison.
inline std::u16string sid_text(const void* p) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(const_cast<void*>(p), &text))
        return u"<invalid>";
    std::u16string out(text);
    LocalFree(text);
    return out;
}

// flags comes last with a default, so a spec without inheritance is written as type, mask and SID.
// The comparison covers the flags too.
struct ace_spec {
    BYTE type;
    ACCESS_MASK mask;
    bytes sid;
    BYTE flags = 0;
    bool operator==(const ace_spec&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ace_spec& a) {
    std::u16string t = sid_text(a.sid.data());
    // The BYTE fields go through int, or the stream would print them as characters. std::dec puts
    // the stream back to decimal after the mask.
    return os << "{type " << int(a.type) << " flags " << int(a.flags) << " mask 0x" << std::hex << a.mask
              << std::dec << " " << std::string(t.begin(), t.end()) << "}";
}

// An ACL holding the ACEs in order, sized exactly.
inline bytes make_acl(const std::vector<ace_spec>& aces) {
    // Each ACE takes 8 bytes for header and mask plus its SID: one ACE for S-1-1-0 gives 8 + 8 +
    // 12 = 28.
    size_t size = sizeof(ACL);
    for (const auto& a : aces)
        size += 8 + a.sid.size();
    bytes acl(size);
    EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl.data()), static_cast<DWORD>(size), ACL_REVISION));
    for (const auto& a : aces) {
        auto* p = reinterpret_cast<PACL>(acl.data());
        PSID s = const_cast<BYTE*>(a.sid.data());
        // Any type other than allowed is added as a denial, so specs passed here should use just
        // these two.
        BOOL ok = a.type == ACCESS_ALLOWED_ACE_TYPE
                      ? AddAccessAllowedAceEx(p, ACL_REVISION, a.flags, a.mask, s)
                      : AddAccessDeniedAceEx(p, ACL_REVISION, a.flags, a.mask, s);
        EXPECT_TRUE(ok) << "error " << GetLastError();
    }
    return acl;
}

// The ACEs of an ACL, read back through GetAce.
inline std::vector<ace_spec> aces_of(PACL acl) {
    std::vector<ace_spec> out;
    // A null ACL gives an empty list.
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        LPVOID p = nullptr;
        EXPECT_TRUE(GetAce(acl, i, &p));
        // Denied ACEs have the same layout as allowed ones, so one cast serves both; the real type
        // is taken from the header.
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
        // SidStart is only the first four bytes of the SID; the rest follows it in the ACE, and
        // GetLengthSid tells how far.
        PSID s = &ace->SidStart;
        auto* b = static_cast<BYTE*>(s);
        out.push_back({ace->Header.AceType, ace->Mask, bytes(b, b + GetLengthSid(s)), ace->Header.AceFlags});
    }
    return out;
}

// An absolute descriptor over buffers it owns.
struct absolute_sd {
    // Holds raw pointers into the vectors below, which must not be changed once the constructor
    // has set them.
    SECURITY_DESCRIPTOR sd{};
    bytes owner, group, dacl;

    absolute_sd(bytes o, bytes g, std::optional<std::vector<ace_spec>> aces)
        : owner(std::move(o)), group(std::move(g)) {
        EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
        if (!owner.empty()) {
            EXPECT_TRUE(SetSecurityDescriptorOwner(&sd, owner.data(), FALSE));
        }
        if (!group.empty()) {
            EXPECT_TRUE(SetSecurityDescriptorGroup(&sd, group.data(), FALSE));
        }
        // nullopt leaves the descriptor without a DACL. An empty list sets one with no ACEs, which
        // grants nothing.
        if (aces) {
            dacl = make_acl(*aces);
            EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(dacl.data()), FALSE));
        }
    }
    // A copy's sd would still point into the vectors of the object it came from.
    absolute_sd(const absolute_sd&) = delete;
};

// While it lives, the thread serves a call from the given Unix user; token() is that caller's thread token,
// taken as the server code takes it.
class caller_token {
public:
    caller_token(std::uint32_t uid, std::vector<std::uint32_t> gids,
                 krx::platform::caller_cache* cache = nullptr) {
        if (cache)
            krx::platform::set_thread_caller(uid, gids, *cache);
        else
            krx::platform::set_thread_caller(uid, gids);
        // The order matters: the caller is set first, then impersonated so that the thread has a
        // token to open. The handle remains usable after the revert.
        EXPECT_EQ(CoImpersonateClient(), S_OK);
        EXPECT_TRUE(OpenThreadToken(current_thread, TOKEN_READ, TRUE, &m_token)) << GetLastError();
        EXPECT_EQ(CoRevertToSelf(), S_OK);
    }
    ~caller_token() {
        CloseHandle(m_token);
        // Clears the caller for the whole thread, so an inner caller_token that ends also ends the
        // outer one's caller.
        krx::platform::clear_thread_caller();
    }
    caller_token(const caller_token&) = delete;
    HANDLE token() const { return m_token; }

private:
    HANDLE m_token = nullptr;
};

// The SIDs of a token's user (first) and groups.
inline std::vector<std::u16string> token_sids(HANDLE token) {
    std::vector<std::u16string> out;
    DWORD needed = 0;
    // The first call offers no buffer and is expected to fail; it only serves to learn the size.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    // 64-bit elements give the alignment that the pointers in the structure need. The size is
    // rounded up: 44 bytes take 6 elements.
    std::vector<std::uint64_t> user((needed + 7) / 8);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), needed, &needed));
    // The SID lies inside the buffer, so its text is taken while the buffer lives.
    out.push_back(sid_text(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
    std::vector<std::uint64_t> groups((needed + 7) / 8);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, groups.data(), needed, &needed));
    auto* g = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
    for (DWORD i = 0; i < g->GroupCount; ++i)
        out.push_back(sid_text(g->Groups[i].Sid));
    return out;
}

} // namespace krx::security_test
