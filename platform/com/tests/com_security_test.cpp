// CoInitializeSecurity: recorded once per process, refused without a trace when its arguments are bad.
// A program of its own, as the setting is process-wide.
#include <krx/com/security.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

namespace {

// One call's arguments in the order CoInitializeSecurity takes them, then the expected result.
// Rows are filled by position, and several neighbours are pointers of the same type, so a
// reordered field could still compile and test something else.
struct call {
    const char* what;
    PSECURITY_DESCRIPTOR security;
    LONG service_count;
    SOLE_AUTHENTICATION_SERVICE* services;
    void* reserved1;
    DWORD level;
    DWORD impersonation;
    void* auth_list;
    DWORD capabilities;
    void* reserved3;
    HRESULT expected;
};

HRESULT run(const call& c) {
    return CoInitializeSecurity(c.security, c.service_count, c.services, c.reserved1, c.level,
                                c.impersonation, c.auth_list, c.capabilities, c.reserved3);
}

// Everything sits in one test because the first success closes the setting for the whole process:
// the refusals have to come before it and the late calls after it.
TEST(com_security, bad_settings_are_refused_and_good_ones_recorded_once) {
    // Only its address matters, as a pointer that is not null.
    int dummy = 0;
    SOLE_AUTHENTICATION_SERVICE service{10, 0, nullptr, S_OK};
    constexpr DWORD privacy = RPC_C_AUTHN_LEVEL_PKT_PRIVACY;
    constexpr DWORD impersonate = RPC_C_IMP_LEVEL_IMPERSONATE;
    // Malformed or contradictory arguments give E_INVALIDARG, well-formed but unsupported ones
    // E_NOTIMPL. EOAC_APPID and EOAC_ACCESS_CONTROL each give E_NOTIMPL alone but E_INVALIDARG
    // together, so the conflict must be found before the lack of support is reported.
    const call refused[] = {
        {"first reserved pointer", nullptr, -1, nullptr, &dummy, privacy, impersonate, nullptr, 0, nullptr,
         E_INVALIDARG},
        {"last reserved pointer", nullptr, -1, nullptr, nullptr, privacy, impersonate, nullptr, 0, &dummy,
         E_INVALIDARG},
        {"level beyond packet privacy", nullptr, -1, nullptr, nullptr, 7, impersonate, nullptr, 0, nullptr,
         E_INVALIDARG},
        {"impersonation beyond delegate", nullptr, -1, nullptr, nullptr, privacy, 5, nullptr, 0, nullptr,
         E_INVALIDARG},
        {"service count below -1", nullptr, -2, nullptr, nullptr, privacy, impersonate, nullptr, 0, nullptr,
         E_INVALIDARG},
        {"services counted but missing", nullptr, 1, nullptr, nullptr, privacy, impersonate, nullptr, 0,
         nullptr, E_INVALIDARG},
        {"services given with -1", nullptr, -1, &service, nullptr, privacy, impersonate, nullptr, 0, nullptr,
         E_INVALIDARG},
        {"unknown capability", nullptr, -1, nullptr, nullptr, privacy, impersonate, nullptr, 0x10000, nullptr,
         E_INVALIDARG},
        {"both cloakings", nullptr, -1, nullptr, nullptr, privacy, impersonate, nullptr,
         EOAC_STATIC_CLOAKING | EOAC_DYNAMIC_CLOAKING, nullptr, E_INVALIDARG},
        {"AppID with access control", &dummy, -1, nullptr, nullptr, privacy, impersonate, nullptr,
         EOAC_APPID | EOAC_ACCESS_CONTROL, nullptr, E_INVALIDARG},
        {"a security descriptor", &dummy, -1, nullptr, nullptr, privacy, impersonate, nullptr, 0, nullptr,
         E_NOTIMPL},
        {"an AppID", &dummy, -1, nullptr, nullptr, privacy, impersonate, nullptr, EOAC_APPID, nullptr,
         E_NOTIMPL},
        {"access control", &dummy, -1, nullptr, nullptr, privacy, impersonate, nullptr, EOAC_ACCESS_CONTROL,
         nullptr, E_NOTIMPL},
        {"an authentication list", nullptr, -1, nullptr, nullptr, privacy, impersonate, &dummy, 0, nullptr,
         E_NOTIMPL},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c), c.expected);
        // A refusal must leave nothing recorded; otherwise the next row would get RPC_E_TOO_LATE
        // instead of its own error.
        EXPECT_FALSE(krx::com::security_settings());
    }

    // The server's settings.
    ASSERT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, privacy, impersonate, nullptr,
                                   EOAC_SECURE_REFS, nullptr),
              S_OK);
    auto settings = krx::com::security_settings();
    // Must stop the test on failure, as the lines below dereference the settings.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->authentication_level, privacy);
    EXPECT_EQ(settings->impersonation_level, impersonate);
    EXPECT_EQ(settings->capabilities, static_cast<DWORD>(EOAC_SECURE_REFS));
    // The count is kept as it was passed: -1 is not replaced by a number of services.
    EXPECT_EQ(settings->authentication_services, -1);

    // Any later call is too late, whatever it asks; the first settings stay.
    EXPECT_EQ(CoInitializeSecurity(nullptr, 1, &service, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                   RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
              RPC_E_TOO_LATE);
    // This row gave E_INVALIDARG before. Now the check for an earlier success comes first, so even
    // bad arguments are answered with RPC_E_TOO_LATE.
    EXPECT_EQ(run(refused[0]), RPC_E_TOO_LATE);
    // The late call asked for RPC_C_AUTHN_LEVEL_NONE, so a value overwritten by it would show
    // here.
    EXPECT_EQ(krx::com::security_settings()->authentication_level, privacy);
}

} // namespace
