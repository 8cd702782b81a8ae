// Registration of a proxy library's interface rows and proxy/stub class, and of type libraries, against
// this test's scratch store.
#include <krx/com/type_library.h>
#include <krx/platform/library.h>
#include <win/library.h>
#include <win/registry.h>
#include <win/rpcproxy.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using krx::platform::to_utf8;

namespace {

constexpr IID IID_IFirst = krx::guid("5D1C2A90-3E0B-4F6A-9C11-27480A6E5101");
constexpr IID IID_ISecond = krx::guid("5D1C2A90-3E0B-4F6A-9C11-27480A6E5102");
constexpr IID IID_IOther = krx::guid("5D1C2A90-3E0B-4F6A-9C11-27480A6E5103");
constexpr CLSID CLSID_PSOther = krx::guid("5D1C2A90-3E0B-4F6A-9C11-27480A6E5104");

constexpr krx::com::proxy_interface table[] = {
    {u"IFirst", IID_IFirst, 4},
    {u"ISecond", IID_ISecond, 17, IID_IOther},
};

std::u16string guid_text(REFGUID guid) {
    char16_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// A text value of a key below HKEY_CLASSES_ROOT; none when the key or the value is missing.
std::optional<std::u16string> text_at(const std::u16string& path, const char16_t* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char16_t text[1024] = {};
    DWORD bytes = sizeof text - sizeof(char16_t);
    DWORD type = REG_NONE;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(text);
}

bool key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void create_key(const std::u16string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

void delete_tree(HKEY parent, const std::u16string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (;;) {
        char16_t sub[KRX_REG_MAX_KEY_NAME + 1];
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, 0, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        delete_tree(key, sub);
    }
    RegCloseKey(key);
    RegDeleteKeyW(parent, name.c_str());
}

// The platform library itself serves as the registered module.
HMODULE this_library() {
    return krx::platform::module_from_address(reinterpret_cast<const void*>(&NdrDllRegisterProxy));
}

std::u16string path_of(HMODULE module) {
    char16_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::u16string(path, length);
}

class proxy_registration : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char16_t* root : {u"Interface", u"CLSID", u"TypeLib"})
            delete_tree(HKEY_CLASSES_ROOT, root);
    }
};

TEST_F(proxy_registration, writes_each_interface_and_the_proxy_stub_class) {
    // An entry that something else wrote below an interface key stays.
    create_key(u"Interface\\" + guid_text(IID_ISecond) + u"\\AsynchronousInterface");
    const HMODULE module = this_library();
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(NdrDllRegisterProxy(module, table, &CLSID_PSOther), S_OK);

    const std::u16string ps_class = guid_text(CLSID_PSOther);
    struct row {
        std::u16string key;
        const char16_t* name;
        std::u16string text;
    };
    const std::u16string first = u"Interface\\" + guid_text(IID_IFirst);
    const std::u16string second = u"Interface\\" + guid_text(IID_ISecond);
    const std::vector<row> rows = {
        {first, nullptr, u"IFirst"},
        {first + u"\\NumMethods", nullptr, u"4"},
        {first + u"\\ProxyStubClsid32", nullptr, ps_class},
        {second, nullptr, u"ISecond"},
        {second + u"\\NumMethods", nullptr, u"17"},
        {second + u"\\ProxyStubClsid32", nullptr, ps_class},
        {u"CLSID\\" + ps_class, nullptr, u"PSFactoryBuffer"},
        {u"CLSID\\" + ps_class + u"\\InprocServer32", nullptr, path_of(module)},
        {u"CLSID\\" + ps_class + u"\\InprocServer32", u"ThreadingModel", u"Both"},
    };
    for (const row& r : rows)
        EXPECT_EQ(text_at(r.key, r.name), r.text) << to_utf8(r.key);
    EXPECT_TRUE(key_exists(second + u"\\AsynchronousInterface"));
    // The base is the caller's knowledge, not a registry row; nothing else appears.
    EXPECT_FALSE(key_exists(u"Interface\\" + guid_text(IID_IOther)));
    EXPECT_EQ(path_of(module).front(), u'/');

    // Without a class id the first interface's IID names the proxy/stub class.
    ASSERT_EQ(NdrDllRegisterProxy(module, table, nullptr), S_OK);
    EXPECT_EQ(text_at(second + u"\\ProxyStubClsid32"), guid_text(IID_IFirst));
    EXPECT_EQ(text_at(u"CLSID\\" + guid_text(IID_IFirst)), u"PSFactoryBuffer");
}

