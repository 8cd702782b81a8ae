#include "security_helpers.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace krx::security_test;

namespace {

std::u16string text(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::u16string machine() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name(host);
    return text(name.substr(0, name.find('.')));
}

struct lookup_result {
    std::u16string name, domain;
    SID_NAME_USE use;
    bool operator==(const lookup_result&) const = default;
};

std::ostream& operator<<(std::ostream& os, const lookup_result& r) {
    return os << std::string(r.domain.begin(), r.domain.end()) << "\\"
              << std::string(r.name.begin(), r.name.end()) << " use " << r.use;
}

TEST(lookup_account, sid_to_name) {
    std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    passwd* me = getpwuid(geteuid());
    group* mine = getgrgid(getegid());
    ASSERT_TRUE(me && mine);
    struct {
        std::u16string sid;
        lookup_result expected;
    } cases[] = {
        {u"S-1-22-1-" + text(uid), {text(me->pw_name), machine(), SidTypeUser}},
        {u"S-1-22-2-" + text(gid), {text(mine->gr_name), machine(), SidTypeGroup}},
        {u"S-1-1-0", {u"Everyone", u"", SidTypeWellKnownGroup}},
        {u"S-1-5-32-544", {u"Administrators", u"BUILTIN", SidTypeAlias}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.sid.begin(), c.sid.end()));
        bytes s = sid(c.sid.c_str());
        WCHAR name[260], domain[260];
        DWORD nameChars = 260, domainChars = 260;
        SID_NAME_USE use{};
        ASSERT_TRUE(LookupAccountSidW(nullptr, s.data(), name, &nameChars, domain, &domainChars, &use))
            << GetLastError();
        EXPECT_EQ((lookup_result{name, domain, use}), c.expected);
        EXPECT_EQ(nameChars, c.expected.name.size());
        EXPECT_EQ(domainChars, c.expected.domain.size());

        // And back by name, with and without the domain (a group is behind a user of the same name).
        if (c.expected.use == SidTypeGroup && getpwnam(mine->gr_name) != nullptr)
            continue;
        for (std::u16string full : {c.expected.name, c.expected.domain + u"\\" + c.expected.name}) {
            if (c.expected.domain.empty() && full != c.expected.name)
                continue;
            BYTE back[SECURITY_MAX_SID_SIZE];
            DWORD backBytes = sizeof back;
            domainChars = 260;
            ASSERT_TRUE(
                LookupAccountNameW(nullptr, full.c_str(), back, &backBytes, domain, &domainChars, &use));
            EXPECT_EQ(bytes(back, back + backBytes), s);
            EXPECT_EQ(use, c.expected.use);
        }
    }
}

TEST(lookup_account, buffer_sizes_and_failures) {
    bytes admins = sid(u"S-1-5-32-544");
    WCHAR name[260], domain[260];
    DWORD nameChars = 3, domainChars = 260;
    SID_NAME_USE use{};
    EXPECT_FALSE(LookupAccountSidW(nullptr, admins.data(), name, &nameChars, domain, &domainChars, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(nameChars, 15u);  // "Administrators" and its terminator
    EXPECT_EQ(domainChars, 8u); // "BUILTIN" and its terminator

    struct {
        const char* what;
        std::u16string sid;
        const char16_t* system;
        DWORD error;
    } failures[] = {
        {"a uid without an account", u"S-1-22-1-4000000000", nullptr, ERROR_NONE_MAPPED},
        {"a SID of no known authority", u"S-1-5-18", nullptr, ERROR_NONE_MAPPED},
        {"another machine", u"S-1-1-0", u"\\\\elsewhere-krx", RPC_S_SERVER_UNAVAILABLE},
    };
    for (auto& f : failures) {
        SCOPED_TRACE(f.what);
        bytes s = sid(f.sid.c_str());
        nameChars = domainChars = 260;
        EXPECT_FALSE(LookupAccountSidW(f.system, s.data(), name, &nameChars, domain, &domainChars, &use));
        EXPECT_EQ(GetLastError(), f.error);
    }

    BYTE back[SECURITY_MAX_SID_SIZE];
    DWORD backBytes = 4;
    domainChars = 260;
    EXPECT_FALSE(LookupAccountNameW(nullptr, u"Everyone", back, &backBytes, domain, &domainChars, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(backBytes, 12u);
    for (const char16_t* unknown :
         {u"elsewhere-krx\\root", u"BUILTIN\\Everyone", u"no-such-account-krx", u""}) {
        backBytes = sizeof back;
        EXPECT_FALSE(LookupAccountNameW(nullptr, unknown, back, &backBytes, domain, &domainChars, &use));
        EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
    }
}

} // namespace
