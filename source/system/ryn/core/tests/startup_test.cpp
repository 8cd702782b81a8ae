// The program's entry into the core: the singleton class object and the end of a failed start-up. A
// separate program, since the registered singleton lives until the process ends.
#include <ryn/object_service.h>
#include <ryn/records.h>
#include <ryn/server.h>

#include <krx/com/ptr.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using krx::com::com_ptr;

namespace {

void set_value(const WCHAR* key_path, const WCHAR* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(start_up_death, a_failed_start_up_records_why_and_ends_the_process_with_status_3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under the test's KRX_ROOT, which the death test's child shares: a child ends by exiting and removes
    // nothing, so a folder of its own would be left behind.
    const std::string path = std::string(std::getenv("KRX_ROOT")) + "/startup/";
    std::filesystem::create_directories(path);
    std::u16string wide_path(path.begin(), path.end());
    set_value(u"Software\\Tarnwick\\KRX\\3.0", u"path", REG_SZ, wide_path.c_str(),
              static_cast<DWORD>((wide_path.size() + 1) * sizeof(WCHAR)));
    DWORD version = 0x03050001;
    set_value(u"Software\\Tarnwick\\KRX\\3.0\\RYN", u"Version", REG_DWORD, &version, sizeof version);

    EXPECT_EXIT(
        {
            // The record also goes to standard error, where the death test reads it.
            ryn::set_record_observer([](ryn::record_kind, const std::u16string& text) {
                std::fputs((krx::platform::to_utf8(text) + "\n").c_str(), stderr);
            });
            ryn::register_class_objects();
            ryn::run_startup_sequence();
            std::exit(0);
        },
        ::testing::ExitedWithCode(3),
        "RYN read state failed! 'Database version exceedes application version\\.'");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\RYN");
}

TEST(class_objects, every_creation_answers_the_one_object_service) {
    ASSERT_EQ(ryn::register_class_objects(), S_OK);
    com_ptr<IObjectService> first;
    com_ptr<IObjectService> second;
    ASSERT_EQ(
        CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_ALL, IID_IObjectService, first.put_void()),
        S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_ALL, IID_IObjectService, second.put_void()),
        S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first.get(), static_cast<IObjectService*>(CObjectService::instance()));
    ryn::revoke_class_objects();
    com_ptr<IObjectService> after;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_LOCAL_SERVER, IID_IObjectService,
                                        after.put_void())));
}

} // namespace
