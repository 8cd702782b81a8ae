// The real module in the real server, in a network namespace of the test's own where a simulated RT3180A
// answers on port 161: a client process declares a unit, refreshes it and its demodulator, reads and writes
// them, and masks the demodulator's unlock alarms, hearing the new counts.
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace ryn_test;

class rt3180a_in_server : public server_fixture {
protected:
    rt3180a_in_server() { own_network = true; }
};

TEST_F(rt3180a_in_server, a_client_reads_writes_and_masks_an_rt3180a) {
    krx::testing::peer_process agent("modemagent", {"--port", "161", "--modem", "127.0.0.2", "--read",
                                                    "tundra", "--write", "harvest", "--model", "rt3180a",
                                                    "--object", "1.3.6.1.4.1.32473.47.1.3.2.1.2.0=i:1",
                                                    "--object", "1.3.6.1.4.1.32473.47.1.3.2.3.2.0=i:1"});
    ASSERT_EQ(agent.read_line(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"QX520L"})));

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto run = first_answer("mib_device_rt3180a_client", {"ryn:\\\\localhost", "127.0.0.2"});
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(run.out, "count 2 1\n"
                       "props Hub west tundra harvest\n"
                       "written\n"
                       "modulator Modulator on Hub west 0\n"
                       "masked 1 0\n"
                       "heard alarms0\n"
                       "destroyed\n");

    // The one SET: the circuit ID as a 24-byte OCTET STRING.
    std::string set_line;
    for (int n = 0; n < 16 && set_line.empty(); ++n) {
        const std::string line = agent.read_line();
        if (line.find(" set ") != std::string::npos)
            set_line = line;
    }
    EXPECT_NE(set_line.find("1.3.6.1.4.1.32473.47.1.6.4.1.0=x:4c494e4b" + std::string(40, '0')),
              std::string::npos)
        << set_line;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
