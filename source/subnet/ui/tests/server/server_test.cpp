// The subnet service in the real server as the console's subnet UI reaches it: a client process that
// loaded nothing of its own removes a node from a subnet through subnet-proxy; a program with no display
// uses subnet-console as the console does, through its menus, "New Subnet", the page and the alarm status,
// and renders the service's records through panekit's exports.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

const std::u16string nodes_key = u"Software\\Tarnwick\\KRX\\3.0\\SubnetTestHardware\\Nodes";

class subnet_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"Tallog", "Subnet", "SubnetTestHardware"})));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nodes_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string nodes[] = {u"10.1.2.3:255.255.255.0", u"10.1.2.4:255.255.255.0",
                                        u"10.1.2.5:255.255.255.0"};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::u16string name(1, static_cast<char16_t>(u'0' + i));
            ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(nodes[i].c_str()),
                                     static_cast<DWORD>((nodes[i].size() + 1) * 2)),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("subnet_console_client", args, {}, env);
    }

    // subnet-console in the console machine's module list.
    void list_plugin() {
        const std::filesystem::path folder =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"subnet-console.so";
        const std::u16string path = krx::platform::to_utf16((folder / "subnet-console.so").string());
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Runs the client until the server's start-up is done and the service is there.
    krx::testing::program_result drive(const std::vector<std::string>& args, child_process& server) {
        krx::testing::program_result driven;
        EXPECT_TRUE(wait_until([&] {
            driven = client(args);
            return driven.exit_code == 0 || (driven.err.find("failed BindToObject") == std::string::npos &&
                                             driven.err.find("failed QueryService") == std::string::npos);
        })) << driven.err
            << server.err();
        return driven;
    }
};

TEST_F(subnet_console_in_server, a_node_is_removed_from_its_subnet_from_the_consoles_process) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result driven;
    // Until the server's start-up is done the binding fails, until the service is there it refuses.
    ASSERT_TRUE(wait_until([&] {
        driven = client({"ryn:\\\\localhost", "remove", "10.1.2.0", "255.255.255.0"});
        return driven.exit_code == 0 || (driven.err.find("failed BindToObject") == std::string::npos &&
                                         driven.err.find("failed QueryService") == std::string::npos);
    })) << driven.err
        << server->err();
    ASSERT_EQ(driven.exit_code, 0) << driven.err << driven.out << server->err();
    EXPECT_EQ(lines_of(driven.out),
              (std::vector<std::string>{"nodes 3", "nodes 2",
                                        "refused Cannot find specified node in this subnet."}))
        << driven.err;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(subnet_console_in_server, the_consoles_subnet_uis_declare_edit_follow_alarms_and_remove_nodes) {
    ASSERT_NO_FATAL_FAILURE(list_plugin());
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const krx::testing::program_result driven = drive({"ryn:\\\\localhost", "console"}, *server);
    ASSERT_EQ(driven.exit_code, 0) << driven.err << driven.out << server->err();
    EXPECT_EQ(
        lines_of(driven.out),
        (std::vector<std::string>{
            "name Subnet Manager",
            "menu Declare Subnet,Populate Subnets",
            // Declared, then its duplicate refused by the service.
            "menu Declare Subnet,Populate Subnets",
            "dialog New Subnet 0.0.0.0 0.0.0.0",
            "dialog New Subnet 0.0.0.0 0.0.0.0",
            "box Declare Subnet Failed: Subnet already exists",
            "name 10.7.0.0/16",
            // The populated subnet, unnamed; its page renames it and adds a route.
            "name 10.1.2.0/24",
            "status 0 Status=OK Address=10.1.2.0/24",
            "page  0 routes",
            "data core & <edge> 172.16.0.0:255.240.0.0",
            "name core & <edge>",
            // Node 0's alarms reach the console's sink; the merged status counts them once.
            "changed 2",
            "status 2 Status=2 Alarms Address=10.1.2.0/24",
            "menu Remove",
            "box Remove Node: You are about to remove a node from its subnet.\\nAre your sure?",
            "nodes 2 of 3",
            "box Remove Node Failed: Cannot find specified node in this subnet.",
            // The page's change as the service logged it, through panekit's renderers.
            "record Subnet Properties Changed: FFFF80 Properties changed on subnet core & <edge>",
            "xml \\t\\t<!-- Subnets Properties Changed -->\\n\\t\\t<Subnet>10.1.2.0/24</Subnet>\\n\\t\\t"
            "<Name>core &amp; &lt;edge&gt;</Name>\\n\\t\\t<Routes>1</Routes>\\n",
        }))
        << driven.err;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
