// The equipment server module in the real server, registered as run.sh registers it (the proxy libraries,
// the service, the build's module list with the event log); the tests start the server and drive it from
// client programs of their own.
#pragma once

#include "server_process.h"

#include <krx/testing/loopback.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace pel_test {

inline const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

class pel_in_server : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(register_modules({}, &registered));
        ASSERT_NE(registered.find("Registering the service PEL (PEL.so)"), std::string::npos) << registered;
        ASSERT_NE(registered.find("Registering the service Tallog (Tallog.so)"), std::string::npos)
            << registered;
    }

    // Clients reach the server while its start-up still runs the modules' steps: before the manager's
    // Connect the model's changes reach no one, and a backup stops modules that have no site yet. The tests
    // wait for the start-up's end (wait_for_start_up).

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }
};

// The module driven through IManagerX by pel_manager_client, with values of its settings.
class manager_client_in_server : public pel_in_server {
protected:
    // Sets values of the module's key: {name, type, data}.
    void set_module_values(std::initializer_list<std::tuple<const char*, const char*, const char*>> values) {
        for (const auto& [name, type, data] : values) {
            const auto set = krxreg({"set", module_key, name, type, data});
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    // Starts the server and waits until its start-up is done and the manager answers.
    std::unique_ptr<ryn_test::child_process> start() {
        auto server = start_ryn();
        wait_for_start_up(*server);
        if (HasFatalFailure())
            return server;
        krx::testing::program_result first;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            first = client({"read"});
            return first.exit_code == 0;
        })) << first.err
            << server->err();
        return server;
    }
};

// The server's socket on a UDP port of this network namespace.
using krx::testing::udp_port;
using krx::testing::udp_port_state;

} // namespace pel_test
