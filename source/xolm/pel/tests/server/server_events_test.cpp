// The manager's connection points from another process: the real server with the equipment server module
// registered as run.sh registers it, and a fresh client that advises and unadvises on each point.
#include "server_process.h"

#include <xolm/pel_naming.h>
#include <krx/testing/peer_process.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

class manager_points_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "PELPS.so", "PEL.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(library_folder() / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        set_service(u"PEL", CLSID_PelManager_text);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    }

    // The client's first whole run: until the server's start-up is done the binding fails, and until the
    // module is loaded the manager is not among its services.
    krx::testing::program_result first_client_run(child_process& server) {
        krx::testing::program_result client;
        EXPECT_TRUE(wait_until([&] {
            client = krx::testing::run_program("pel_events_client", {"ryn:\\\\localhost"}, {}, environment());
            return client.exit_code == 0 || (client.err.find("failed BindToObject") == std::string::npos &&
                                             client.err.find("failed QueryService") == std::string::npos);
        })) << client.err
            << server.err();
        return client;
    }
};

TEST_F(manager_points_in_server, each_point_is_listed_advised_and_unadvised_from_another_process) {
    auto server = start_ryn();
    const krx::testing::program_result client = first_client_run(*server);
    ASSERT_EQ(client.exit_code, 0) << client.err << server->err();
    const std::string container = "{0788C103-949F-47DE-898F-A99D0C177A6A}";
    const std::string ip_module = "{486D12C6-1DCD-45CD-AA2D-3A3E147CB79B}";
    const std::string redundant = "{B55285F2-DCB7-4178-90D2-98FCB5C3207C}";
    const std::string moka_info = "{4AF0F0B4-AF21-4C91-BCF4-C0CD8352B1CB}";
    // Cookies 1 and 2, then 1 again once it was given back; a third Unadvise finds no connection.
    const std::string cookies = " 1 2 1 0x80040200";
    EXPECT_EQ(lines_of(client.out),
              (std::vector<std::string>{"point " + container, "point " + ip_module, "point " + redundant,
                                        "point " + moka_info, container + cookies, ip_module + cookies,
                                        redundant + cookies, moka_info + cookies}))
        << client.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// SIGTERM runs no step of the module: the server ends while a client in another process still has a sink
// on each point, and the client, whose sinks are no longer called, ends normally.
TEST_F(manager_points_in_server,
       the_server_ends_on_sigterm_while_another_process_holds_sinks_on_every_point) {
    auto server = start_ryn();
    const krx::testing::program_result ready = first_client_run(*server);
    ASSERT_EQ(ready.exit_code, 0) << ready.err << server->err();
    krx::testing::peer_process holder("pel_events_client", {"ryn:\\\\localhost", "hold"});
    ASSERT_EQ(holder.read_line(), "advised");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(server->err().find("Sanitizer"), std::string::npos) << server->err();
    EXPECT_EQ(holder.finish(), 0);
}

} // namespace
