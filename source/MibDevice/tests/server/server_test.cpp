// The driver in the real server with the event log on a scratch store, driven from another process through
// the object service: the real module's Save from an empty key (read back with krxreg) and its backup; then
// the module built with the tests' unit: a modem declared through ISnmpManager, a restored unit's backup
// against bytes written field by field,
// restores cut short, the unit's two records in the event log, and the stop around a backup that waits for
// the module's queued work; modem entries that did not load, and what a loaded one holds beyond its
// unit's record, kept through a stop and through backups of the module and of every module restored onto
// a store without them.
#include "server_process.h"

#include <MibDevice/mib_device_naming.h>
#include <win/text.h>
#include <csignal>
#include <krx/testing/field_bytes.h>
#include <krx/testing/loopback.h>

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

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\QX520L";
const std::string manager_class = krx::platform::to_utf8(CLSID_MibDeviceManager_text);

// The manager's class id as the server writes it in front of the module's stream.
const bytes manager_class_bytes = {0xBE, 0x17, 0x81, 0x16, 0x58, 0x6F, 0x2E, 0x46,
                                   0x88, 0xBE, 0xDE, 0x2F, 0x69, 0x39, 0x8C, 0xAB};

std::string with_class(const field_bytes& content) {
    bytes out = manager_class_bytes;
    out.insert(out.end(), content.data.begin(), content.data.end());
    return hex_of(out);
}

class mib_device_in_server : public server_fixture {
protected:
    void SetUp() override {
        // The driver's trap reception takes the trap port on every address as the module starts: the server
        // runs in a network namespace of the test's own, where no other test holds that port and nothing sent
        // to a declared unit leaves the machine. Where none can be made the test runs on.
        own_network = true;
        own_network_optional = true;
        server_fixture::SetUp();
    }

    // Registers the server, the proxies and, as run.sh does from a list, the event log and the driver from
    // library.
    void register_with(const std::string& library) {
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog"}) + "QX520L " + library + " " +
                                                 manager_class + "\n"));
    }

    std::unique_ptr<child_process> start() {
        auto server = start_ryn();
        const std::string complete = "Service initialization complete...\n";
        EXPECT_TRUE(wait_until(
            [&] { return server->err().find(complete) != std::string::npos || !server->running(); }));
        EXPECT_NE(server->err().find(complete), std::string::npos) << server->err();
        // The first call that reaches the object service.
        krx::testing::program_result first;
        EXPECT_TRUE(wait_until([&] {
            first = client({"backup"});
            return first.exit_code == 0 || (first.err.find("failed BindToObject") == std::string::npos &&
                                            first.err.find("failed QueryService") == std::string::npos);
        })) << first.err;
        EXPECT_EQ(first.exit_code, 0) << first.err << server->err();
        return server;
    }

    krx::testing::program_result client(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("mib_device_server_client", all, {}, environment());
    }

    std::string backup() const {
        const auto result = client({"backup"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }

    void expect_value(const std::string& key, const char* name, const std::string& shown) const {
        const auto result = krx::testing::run_program("krxreg", {"query", key, name}, {}, environment());
        EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find(shown), std::string::npos) << name << ": " << result.out;
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }
};

