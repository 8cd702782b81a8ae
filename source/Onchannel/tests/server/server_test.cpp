// The in-band module in the real server, with the event log and the subnet service on a scratch store, driven
// from another process through the object service: the manager's backup against bytes written field by field,
// restores whole and damaged, the module key written by the module's Save (read back with krxreg), and a
// restart that loads what was saved.
#include "server_process.h"

#include <win/text.h>
#include <Onchannel/onchannel.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <krx/testing/field_bytes.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using bytes = std::vector<std::uint8_t>;
using krx::testing::field_bytes;
using krx::testing::hex_of;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Onchannel";
const std::string manager_class = krx::platform::to_utf8(CLSID_OnchannelManager_text);

// Sends the datagram to the in-band port on 127.0.0.1 and gives the first answer that is not an interim
// reply (8 bytes); empty when none comes within 10 s.
bytes udp_exchange(const bytes& datagram) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(49168);
    timeval wait{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    bytes answer(1500);
    for (;;) {
        const ssize_t got = ::recv(s, answer.data(), answer.size(), 0);
        if (got < 0) {
            answer.clear();
            break;
        }
        if (got > 8) {
            answer.resize(static_cast<std::size_t>(got));
            break;
        }
    }
    ::close(s);
    return answer;
}

// The manager's class id as the server writes it in front of the module's stream.
const bytes manager_class_bytes = {0x93, 0x3A, 0xDA, 0x48, 0x52, 0xF9, 0x29, 0x44,
                                   0x9B, 0xDA, 0x72, 0x0F, 0x91, 0x77, 0xAC, 0x94};

bytes with_class(const bytes& content) {
    bytes out = manager_class_bytes;
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// A freshly loaded manager: the defaults, no lists, MaxRetryCount 3.
bytes default_backup() {
    field_bytes s;
    s.u32(48000).u32(64000).u32(1544000).u32(0).u32(1).u32(1).u32(1).u32(1).u32(0).u32(0).u32(3);
    return s.data;
}

// A changed policy: other rates, one extra byte, one application and one distribution entry with a null
// member, MaxRetryCount 5.
bytes changed_backup() {
    field_bytes s;
    s.u32(1000).u32(32000).u32(2048000).u32(1).u8(0x42).u32(0).u32(1).u32(2).u32(1);
    s.u32(1).u8(3).u32(1).u32(64000).u32(512000);
    s.u32(1).u32(0x0A010203).u32(0x0A010203).u32(1).text(u"hub").u32(1).text(u"(none)");
    s.u32(5);
    return s.data;
}

// The same as the server backs it up: a null member is written with count 0.
bytes changed_backup_as_written() {
    bytes out = changed_backup();
    const std::size_t member = out.size() - 4 - (2 + 2 * 6);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(member) + 2, out.end() - 4);
    out[member] = 0;
    return out;
}

class onchannel_in_server : public server_fixture {
protected:
    void SetUp() override {
        // The listener takes its fixed port on 127.0.0.1: the server runs in a network namespace of the
        // test's own, where no other test holds that port. Where none can be made the test runs on.
        own_network = true;
        own_network_optional = true;
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "onchannel-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // The modules this test runs, as run.sh registers them from a list.
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "Subnet", "Onchannel"})));
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost", manager_class};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_server_client", all, {}, environment());
    }

    krx::testing::program_result subnet_client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_subnet_client", all, {}, environment());
    }

    // The first answer once the server's object service is reachable.
    krx::testing::program_result first_subnet_call(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return first_answer("onchannel_subnet_client", all);
    }

    // The manager's backup once the server's object service is reachable.
    krx::testing::program_result first_backup() {
        return first_answer("onchannel_server_client", {"ryn:\\\\localhost", manager_class, "backup"});
    }

    std::string backup() {
        const auto result = client({"backup"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }

    void expect_value(const std::string& key, const char* name, const std::string& shown) {
        const auto result = krxreg({"query", key, name});
        EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find(shown), std::string::npos) << name << ": " << result.out;
    }
};

