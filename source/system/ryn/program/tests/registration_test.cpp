// The server's command line and registration, through the program.
#include "server_process.h"

#include <system/ryn_server.h>
#include <win/text.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace ryn_test {
namespace {

const std::u16string app_id_key = std::u16string(u"AppID\\") + APPID_Ryn_text;
const std::u16string class_key = std::u16string(u"CLSID\\") + CLSID_ObjectService_text;
constexpr const char16_t* app_id = APPID_Ryn_text;

class ryn_registration : public server_fixture {
protected:
    bool local_service() const {
        std::u16string name;
        return read_text(HKEY_CLASSES_ROOT, app_id_key, u"LocalService", name);
    }
    bool unit_exists() const { return std::filesystem::exists(unit_path()); }
    std::u16string text(const std::u16string& key, const std::u16string& value = {}) const {
        std::u16string data;
        EXPECT_TRUE(read_text(HKEY_CLASSES_ROOT, key, value, data))
            << krx::platform::to_utf8(key) << " " << krx::platform::to_utf8(value);
        return data;
    }
    std::string server_path() const {
        return std::filesystem::canonical(krx::testing::build_program("ryn")).string();
    }
};

TEST_F(ryn_registration, help_prints_usage) {
    for (const char* arg : {"--help", "-h"}) {
        const auto result = run_ryn({arg});
        EXPECT_EQ(result.exit_code, 0) << arg;
        EXPECT_EQ(result.out.rfind("Usage: ryn", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("UnregServer"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, app_id_key));
}

// One store, switches in turn: each row's effect is checked against what the rows before left.
TEST_F(ryn_registration, switches_take_either_prefix_in_any_case) {
    struct row {
        std::vector<std::string> args;
        int status;
        bool registered; // the AppID exists afterwards
        bool service;    // LocalService and the unit exist afterwards
        const char* message;
    };
    const row rows[] = {
        {{"/sErViCe"}, 0, true, true, ""},
        {{"-regserver"}, 0, true, false, ""},
        {{"-SERVICE"}, 0, true, true, ""},
        {{"/RegServer"}, 0, true, false, ""},
        {{"-Service"}, 0, true, true, ""},
        {{"/UNREGSERVER"}, 0, false, false, ""},
        {{"/Service"}, 0, true, true, ""},
        {{"-unregserver"}, 0, false, false, ""},
        // Wrong usage changes nothing.
        {{"-Bogus"}, 2, false, false, "unknown switch '-Bogus'"},
        {{"RegServer"}, 2, false, false, "unknown switch 'RegServer'"},
        {{"--RegServer"}, 2, false, false, "unknown switch '--RegServer'"},
        {{"-"}, 2, false, false, "unknown switch '-'"},
        {{"-Service", "-RegServer"}, 2, false, false, "one switch at most"},
    };
    for (const row& r : rows) {
        const std::string name = r.args[0] + (r.args.size() > 1 ? " " + r.args[1] : "");
        const auto result = run_ryn(r.args);
        EXPECT_EQ(result.exit_code, r.status) << name << ": " << result.err;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << name << ": " << result.err;
        if (r.status == 0) {
            EXPECT_EQ(result.err, "") << name;
        }
        EXPECT_EQ(key_exists(HKEY_CLASSES_ROOT, app_id_key), r.registered) << name;
        EXPECT_EQ(key_exists(HKEY_CLASSES_ROOT, class_key), r.registered) << name;
        EXPECT_EQ(local_service(), r.service) << name;
        EXPECT_EQ(unit_exists(), r.service) << name;
    }
}

TEST_F(ryn_registration, writes_the_rows_of_the_server_and_removes_them) {
    ASSERT_EQ(run_ryn({"-RegServer"}).exit_code, 0);

    EXPECT_EQ(text(app_id_key), u"Tarnwick Management Server");
    EXPECT_EQ(text(u"AppID\\ryn", u"AppID"), app_id);
    EXPECT_FALSE(local_service());

    const std::u16string clsid = CLSID_ObjectService_text;
    EXPECT_EQ(text(u"Tarnwick.Object.Server.1"), u"CObjectService Object");
    EXPECT_EQ(text(u"Tarnwick.Object.Server.1\\CLSID"), clsid);
    EXPECT_EQ(text(u"Tarnwick.Object.Server"), u"CObjectService Object");
    EXPECT_EQ(text(u"Tarnwick.Object.Server\\CLSID"), clsid);
    EXPECT_EQ(text(u"Tarnwick.Object.Server\\CurVer"), u"Tarnwick.Object.Server.1");

    const std::u16string key = class_key;
    EXPECT_EQ(text(key), u"CObjectService Object");
    EXPECT_EQ(text(key + u"\\ProgID"), u"Tarnwick.Object.Server.1");
    EXPECT_EQ(text(key + u"\\VersionIndependentProgID"), u"Tarnwick.Object.Server");
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, key + u"\\Programmable"));
    // A local server's command line: the program's path in quotes.
    EXPECT_EQ(krx::platform::to_utf8(text(key + u"\\LocalServer32")), "\"" + server_path() + "\"");
    EXPECT_EQ(text(key + u"\\LocalServer32", u"ThreadingModel"), u"free");
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, key + u"\\InprocServer32"));
    EXPECT_EQ(text(key, u"AppID"), app_id);
    EXPECT_EQ(text(key + u"\\TypeLib"), app_id);

    // A value an administrator added to the AppID survives registering again.
    HKEY app = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, app_id_key.c_str(), 0, KEY_SET_VALUE, &app), ERROR_SUCCESS);
    const DWORD level = 6;
    ASSERT_EQ(RegSetValueExW(app, u"AuthenticationLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level),
                             sizeof level),
              ERROR_SUCCESS);
    RegCloseKey(app);
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_EQ(run_ryn({"-RegServer"}).exit_code, 0);
    DWORD kept = 0;
    DWORD size = sizeof kept;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, app_id_key.c_str(), 0, KEY_QUERY_VALUE, &app), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(app, u"AuthenticationLevel", nullptr, nullptr, reinterpret_cast<BYTE*>(&kept),
                               &size),
              ERROR_SUCCESS);
    RegCloseKey(app);
    EXPECT_EQ(kept, level);

    ASSERT_EQ(run_ryn({"-UnregServer"}).exit_code, 0);
    for (const std::u16string& gone :
         {std::u16string(app_id_key), std::u16string(u"AppID\\ryn"), key,
          std::u16string(u"Tarnwick.Object.Server.1"), std::u16string(u"Tarnwick.Object.Server")})
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, gone)) << krx::platform::to_utf8(gone);
    // The shared parents stay.
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, u"CLSID"));
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, u"AppID"));
    // Removing what is not there is no failure.
    EXPECT_EQ(run_ryn({"-UnregServer"}).exit_code, 0);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(ryn_registration, service_writes_the_unit_once) {
    const auto first = run_ryn({"-Service"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(text(app_id_key, u"LocalService"), u"Tarnwick Management System");

    // The template of the source tree, filled in for this program, root and user.
    std::string expected = read_file(std::string(KRX_SOURCE_DIR) + "/scripts/systemd/krx-ryn.service");
    ASSERT_FALSE(expected.empty());
    expected = replaced(expected, "@RYN_PROGRAM@", server_path());
    expected = replaced(expected, "@KRX_ROOT@", std::filesystem::canonical(root()).string());
    expected = replaced(expected, "@USER@", ::getpwuid(::geteuid())->pw_name);
    expected = replaced(expected, "@GROUP@", ::getgrgid(::getegid())->gr_name);
    EXPECT_EQ(read_file(unit_path()), expected);
    // Restarted after a failure status and after any signal, also those counted as clean otherwise.
    EXPECT_NE(expected.find("\nRestart=on-failure\n"), std::string::npos);
    EXPECT_NE(expected.find("\nRestartForceExitStatus=SIGHUP SIGINT SIGTERM SIGPIPE\n"), std::string::npos);
    // The server may bind the trap port without running as root.
    EXPECT_NE(expected.find("\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(unit_path()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);

    // An existing unit, perhaps edited by the administrator, is not touched; no stray files are left.
    {
        std::ofstream edit(unit_path(), std::ios::app);
        edit << "# edited\n";
    }
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    EXPECT_EQ(read_file(unit_path()), expected + "# edited\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(unit_folder()), {}), 1);

    ASSERT_EQ(run_ryn({"-UnregServer"}).exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(unit_path()));
}

TEST_F(ryn_registration, service_fails_when_the_unit_folder_cannot_be_written) {
    // A missing folder, and a file where the folder should be.
    const std::string file = root() + "/not-a-folder";
    std::ofstream(file) << "x";
    for (const std::string& folder : {root() + "/missing", file}) {
        const auto result = run_ryn({"-Service"}, {{"KRX_SYSTEMD_DIR", folder}});
        EXPECT_EQ(result.exit_code, 1) << folder;
        EXPECT_EQ(result.err.rfind("ryn: Could not open Service Manager", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(folder), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(" 0x80070"), std::string::npos) << result.err;
        // Not a service without its unit.
        EXPECT_FALSE(local_service()) << folder;
    }
}

} // namespace
} // namespace ryn_test
