#include <modulekit/module_path.h>

#include <foundation/io/errors.h>

#include <krx/platform/path.h>
#include <win/error.h>
#include <win/file.h>
#include <win/handle.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using krx::platform::to_utf16;
using krx::platform::to_utf8;
using krx::registry::_key;
using key_error = krx::registry::_key::_error;

namespace {

constexpr const WCHAR* module_name = u"Demo";
constexpr std::size_t sentinel_room = 4;

// Writes the install path into the system key as REG_SZ with its terminator.
void set_install_path(const std::u16string& path) {
    _key key;
    key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
    ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(2 * (path.size() + 1))),
              ERROR_SUCCESS);
}

bool machine_key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A buffer of size characters followed by sentinels that no call may touch.
struct guarded_buffer {
    explicit guarded_buffer(std::size_t size) : m_size(size), m_chars(size + sentinel_room, u'#') {}
    WCHAR* data() { return m_chars.data(); }
    std::u16string text() const { return std::u16string(m_chars.data()); }
    bool intact() const {
        for (std::size_t i = m_size; i < m_chars.size(); ++i)
            if (m_chars[i] != u'#')
                return false;
        return true;
    }

    std::size_t m_size;
    std::vector<WCHAR> m_chars;
};

class module_path_test : public ::testing::Test {
protected:
    void SetUp() override {
        set_install_path(u"/opt/krx/");
        krx::registry::set_module_name(module_name);
    }
};

TEST_F(module_path_test, data_folder_is_install_path_data_and_module_name) {
    struct folder_case {
        std::u16string install_path;
        std::u16string folder;
    };
    const folder_case cases[] = {
        {u"C:\\Program Files\\App\\", u"C:\\Program Files\\App\\data\\Demo"},
        {u"/opt/krx/", u"/opt/krx/data\\Demo"},
    };
    for (const auto& c : cases) {
        set_install_path(c.install_path);
        krx::registry::set_module_name(module_name);
        EXPECT_EQ(std::u16string(krx::registry::data_folder()), c.folder);
    }
    // The platform's path rule turns the stored form into the Linux folder.
    EXPECT_EQ(krx::platform::linux_path(krx::registry::data_folder()), "/opt/krx/data/Demo");
}

TEST_F(module_path_test, files_open_in_the_linux_data_folder) {
    std::filesystem::path root = std::getenv("KRX_ROOT");
    std::filesystem::path install = root / "install";
    std::filesystem::create_directories(install / "data");
    set_install_path(to_utf16((install.string() + "/")));
    krx::registry::set_module_name(module_name);

    ASSERT_TRUE(CreateDirectoryW(krx::registry::data_folder(), nullptr));
    WCHAR path[MAX_PATH];
    krx::format_install_path(path, u"%06X.tarnlog", 10);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(install / "data" / "Demo" / "00000A.tarnlog"));
}

