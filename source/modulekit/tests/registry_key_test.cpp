#include <modulekit/registry_key.h>

#include <foundation/com/error.h>
#include <foundation/decimal.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>

#include <krx/com/ptr.h>
#include <win/error.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using krx::platform::to_utf8;
using krx::registry::_key;
using key_error = krx::registry::_key::_error;

namespace {

constexpr const WCHAR* test_root = u"Software\\Tarnwick\\KRX\\KeyTest";

std::string describe(const error& e) {
    WCHAR buffer[1024];
    e.describe(buffer, 1024);
    return to_utf8(buffer);
}

void store(HKEY key, const WCHAR* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
}

bool key_exists(HKEY parent, const WCHAR* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A fresh key of the machine hive for each test, with everything below it removed afterwards.
class registry_key_test : public ::testing::Test {
protected:
    void SetUp() override { m_root.create(HKEY_LOCAL_MACHINE, test_root); }
    void TearDown() override {
        m_root.close();
        _key parent;
        parent.open(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX", KEY_ALL_ACCESS);
        parent.delete_key(u"KeyTest", false);
    }

    _key m_root;
};

// ---- error texts -------------------------------------------------------------------------------------

TEST(registry_error, texts_follow_operation_and_code) {
    struct text_case {
        int operation;
        const WCHAR* name;
        int code;
        const char* text;
    };
    const text_case cases[] = {
        {0, u"K", 5, "Could not duplicate key 'K'."},
        {1, u"Software\\x", 2, "Could not open key 'Software\\x', because it was not found."},
        {1, u"Software\\x", 5, "Could not open key 'Software\\x'."},
        {2, u"A\\B", 161, "Could not create key 'A\\B'."},
        {3, u"v", 5, "Could not set value 'v'."},
        {4, u"v", 2, "Could not query value 'v', because it was not found."},
        {5, u"v", 2, "Could not delete value 'v', because it was not found."},
        {6, u"k", 2, "Could not delete key 'k', because it was not found."},
        {6, u"k", 5, "Could not delete key 'k'."},
        {7, u"n", 0, "The value 'n' had a bad value type."},
        {7, u"n", 2, "The value 'n' had a bad value type."},
        {8, u"n", 0, "Unknown failure occured name = 'n'."},
        {-1, u"n", 2, "Unknown failure occured name = 'n', because it was not found."},
        {1, nullptr, 0, "Could not open key ''."},
    };
    for (const auto& c : cases) {
        key_error e(c.operation, c.name, c.code);
        EXPECT_EQ(describe(e), c.text) << "operation " << c.operation;
    }
}

TEST(registry_error, clone_keeps_fields_and_com_boundary_carries_text) {
    key_error original(key_error::open_key, u"Software\\x", 2);
    std::unique_ptr<error> copy = original.clone();
    auto* same = dynamic_cast<key_error*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->operation, 1);
    EXPECT_EQ(same->name, u"Software\\x");
    EXPECT_EQ(same->code, 2);

    EXPECT_EQ(com::to_hresult(original), DISP_E_EXCEPTION);
    IErrorInfo* raw = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &raw), S_OK);
    auto info = krx::com::com_ptr<IErrorInfo>::attach(raw);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(to_utf8(std::u16string_view(description, SysStringLen(description))),
              "Could not open key 'Software\\x', because it was not found.");
    SysFreeString(description);
}

// ---- failures against the store carry its Win32 codes -------------------------------------------------