TEST_F(onchannel_in_server, backs_up_restores_and_saves_through_the_object_service) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const auto first = first_backup();
    ASSERT_EQ(first.exit_code, 0) << first.err << server->err();
    EXPECT_EQ(first.out, hex_of(with_class(default_backup())) + "\n");
    EXPECT_EQ(server->err().find("Service Onchannel failed!"), std::string::npos) << server->err();

    const std::string changed = hex_of(with_class(changed_backup()));
    auto restored = client({"restore", changed});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    const std::string written = hex_of(with_class(changed_backup_as_written()));
    EXPECT_EQ(backup(), written);

    // The whole server's stream restored makes every module save.
    auto all = client({"backup-all"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    auto saved = client({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(saved.exit_code, 0) << saved.err << server->err();
    expect_value(module_key, "Policy-Minimum", "REG_SZ  32Kbps");
    expect_value(module_key, "Policy-Maximum", "REG_SZ  2.048Mbps");
    expect_value(module_key, "Policy-Enable-Load", "REG_SZ  Disabled");
    expect_value(module_key, "Policy-Enable-Manual", "REG_SZ  Inherit");
    expect_value(module_key, "MaxRetryCount", "REG_DWORD  0x00000005");
    expect_value(module_key + "\\Policy-Applications", "0", "REG_SZ  3, Enabled, 64Kbps, 512Kbps");
    expect_value(module_key + "\\DistributionList\\10.1.2.3", "Name", "REG_SZ  hub");
    expect_value(module_key + "\\DistributionList\\10.1.2.3", "0", "REG_SZ  (none)");

    // Cut short: refused; the server has the module load its stored data again.
    auto damaged = client({"restore", changed.substr(0, changed.size() - 10)});
    EXPECT_NE(damaged.exit_code, 0);
    EXPECT_EQ(backup(), written);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();

    // A new run loads what was saved.
    auto again = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*again));
    const auto reloaded = first_backup();
    EXPECT_EQ(reloaded.out, written + "\n") << reloaded.err;
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
}

// What the module key holds that the manager does not load stays through a stop and a start, and a backup
// carries it: a restore onto a store without it brings it back.
TEST_F(onchannel_in_server, what_did_not_load_stays_through_a_stop_and_a_restore) {
    const std::string entry = module_key + "\\DistributionList\\10.0.0.1";
    for (const auto& row : std::vector<std::vector<std::string>>{
             {module_key + "\\Policy-Applications", "Count", "REG_DWORD", "1"},
             {entry, "Enabled", "REG_SZ", "Enabled"},
             {entry, "Name", "REG_SZ", "hub"},
             {entry, "Count", "REG_DWORD", "0"}})
        ASSERT_EQ(krxreg({"set", row[0], row[1], row[2], row[3]}).exit_code, 0) << row[0] << row[1];
    const std::vector<kept_value> cases = {
        {"an application that does not parse", module_key + "\\Policy-Applications", "0", "3, Sometimes"},
        {"an unknown value of an entry that loads", entry, "Remark", "left by hand"},
        {"an unknown sub-key of an entry that loads", entry + "\\notes", "Text", "see the log"},
    };
    ASSERT_NO_FATAL_FAILURE(set_values(cases));
    auto expect_kept = [&](const std::string& when) {
        SCOPED_TRACE(when);
        expect_values(cases, when);
        expect_value(entry, "Name", "REG_SZ  hub");
    };

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    ASSERT_EQ(first_backup().exit_code, 0) << server->err();
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    expect_kept("after a stop");
    // Each kept item is told once, with its path.
    expect_once_each(server->err() + server->out(),
                     {"'0' of 'Policy-Applications'", "'Remark' of 'DistributionList\\10.0.0.1'",
                      "key 'DistributionList\\10.0.0.1\\notes'"});

    // The module's own stream and the stream of all modules; the stop after each saves. The store that the
    // restore lands on counts no application, as the lost one is gone.
    backup_rounds(
        "onchannel_server_client", {"ryn:\\\\localhost", manager_class},
        [&](bool) {
            delete_values(cases);
            ASSERT_EQ(
                krxreg({"set", module_key + "\\Policy-Applications", "Count", "REG_DWORD", "0"}).exit_code,
                0);
        },
        expect_kept);
}

TEST_F(onchannel_in_server, an_in_band_subnet_made_by_a_client_survives_a_restart) {
    const std::string extension_key =
        "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Subnet\\10.7.0.0:255.255.0.0\\Extensions\\"
        "Tarnwick.Onchannel.Subnet.1";
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto created = first_subnet_call({"create", "10.7.0.0", "255.255.0.0"});
    ASSERT_EQ(created.exit_code, 0) << created.err << server->err();

    // Never switched: Unknown, with the default home power.
    auto state = subnet_client({"state", "10.7.0.0", "255.255.0.0"});
    ASSERT_EQ(state.exit_code, 0) << state.err;
    EXPECT_EQ(state.out, "type 0 status 0 power -1500 bitrate 0\n");
    auto cleared = subnet_client({"clear", "10.7.0.0", "255.255.0.0"});
    EXPECT_NE(cleared.exit_code, 0);
    EXPECT_NE(cleared.err.find("Subnet's status was not failed!"), std::string::npos) << cleared.err;

    // Without a modulator the subnet cannot be switched, from a console or by its remote.
    auto reverted = subnet_client({"revert", "10.7.0.0", "255.255.0.0"});
    EXPECT_NE(reverted.exit_code, 0);
    EXPECT_NE(reverted.err.find("An upstream modulator must be selected before a subnet can be switched"),
              std::string::npos)
        << reverted.err;
    // Activated, the server starts its modules and the in-band listener.
    auto activated = subnet_client({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err << server->err();
    // Outside a namespace of the test's own the port may be another test's: the exchange is left out.
    if (in_own_network()) {
        EXPECT_EQ(server->err().find("cannot use UDP port 49168"), std::string::npos) << server->err();
        // A session request of remote 10.7.0.5, written by hand: refused (result 16, every record failed).
        const bytes request = {0x00, 0x80, 0x00, 0x02, 0x12, 0x34, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01,
                               0x00, 0x01, 0xF4, 0x00, 0x0A, 0x07, 0x00, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00};
        const bytes refused = {0x00, 0x81, 0x00, 0x02, 0x12, 0x34, 0x04, 0x01, 0x00, 0x10, 0x00, 0x00,
                               0x00, 0x00, 0x0A, 0x07, 0x00, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00};
        EXPECT_EQ(hex_of(udp_exchange(request)), hex_of(refused)) << server->err();
    }

    auto home = subnet_client({"home", "10.7.0.0", "255.255.0.0", "256000"});
    ASSERT_EQ(home.exit_code, 0) << home.err << server->err();
    expect_value(extension_key, "Home-BitRate", "REG_SZ  256Kbps");
    expect_value(extension_key, "Current-Type", "REG_SZ  Unknown");
    expect_value(extension_key, "Home-Power", "REG_SZ  -15.00dBm");

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();

    auto again = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*again));
    auto reloaded = first_subnet_call({"state", "10.7.0.0", "255.255.0.0"});
    EXPECT_EQ(reloaded.out, "type 0 status 0 power -1500 bitrate 256000\n") << reloaded.err << again->err();
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
}

} // namespace
