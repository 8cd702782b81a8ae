// scripts/register-modules over the build's UI plug-in lists, as run.sh runs it on every start.
#include <krx/testing/scratch.h>
#include <win/error.h>
#include <win/registry.h>
#include <win/text.h>
#include <krx/testing/build_file.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// The reader and set_text both open this path under HKEY_LOCAL_MACHINE, so the tests prepare and
// inspect the same list that the script fills.
const WCHAR* const modules_key = u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules";

// A list of the sample plug-in alone, in the build's form, registered from the build's folders.
krx::testing::program_result register_sample() {
    // KRX_ROOT has to be set, because a std::string cannot be built from a null pointer.
    std::string list = std::string(std::getenv("KRX_ROOT")) + "/sample_ui_plugins.list";
    // The temporary stream is closed at the end of this statement, so the list is on disk before
    // the script reads it.
    std::ofstream(list) << "Sample.ui.so\n";
    return krx::testing::run_program(std::string(KRX_SOURCE_DIR) + "/scripts/register-modules", {list}, {},
                                     {{"KRX_BUILD_DIR", KRX_BUILD_DIR}});
}

// The module list's values: name -> text (REG_SZ) or the number as text (REG_DWORD).
std::map<std::u16string, std::u16string> module_list() {
    std::map<std::u16string, std::u16string> values;
    HKEY key = nullptr;
    // A key that cannot be opened gives an empty map, and the tests then fail on their
    // comparisons.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, modules_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[260];
        // Both sizes are set again in each round, because RegEnumValueW overwrites them with the
        // lengths of the value it just returned.
        DWORD name_length = 260, type = 0;
        BYTE data[2048];
        DWORD bytes = sizeof data;
        if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, data, &bytes) != ERROR_SUCCESS)
            break;
        if (type == REG_DWORD)
            values[name] = krx::platform::to_utf16(std::to_string(*reinterpret_cast<DWORD*>(data)));
        else
            values[name] = reinterpret_cast<const WCHAR*>(data);
    }
    RegCloseKey(key);
    return values;
}

// ASSERT_EQ needs a function returning void. When it fails it leaves set_text alone, and the
// calling test goes on.
void set_text(const std::u16string& name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, modules_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminator: "/opt/other/plugin7.so" has 21 characters,
    // so 44 bytes are stored.
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// canonical throws when the file does not exist, so the sample plug-in must have been built before
// these tests run.
std::u16string sample_path() {
    return krx::platform::to_utf16(
        std::filesystem::canonical(std::string(KRX_BUILD_DIR) + "/lib/Sample.ui.so").string());
}

TEST(register_ui_plugins, twice_lists_each_plugin_once_and_rewrites_the_count) {
    for (int run = 0; run < 2; ++run) {
        auto result = register_sample();
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    auto values = module_list();
    EXPECT_EQ(values[u"0"], sample_path());
    EXPECT_EQ(values[u"Count"], u"1");
    // Just "0" and "Count" may exist; a second entry for the same plug-in would make three.
    EXPECT_EQ(values.size(), 2u);
}

TEST(register_ui_plugins, a_new_plugin_takes_the_next_free_index_after_those_installed) {
    // Index 7 is left free, so the script has to fill the gap instead of appending after 9.
    for (int i = 0; i < 10; ++i)
        if (i != 7)
            set_text(krx::platform::to_utf16(std::to_string(i)),
                     u"/opt/other/plugin" + krx::platform::to_utf16(std::to_string(i)) + u".so");
    auto result = register_sample();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto values = module_list();
    EXPECT_EQ(values[u"7"], sample_path());
    EXPECT_EQ(values[u"Count"], u"10");
    set_text(u"7", u"/opt/other/plugin7.so"); // taken by another: the sample goes to "a"
    result = register_sample();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    values = module_list();
    // Indexes are hexadecimal: 0 to 9 are all taken now, so the eleventh entry is named "a", while
    // the count reads 11.
    EXPECT_EQ(values[u"a"], sample_path());
    EXPECT_EQ(values[u"Count"], u"11");
}

} // namespace
