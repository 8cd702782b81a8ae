// The driver's polls against the server's own steps, in the real server with the event log, in a network
// namespace of the test's own where simulated QX520Ls answer on port 161: a restore of the active server
// while a unit polls every 2 s replaces the unit and the server goes on polling the new one; SIGTERM during
// the first poll round, whose polls write alarm records, ends the server cleanly every time. The server is
// made active first: only an active server's modules run.
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// A 32-bit value as the backup stream holds it: little-endian hex.
std::string hex_u32(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF,
                  value >> 24);
    return text;
}

// The driver's backup stream in hex: the class id (32 digits), the four settings, the unit count, then per
// unit its address, model and block.
constexpr std::size_t status_interval_at = 32 + 8;
constexpr std::size_t count_at = 32 + 4 * 8;
constexpr std::size_t first_unit_at = count_at + 8;

// The modem agent, with a thread that counts the GETs it answers.
class counted_agent {
public:
    explicit counted_agent(const std::string& count)
        : m_agent("modemagent", {"--port", "161", "--modems", "127.0.0.2", count, "--read", "tundra",
                                 "--write", "harvest", "--model", "qx520l"}) {
        m_ready = m_agent.read_line();
        m_reader = std::thread([this] {
            for (std::string line = m_agent.read_line(); !line.empty(); line = m_agent.read_line())
                if (line.find(" get ") != std::string::npos)
                    ++m_gets;
        });
    }
    ~counted_agent() {
        m_agent.finish();
        m_reader.join();
    }
    const std::string& ready() const { return m_ready; }
    std::size_t gets() const { return m_gets.load(); }

private:
    krx::testing::peer_process m_agent;
    std::string m_ready;
    std::atomic<std::size_t> m_gets{0};
    std::thread m_reader;
};

class qx520l_polls_in_server : public server_fixture {
protected:
    // Registers the proxies, the service and the event log with the driver.
    void register_driver() {
        set_install_path();
        for (const char* proxy : {"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / proxy).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << proxy << ": " << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        const std::string list = root() + "/modules.list";
        std::ofstream(list) << "Tallog Tallog.so {06B6C627-7950-11D2-BE43-00105A202838}\n"
                            << "QX520L MibDevice.so " << manager_class << "\n";
        const auto registered = krx::testing::run_program(
            KRX_REGISTER_MODULES, {list}, {}, environment({{"KRX_BUILD_DIR", build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
    }

    // The server, started up and made active, which starts its modules.
    std::unique_ptr<child_process> started_server() {
        auto server = start_ryn();
        const std::string complete = "Service initialization complete...\n";
        EXPECT_TRUE(wait_until([&] {
            return server->err().find(complete) != std::string::npos || !server->running();
        })) << server->err();
        const auto activated = client({"activate"});
        EXPECT_EQ(activated.out, "ok\n") << activated.err << server->err();
        return server;
    }

    // The driver client's command; retried while the server is not yet reachable.
    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        krx::testing::program_result run;
        wait_until([&] {
            run = krx::testing::run_program("mib_device_server_client", all, {}, environment());
            return run.exit_code == 0 || (run.err.find("failed BindToObject") == std::string::npos &&
                                          run.err.find("failed QueryService") == std::string::npos);
        });
        return run;
    }

    std::string backup() {
        auto run = client({"backup"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::string hex = run.out;
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' '))
            hex.pop_back();
        EXPECT_GT(hex.size(), first_unit_at) << hex;
        return hex;
    }

    void restore(const std::string& hex) {
        auto run = client({"restore", hex});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(run.out, "ok\n");
    }
};

TEST_F(qx520l_polls_in_server, a_restore_of_the_active_server_replaces_a_polled_unit_and_polls_on) {
    if (!own_network())
        GTEST_SKIP() << "no network namespace of our own (needs CAP_SYS_ADMIN)";
    counted_agent agent("1");
    ASSERT_EQ(agent.ready(), "ready 161 1");
    register_driver();
    auto server = started_server();
    ASSERT_EQ(client({"declare", "127.0.0.2"}).out, "ok\n");

    // The unit polls every 2 s from the first restore on; the second restore replaces it while its next
    // poll is armed.
    std::string hex = backup();
    hex.replace(status_interval_at, 8, hex_u32(2));
    restore(hex);
    const std::size_t first = agent.gets();
    ASSERT_TRUE(wait_until([&] { return agent.gets() >= first + 2 || !server->running(); }))
        << agent.gets() << " " << first << " " << hex << server->err();
    restore(backup());
    const std::size_t second = agent.gets();
    EXPECT_TRUE(wait_until([&] { return agent.gets() >= second + 3 || !server->running(); }))
        << server->err();
    ASSERT_TRUE(server->running()) << server->err();
    EXPECT_EQ(backup().substr(status_interval_at, 8), hex_u32(2)) << "the restored settings stay";
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(qx520l_polls_in_server, sigterm_during_the_first_poll_round_ends_the_server_cleanly_every_time) {
    if (!own_network())
        GTEST_SKIP() << "no network namespace of our own (needs CAP_SYS_ADMIN)";
    constexpr std::uint32_t units = 100;
    counted_agent agent(std::to_string(units));
    ASSERT_EQ(agent.ready(), "ready 161 " + std::to_string(units));
    register_driver();
    {
        // The units that every later start loads, each polled at once and then every second.
        auto server = started_server();
        ASSERT_EQ(client({"declare", "127.0.0.2"}).out, "ok\n");
        const std::string hex = backup();
        const std::string model = hex.substr(first_unit_at + 8, 8);
        const std::string block = hex.substr(first_unit_at + 16);
        std::string many = hex.substr(0, count_at);
        many.replace(status_interval_at, 8, hex_u32(1));
        many += hex_u32(units);
        for (std::uint32_t n = 0; n < units; ++n)
            many += hex_u32(0x7F000002 + n) + model + block;
        restore(many);
        server->signal(SIGTERM);
        ASSERT_EQ(server->wait_exit(), 0) << server->err();
    }
    for (int stop = 0; stop < 20; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        const std::size_t before = agent.gets();
        auto server = started_server();
        // The activation started the modules: the driver's units poll at once.
        ASSERT_TRUE(wait_until([&] { return agent.gets() > before || !server->running(); }));
        server->signal(SIGTERM);
        const int status = server->wait_exit();
        ASSERT_EQ(status, 0) << server->err();
    }
}

} // namespace
