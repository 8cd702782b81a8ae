// The subnet service in the real server as the console's subnet UI reaches it: a client process that
// loaded nothing of its own removes a node from a subnet through subnet-proxy.
#include "server_process.h"

#include <win/registry.h>

#include <csignal>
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
        return krx::testing::run_program("subnet_console_client", args, {}, environment());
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

} // namespace
