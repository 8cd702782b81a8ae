// The configuration editors: the file chosen by the configuration's files, model and firmware, and the
// editor loaded from the install path's "bin" folder (a stand-in there) and run over the configuration.
#include "configure.h"

#include <foundation/error.h>
#include <krx/testing/build_file.h>

#include <krx/testing/scratch.h>
#include <win/combaseapi.h>
#include <win/error.h>
#include <win/registry.h>
#include <xolm/unit_config.h>
#include <xolm/testing/unit_config_notimpl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

WCHAR* task_copy(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// A configuration with the files, model and version given; PutFile and GetFile on "Param File".
class fake_configuration : public krx::testing::notimpl<IUnitConfigEx> {
public:
    std::vector<std::u16string> files{u"Param File"};
    std::u16string model = u"QX4XX";
    LONG version = 7 << 16 | 1;
    std::string data = "S";
    HRESULT info_answer = S_OK;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetInfo(UNITCONFIG_INFO* info) override {
        if (FAILED(info_answer))
            return info_answer;
        *info = UNITCONFIG_INFO{};
        info->Name = task_copy(u"");
        info->Count = static_cast<ULONG>(files.size());
        info->Items = static_cast<UNITCONFIG_FILE_INFO*>(
            CoTaskMemAlloc(sizeof(UNITCONFIG_FILE_INFO) * files.size() + 1));
        for (std::size_t i = 0; i < files.size(); ++i)
            info->Items[i] = {1, task_copy(files[i])};
        return S_OK;
    }
    HRESULT GetFile(LPCWSTR, UNITCONFIG_FILE* file) override {
        file->Size = static_cast<ULONG>(data.size());
        file->Name = task_copy(u"Param File");
        file->Data = static_cast<BYTE*>(CoTaskMemAlloc(data.size() + 1));
        std::copy(data.begin(), data.end(), file->Data);
        return S_OK;
    }
    HRESULT PutFile(LPCWSTR, const UNITCONFIG_FILE* file) override {
        data.assign(reinterpret_cast<const char*>(file->Data), file->Size);
        return S_OK;
    }
    HRESULT GetFirmwareVersion(LONG* out) override {
        *out = version;
        return S_OK;
    }
    HRESULT GetModelName(LPWSTR* out) override {
        *out = task_copy(model);
        return S_OK;
    }
    HRESULT IsLegacyUnit() override { return S_OK; }
};

void set_install_path(const std::u16string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// No install path, as a process starts (the texts' tests expect that too).
void clear_install_path() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, u"path");
        RegCloseKey(key);
    }
}

TEST(pelc_configure, the_editor_file_follows_the_files_model_and_firmware) {
    const struct {
        std::vector<std::u16string> files;
        const char16_t* model;
        LONG version;
        const char16_t* file; // null: refused
    } cases[] = {
        {{u"Param File"}, u"QX4XX", 7 << 16 | 1, u"Tuneboard-QX4XX-7.1.dll"},
        {{u"Param File"}, u"RT3180A", 8 << 16 | 1, u"Tuneboard-RT3180A-8.1.dll"},
        {{u"Param File"}, u"RT3180A", 8 << 16 | 10, u"Tuneboard-RT3180A-8.10.dll"},
        {{u"Param File"}, u"MOKA", 0xFFFF << 16 | 0xFFFF, u"Tuneboard-MOKA-65535.65535.dll"},
        {{u"Param File", u"routes"}, u"QX4XX", 7 << 16 | 1, u"NkCfg-2.04.dll"},
        {{u"param file"}, u"QX4XX", 7 << 16 | 1, u"NkCfg-2.04.dll"},
        {{}, u"../../lib/x", 1, u"NkCfg-2.04.dll"},
        {{u"Param File"}, u"../../lib/x", 7 << 16 | 1, nullptr},
        {{u"Param File"}, u"QX4XX\\..\\x", 7 << 16 | 1, nullptr},
        {{u"Param File"}, u"qx4xx", 7 << 16 | 1, nullptr},
        {{u"Param File"}, u"", 7 << 16 | 1, nullptr},
    };
    for (const auto& c : cases) {
        fake_configuration configuration;
        configuration.files = c.files;
        configuration.model = c.model;
        configuration.version = c.version;
        if (c.file) {
            EXPECT_EQ(pelc::editor_file(&configuration), c.file) << std::string(c.model, c.model + 2);
        } else {
            EXPECT_THROW(pelc::editor_file(&configuration), generic_error);
        }
    }
    fake_configuration unreadable;
    unreadable.info_answer = E_ACCESSDENIED;
    EXPECT_EQ(pelc::edit_configuration(&unreadable, nullptr), E_ACCESSDENIED);
    fake_configuration stranger;
    stranger.model = u"../x";
    EXPECT_EQ(pelc::edit_configuration(&stranger, nullptr), DISP_E_EXCEPTION) << "refused, nothing loaded";
}

TEST(pelc_configure, the_editor_runs_from_the_install_paths_bin_folder) {
    krx::testing::scratch_dir root("pelc-editors");
    std::filesystem::create_directory(root.path() + "/bin");
    std::filesystem::create_symlink(KRX_STAND_IN_EDITOR, root.path() + "/bin/Tuneboard-QX4XX-7.1.so");
    const std::u16string install(root.path().begin(), root.path().end());

    fake_configuration configuration;
    // No install path: the registry's error.
    clear_install_path();
    EXPECT_EQ(pelc::edit_configuration(&configuration, nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    set_install_path(install + u"/");

    const struct {
        const char* data;
        HRESULT answer;
        const char* after;
    } cases[] = {
        {"S", S_OK, "edited by Configuration"},
        {"U", S_FALSE, "U"},
        {"F", E_FAIL, "F"},
    };
    for (const auto& c : cases) {
        configuration.data = c.data;
        EXPECT_EQ(pelc::edit_configuration(&configuration, nullptr), c.answer) << c.data;
        EXPECT_EQ(configuration.data, c.after) << c.data;
    }
    // An editor that is not there: the system's error, and the configuration untouched.
    configuration.version = 7 << 16 | 2;
    configuration.data = "S";
    const HRESULT missing = pelc::edit_configuration(&configuration, nullptr);
    EXPECT_TRUE(FAILED(missing));
    EXPECT_EQ(HRESULT_FACILITY(missing), FACILITY_WIN32);
    EXPECT_EQ(configuration.data, "S");
    // A path longer than a file name is refused, not cut.
    set_install_path(install + u"/" + std::u16string(32800, u'x'));
    configuration.version = 7 << 16 | 1;
    EXPECT_EQ(pelc::edit_configuration(&configuration, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(configuration.data, "S");
    clear_install_path();
}

} // namespace