TEST_F(module_path_test, a_module_without_install_path_cannot_start) {
    struct start_case {
        const char* what;
        std::function<void()> prepare;
        int operation;
        int code;
    };
    const start_case cases[] = {
        {"no system key",
         [] {
             _key parent;
             parent.open(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX", KEY_ALL_ACCESS);
             parent.delete_key(u"3.0", true);
         },
         key_error::open_key, ERROR_FILE_NOT_FOUND},
        {"no path value",
         [] {
             _key key;
             key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
             RegDeleteValueW(key, u"path");
         },
         key_error::query_value, ERROR_FILE_NOT_FOUND},
        {"path of another type",
         [] {
             _key key;
             key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
             key.set_value(u"path", DWORD{1});
         },
         key_error::bad_value_type, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_install_path(u"/opt/krx/");
        krx::registry::set_module_name(module_name);
        c.prepare();
        try {
            krx::registry::set_module_name(module_name);
            ADD_FAILURE() << "started without an install path";
        } catch (const key_error& e) {
            EXPECT_EQ(e.operation, c.operation);
            EXPECT_EQ(e.code, c.code);
        }
        EXPECT_EQ(std::u16string(krx::registry::data_folder()), u"");
    }
}

TEST_F(module_path_test, data_folder_longer_than_its_buffer_is_refused) {
    // install path + "data\" + "Demo": 250 + 5 + 4 = 259 characters fill the buffer exactly.
    std::u16string fits = std::u16string(249, u'p') + u"/";
    set_install_path(fits);
    krx::registry::set_module_name(module_name);
    EXPECT_EQ(std::u16string(krx::registry::data_folder()), fits + u"data\\Demo");

    set_install_path(u"p" + fits);
    EXPECT_THROW(krx::registry::set_module_name(module_name), io::overflow);
    EXPECT_EQ(std::u16string(krx::registry::data_folder()), u"");
}

TEST_F(module_path_test, module_key_path_is_cut_to_the_buffer) {
    const std::u16string full = u"Software\\Tarnwick\\KRX\\3.0\\Demo";
    for (std::size_t size :
         {std::size_t{1}, std::size_t{10}, full.size(), full.size() + 1, std::size_t{128}}) {
        SCOPED_TRACE(size);
        guarded_buffer buffer(size);
        krx::registry::module_key_path(buffer.data(), size);
        EXPECT_EQ(buffer.text(), full.substr(0, std::min(size - 1, full.size())));
        EXPECT_TRUE(buffer.intact());
    }
    guarded_buffer none(0);
    krx::registry::module_key_path(none.data(), 0);
    EXPECT_TRUE(none.intact());
}

TEST_F(module_path_test, open_module_key_creates_the_key_below_the_module) {
    _key key;
    krx::registry::open_module_key(key);
    EXPECT_TRUE(machine_key_exists(u"Software\\Tarnwick\\KRX\\3.0\\Demo"));

    krx::registry::open_module_key(key, u"Units\\%d\\%s", 7, u"modulator");
    key.set_value(u"v", DWORD{3});
    EXPECT_TRUE(machine_key_exists(u"Software\\Tarnwick\\KRX\\3.0\\Demo\\Units\\7\\modulator"));

    try {
        krx::registry::open_module_key(key, u"a\\\\%s", u"b");
        ADD_FAILURE() << "an empty path component was accepted";
    } catch (const key_error& e) {
        EXPECT_EQ(e.operation, key_error::create_key);
        EXPECT_EQ(e.name, u"Software\\Tarnwick\\KRX\\3.0\\Demo\\a\\\\b");
        EXPECT_EQ(e.code, static_cast<int>(ERROR_BAD_PATHNAME));
    }
}

TEST_F(module_path_test, open_module_key_refuses_a_path_longer_than_its_buffer) {
    // The module key path, then "\" + components of at most 255 characters up to 2,047 characters in all.
    const std::u16string base = u"Software\\Tarnwick\\KRX\\3.0\\Demo";
    std::u16string sub;
    while (base.size() + 1 + sub.size() + 201 <= 2047)
        sub += (sub.empty() ? u"" : u"\\") + std::u16string(200, u'k');
    sub += u"\\" + std::u16string(2047 - base.size() - 1 - sub.size() - 1, u'e');
    ASSERT_EQ(base.size() + 1 + sub.size(), 2047u);

    _key key;
    krx::registry::open_module_key(key, u"%s", sub.c_str());
    EXPECT_TRUE(machine_key_exists(base + u"\\" + sub));

    std::u16string longer = sub + u"x";
    try {
        krx::registry::open_module_key(key, u"%s", longer.c_str());
        ADD_FAILURE() << "a path past 2,047 characters was accepted";
    } catch (const io::overflow&) {
    }
    EXPECT_FALSE(machine_key_exists(base + u"\\" + longer));
}

TEST_F(module_path_test, format_install_path_is_bounded_by_its_buffer) {
    const std::u16string folder = u"/opt/krx/data\\Demo";
    struct format_case {
        const char* what;
        std::size_t size;
        const WCHAR* format;
        std::u16string text; // empty: io::overflow
    };
    const format_case cases[] = {
        {"folder alone", MAX_PATH, nullptr, folder},
        {"folder alone, exact fit", folder.size() + 1, nullptr, folder},
        {"folder alone, one short", folder.size(), nullptr, u""},
        {"with file", MAX_PATH, u"%06X.tarnlog", folder + u"\\00002A.tarnlog"},
        {"with file, exact fit", folder.size() + 16, u"%06X.tarnlog", folder + u"\\00002A.tarnlog"},
        {"with file, one short", folder.size() + 15, u"%06X.tarnlog", u""},
        {"no room at all", 0, nullptr, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guarded_buffer buffer(c.size);
        if (c.text.empty()) {
            EXPECT_THROW(krx::format_install_path(buffer.data(), c.size, c.format, 42), io::overflow);
        } else {
            krx::format_install_path(buffer.data(), c.size, c.format, 42);
            EXPECT_EQ(buffer.text(), c.text);
        }
        EXPECT_TRUE(buffer.intact());
    }

    // The array form takes its size from the array.
    WCHAR state[MAX_PATH];
    krx::format_install_path(state, u"state");
    EXPECT_EQ(std::u16string(state), folder + u"\\state");
    std::u16string long_name(MAX_PATH, u'n');
    EXPECT_THROW(krx::format_install_path(state, u"%s", long_name.c_str()), io::overflow);
}

} // namespace
