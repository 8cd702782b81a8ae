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

inline std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

class pel_in_server : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "PELPS.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        const auto registered = krx::testing::run_program(
            KRX_REGISTER_MODULES, {}, {}, environment({{"KRX_BUILD_DIR", build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        ASSERT_NE(registered.out.find("Registering the service PEL (PEL.so)"), std::string::npos)
            << registered.out;
        ASSERT_NE(registered.out.find("Registering the service Tallog (Tallog.so)"), std::string::npos)
            << registered.out;
    }

    // Clients reach the server while its start-up still runs the modules' steps: before the manager's
    // Connect the model's changes reach no one, and a backup stops modules that have no site yet. Waits
    // for the start-up's end.
    static void wait_for_start_up(ryn_test::child_process& server) {
        const std::string complete = "Service initialization complete...\n";
        ASSERT_TRUE(ryn_test::wait_until(
            [&] { return server.err().find(complete) != std::string::npos || !server.running(); }));
        ASSERT_NE(server.err().find(complete), std::string::npos) << server.err();
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }
};

} // namespace pel_test
