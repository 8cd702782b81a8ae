// The equipment server module in the real server, registered as run.sh registers it (the proxy libraries,
// the service, the build's module list with the event log); the tests start the server and drive it from
// client programs of their own.
#pragma once

#include "server_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pel_test {

inline const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";

class pel_in_server : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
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

} // namespace pel_test
