// The real module in the real server with the subnet service and the event log, in a network namespace of
// the test's own where a simulated QX520L answers on port 161: a client process declares a unit, refreshes,
// reads and writes it, hears its events (a failing sink dropped after its first call), makes it a node of a
// subnet where its Destroy is refused, holds its modulator across the unit's Destroy; the unit's alarm record
// is read back from the event log.
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace ryn_test;

class qx520l_in_server : public server_fixture {
protected:
    qx520l_in_server() { own_network = true; }
};

TEST_F(qx520l_in_server, a_client_reads_writes_hears_and_destroys_a_unit) {
    krx::testing::peer_process agent("modemagent", {"--port", "161", "--modem", "127.0.0.2", "--read",
                                                    "tundra", "--write", "harvest", "--model", "qx520l",
                                                    "--object", "1.3.6.1.4.1.32473.21.1.8.7.0=s:0A0"});
    ASSERT_EQ(agent.read_line(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(
        register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so", "subnet-proxy.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "Subnet", "QX520L"})));

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto run = first_answer("mib_device_qx520l_client", {"ryn:\\\\localhost", "127.0.0.2"});
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(run.out, "faults 0A0\n"
                       "count 1\n"
                       "props Hub east tundra harvest 0\n"
                       "written\n"
                       "modulator Modulator on Hub east\n"
                       "failing dropped\n"
                       "subnet 127.0.0.0/255.0.0.0 nodes 1\n"
                       "refused 0x80020009 Cannot remove a unit when it is contained by a subnet.\n"
                       "left\n"
                       "destroyed\n"
                       "unit 0x8000FFFF\n"
                       "refreshed 4 or more\n"
                       "alarms alarms1\n");

    // The agent saw the unit's requests: the start's status poll and the refreshes, then the one SET.
    std::string set_line;
    for (int n = 0; n < 8 && set_line.empty(); ++n) {
        const std::string line = agent.read_line();
        if (line.find(" set ") != std::string::npos)
            set_line = line;
    }
    EXPECT_NE(set_line.find("1.3.6.1.4.1.32473.21.1.2.6.0=x:4c494e4b" + std::string(72, '0')),
              std::string::npos)
        << set_line;

    // The alarm record of the first poll that read the faults: device index 0, model 2, the count from
    // unknown to 1 (the modulator's fault), the status code unchanged; the unit had no name yet. A status
    // poll and a Refresh that overlap may both write it, so the distinct records are compared.
    krx::testing::program_result records;
    const std::string alarm = "alarm 00000000"
                              "02000000"
                              "ffffffff"
                              "01000000"
                              "00 - nosid\n";
    EXPECT_TRUE(wait_until([&] {
        records = krx::testing::run_program("mib_device_server_client", {"ryn:\\\\localhost", "records"}, {},
                                            environment());
        return records.exit_code == 0 && records.out.find("alarm ") != std::string::npos;
    }));
    std::string alarms;
    std::istringstream lines(records.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("alarm ") && alarms.find(line + "\n") == std::string::npos)
            alarms += line + "\n";
    EXPECT_EQ(alarms, alarm) << records.out << records.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