TEST_F(proxy_registration, removes_its_rows_and_nothing_else_even_when_they_are_gone) {
    const HMODULE module = this_library();
    constexpr krx::com::proxy_interface other[] = {{u"IOther", IID_IOther, 5}};
    ASSERT_EQ(NdrDllRegisterProxy(module, other, nullptr), S_OK);
    ASSERT_EQ(NdrDllRegisterProxy(module, table, &CLSID_PSOther), S_OK);
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(NdrDllUnregisterProxy(module, table, &CLSID_PSOther), S_OK) << round;
    for (const REFGUID gone : {IID_IFirst, IID_ISecond})
        EXPECT_FALSE(key_exists(u"Interface\\" + guid_text(gone)));
    EXPECT_FALSE(key_exists(u"CLSID\\" + guid_text(CLSID_PSOther)));
    EXPECT_EQ(text_at(u"Interface\\" + guid_text(IID_IOther)), u"IOther");
    EXPECT_EQ(text_at(u"CLSID\\" + guid_text(IID_IOther)), u"PSFactoryBuffer");
}

TEST_F(proxy_registration, refuses_bad_arguments_before_writing) {
    constexpr krx::com::proxy_interface unnamed[] = {{u"IFirst", IID_IFirst, 4}, {nullptr, IID_ISecond, 4}};
    struct {
        HMODULE module;
        krx::com::proxy_table interfaces;
        HRESULT expected;
    } cases[] = {
        {this_library(), {}, E_INVALIDARG},
        {this_library(), unnamed, E_INVALIDARG},
        {reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x10)), table,
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NdrDllRegisterProxy(c.module, c.interfaces, &CLSID_PSOther), c.expected);
        EXPECT_FALSE(key_exists(u"Interface\\" + guid_text(IID_IFirst)));
        EXPECT_FALSE(key_exists(u"CLSID\\" + guid_text(CLSID_PSOther)));
    }
    EXPECT_EQ(NdrDllUnregisterProxy(this_library(), {}, &CLSID_PSOther), E_INVALIDARG);
}

constexpr krx::com::type_library_info sample_library = {krx::guid("5D1C2A90-3E0B-4F6A-9C11-27480A6E5110"), 1,
                                                        0, u"SampleLib", u"Sample 1.0 Type Library"};

TEST_F(proxy_registration, type_library_rows_follow_the_descriptor) {
    const std::u16string libid = u"TypeLib\\" + guid_text(sample_library.libid);
    ASSERT_EQ(krx::com::register_type_library(sample_library, u"/opt/krx/lib/sample.so", nullptr), S_OK);
    struct row {
        std::u16string key;
        std::u16string text;
    };
    const std::vector<row> rows = {
        {libid + u"\\1.0", u"Sample 1.0 Type Library"},
        {libid + u"\\1.0\\0\\linux", u"/opt/krx/lib/sample.so"},
        {libid + u"\\1.0\\FLAGS", u"0"},
        {libid + u"\\1.0\\HELPDIR", u"/opt/krx/lib"},
    };
    for (const row& r : rows)
        EXPECT_EQ(text_at(r.key), r.text) << to_utf8(r.key);

    // Another version of the same library, named in hexadecimal, with its own help folder and the name
    // where there is no help string.
    const krx::com::type_library_info newer{sample_library.libid, 2, 10, u"SampleLib", nullptr};
    ASSERT_EQ(krx::com::register_type_library(newer, u"/opt/krx/lib/sample2.so", u"/opt/krx/help"), S_OK);
    EXPECT_EQ(text_at(libid + u"\\2.a"), u"SampleLib");
    EXPECT_EQ(text_at(libid + u"\\2.a\\HELPDIR"), u"/opt/krx/help");

    // Removing one version keeps the library key for the other; removing the last removes it too, and
    // removing what is gone succeeds.
    ASSERT_EQ(krx::com::unregister_type_library(sample_library), S_OK);
    EXPECT_FALSE(key_exists(libid + u"\\1.0"));
    EXPECT_TRUE(key_exists(libid + u"\\2.a\\0\\linux"));
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(krx::com::unregister_type_library(newer), S_OK) << round;
    EXPECT_FALSE(key_exists(libid));
    EXPECT_TRUE(key_exists(u"TypeLib"));

    EXPECT_EQ(krx::com::register_type_library(sample_library, nullptr, nullptr), E_INVALIDARG);
    EXPECT_FALSE(key_exists(libid));
}

} // namespace