TEST_F(registry_key_test, failing_calls_raise_operation_name_and_code) {
    DWORD number = 7;
    store(m_root, u"number", REG_DWORD, &number, 4);
    store(m_root, u"short", REG_DWORD, &number, 3);
    const std::vector<BYTE> block(300, 0x41);
    store(m_root, u"block", REG_BINARY, block.data(), static_cast<DWORD>(block.size()));
    store(m_root, u"text", REG_SZ, u"hello", 12);

    struct failure_case {
        const char* what;
        std::function<void()> call;
        int operation;
        int code;
        const char* text;
    };
    const failure_case cases[] = {
        {"open missing key",
         [] {
             _key k;
             k.open(HKEY_LOCAL_MACHINE, u"Software\\x", KEY_READ);
         },
         1, ERROR_FILE_NOT_FOUND, "Could not open key 'Software\\x', because it was not found."},
        {"create with empty component",
         [&] {
             _key k;
             k.create(m_root, u"a\\\\b");
         },
         2, ERROR_BAD_PATHNAME, "Could not create key 'a\\\\b'."},
        {"query missing string",
         [&] {
             WCHAR b[8];
             m_root.query_string(u"none", b, 8);
         },
         4, ERROR_FILE_NOT_FOUND, "Could not query value 'none', because it was not found."},
        {"query string too long",
         [&] {
             WCHAR b[4];
             m_root.query_string(u"text", b, 4);
         },
         4, ERROR_MORE_DATA, "Could not query value 'text'."},
        {"query string of a number",
         [&] {
             WCHAR b[8];
             m_root.query_string(u"number", b, 8);
         },
         7, 0, "The value 'number' had a bad value type."},
        {"query text of a number",
         [&] {
             std::u16string s;
             m_root.query_value(u"number", s);
         },
         7, 0, "The value 'number' had a bad value type."},
        {"query text of a long binary value",
         [&] {
             std::u16string s;
             m_root.query_value(u"block", s);
         },
         7, 0, "The value 'block' had a bad value type."},
        {"query missing text",
         [&] {
             std::u16string s;
             m_root.query_value(u"none", s);
         },
         4, ERROR_FILE_NOT_FOUND, "Could not query value 'none', because it was not found."},
        {"query number of a text",
         [&] {
             DWORD d;
             m_root.query_value(u"text", d);
         },
         7, 0, "The value 'text' had a bad value type."},
        {"query short number",
         [&] {
             DWORD d;
             m_root.query_value(u"short", d);
         },
         4, ERROR_INVALID_DATA, "Could not query value 'short'."},
        {"set on read-only key",
         [] {
             _key k;
             k.open(HKEY_LOCAL_MACHINE, test_root, KEY_READ);
             k.set_value(u"v", DWORD{1});
         },
         3, ERROR_ACCESS_DENIED, "Could not set value 'v'."},
        {"query on no key",
         [] {
             _key k;
             DWORD d;
             k.query_value(u"v", d);
         },
         4, ERROR_INVALID_HANDLE, "Could not query value 'v'."},
        {"delete missing key that must exist", [&] { m_root.delete_key(u"gone", true); }, 6,
         ERROR_FILE_NOT_FOUND, "Could not delete key 'gone', because it was not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const key_error& e) {
            EXPECT_EQ(e.operation, c.operation);
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(describe(e), c.text);
        }
    }
    EXPECT_NO_THROW(m_root.delete_key(u"gone", false));
}

// ---- values ------------------------------------------------------------------------------------------

