// The equipment server module in the real server, registered as run.sh registers it (the build's module
// list, with the event log), driven from another process through the object service: the backup of the
// manager checked against bytes written field by field, restores, the registry written by the module's
// Save (read back with krxreg), and the server's stop.
#include "backup_bytes.h"
#include "pel_server.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using pel_test::backup_content;
using pel_test::backup_stream;
using pel_test::bytes;
using pel_test::hex_of;
using pel_test::module_key;

// The manager's class id as the server writes it in front of the module's stream.
const bytes manager_class = {0xFF, 0x21, 0x79, 0xC1, 0x61, 0x7C, 0x08, 0x41,
                             0xB8, 0x18, 0x8D, 0x8A, 0x83, 0x0B, 0x13, 0x3D};

bytes with_class(const bytes& content) {
    bytes out = manager_class;
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

class pel_in_server : public pel_test::pel_in_server {
protected:
    // A run of the client; the first ones wait until the server's start-up is done.
    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_backup_client", all, {}, environment());
    }

    std::string backup() {
        const auto result = client({"backup"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }
};

TEST_F(pel_in_server, backs_up_restores_and_saves_through_the_object_service) {
    auto server = start_ryn();
    krx::testing::program_result first;
    ASSERT_TRUE(wait_until([&] {
        first = client({"backup"});
        return first.exit_code == 0 || (first.err.find("failed BindToObject") == std::string::npos &&
                                        first.err.find("failed QueryService") == std::string::npos);
    })) << first.err
        << server->err();
    ASSERT_EQ(first.exit_code, 0) << first.err << server->err();
    EXPECT_EQ(first.out, hex_of(with_class(backup_stream({}))) + "\n");

    // Nothing saved yet: the module key holds no values.
    EXPECT_NE(krxreg({"query", module_key, "HeartbeatInterval"}).exit_code, 0);

    backup_content changed;
    changed.networks = {{1, 2}};
    changed.transponders = {2};
    changed.mac_bindings = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x0A000001}};
    changed.debounce = 12;
    changed.interval = 2700;
    changed.timeout = 10400;
    const std::string changed_hex = hex_of(with_class(backup_stream(changed)));
    auto restored = client({"restore", changed_hex});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    EXPECT_EQ(backup(), changed_hex);

    // The whole server's stream restored makes every module save.
    auto all = client({"backup-all"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    auto saved = client({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(saved.exit_code, 0) << saved.err << server->err();
    EXPECT_EQ(backup(), changed_hex);
    struct row {
        const char* name;
        const char* shown; // "TYPE  DATA" as krxreg shows it
    } const rows[] = {
        {"HeartbeatDebounce", "REG_SZ  12"},   {"HeartbeatInterval", "REG_SZ  2700"},
        {"HeartbeatTimeout", "REG_SZ  10400"}, {"BasePort", "REG_DWORD  0x0000c000"},
        {"NetworkConfigs", "REG_SZ  2:M&C"},
    };
    for (const row& r : rows) {
        auto shown = krxreg({"query", module_key, r.name});
        EXPECT_EQ(shown.exit_code, 0) << r.name << ": " << shown.err;
        EXPECT_NE(shown.out.find(r.shown), std::string::npos) << r.name << ": " << shown.out;
    }
    EXPECT_EQ(krxreg({"query", module_key + "\\Nodes"}).exit_code, 0);

    // Another version is refused before anything is read; the server loads the module's stored data
    // again (the transponder's backup value and the MAC bindings are not stored).
    backup_content other = changed;
    other.version = 0x00010003;
    other.debounce = 13;
    auto refused = client({"restore", hex_of(with_class(backup_stream(other)))});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.err.find("Unrecognized backup verion."), std::string::npos) << refused.err;
    backup_content stored = changed;
    stored.transponder_value = 0;
    stored.mac_bindings.clear();
    EXPECT_EQ(backup(), hex_of(with_class(backup_stream(stored))));

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