TEST_F(mib_device_in_server, the_module_saves_its_defaults_from_an_empty_key) {
    ASSERT_NO_FATAL_FAILURE(register_with("MibDevice.so"));
    auto server = start();
    EXPECT_EQ(backup(), with_class(field_bytes{}.u32(30).u32(540).u32(15).u32(3).u32(0)));
    const auto saved = client({"save"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err << server->err();
    expect_value(module_key, "Guardband", "REG_DWORD  0x0000001e");
    expect_value(module_key, "StatusPollInterval", "REG_DWORD  0x0000021c");
    expect_value(module_key, "FullPollInterval", "REG_DWORD  0x0000000f");
    expect_value(module_key, "PollTimeout", "REG_DWORD  0x00000003");
    const auto modems =
        krx::testing::run_program("krxreg", {"query", module_key + "\\Modems"}, {}, environment());
    EXPECT_EQ(modems.exit_code, 0) << modems.err;
    EXPECT_EQ(server->err().find("Service QX520L failed!"), std::string::npos) << server->err();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// Stored modems of the real module that do not load stay as stored, and so do the values and sub-keys of a
// modem that loads beyond its unit's record: the stop's save writes them back, the backup of the module and
// that of every module carry them and their restores onto a store without them bring them back. Each is
// traced once, with its path, by the server that set it aside.
TEST_F(mib_device_in_server, modem_entries_that_do_not_load_stay_through_a_stop_and_a_restore) {
    ASSERT_NO_FATAL_FAILURE(register_with("MibDevice.so"));
    const std::string modems = module_key + "\\Modems";
    // A modem that loads, at an address of the test's own: its polls find no agent.
    const std::string loaded = krx::testing::loopback_address(3);
    struct entry {
        std::string key;  // below Modems
        const char* name; // a value of it
        const char* type;
        const char* data;
        const char* shown;
    } const entries[] = {
        {"10.0.0.7", "Type", "REG_SZ", "QX999", "REG_SZ  QX999"}, // a model label of no model
        {"10.0.0.7", "Name", "REG_SZ", "unknown model", "REG_SZ  unknown model"},
        {"not-an-address", "Type", "REG_SZ", "QX520L", "REG_SZ  QX520L"},
        {"10.0.0.9", "Name", "REG_SZ", "no type", "REG_SZ  no type"},
        {"10.0.0.9\\Notes", "Rack", "REG_DWORD", "7", "REG_DWORD  0x00000007"},
        // The unit's record,
        {loaded, "Type", "REG_SZ", "QX520L", "REG_SZ  QX520L"},
        {loaded, "Name", "REG_SZ", "hub", "REG_SZ  hub"},
        {loaded, "Mask", "REG_DWORD", "0", "REG_DWORD  0x00000000"},
        {loaded, "ReadCommunity", "REG_SZ", "tundra", "REG_SZ  tundra"},
        {loaded, "WriteCommunity", "REG_SZ", "harvest", "REG_SZ  harvest"},
        {loaded, "EnableRadio", "REG_DWORD", "0", "REG_DWORD  0x00000000"},
        {loaded + "\\Modulator", "Name", "REG_SZ", "tx", "REG_SZ  tx"},
        {loaded + "\\Demodulator", "Name", "REG_SZ", "rx", "REG_SZ  rx"},
        {loaded + "\\Demodulator", "MaskUnlockAlarm", "REG_DWORD", "0", "REG_DWORD  0x00000000"},
        // and beyond it: a value, a sub-key and a value in a sub-key of the record.
        {loaded, "Rack", "REG_DWORD", "7", "REG_DWORD  0x00000007"},
        {loaded + "\\Notes", "Shelf", "REG_SZ", "top", "REG_SZ  top"},
        {loaded + "\\Modulator", "Serial", "REG_SZ", "M-1", "REG_SZ  M-1"},
    };
    for (const entry& e : entries) {
        const auto set = krxreg({"set", modems + "\\" + e.key, e.name, e.type, e.data});
        ASSERT_EQ(set.exit_code, 0) << e.key << ": " << set.err;
    }
    auto stored = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const entry& e : entries)
            expect_value(modems + "\\" + e.key, e.name, e.shown);
    };
    const std::string traced[] = {"the key 'Modems\\10.0.0.7'",
                                  "the key 'Modems\\not-an-address'",
                                  "the key 'Modems\\10.0.0.9'",
                                  "the value 'Rack' of 'Modems\\" + loaded + "'",
                                  "the key 'Modems\\" + loaded + "\\Notes'",
                                  "the value 'Serial' of 'Modems\\" + loaded + "\\Modulator'"};
    auto traced_once = [&](const std::string& err) {
        for (const std::string& what : traced)
            EXPECT_EQ(count_of(err, "QX520L: " + what + " did not load and stays in the store"), 1u)
                << what << "\n"
                << err;
    };

    auto server = start();
    // One unit and three entries; the kept section after the record holds the unit's parts.
    const std::string one = backup();
    EXPECT_EQ(one.substr(0, 2 * (16 + 20)), with_class(field_bytes{}.u32(30).u32(540).u32(15).u32(3).u32(4)));
    const bytes mark{0xA5, 0xC9, 0xE1, 0xB3, 0x42, 0x7D, 0x8B, 0x4F,
                     0x9A, 0x16, 0x0C, 0x5E, 0x2D, 0x7F, 0x4B, 0x38};
    bytes section = mark;
    const bytes count_and_unit =
        field_bytes{}.u32(1).u32(krx::testing::own_loopback_block().network() + 3).data;
    section.insert(section.end(), count_and_unit.begin(), count_and_unit.end());
    EXPECT_NE(one.find(hex_of(section)), std::string::npos) << one;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    traced_once(server->err());
    stored("after a stop");

    server = start();
    const auto all = client({"backup-all"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();

    // A store without the module's key: the server starts with nothing stored.
    ASSERT_EQ(krxreg({"delete", module_key}).exit_code, 0);
    server = start();
    EXPECT_EQ(backup(), with_class(field_bytes{}.u32(30).u32(540).u32(15).u32(3).u32(0)));
    const auto restored = client({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    stored("after the restore");
    // The module's own backup, restored onto a store without its key again.
    ASSERT_EQ(krxreg({"delete", module_key}).exit_code, 0);
    const auto restored_one = client({"restore", one});
    ASSERT_EQ(restored_one.exit_code, 0) << restored_one.err << server->err();
    const auto saved = client({"save"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    stored("after the restore of the module");
    EXPECT_EQ(backup(), one);
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    stored("after the restores and a stop");
    traced_once(server->err());
}

TEST_F(mib_device_in_server, a_test_unit_backs_up_restores_logs_and_stops) {
    ASSERT_NO_FATAL_FAILURE(register_with("MibDeviceTestUnits.so"));
    auto server = start();
    // A modem declared from another process, then refused at the same address.
    const auto declared = client({"declare", "10.0.0.7"});
    ASSERT_EQ(declared.exit_code, 0) << declared.err << server->err();
    const auto again = client({"declare", "10.0.0.7"});
    EXPECT_NE(again.err.find("failed DeclareModem 0x80020009 A modem with this address already exists."),
              std::string::npos)
        << again.err;
    EXPECT_EQ(
        backup(),
        with_class(field_bytes{}.u32(30).u32(540).u32(15).u32(3).u32(1).u32(0x0A000007).u32(2).text(u"")));

    // The settings, one unit block of address, model and the unit's name.
    const std::string restored =
        with_class(field_bytes{}.u32(40).u32(600).u32(20).u32(5).u32(1).u32(0x0A000008).u32(2).text(u"west"));
    const auto whole = client({"restore", restored});
    ASSERT_EQ(whole.exit_code, 0) << whole.err << server->err();
    EXPECT_EQ(backup(), restored);

    // The unit's two records, written when the server bound it again: the write with the caller, the alarm
    // state without.
    const auto records = client({"records"});
    ASSERT_EQ(records.exit_code, 0) << records.err;
    const std::string parameters =
        "parameters " + hex_of(field_bytes{}.u32(0).u32(2).u8(1).chars(u"west").data) + " west sid\n";
    const std::string alarm =
        "alarm " + hex_of(field_bytes{}.u32(0).u32(2).u32(0xFFFFFFFF).u32(1).u8(0).data) + " west nosid\n";
    EXPECT_EQ(records.out, parameters + alarm);

    // Cut short, and a count the stream does not hold: refused; the server has the module load what it saved.
    const auto saved = client({"save"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const std::string beyond =
        with_class(field_bytes{}.u32(40).u32(600).u32(20).u32(5).u32(0x7FFFFFFF).u32(0x0A000009));
    for (const std::string& damaged : {restored.substr(0, restored.size() - 6), beyond}) {
        const auto refused = client({"restore", damaged});
        EXPECT_NE(refused.exit_code, 0) << damaged;
        EXPECT_NE(refused.err.find("0x80030201"), std::string::npos) << refused.err;
        EXPECT_EQ(backup(), restored);
    }

    // An active server stops every module around a backup: the backup comes back only after the work the
    // unit queued when it stopped has run.
    const auto activated = client({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err;
    const auto work_done = [&] {
        const std::string err = server->err();
        std::size_t count = 0;
        for (auto at = err.find("test unit work done"); at != std::string::npos;
             at = err.find("test unit work done", at + 1))
            ++count;
        return count;
    };
    const std::size_t before = work_done();
    EXPECT_EQ(backup(), restored);
    EXPECT_EQ(work_done(), before + 1) << server->err();

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
