// The real module in the real server, in a network namespace of the test's own where a simulated QX410L and
// a simulated QX530 answer on port 161: a client process declares both, reads and writes their BSTR settings,
// hears the unit's events and the IP node events of its mask changes, writes their records and reboots them.
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace ryn_test;

class qx_in_server : public server_fixture {
protected:
    qx_in_server() { own_network = true; }
};

// The modem's lines from the agent's log until one holds text.
std::string line_with(krx::testing::peer_process& agent, const std::string& text) {
    for (int n = 0; n < 32; ++n) {
        const std::string line = agent.read_line();
        if (line.find(text) != std::string::npos)
            return line;
    }
    return {};
}

TEST_F(qx_in_server, a_client_reads_writes_and_reboots_a_qx410l_and_a_qx530) {
    const std::string reboot = "1.3.6.1.4.1.32473.32.1.1.7.0";
    krx::testing::peer_process qx410l("modemagent",
                                      {"--port", "161", "--modem", "127.0.0.2", "--read", "tundra", "--write",
                                       "harvest", "--model", "qx410l", "--object", reboot + "=i:0",
                                       "--object", "1.3.6.1.4.1.32473.24.1.3.1.1.0=i:1"});
    ASSERT_EQ(qx410l.read_line(), "ready 161 1");
    krx::testing::peer_process qx530("modemagent",
                                     {"--port", "161", "--modem", "127.0.0.3", "--read", "tundra", "--write",
                                      "harvest", "--model", "qx530", "--object", reboot + "=i:0"});
    ASSERT_EQ(qx530.read_line(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"QX520L"})));

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result run;
    ASSERT_TRUE(wait_until([&] {
        run = krx::testing::run_program("mib_device_qx_client",
                                        {"ryn:\\\\localhost", "127.0.0.2", "127.0.0.3"}, {}, environment());
        return run.exit_code == 0 || (run.err.find("failed BindToObject") == std::string::npos &&
                                      run.err.find("failed QueryService") == std::string::npos);
    }));
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(run.out, "count 1\n"
                       "heard alarms1 refreshed\n"
                       "props Hub west tundra harvest FFFFFF00\n"
                       "info Hub west 7F000002 0\n"
                       "nodes created changed destroyed\n"
                       "written\n"
                       "modulator Modulator on Hub west 0\n"
                       "demodulator Rx west 1\n"
                       "rebooted\n"
                       "qx530 Ku east rd wr\n"
                       "qx530 written\n"
                       "qx530 rebooted\n"
                       "destroyed\n");

    // The QX410L's circuit ID as 24 bytes, then the reboot; the QX530's address as an IpAddress, then the
    // reboot, with the write community.
    EXPECT_NE(
        line_with(qx410l, " set ").find("1.3.6.1.4.1.32473.24.1.1.6.4.1.0=x:4c494e4b" + std::string(40, '0')),
        std::string::npos);
    const std::string rebooted = line_with(qx410l, " set ");
    EXPECT_NE(rebooted.find("community=harvest"), std::string::npos) << rebooted;
    EXPECT_NE(rebooted.find(reboot + "=i:2"), std::string::npos) << rebooted;
    EXPECT_NE(line_with(qx530, " set ").find("=a:192.168.10.1"), std::string::npos);
    EXPECT_NE(line_with(qx530, " set ").find(reboot + "=i:2"), std::string::npos);
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
