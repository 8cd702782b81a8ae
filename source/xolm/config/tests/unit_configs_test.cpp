// The stored configurations of a unit on the test program's scratch KRX_ROOT: files, listing, the open
// list, rename, delete, and names that would lead outside the folder.
#include "config_test_support.h"

#include <xolm/config/config_records.h>
#include <xolm/config/unit_configs.h>

#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/error.h>
#include <win/registry.h>
#include <krx/platform/path.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using namespace tarnwick::configuration;
using config_test::last_error_text;
using config_test::make_unit;
namespace fs = std::filesystem;
using krx::platform::to_utf16;
using krx::platform::to_utf8;

namespace {

class stored_configurations : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::path(std::getenv("KRX_ROOT")) / "stored";
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        std::u16string path = to_utf16(m_root.string() + "/");
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        ASSERT_EQ(RegSetValueExW(key, krx::registry::install_path_value, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>(2 * (path.size() + 1))),
                  ERROR_SUCCESS);
    }

    fs::path folder() const { return m_root / "data" / "Tarnwick"; }
    fs::path file_of(const std::string& name) const {
        return folder() / ("qx410l-10.1.2.3, " + name + ".tarnwick-modem-config");
    }

    // Every file under the scratch root, as paths relative to it.
    std::set<std::string> all_files() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
            files.insert(fs::relative(entry.path(), m_root).string());
        return files;
    }

    krx::com::com_ptr<IUnitConfig> create(const char16_t* name) {
        krx::com::com_ptr<IUnitConfig> config;
        EXPECT_EQ(m_configs.CreateConfiguration(name, config.put()), S_OK) << to_utf8(last_error_text());
        return config;
    }

    std::shared_ptr<const CUnitConfig::unit_interface> m_unit = make_unit('4', 0x0A010203);
    unit_configs m_configs{m_unit};
    fs::path m_root;
};

TEST_F(stored_configurations, are_created_listed_and_opened_once) {
    auto first = create(u"monday");
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::exists(file_of("monday")));

    BYTE data[] = {1, 2, 3};
    UNITCONFIG_FILE items[] = {{3, const_cast<LPWSTR>(u"Param File"), data}};
    UNITCONFIG_FILES files{const_cast<LPWSTR>(u"monday"), 1, items, 0};
    ASSERT_EQ(first->WriteFiles(&files), S_OK);
    create(u"tuesday");

    // Opening again gives the same object while it is open.
    krx::com::com_ptr<IUnitConfig> again;
    ASSERT_EQ(m_configs.OpenConfiguration(u"monday", again.put()), S_OK);
    EXPECT_TRUE(again.is_same_object(first.get()));

    // Another unit has its own configurations.
    unit_configs other(make_unit('4', 0x0A010204));
    ULONG count = 9;
    UNITCONFIG_INFO* items_listed = nullptr;
    ASSERT_EQ(other.GetConfigurations(&count, &items_listed), S_OK);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(m_configs.GetConfigurations(&count, &items_listed), S_OK);
    ASSERT_EQ(count, 2u);
    std::map<std::u16string, UNITCONFIG_INFO*> by_name;
    for (ULONG i = 0; i < count; ++i)
        by_name[items_listed[i].Name] = &items_listed[i];
    ASSERT_TRUE(by_name.count(u"monday"));
    ASSERT_EQ(by_name[u"monday"]->Count, 1u);
    EXPECT_EQ(by_name[u"monday"]->Items[0].Size, 3u);
    EXPECT_EQ(std::u16string(by_name[u"monday"]->Items[0].Name), u"Param File");
    EXPECT_GE(by_name[u"monday"]->Created.wYear, 2024);
    EXPECT_EQ(by_name[u"tuesday"]->Count, 0u);
    for (ULONG i = 0; i < count; ++i)
        free_record(items_listed[i]);
    CoTaskMemFree(items_listed);

    // Released and opened again, it is read from its file.
    first.reset();
    again.reset();
    krx::com::com_ptr<IUnitConfig> reopened;
    ASSERT_EQ(m_configs.OpenConfiguration(u"monday", reopened.put()), S_OK);
    UNITCONFIG_FILE file{};
    ASSERT_EQ(reopened->GetFile(u"Param File", &file), S_OK);
    ASSERT_EQ(file.Size, 3u);
    EXPECT_EQ(file.Data[2], 3);
    free_record(file);
}