TEST_F(registry_key_test, strings_read_back_whatever_form_they_were_stored_in) {
    struct form_case {
        const char* what;
        std::u16string bytes; // stored as is, terminator or not
        std::u16string text;
    };
    const form_case cases[] = {
        {"with terminator", std::u16string(u"hello\0", 6), u"hello"},
        {"without terminator", u"hello", u"hello"},
        {"terminator only", std::u16string(1, u'\0'), u""},
        {"no bytes", u"", u""},
        {"63 characters and terminator", std::u16string(63, u'q') + u'\0', std::u16string(63, u'q')},
        {"64 characters", std::u16string(64, u'q'), std::u16string(64, u'q')},
        {"64 characters and terminator", std::u16string(64, u'q') + u'\0', std::u16string(64, u'q')},
        {"65 characters", std::u16string(65, u'q'), std::u16string(65, u'q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store(m_root, u"v", REG_SZ, c.bytes.data(), static_cast<DWORD>(2 * c.bytes.size()));

        WCHAR buffer[80];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        m_root.query_string(u"v", buffer, 80);
        EXPECT_EQ(std::u16string(buffer), c.text);

        std::u16string value = u"old";
        m_root.query_value(u"v", value);
        EXPECT_EQ(value, c.text);
    }

    // Characters that fill the buffer without a terminator are cut to make room for one.
    store(m_root, u"v", REG_SZ, u"abcd", 8);
    WCHAR small[5] = {u'#', u'#', u'#', u'#', u'#'};
    m_root.query_string(u"v", small, 4);
    EXPECT_EQ(std::u16string(small), u"abc");
    EXPECT_EQ(small[4], u'#');
}

TEST_F(registry_key_test, typed_values_are_stored_as_text_with_terminator) {
    m_root.set_value(u"level", decimal(-105, -1));
    m_root.set_value(u"port", integer<unsigned short>{161});
    m_root.set_value(u"name", u"Demo");
    m_root.set_value(u"count", DWORD{42});

    struct stored_case {
        const WCHAR* name;
        std::u16string text;
    };
    for (const auto& c :
         {stored_case{u"level", u"-10.5"}, stored_case{u"port", u"161"}, stored_case{u"name", u"Demo"}}) {
        DWORD type = 0, bytes = 0;
        ASSERT_EQ(RegQueryValueExW(m_root, c.name, nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(bytes, 2 * (c.text.size() + 1));
        std::u16string value;
        m_root.query_value(c.name, value);
        EXPECT_EQ(value, c.text);
    }
    DWORD count = 0;
    m_root.query_value(u"count", count);
    EXPECT_EQ(count, 42u);

    // 259 characters fit; 260 are refused before anything is stored.
    std::u16string longest(259, u'x');
    m_root.set_value(u"long", longest.c_str());
    std::u16string value;
    m_root.query_value(u"long", value);
    EXPECT_EQ(value, longest);
    std::u16string too_long(260, u'x');
    EXPECT_THROW(m_root.set_value(u"too long", too_long.c_str()), io::overflow);
    DWORD bytes = 0;
    EXPECT_EQ(RegQueryValueExW(m_root, u"too long", nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
}

// ---- keys --------------------------------------------------------------------------------------------

TEST_F(registry_key_test, open_and_create_replace_the_held_key_only_on_success) {
    _key key;
    key.create(m_root, u"a\\b");
    key.set_value(u"mark", DWORD{1});
    key.open(m_root, u"a", KEY_ALL_ACCESS);
    // Descending from the held key into its own sub-key.
    key.open(key, u"b", KEY_READ);
    DWORD mark = 0;
    key.query_value(u"mark", mark);
    EXPECT_EQ(mark, 1u);

    EXPECT_THROW(key.open(key, u"missing", KEY_READ), key_error);
    key.query_value(u"mark", mark); // still b
    key.close();
    EXPECT_EQ(key.get(), nullptr);
}

TEST_F(registry_key_test, delete_key_removes_the_whole_tree_and_nothing_beside_it) {
    for (const WCHAR* path : {u"tree\\a\\x\\deep", u"tree\\a\\y", u"tree\\B", u"tree\\c\\z", u"sibling"}) {
        _key k;
        k.create(m_root, path);
        k.set_value(u"v", DWORD{1});
    }
    m_root.delete_key(u"tree", true);
    EXPECT_FALSE(key_exists(m_root, u"tree"));
    EXPECT_TRUE(key_exists(m_root, u"sibling"));
    EXPECT_THROW(m_root.delete_key(u"tree", true), key_error);
}

TEST_F(registry_key_test, values_are_deleted_one_or_all) {
    m_root.set_value(u"a", DWORD{1});
    m_root.set_value(u"b", DWORD{2});
    m_root.set_value(u"c", DWORD{3});
    WCHAR name[8];
    ASSERT_TRUE(m_root.enum_value_name(1, name, 8));
    EXPECT_EQ(std::u16string(name), u"b");
    EXPECT_FALSE(m_root.enum_value_name(3, name, 8));

    m_root.delete_value(u"b", true);
    EXPECT_NO_THROW(m_root.delete_value(u"b", false));
    try {
        m_root.delete_value(u"b", true);
        FAIL() << "no error";
    } catch (const key_error& e) {
        EXPECT_EQ(e.operation, key_error::delete_value);
        EXPECT_EQ(e.code, ERROR_FILE_NOT_FOUND);
    }

    m_root.delete_all_values();
    EXPECT_FALSE(m_root.enum_value_name(0, name, 8));
    EXPECT_NO_THROW(m_root.delete_all_values()); // a key without values
}

TEST_F(registry_key_test, delete_subkeys_empties_the_held_key_but_keeps_it_and_its_values) {
    for (const WCHAR* path : {u"held\\a\\b\\c", u"held\\a\\d", u"held\\e"}) {
        _key k;
        k.create(m_root, path);
    }
    _key held;
    held.create(m_root, u"held");
    held.set_value(u"kept", DWORD{5});
    held.delete_subkeys();

    DWORD sub_keys = 99, values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(held, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 0u);
    EXPECT_EQ(values, 1u);
    EXPECT_NO_THROW(held.delete_subkeys()); // nothing left to do
}

TEST_F(registry_key_test, delete_subkeys_reports_a_key_it_cannot_list) {
    _key k;
    k.create(m_root, u"held\\a");
    _key held;
    held.open(m_root, u"held", KEY_QUERY_VALUE);
    try {
        held.delete_subkeys();
        ADD_FAILURE() << "sub-keys that were not listed were reported deleted";
    } catch (const key_error& e) {
        EXPECT_EQ(e.operation, key_error::delete_key);
        EXPECT_EQ(e.code, static_cast<int>(ERROR_ACCESS_DENIED));
    }
    EXPECT_TRUE(key_exists(m_root, u"held\\a"));
}

} // namespace
