// The identities of the test module's four classes and the names of its settings and log, for the tests
// that load it. What the module does is described in ryn_test_module.cpp.
#pragma once

#include <win/guid.h>
#include <win/types.h>

namespace ryn_test_module {

// Class A, B, C, D: the same implementation under four identities that differ in their last byte.
inline constexpr int class_count = 4;
inline constexpr char letters[class_count] = {'A', 'B', 'C', 'D'};
inline constexpr CLSID clsids[class_count] = {
    krx::guid("7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01"),
    krx::guid("7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F02"),
    krx::guid("7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F03"),
    krx::guid("7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F04"),
};
inline constexpr const WCHAR* clsid_texts[class_count] = {
    u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}",
    u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F02}",
    u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F03}",
    u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F04}",
};

// The settings of class X live in HKEY_LOCAL_MACHINE under settings_key_prefix + X: the REG_SZ "Fail"
// (steps to refuse, separated by commas) and the REG_BINARY "Data" (what Load and Save move).
inline constexpr const WCHAR* settings_key_prefix = u"Software\\Tarnwick\\KRX\\3.0\\TestModule";
inline constexpr const WCHAR* fail_value = u"Fail";
// Steps that throw std::out_of_range, in the same form as "Fail".
inline constexpr const WCHAR* throw_value = u"Throw";
inline constexpr const WCHAR* data_value = u"Data";
// The agent's REG_SZ settings in the same key (see ryn_test_module.cpp): a server activation after the first
// Connect, n redundant updates after each Activate, a synchronisation after the first Activate (before
// its updates).
inline constexpr const WCHAR* activate_server_value = u"ActivateServer";
inline constexpr const WCHAR* send_updates_value = u"SendUpdates";
inline constexpr const WCHAR* synchronize_server_value = u"SynchronizeServer";

// The log, in the folder of KRX_ROOT.
inline constexpr const char* log_name = "test_module.log";

} // namespace ryn_test_module
