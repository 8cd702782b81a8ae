// The redundancy module beside the equipment server in the real server, in a network namespace of the
// test's own: two RT3180 units played by unitsim send heartbeats, one stops, the equipment server's
// heartbeat watch reports the fault, and the module fails over to the other unit: the strip's port off, the
// configuration read from the failed unit written to the spare, roles swapped, the restoration record, which
// the console's plug-in renders through the host's exports.
// Skipped where no namespace can be made or snmpd is missing.
#include "server_process.h"

#include <krx/testing/peer_process.h>
#include <win/registry.h>
#include <win/text.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ryn_test;

const std::string pel_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL";
const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Sparehold";
const std::string image = "RT3180 CONFIGURATION OF UNIT A";

// unitsim, its output read on a thread of its own so that it never blocks on a full pipe.
class simulator {
public:
    explicit simulator(const std::vector<std::string>& args) : m_program("unitsim", args) {
        m_reader = std::thread([this] {
            for (std::string line = m_program.read_line(); !line.empty(); line = m_program.read_line()) {
                std::lock_guard hold(m_mutex);
                m_lines.push_back(line);
            }
        });
    }
    ~simulator() {
        m_program.write_line("quit");
        m_reader.join();
    }
    simulator(const simulator&) = delete;
    simulator& operator=(const simulator&) = delete;

    bool write_line(const std::string& line) { return m_program.write_line(line); }
    // The first line that starts with prefix, waiting for it; empty when none came.
    std::string find(const std::string& prefix) {
        std::string found;
        wait_until([&] {
            std::lock_guard hold(m_mutex);
            for (const std::string& line : m_lines)
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    krx::testing::peer_process m_program;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::thread m_reader;
};

class sparehold_heartbeat_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        server_fixture::SetUp();
        if (IsSkipped())
            return;
        if (::access("/usr/sbin/snmpd", X_OK) != 0)
            GTEST_SKIP() << "snmpd is not installed";
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "PELPS.so", "sparehold-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "PEL", "Sparehold"})));
        // The equipment server: its units' port, a heartbeat lost after 3 s; the two units stored.
        for (const auto& [name, type, data] : {std::tuple{"BasePort", "REG_DWORD", "49152"},
                                               {"LocalAddress", "REG_SZ", "127.0.0.1"},
                                               {"RetryCount", "REG_DWORD", "2"},
                                               {"HeartbeatTimeout", "REG_SZ", "3000"}}) {
            const auto set = krxreg({"set", pel_key, name, type, data});
            ASSERT_EQ(set.exit_code, 0) << name << ": " << set.err;
        }
        for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
            const std::string unit = pel_key + "\\rt3180\\" + address;
            for (const auto& [key, name, data] : {std::tuple{unit, "Name", std::string("unit ") + address},
                                                  {unit, "HeartBeatEnabled", "true"},
                                                  {unit + "\\modulator", "Name", "Mod"},
                                                  {unit + "\\demodulator", "Name", "Demod"}}) {
                const auto set = krxreg({"set", key, name, "REG_SZ", data});
                ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
            }
        }
        // The strip: snmpd on port 161 of 127.0.0.9, four ports on.
        std::filesystem::create_directories(root() + "/strip");
        std::ofstream(root() + "/strip/state.json") << R"({"sentry": {"states": [1, 1, 1, 1]}, "apc": null})";
        std::ofstream(root() + "/strip/snmpd.conf")
            << "agentaddress udp:127.0.0.9:161\nrocommunity public\nrwcommunity private\n"
            << "pass_persist .1.3.6.1.4.1.1718 " << KRX_SPAREHOLD_STRIP_AGENT << " " << root() << "/strip\n";
        m_agent = std::make_unique<child_process>(
            "/usr/sbin/snmpd",
            std::vector<std::string>{"-f", "-C", "-c", root() + "/strip/snmpd.conf", "-Ln", "-I",
                                     "-smux,mteTrigger,mteTriggerConf"},
            environment({{"SNMP_PERSISTENT_DIR", root() + "/strip/persist"}, {"MIBS", ""}}),
            root() + "/snmpd");
        ASSERT_TRUE(wait_until([&] {
            return krx::testing::run_program("/usr/bin/snmpget",
                                             {"-v2c", "-cpublic", "-t1", "-r0", "-On", "127.0.0.9",
                                              "1.3.6.1.4.1.1718.3.2.2.1.9.1.1"},
                                             {}, environment({{"MIBS", ""}}))
                       .out.find("INTEGER: 4") != std::string::npos;
        })) << m_agent->err();
    }
    void TearDown() override {
        m_server.reset();
        m_agent.reset();
        server_fixture::TearDown();
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("sparehold_client", all, {}, environment());
    }
    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }
    // The role the outlet's key holds ("" when it has none).
    std::string role(const std::string& port) {
        const auto containers = krxreg({"query", module_key + "\\Containers"});
        const auto start = containers.out.find("Containers\\");
        if (start == std::string::npos)
            return "";
        const std::string container =
            containers.out.substr(start + 11, containers.out.find_first_of("\r\n", start) - start - 11);
        const auto value = krxreg(
            {"query", module_key + "\\Containers\\" + container + "\\Strips\\127.0.0.9\\Outlets\\" + port,
             "Role"});
        for (const char* role : {"Primary", "Backup", "None"})
            if (value.out.find(std::string("REG_SZ  ") + role) != std::string::npos)
                return role;
        return "";
    }

    std::unique_ptr<child_process> m_agent;
    std::unique_ptr<child_process> m_server;
};

