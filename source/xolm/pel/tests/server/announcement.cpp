/*
 * Has a simulated unit send one announcement, then runs the manager client again and again until
 * the server can bind the announced node by name, and checks the node's name and address.
 */
#include "announcement.h"

#include <krx/testing/peer_process.h>

#include <gtest/gtest.h>

namespace pel_test {

void expect_announcement_taken(const std::map<std::string, std::string>& environment,
                               ryn_test::child_process& server) {
    krx::testing::peer_process sim("unitsim", {"--qx410l", "127.0.0.2/1", "--base-port", "49152"});
    const auto next = [&](const std::string& prefix) {
        for (;;) {
            const std::string line = sim.read_line();
            // An error line or an empty one also ends the wait, so the comparison after it fails
            // with that text instead of reading on.
            if (line.rfind(prefix, 0) == 0 || line.rfind("error", 0) == 0 || line.empty())
                return line;
        }
    };
    ASSERT_EQ(next("ready"), "ready");
    ASSERT_TRUE(sim.write_line("send 127.0.0.2 E 7f000101ffffff00340100"));
    ASSERT_EQ(next("ok send"), "ok send");
    krx::testing::program_result node;
    EXPECT_TRUE(ryn_test::wait_until([&] {
        node = krx::testing::run_program(
            "pel_manager_client", {"ryn:\\\\localhost", "node", "qx410l", "127.0.1.1"}, {}, environment);
        return node.exit_code == 0;
    })) << node.err
        << server.err();
    EXPECT_EQ(node.out, "Name=qx410l-127.0.1.1\nAddress=127.0.1.1\n");
}

} // namespace pel_test
