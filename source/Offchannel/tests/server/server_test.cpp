// The out-of-band module in the real server with the event log, the subnet service and the bandwidth module
// on a scratch store, driven from another process through the object service: the class's registration
// tree, the backup stream against bytes written field by field, a restored record whose modulator does not
// bind kept and written back, the module key written by Save, and a restart that loads it.
#include "server_process.h"

#include <win/text.h>
#include <Offchannel/offchannel.h>
#include <krx/testing/field_bytes.h>
#include <win/registry.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using bytes = std::vector<std::uint8_t>;
using krx::testing::field_bytes;
using krx::testing::hex_of;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Offchannel";
const std::string manager_class = krx::platform::to_utf8(CLSID_OffchannelManager_text);

// The manager's class id as the server writes it in front of the module's stream.
const bytes manager_class_bytes = {0x5F, 0x91, 0xFC, 0x09, 0x4F, 0xB1, 0xFC, 0x44,
                                   0xB0, 0x6A, 0xD7, 0xED, 0xEB, 0x61, 0x6A, 0x3A};

std::string with_class(const bytes& content) {
    bytes out = manager_class_bytes;
    out.insert(out.end(), content.begin(), content.end());
    return hex_of(out);
}

class offchannel_in_server : public server_fixture {
protected:
    void SetUp() override {
        // The out-of-band module's listener takes its fixed port on every address: the server runs in a
        // network namespace of the test's own, where no other test holds that port. Where no namespace can be
        // made here, the module runs on without the listener if the port is taken.
        own_network = true;
        own_network_optional = true;
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "bandwidth-proxy.so", "Offchannel.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // The modules this test runs, as run.sh registers them from a list.
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows(
            {"Tallog", "Subnet", "Bandwidth", "BandwidthTestModems", "OffchannelTestDriver", "Offchannel"})));
    }

    krx::testing::program_result krxreg(const std::vector<std::string>& args) const {
        return krx::testing::run_program("krxreg", args, {}, environment());
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost", manager_class};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_server_client", all, {}, environment());
    }

    // The manager's backup once the server's object service is reachable.
    krx::testing::program_result first_backup() {
        return first_answer("onchannel_server_client", {"ryn:\\\\localhost", manager_class, "backup"});
    }

    krx::testing::program_result offchannel(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("offchannel_client", all, {}, environment());
    }

    krx::testing::program_result bandwidth(const std::string& command) {
        return krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", command}, {},
                                         environment());
    }

    void expect_value(const std::string& key, const char* name, const std::string& shown) {
        const auto result = krxreg({"query", key, name});
        EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find(shown), std::string::npos) << name << ": " << result.out;
    }
};

TEST_F(offchannel_in_server, registration_writes_the_class_tree) {
    const std::string clsid_key = "HKCR\\CLSID\\" + manager_class;
    expect_value(clsid_key, "", "REG_SZ  COffchannelManager Object");
    expect_value(clsid_key, "AppID", "REG_SZ");
    expect_value(clsid_key + "\\InprocServer32", "ThreadingModel", "REG_SZ  free");
    expect_value(clsid_key + "\\InprocServer32", "", "Offchannel.so");
    expect_value(clsid_key + "\\ProgID", "", "REG_SZ  Tarnwick.Offchannel.Manager.1");
    expect_value(clsid_key + "\\VersionIndependentProgID", "", "REG_SZ  Tarnwick.Offchannel.Manager");
    expect_value(clsid_key + "\\TypeLib", "", "REG_SZ  {57E60B20-89F1-4635-BE2A-65FF510579FD}");
    expect_value("HKCR\\Tarnwick.Offchannel.Manager.1\\CLSID", "", "REG_SZ  " + manager_class);
    expect_value("HKCR\\Tarnwick.Offchannel.Manager\\CurVer", "", "REG_SZ  Tarnwick.Offchannel.Manager.1");
    expect_value("HKLM\\Software\\Tarnwick\\KRX\\3.0\\Services", "Offchannel", "REG_SZ  " + manager_class);
}

