// The driver's polls against the server's own steps, in the real server with the event log, in a network
// namespace of the test's own where simulated QX520Ls answer on port 161: a restore of the active server
// while a unit polls every 2 s replaces the unit and the server goes on polling the new one; silent modems
// hold back neither the answering ones nor calls, backups and Deactivate; SIGTERM during the first poll
// round, whose polls write alarm records, ends the server cleanly every time. The server is
// made active first: only an active server's modules run.
#include "server_process.h"

#include <krx/testing/peer_process.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path build_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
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

std::vector<std::string> agent_arguments(const std::string& count, const std::vector<std::string>& more) {
    std::vector<std::string> all{"--port", "161",    "--write", "harvest", "--modems", "127.0.0.2",
                                 count,    "--read", "tundra",  "--model", "qx520l"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// The modem agent, with a thread that counts the GETs it gets, in all and per modem: the sends of each
// modem's latest request (a retry repeats the request id).
class counted_agent {
public:
    explicit counted_agent(const std::string& count, const std::vector<std::string>& more = {})
        : m_agent("modemagent", agent_arguments(count, more)) {
        m_ready = m_agent.read_line();
        m_reader = std::thread([this] {
            for (std::string line = m_agent.read_line(); !line.empty(); line = m_agent.read_line()) {
                if (line.find(" get ") == std::string::npos)
                    continue;
                ++m_gets;
                const auto modem_end = line.find(' ', 8);
                const auto id_at = line.find(" id=");
                if (line.rfind("request ", 0) != 0 || modem_end == std::string::npos ||
                    id_at == std::string::npos)
                    continue;
                std::lock_guard lock(m_lock);
                auto& modem = m_modems[line.substr(8, modem_end - 8)];
                const long id = std::atol(line.c_str() + id_at + 4);
                ++modem.gets;
                modem.sends = modem.id == id ? modem.sends + 1 : 1;
                modem.id = id;
            }
        });
    }
    struct modem_requests {
        std::size_t gets = 0;
        long id = -1;
        int sends = 0; // of the request with that id
    };
    modem_requests of(const std::string& modem) {
        std::lock_guard lock(m_lock);
        return m_modems[modem];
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
    std::mutex m_lock; // m_modems
    std::map<std::string, modem_requests> m_modems;
    std::thread m_reader;
};

std::string modem_address(std::uint32_t n) {
    const std::uint32_t a = 0x7F000002 + n;
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
}

class qx520l_polls_in_server : public server_fixture {
protected:
    qx520l_polls_in_server() { own_network = true; }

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
        std::ofstream(list) << build_module_rows({"Tallog", "QX520L"});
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

    // A backup that holds `units` QX520Ls from 127.0.0.2 on, polled every `interval` seconds.
    std::string fleet(std::uint32_t units, std::uint32_t interval) {
        EXPECT_EQ(client({"declare", "127.0.0.2"}).out, "ok\n");
        const std::string hex = backup();
        const std::string model = hex.substr(first_unit_at + 8, 8);
        const std::string block = hex.substr(first_unit_at + 16);
        std::string many = hex.substr(0, count_at);
        many.replace(status_interval_at, 8, hex_u32(interval));
        many += hex_u32(units);
        for (std::uint32_t n = 0; n < units; ++n)
            many += hex_u32(0x7F000002 + n) + model + block;
        return many;
    }
};

TEST_F(qx520l_polls_in_server, a_restore_of_the_active_server_replaces_a_polled_unit_and_polls_on) {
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

// 600 units polled every 2 s, of which 550 never answer: a silent modem's poll waits 20 s for its retries
// (four sends 5 s apart) and holds no thread meanwhile. The 50 answering modems keep their interval: each
// is polled three times before any silent modem's poll has made its last send. A console call, a backup
// and Deactivate each return while a silent modem's poll that had just begun is still before its last
// send: none waits for the polls.
TEST_F(qx520l_polls_in_server, silent_modems_hold_no_thread_and_the_rest_keeps_its_interval) {
    constexpr std::uint32_t units = 600;
    constexpr std::uint32_t answering = 50;
    std::vector<std::string> faults;
    for (std::uint32_t n = answering; n < units; ++n)
        faults.insert(faults.end(), {"--fault", modem_address(n) + ":get:silent"});
    counted_agent agent(std::to_string(units), faults);
    ASSERT_EQ(agent.ready(), "ready 161 " + std::to_string(units));
    register_driver();
    auto server = started_server();
    restore(fleet(units, 2));

    std::vector<std::size_t> before;
    for (std::uint32_t n = 0; n < answering; ++n)
        before.push_back(agent.of(modem_address(n)).gets);
    const auto all_answering_polled_thrice = [&] {
        for (std::uint32_t n = 0; n < answering; ++n)
            if (agent.of(modem_address(n)).gets < before[n] + 3)
                return false;
        return true;
    };
    const auto a_silent_poll_ended = [&] {
        for (std::uint32_t n = answering; n < units; ++n)
            if (agent.of(modem_address(n)).sends >= 4)
                return true;
        return false;
    };
    ASSERT_TRUE(wait_until(
        [&] { return all_answering_polled_thrice() || a_silent_poll_ended() || !server->running(); }));
    ASSERT_TRUE(server->running()) << server->err();
    for (std::uint32_t n = 0; n < answering; ++n)
        EXPECT_GE(agent.of(modem_address(n)).gets, before[n] + 3) << modem_address(n) << " fell behind";

    // A silent modem whose poll has just made its first send; the call returns before that poll's last.
    const auto returns_before_a_silent_poll_ends = [&](const std::vector<std::string>& call,
                                                       const std::string& answer) {
        std::string watched;
        long id = -1;
        ASSERT_TRUE(wait_until([&] {
            for (std::uint32_t n = answering; n < units && watched.empty(); ++n) {
                const auto requests = agent.of(modem_address(n));
                if (requests.sends == 1) {
                    watched = modem_address(n);
                    id = requests.id;
                }
            }
            return !watched.empty();
        }));
        const auto run = client(call);
        EXPECT_EQ(run.exit_code, 0) << call[0] << ": " << run.err;
        if (!answer.empty()) {
            EXPECT_EQ(run.out, answer) << call[0];
        }
        const auto after = agent.of(watched);
        EXPECT_TRUE(after.id != id || after.sends < 4)
            << call[0] << " returned only after the poll of " << watched << " had made its last send";
    };
    returns_before_a_silent_poll_ends({"settings"}, "2\n");
    returns_before_a_silent_poll_ends({"backup"}, "");
    EXPECT_EQ(backup().substr(count_at, 8), hex_u32(units)) << "a backup during polls holds every unit";
    returns_before_a_silent_poll_ends({"deactivate"}, "ok\n");
    ASSERT_TRUE(server->running()) << server->err();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(qx520l_polls_in_server, sigterm_during_the_first_poll_round_ends_the_server_cleanly_every_time) {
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