TEST_F(sparehold_heartbeat_in_server, a_lost_heartbeat_fails_over_to_the_spare_unit) {
    m_server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*m_server));
    simulator sim({"--rt3180", "127.0.0.2", "--rt3180", "127.0.0.3", "--base-port", "49152"});
    ASSERT_EQ(sim.find("ready"), "ready");
    const std::string image_path = root() + "/image-a";
    std::ofstream(image_path) << image;
    for (const std::string& command :
         std::vector<std::string>{"mac 127.0.0.2 0011223344a2", "mac 127.0.0.3 0011223344a3",
                                  "offer 127.0.0.2 config-active " + image_path, "every 127.0.0.2 1000 4",
                                  "every 127.0.0.3 1000 4"})
        ASSERT_TRUE(sim.write_line(command));

    // Both units heard and healthy, the tree built, unit A's configuration read from it.
    krx::testing::program_result built;
    ASSERT_TRUE(wait_until([&] {
        built = client({"rt3180", "127.0.0.9", "127.0.0.2", "127.0.0.3"});
        return built.exit_code == 0 || built.err.find("failed BindToObject unit") == std::string::npos;
    })) << built.err;
    ASSERT_EQ(built.exit_code, 0) << built.err << m_server->err();
    ASSERT_EQ(built.out, "ports 4\nbackup 0x00000000 \n") << m_server->err();
    // The unit's configuration as the equipment server keeps it, with the image read from the unit.
    const std::string saved = read_file(root() + "/data/Sparehold/127.0.0.9#0");
    ASSERT_GT(saved.size(), image.size());
    EXPECT_EQ(saved.substr(saved.size() - image.size()), image);

    // Unit A falls silent: after the heartbeat time-out the equipment server reports the fault.
    ASSERT_TRUE(sim.write_line("every 127.0.0.2 off"));
    ASSERT_TRUE(wait_until([&] { return role("1") == "Primary"; }, std::chrono::seconds(60)))
        << m_server->err();
    EXPECT_EQ(role("0"), "None");
    EXPECT_EQ(read_file(root() + "/strip/sets"), "set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2\n");
    EXPECT_EQ(read_file(root() + "/data/Sparehold/127.0.0.9#1"), saved);
    EXPECT_FALSE(std::filesystem::exists(root() + "/data/Sparehold/127.0.0.9#0"));
    // The spare unit got the image read from the failed one: the same size and CRC.
    ASSERT_TRUE(sim.write_line("stored 127.0.0.2 config-active"));
    const std::string offered = sim.find("stored 127.0.0.2 config-active ");
    ASSERT_NE(offered, "");
    const std::string written = sim.find("stored 127.0.0.3 config-");
    ASSERT_NE(written, "");
    // "stored UNIT NAME SIZE CRC32": the size and CRC after the name.
    auto size_and_crc = [](const std::string& line) {
        return line.substr(line.find(' ', line.find(' ', line.find(' ') + 1) + 1));
    };
    EXPECT_EQ(size_and_crc(written), size_and_crc(offered)) << written;
    krx::testing::program_result events;
    EXPECT_TRUE(wait_until([&] {
        events = client({"events"});
        return events.out.find("event Redundancy Manager") != std::string::npos;
    })) << events.err;
    EXPECT_EQ(events.out, "event Redundancy Manager 0900007f000000000900007f01000000\n") << events.err;

    // The record as the console renders it through the host's exports, the plug-in listed as run.sh lists it.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string plugin = krx::platform::to_utf16(
        (std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib" /
         "Sparehold.ui.so")
            .string());
    ASSERT_EQ(RegSetValueExW(key, u"Sparehold.ui.so", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(plugin.c_str()),
                             static_cast<DWORD>((plugin.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    auto env = environment();
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    const auto rendered =
        krx::testing::run_program("sparehold_console_client", {"ryn:\\\\localhost", "render"}, {}, env);
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    EXPECT_EQ(rendered.out,
              "label Redundant Device Restored\n"
              "text Device failed on port #1 (127.0.0.9), restored on port #2 (127.0.0.9) 00FF00\n"
              "xml <!-- Redundant Device Restored  -->\\n"
              "\t\t<FaultedAddress>127.0.0.9</FaultedAddress>\\n\t\t<FaultedPort>1</FaultedPort>\\n"
              "\t\t<BackupAddress>127.0.0.9</BackupAddress>\\n\t\t<BackupPort>2</BackupPort>\\n\n");
    m_server->signal(SIGTERM);
    EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
}

} // namespace