bool read_dword(const std::u16string& key, const char16_t* name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool read = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

TEST_F(offchannel_in_server, a_client_switches_modems_placed_by_the_bandwidth_module) {
    const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const auto activated = bandwidth("activate");
    ASSERT_EQ(activated.out, "ok\n") << activated.err << server->err();
    const auto segment = bandwidth("segment");
    ASSERT_EQ(segment.exit_code, 0) << segment.err << server->err();
    const std::string up =
        segment.out.substr(segment.out.find("up ") + 3,
                           segment.out.find('\n', segment.out.find("up ")) - segment.out.find("up ") - 3);
    const std::string down =
        segment.out.substr(segment.out.find("down ") + 5,
                           segment.out.find('\n', segment.out.find("down ")) - segment.out.find("down ") - 5);
    set_text(driver_key + u"\\Placements", u"m1", "mod,1 " + up);
    set_text(driver_key + u"\\Placements", u"d1", "demod,1 " + down);
    for (const char16_t* placed : {u"Placedm1", u"Placedd1"}) {
        DWORD result = 1;
        ASSERT_TRUE(wait_until([&] { return read_dword(driver_key, placed, result); })) << server->err();
        EXPECT_EQ(result, 0u);
    }

    auto pooled = offchannel({"pool", "14000000000", "14020000000"});
    ASSERT_EQ(pooled.out, "0x00000000\n") << pooled.err;
    auto configured = offchannel({"configure", "1", "64000", "-1000"});
    ASSERT_EQ(configured.out, "0x00000000\n") << configured.err << server->err();
    // Automatic, a slot chosen by the bandwidth module, power computed, towards demodulator 1.
    auto switched = offchannel({"switch", "2", "7", "0", "256000", "1", "1"});
    EXPECT_EQ(switched.out, "0x00000000 \nevents 1 2\n")
        << switched.exit_code << switched.err << server->err();
    expect_value(module_key + "\\1", "State-Type", "REG_SZ  Automatic");
    expect_value(module_key + "\\1", "State-Enabled", "REG_SZ  true");
    expect_value(module_key + "\\1", "State-BitRate", "REG_SZ  256Kbps");
    expect_value(module_key + "\\1", "Home-Power", "REG_SZ  -10dBm");
    expect_value(module_key + "\\1\\Demodulators", "Count", "REG_DWORD  0x00000001");
    const auto applied =
        krxreg({"query", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", "Applied0"});
    EXPECT_NE(applied.out.find("mod,1 1 14"), std::string::npos) << applied.out;

    // The type rule refuses a manual switch; a failed demodulator fails the switch; a full pool gives no
    // slot.
    auto refused = offchannel({"switch", "1", "3", "0", "128000", "1"});
    EXPECT_EQ(refused.out.substr(0, refused.out.find('\n')),
              "0x80020009 cannot perform switch (modulator is currently in automatic switch)");
    set_dword(driver_key, u"Answer-demod,1", 0x80004005);
    auto failed = offchannel({"switch", "2", "7", "0", "128000", "1", "1"});
    EXPECT_EQ(failed.out.substr(0, 10), "0x80041000") << failed.out;
    set_dword(driver_key, u"Answer-demod,1", 0);
    auto full = offchannel({"switch", "2", "3", "0", "100000000", "1"});
    EXPECT_EQ(full.out.substr(0, 10), "0x80041001") << full.out;
    expect_value(module_key + "\\1", "State-BitRate", "REG_SZ  256Kbps");

    auto reverted = offchannel({"revert", "1"});
    EXPECT_EQ(reverted.out, "0x00000000\n") << reverted.err;
    expect_value(module_key + "\\1", "State-Type", "REG_SZ  None");
    expect_value(module_key + "\\1", "State-Slot", "REG_SZ  (none)");

    // The records read back from the event log: the caller's SID with each, the failures' codes.
    auto records = offchannel({"events"});
    EXPECT_EQ(records.out, "record switch 0x00000000 sid\n"
                           "record switch 0x80004005 sid\n"
                           "record switch 0x80041000 sid\n"
                           "record switch 0x80041001 sid\n"
                           "record switch 0x00000000 sid\n")
        << records.err;

    // A specific slot over one that modulator 1 holds: the bandwidth module purges only other owners' slots,
    // so the reservation cannot be committed; modulator 1 keeps its slot, modulator 2 stays at home.
    set_text(driver_key + u"\\Placements", u"m2", "mod,2 " + up);
    DWORD placed = 1;
    ASSERT_TRUE(wait_until([&] { return read_dword(driver_key, u"Placedm2", placed); })) << server->err();
    ASSERT_EQ(offchannel({"configure", "2", "64000", "-1000"}).out, "0x00000000\n");
    auto first = offchannel({"switch", "1", "3", "14005000000", "128000", "1"});
    EXPECT_EQ(first.out.substr(0, 11), "0x00000000 ") << first.out;
    expect_value(module_key + "\\1", "State-Frequency", "REG_SZ  14.005GHz");
    auto second = offchannel({"switch", "1", "3", "14005000000", "128000", "2"});
    EXPECT_EQ(second.out.substr(0, second.out.find('\n')),
              "0x80020009 Cannot commit reserved slot at this time.")
        << second.out;
    expect_value(module_key + "\\1", "State-Enabled", "REG_SZ  true");
    expect_value(module_key + "\\2", "State-Enabled", "REG_SZ  false");

    // Another owner's purge over modulator 1's slot: the bandwidth module asks the manager to free it,
    // which reverts the channel.
    const auto purge = [&] {
        constexpr DWORD none = 0xFFFFFFFF;
        set_dword(driver_key, u"Purged", none);
        set_text(driver_key, u"Purge", "14004900000 14005100000");
        DWORD result = none;
        EXPECT_TRUE(wait_until([&] { return read_dword(driver_key, u"Purged", result) && result != none; }))
            << server->err();
        const auto text =
            krxreg({"query", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", "PurgedText"});
        char code[12];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
        std::string said = text.out.substr(std::min(text.out.find("REG_SZ") + 6, text.out.size()));
        said.erase(0, said.find_first_not_of(' '));
        return std::string(code) + " " + said;
    };
    EXPECT_EQ(purge(), "0x00000000 \n") << server->err();
    expect_value(module_key + "\\1", "State-Enabled", "REG_SZ  false");
    expect_value(module_key + "\\1", "State-Slot", "REG_SZ  (none)");

    // The same purge while a switch of the channel waits in the driver: the revert does not wait for the
    // channel and leaves the slot, so the purge fails at once; the switch then ends as asked.
    first = offchannel({"switch", "1", "3", "14005000000", "128000", "1"});
    ASSERT_EQ(first.out.substr(0, 11), "0x00000000 ") << first.out;
    set_dword(driver_key, u"Hold", 1);
    auto held = std::async(std::launch::async, [&] {
        return offchannel({"switch", "1", "3", "14010000000", "128000", "1"});
    });
    DWORD holding = 0;
    const bool reached =
        wait_until([&] { return read_dword(driver_key, u"Holding", holding) && holding == 1; });
    const std::string kept = reached ? purge() : std::string();
    set_dword(driver_key, u"Hold", 0);
    const auto moved = held.get();
    ASSERT_TRUE(reached) << server->err();
    EXPECT_EQ(kept, "0x80020009 The allocator reported the slot freed but kept it.\n") << server->err();
    EXPECT_EQ(moved.out.substr(0, 11), "0x00000000 ") << moved.out << server->err();
    expect_value(module_key + "\\1", "State-Frequency", "REG_SZ  14.01GHz");

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(offchannel_in_server, a_client_calls_the_manager_through_its_proxies) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const auto probe = first_answer("offchannel_client", {"ryn:\\\\localhost", "probe"});
    ASSERT_EQ(probe.exit_code, 0) << probe.err << server->err();
    EXPECT_EQ(probe.out, "IsManaged 0x80004003\n"
                         "EnumChannelState 0x00000000\n"
                         "Next 0x00000001 0\n"
                         "GetModulatorConfigs 0x00000000 0\n"
                         "SetModulatorConfig 0x80004003\n"
                         "ExecuteSwitch 0x00000000\n"
                         "ExecuteSwitch 0x80004003 (none)\n");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(offchannel_in_server, a_restored_record_that_does_not_bind_is_kept_saved_and_loaded_again) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto first = first_backup();
    ASSERT_EQ(first.exit_code, 0) << first.err << server->err();
    EXPECT_EQ(first.out, with_class(field_bytes().u32(0).data) + "\n");
    EXPECT_EQ(server->err().find("Service Offchannel failed!"), std::string::npos) << server->err();

    // No modem 3 exists: the record cannot bind, and is still backed up and saved.
    field_bytes record;
    record.u32(1)
        .text(u"bwtest:mod,3")
        .u32(5)
        .u32(512000)
        .u16(static_cast<std::uint16_t>(-1050))
        .u32(2)
        .u8(1)
        .u8(2);
    const std::string restored = with_class(record.data);
    auto put = client({"restore", restored});
    ASSERT_EQ(put.exit_code, 0) << put.err << server->err();
    auto back = client({"backup"});
    EXPECT_EQ(back.out, restored + "\n") << back.err;

    auto all = client({"backup-all"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    auto saved = client({"restore-all", all.out.substr(0, all.out.find('\n'))});
    ASSERT_EQ(saved.exit_code, 0) << saved.err << server->err();
    expect_value(module_key + "\\5", "Modulator", "REG_SZ  bwtest:mod,3");
    expect_value(module_key + "\\5", "Home-BitRate", "REG_SZ  512Kbps");
    expect_value(module_key + "\\5", "Home-Power", "REG_SZ  -10.5dBm");
    expect_value(module_key + "\\5", "State-Type", "REG_SZ  None");
    expect_value(module_key + "\\5", "State-Enabled", "REG_SZ  false");

    // A damaged stream is refused and changes nothing.
    auto damaged = client({"restore", restored.substr(0, restored.size() - 4)});
    EXPECT_NE(damaged.exit_code, 0);
    EXPECT_EQ(client({"backup"}).out, restored + "\n");

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();

    auto again = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*again));
    auto reloaded = first_backup();
    EXPECT_EQ(reloaded.out, restored + "\n") << reloaded.err << again->err();
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
}

// What the module key holds that the module does not load stays through a stop and a start, and a backup
// carries it: a restore onto a store without it brings it back.
TEST_F(offchannel_in_server, what_did_not_load_stays_through_a_stop_and_a_restore) {
    auto record = [&](const std::string& name, const std::string& type) {
        const std::string key = module_key + "\\" + name;
        const std::vector<std::vector<std::string>> values = {
            {"Modulator", "REG_SZ", "bwtest:mod,3"}, {"State-Type", "REG_SZ", type},
            {"State-Slot", "REG_SZ", "(none)"},      {"State-Enabled", "REG_SZ", "false"},
            {"State-Frequency", "REG_SZ", "70MHz"},  {"State-BitRate", "REG_SZ", "64Kbps"},
            {"State-Power", "REG_SZ", "-3dBm"},      {"State-Extra", "REG_BINARY", ""},
            {"Home-BitRate", "REG_SZ", "512Kbps"},   {"Home-Power", "REG_SZ", "-10.5dBm"},
            {"Home-Extra", "REG_BINARY", ""}};
        for (const auto& value : values)
            ASSERT_EQ(krxreg({"set", key, value[0], value[1], value[2]}).exit_code, 0) << key << value[0];
    };
    ASSERT_NO_FATAL_FAILURE(record("5", "Manual"));
    ASSERT_NO_FATAL_FAILURE(record("6", "xyz"));
    const std::vector<kept_value> cases = {
        {"an unknown value of a record that loads", module_key + "\\5", "Remark", "left by hand"},
        {"an unknown sub-key of a record that loads", module_key + "\\5\\notes", "Text", "see the log"},
        {"a sub-key whose name is no index", module_key + "\\notes", "Text", "rack B"},
        {"a record whose type does not parse", module_key + "\\6", "State-Type", "xyz"},
    };
    ASSERT_NO_FATAL_FAILURE(set_values(cases));
    auto expect_kept = [&](const std::string& when) {
        expect_values(cases, when);
        expect_value(module_key + "\\5", "Modulator", "REG_SZ  bwtest:mod,3");
    };

    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto first = first_backup();
    ASSERT_EQ(first.exit_code, 0) << first.err << server->err();
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    expect_kept("after a stop");
    // Each kept item is told once, with its path.
    expect_once_each(server->err() + server->out(),
                     {"'Remark' of '5'", "'5\\notes'", "key 'notes'", "key '6'"});

    // The module's own stream and the stream of all modules; the stop after each saves.
    backup_rounds(
        "onchannel_server_client", {"ryn:\\\\localhost", manager_class}, [&](bool) { delete_values(cases); },
        expect_kept);
}

} // namespace
