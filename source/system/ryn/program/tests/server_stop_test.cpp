// Stopping a busy server: a service with a module and 32 redundancy peers pinged every few milliseconds
// ends cleanly on SIGTERM, again and again. In the sanitizer build this shows that no thread of the server
// still runs while the process's own state goes at exit.
//
// The server runs in a network namespace of its own (it binds the fixed redundancy ports on every address);
// its peers are loopback addresses inside it. Needs the right to make network namespaces (root); skipped
// otherwise.
#include "server_process.h"

#include <redundancy/state_file.h>

#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace ryn_test {
namespace {

const std::string complete_trace = "Service initialization complete...\n";

class ryn_stop : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        static int run = 0;
        m_netns = "krxstop" + std::to_string(::getpid()) + "x" + std::to_string(++run);
        const auto made = ip({"netns", "add", m_netns});
        if (made.exit_code != 0)
            GTEST_SKIP() << "network namespaces are not permitted here: " << made.err;
        m_made_namespace = true;
        ASSERT_EQ(ip({"-n", m_netns, "link", "set", "lo", "up"}).exit_code, 0);
    }

    void TearDown() override {
        if (m_made_namespace)
            ip({"netns", "del", m_netns});
        server_fixture::TearDown();
    }

    // The test module as the one service, run as a service, redundancy enabled with 32 peers on the
    // namespace's loopback (the server's own status messages come back from an address it does not know)
    // and the shortest RetryDelay.
    void configure_busy_server() {
        set_install_path();
        register_test_module();
        set_service(u"Alpha", u"{7E5C0A01-5D1B-4C35-9F2A-1B2C3D4E5F01}");
        const auto service = run_ryn({"-Service"});
        ASSERT_EQ(service.exit_code, 0) << service.err;

        const std::filesystem::path state = std::filesystem::path(root()) / "data" / "RYN" / "state";
        std::filesystem::create_directories(state.parent_path());
        ryn::state_file file;
        file.open(state);
        file.set_enabled(true);
        file.set_retry_delay(1);
        file.set_retry_count(3);
        for (std::uint32_t n = 2; n < 2 + ryn::max_peers; ++n)
            ASSERT_TRUE(file.append_peer(0x7F000000u | n, 0));
        file.flush();
        file.close();
    }

    std::string m_netns;
    bool m_made_namespace = false;
};

TEST_F(ryn_stop, a_busy_server_stops_cleanly_on_sigterm_again_and_again) {
    configure_busy_server();
    const auto env = environment({{"KRX_SYSLOG_SOCKET", root() + "/no-syslog"}});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        child_process server(ip_program(), {"netns", "exec", m_netns, krx::testing::build_program("ryn")},
                             env, root() + "/ryn" + std::to_string(round));
        ASSERT_TRUE(wait_until(
            [&] { return server.err().find(complete_trace) != std::string::npos || !server.running(); }));
        ASSERT_NE(server.err().find(complete_trace), std::string::npos) << server.err();
        // Let the ping thread run through many passes before the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.signal(SIGTERM);
        EXPECT_EQ(server.wait_exit(), 0) << server.err();
        EXPECT_EQ(server.err().find("AddressSanitizer"), std::string::npos) << server.err();
        EXPECT_EQ(server.err().find("ThreadSanitizer"), std::string::npos) << server.err();
    }
}

} // namespace
} // namespace ryn_test
