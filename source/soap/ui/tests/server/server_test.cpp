// Lom.ui used as the console uses it, by a program with no display (lom_console_client), beside the
// network console plug-in against the real server with the network service: a site's sheet gathers the
// "General" and "LOM" pages, "Hub" checked reaches the site as its one-byte hub property, and a new sheet
// shows it checked.
#include "server_process.h"

#include <Network/network_naming.h>
#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

class lom_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "Network.so"}));
        set_service(u"Network", CLSID_NetworkManager_text);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const char* plugin : {"network-console.so", "Lom.ui.so"}) {
            const std::u16string name = krx::platform::to_utf16(plugin);
            const std::u16string path = krx::platform::to_utf16((library_folder() / plugin).string());
            ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(path.c_str()),
                                     static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("lom_console_client", args, {}, env);
    }
};

TEST_F(lom_console_in_server, the_hub_box_of_a_sites_lom_page_is_stored_as_one_byte) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result driven;
    // Until the server's start-up is done the binding fails, until the service is there it refuses.
    ASSERT_TRUE(wait_until([&] {
        driven = client({"ryn:\\\\localhost", "hub"});
        return driven.exit_code == 0 || (driven.err.find("failed BindToObject") == std::string::npos &&
                                         driven.err.find("failed QueryService") == std::string::npos);
    })) << driven.err
        << server->err();
    ASSERT_EQ(driven.exit_code, 0) << driven.err << driven.out << server->err();
    EXPECT_EQ(lines_of(driven.out), (std::vector<std::string>{
                                        "tabs General LOM",
                                        "hub clear",
                                        "stored 1 byte 1",
                                        "tabs General LOM",
                                        "hub checked",
                                    }))
        << driven.err;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
