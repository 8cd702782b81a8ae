// network-console used as the console uses it, by a program with no display (network_console_client),
// against the real server with the network service registered as run.sh does: the manager's and a
// network's menus, a site created after a click point holding that point, a rename on the site's page
// keeping its exact position, and a group and the site deleted after their questions.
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

// The program's path loses its file name and its folder, then gains "lib": a build with bin/ryn in
// it gives the lib folder beside bin.
std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

// SetUp fills the registry that both processes read: the libraries and the service for the server,
// the console module for the client. The client is a separate process, so what it sees of the
// service comes through the server.
class network_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "Network.so"}));
        // The service has to be registered before start_ryn, since the client asks the server for
        // this class by QueryService.
        set_service(u"Network", CLSID_NetworkManager_text);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        HKEY key = nullptr;
        // The module list that InitPanekit reads in the client. Without an entry here the client
        // would find no UI for the service's objects.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"network-console.so";
        const std::u16string path =
            krx::platform::to_utf16((library_folder() / "network-console.so").string());
        // The size counts bytes with the terminator, as REG_SZ needs: a path of 10 characters is
        // stored as 22 bytes.
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Runs the client to its end with the fixture's environment. Both display variables are
    // emptied so that a desktop session on the test machine plays no part.
    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("network_console_client", args, {}, env);
    }
};

TEST_F(network_console_in_server, networks_sites_and_groups_made_renamed_and_deleted_from_their_menus) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result driven;
    // Until the server's start-up is done the binding fails, until the service is there it refuses.
    ASSERT_TRUE(wait_until([&] {
        // Each try is a new process. The two awaited failures come before the client's first menu
        // command, so a repeated try finds no network left by an earlier one. Another failure ends
        // the wait at once and is reported by the exit code check below.
        driven = client({"ryn:\\\\localhost", "drive"});
        return driven.exit_code == 0 || (driven.err.find("failed BindToObject") == std::string::npos &&
                                         driven.err.find("failed QueryService") == std::string::npos);
    })) << driven.err
        << server->err();
    ASSERT_EQ(driven.exit_code, 0) << driven.err << driven.out << server->err();
    // The page rounds the latitude to 51.2 while the position line after the rename still holds
    // 51234567, which shows that the page's text was not written back. The boxes come after both
    // Delete menus because the client prints them together at the end.
    EXPECT_EQ(lines_of(driven.out), (std::vector<std::string>{
                                        "name Network Manager",
                                        "menu Create Network",
                                        "dialog Network Properties unnamed",
                                        "name west",
                                        "menu Create Group,Create Site",
                                        "dialog Create Site unnamed",
                                        "name clicked",
                                        "position 51234567 -1234567 0",
                                        "page clicked 51.2°N",
                                        "name renamed",
                                        "position 51234567 -1234567 0",
                                        "menu Create Group,Create Site",
                                        "dialog Create Group unnamed",
                                        "name north",
                                        "menu Delete",
                                        "menu Delete",
                                        "box Delete Group: You are about to delete a group. This operation "
                                        "cannot be undone.\\nAre you sure?",
                                        "box Delete Site: You are about to delete a site. This operation "
                                        "cannot be undone.\\nAre you sure?",
                                        "left 0 sites 0 groups",
                                    }))
        << driven.err;

    // The server must also stop in good order after the deletions, with status 0.
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
