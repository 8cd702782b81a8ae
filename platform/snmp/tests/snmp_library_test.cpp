#include <krx/snmp.h>
#include <krx/testing/build_file.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include <dlfcn.h>

namespace {

// Another module that uses net-snmp shares this program's lock and set-up: while the program holds the
// lock, the module's call waits; it then finds the library prepared.
TEST(snmp_library, one_lock_and_one_set_up_for_every_module) {
    void* module = ::dlopen(KRX_SNMP_TEST_USER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto call = reinterpret_cast<int (*)()>(::dlsym(module, "krxsnmp_test_user_call"));
    ASSERT_NE(call, nullptr);

    std::optional<krx::snmp::library_lock> held;
    held.emplace();
    for (int setting : {NETSNMP_DS_LIB_DONT_READ_CONFIGS, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES,
                        NETSNMP_DS_LIB_DONT_PERSIST_STATE, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD,
                        NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE})
        EXPECT_EQ(netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, setting), 1) << setting;
    auto from_module = std::async(std::launch::async, call);
    EXPECT_EQ(from_module.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    held.reset();
    EXPECT_EQ(from_module.get(), 1);
    ::dlclose(module);
}

} // namespace
