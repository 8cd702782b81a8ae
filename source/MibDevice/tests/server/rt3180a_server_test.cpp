// The real module in the real server, in a network namespace of the test's own where a simulated RT3180A
// answers on port 161: a client process declares a unit, refreshes it and its demodulator, reads and writes
// them, and masks the demodulator's unlock alarms, hearing the new counts.
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace ryn_test;

const std::string manager_class = "{168117BE-6F58-462E-88BE-DE2F69398CAB}";

std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

// This thread, and the processes it starts, in a network namespace of their own with its loopback up.
bool own_network() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return up;
}

class rt3180a_in_server : public server_fixture {};

TEST_F(rt3180a_in_server, a_client_reads_writes_and_masks_an_rt3180a) {
    if (!own_network())
        GTEST_SKIP() << "no network namespace of our own (needs CAP_SYS_ADMIN)";
    krx::testing::peer_process agent("modemagent", {"--port", "161", "--modem", "127.0.0.2", "--read",
                                                    "tundra", "--write", "harvest", "--model", "rt3180a",
                                                    "--object", "1.3.6.1.4.1.32473.47.1.3.2.1.2.0=i:1",
                                                    "--object", "1.3.6.1.4.1.32473.47.1.3.2.3.2.0=i:1"});
    ASSERT_EQ(agent.read_line(), "ready 161 1");

    set_install_path();
    for (const char* proxy : {"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}) {
        const auto result = krx::testing::run_program(
            "krxregsvr", {(build_folder() / "lib" / proxy).string()}, {}, environment());
        ASSERT_EQ(result.exit_code, 0) << proxy << ": " << result.err;
    }
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    const std::string list = root() + "/modules.list";
    std::ofstream(list) << "QX520L MibDevice.so " << manager_class << "\n";
    const auto registered = krx::testing::run_program(
        KRX_REGISTER_MODULES, {list}, {}, environment({{"KRX_BUILD_DIR", build_folder().string()}}));
    ASSERT_EQ(registered.exit_code, 0) << registered.err;

    auto server = start_ryn();
    const std::string complete = "Service initialization complete...\n";
    ASSERT_TRUE(wait_until([&] {
        return server->err().find(complete) != std::string::npos || !server->running();
    })) << server->err();
    krx::testing::program_result run;
    ASSERT_TRUE(wait_until([&] {
        run = krx::testing::run_program("mib_device_rt3180a_client", {"ryn:\\\\localhost", "127.0.0.2"}, {},
                                        environment());
        return run.exit_code == 0 || (run.err.find("failed BindToObject") == std::string::npos &&
                                      run.err.find("failed QueryService") == std::string::npos);
    }));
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