TEST_F(stored_configurations, a_name_is_created_once) {
    auto first = create(u"once");
    krx::com::com_ptr<IUnitConfig> second;
    EXPECT_EQ(m_configs.CreateConfiguration(u"once", second.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The specified configuration already exists");
    first.reset();
    EXPECT_EQ(m_configs.CreateConfiguration(u"once", second.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The specified configuration file already exist.");
    EXPECT_FALSE(second);
}

TEST_F(stored_configurations, rename_never_replaces_and_follows_the_open_object) {
    auto kept = create(u"kept");
    auto moved = create(u"moved");
    EXPECT_EQ(m_configs.RenameConfiguration(u"moved", u"kept"), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(fs::exists(file_of("kept")));
    EXPECT_TRUE(fs::exists(file_of("moved")));
    kept.reset();
    EXPECT_EQ(m_configs.RenameConfiguration(u"moved", u"kept"), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(fs::exists(file_of("moved")));

    ASSERT_EQ(m_configs.RenameConfiguration(u"moved", u"new"), S_OK);
    EXPECT_FALSE(fs::exists(file_of("moved")));
    EXPECT_TRUE(fs::exists(file_of("new")));
    krx::com::com_ptr<IUnitConfig> opened;
    ASSERT_EQ(m_configs.OpenConfiguration(u"new", opened.put()), S_OK);
    EXPECT_TRUE(opened.is_same_object(moved.get()));
    UNITCONFIG_INFO info{};
    ASSERT_EQ(moved->GetInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.Name), u"new");
    free_record(info);

    EXPECT_EQ(m_configs.RenameConfiguration(u"absent", u"other"), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The specified configuration does not exsist.");
}

TEST_F(stored_configurations, delete_removes_the_file_and_the_open_entry) {
    auto held = create(u"gone");
    ASSERT_EQ(m_configs.DeleteConfiguration(u"gone"), S_OK);
    EXPECT_FALSE(fs::exists(file_of("gone")));
    // The holder's later changes do not bring the file back.
    EXPECT_EQ(held->ClearFiles(), S_OK);
    EXPECT_FALSE(fs::exists(file_of("gone")));

    krx::com::com_ptr<IUnitConfig> opened;
    EXPECT_EQ(m_configs.OpenConfiguration(u"gone", opened.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The specified configuration file does not exist.");
    EXPECT_EQ(m_configs.DeleteConfiguration(u"gone"), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The specified configuration does not exsist.");
}

TEST_F(stored_configurations, the_unit_itself_touches_no_disk) {
    krx::com::com_ptr<IUnitConfig> unit;
    ASSERT_EQ(m_configs.OpenConfiguration(u"", unit.put()), S_OK);
    EXPECT_EQ(unit->ClearFiles(), S_OK);
    EXPECT_TRUE(all_files().empty());
    EXPECT_EQ(m_configs.EnumConfigurations(nullptr), E_NOTIMPL);
}

TEST_F(stored_configurations, a_file_of_another_version_is_listed_by_name) {
    create(u"current");
    std::ofstream(file_of("old"), std::ios::binary).write("\x01\x00\x00\x00", 4);
    ULONG count = 0;
    UNITCONFIG_INFO* items = nullptr;
    ASSERT_EQ(m_configs.GetConfigurations(&count, &items), S_OK);
    ASSERT_EQ(count, 2u);
    for (ULONG i = 0; i < count; ++i) {
        if (std::u16string(items[i].Name) == u"old") {
            EXPECT_EQ(items[i].Count, 0u);
            EXPECT_EQ(items[i].Created.wYear, 0);
        }
        free_record(items[i]);
    }
    CoTaskMemFree(items);
}

TEST_F(stored_configurations, names_that_leave_the_folder_are_refused_before_any_file_is_touched) {
    create(u"victim");
    std::ofstream(m_root / "data" / "outside", std::ios::binary) << "keep";
    const std::set<std::string> before = all_files();
    const std::u16string bad_names[] = {
        u"",
        u"../../outside",
        u"..",
        u"a..b",
        u"sub/name",
        u"sub\\name",
        u"c:name",
        u"tab\tname",
        std::u16string(u"nul") + u'\x7F',
        std::u16string(300, u'x'),
    };
    for (const std::u16string& name : bad_names) {
        SCOPED_TRACE(to_utf8(name));
        krx::com::com_ptr<IUnitConfig> config;
        EXPECT_EQ(m_configs.CreateConfiguration(name.c_str(), config.put()), DISP_E_EXCEPTION);
        EXPECT_FALSE(last_error_text().empty());
        EXPECT_EQ(m_configs.DeleteConfiguration(name.c_str()), DISP_E_EXCEPTION);
        EXPECT_EQ(m_configs.RenameConfiguration(u"victim", name.c_str()), DISP_E_EXCEPTION);
        EXPECT_EQ(m_configs.RenameConfiguration(name.c_str(), u"other"), DISP_E_EXCEPTION);
        if (!name.empty()) {
            EXPECT_EQ(m_configs.OpenConfiguration(name.c_str(), config.put()), DISP_E_EXCEPTION);
        }
        EXPECT_EQ(all_files(), before);
    }
    krx::com::com_ptr<IUnitConfig> config;
    EXPECT_EQ(m_configs.CreateConfiguration(u"../x", config.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The configuration name must not hold \"..\".");
    EXPECT_EQ(m_configs.CreateConfiguration(std::u16string(300, u'x').c_str(), config.put()),
              DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The configuration name is too long for its file path.");
}

TEST_F(stored_configurations, write_files_under_a_taken_name_is_refused) {
    auto first = create(u"first");
    auto second = create(u"second");
    UNITCONFIG_FILES files{const_cast<LPWSTR>(u"first"), 0, nullptr, 0};
    EXPECT_EQ(second->WriteFiles(&files), DISP_E_EXCEPTION);
    EXPECT_EQ(last_error_text(), u"The specified configuration already exists");
    UNITCONFIG_FILES escaping{const_cast<LPWSTR>(u"../escape"), 0, nullptr, 0};
    EXPECT_EQ(second->WriteFiles(&escaping), DISP_E_EXCEPTION);

    UNITCONFIG_FILES renamed{const_cast<LPWSTR>(u"third"), 0, nullptr, 0};
    ASSERT_EQ(second->WriteFiles(&renamed), S_OK);
    EXPECT_TRUE(fs::exists(file_of("third")));
    krx::com::com_ptr<IUnitConfig> opened;
    ASSERT_EQ(m_configs.OpenConfiguration(u"third", opened.put()), S_OK);
    EXPECT_TRUE(opened.is_same_object(second.get()));

    // A record without a name keeps the configuration's.
    UNITCONFIG_FILES unnamed{nullptr, 0, nullptr, 0};
    ASSERT_EQ(second->WriteFiles(&unnamed), S_OK);
    UNITCONFIG_INFO info{};
    ASSERT_EQ(second->GetInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.Name), u"third");
    free_record(info);
}

TEST_F(stored_configurations, without_an_install_path_the_registry_code_is_returned) {
    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, KEY_ALL_ACCESS);
    ASSERT_EQ(RegDeleteValueW(key, krx::registry::install_path_value), ERROR_SUCCESS);
    ULONG count = 0;
    UNITCONFIG_INFO* items = nullptr;
    EXPECT_EQ(m_configs.GetConfigurations(&count, &items), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    krx::com::com_ptr<IUnitConfig> config;
    EXPECT_EQ(m_configs.CreateConfiguration(u"name", config.put()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(all_files().empty());
}

} // namespace
