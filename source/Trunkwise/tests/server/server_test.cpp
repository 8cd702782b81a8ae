// The circuit manager in the real server with the event log, the subnet service, the bandwidth module and
// the out-of-band module on a scratch store, driven from another process through its proxies: the class's
// registration tree, the table operations with their events and texts, a set-up that finds no modem units,
// a system backup restored, and a restart that reports every circuit idle. With the out-of-band test driver
// module's units at hub and remote addresses, found through the subnet service: set-up, revert and
// pre-emption switched by the real out-of-band manager over a pool that holds one circuit.
#include "server_process.h"

#include <win/text.h>
#include <Trunkwise/trunkwise.h>
#include <win/registry.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Trunkwise";
const std::string service_class = krx::platform::to_utf8(CLSID_TrunkwiseService_text);

class trunkwise_in_server : public server_fixture {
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
            {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "Offchannel.ps.so", "Trunkwise.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(
            build_module_rows({"Tallog", "Subnet", "Bandwidth", "Offchannel", "Trunkwise"})));
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        krx::testing::program_result result;
        EXPECT_TRUE(wait_until([&] {
            result = krx::testing::run_program("trunkwise_client", all, {}, environment());
            return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                             result.err.find("failed QueryService") == std::string::npos);
        }));
        return result;
    }

    krx::testing::program_result services(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost", service_class};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_server_client", all, {}, environment());
    }

    void expect_value(const std::string& key, const char* name, const std::string& shown) {
        const auto result = krx::testing::run_program("krxreg", {"query", key, name}, {}, environment());
        EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find(shown), std::string::npos) << name << ": " << result.out;
    }
};

bool read_dword(const std::u16string& key, const std::u16string& name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool read = RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

// The text after "<word> " on its line of the output.
std::string field(const std::string& out, const std::string& word) {
    const auto at = out.find(word + " ");
    if (at == std::string::npos)
        return {};
    const auto from = at + word.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

// With the out-of-band test driver: four units at 10.0.0.1 to 10.0.0.4, unit n holding modulator and
// demodulator n, all placed on one antenna of a satellite whose pool is 20 MHz wide. A circuit of 4 Mbit/s
// takes two carriers of 8 MHz (the driver's modulators need twice the bit rate): one circuit fits.
class trunkwise_switching_in_server : public trunkwise_in_server {
protected:
    void SetUp() override {
        trunkwise_in_server::SetUp();
        if (HasFatalFailure())
            return;
        const auto proxy = krx::testing::run_program(
            "krxregsvr", {(build_folder() / "lib" / "bandwidth-proxy.so").string()}, {}, environment());
        ASSERT_EQ(proxy.exit_code, 0) << proxy.err;
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"BandwidthTestModems", "OffchannelTestDriver"})));
        ASSERT_NO_FATAL_FAILURE(set_dword(driver_key, u"ModemCount", 4));
        for (unsigned n = 1; n <= 4; ++n)
            ASSERT_NO_FATAL_FAILURE(set_dword(driver_key + u"\\Nodes", u"10.0.0." + number(n), n));
    }

    static std::u16string number(unsigned n) {
        const std::string text = std::to_string(n);
        return std::u16string(text.begin(), text.end());
    }

    // The satellite, its pool and the placed and configured modems.
    void furnish(child_process& server) {
        auto bandwidth = [&](const std::string& command) {
            return krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", command}, {},
                                             environment());
        };
        ASSERT_EQ(bandwidth("activate").out, "ok\n") << server.err();
        const auto segment = bandwidth("segment");
        ASSERT_EQ(segment.exit_code, 0) << segment.err << server.err();
        const std::string up = field(segment.out, "up");
        const std::string down = field(segment.out, "down");
        for (unsigned n = 1; n <= 4; ++n) {
            set_text(driver_key + u"\\Placements", u"m" + number(n), "mod," + std::to_string(n) + " " + up);
            set_text(driver_key + u"\\Placements", u"d" + number(n),
                     "demod," + std::to_string(n) + " " + down);
        }
        for (unsigned n = 1; n <= 4; ++n)
            for (const char16_t* kind : {u"Placedm", u"Placedd"}) {
                DWORD result = 1;
                ASSERT_TRUE(wait_until([&] { return read_dword(driver_key, kind + number(n), result); }))
                    << server.err();
                ASSERT_EQ(result, 0u);
            }
        auto offchannel = [&](const std::vector<std::string>& args) {
            std::vector<std::string> all{"ryn:\\\\localhost"};
            all.insert(all.end(), args.begin(), args.end());
            return krx::testing::run_program("offchannel_client", all, {}, environment());
        };
        ASSERT_EQ(offchannel({"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
        for (unsigned n = 1; n <= 4; ++n)
            ASSERT_EQ(offchannel({"configure", std::to_string(n), "64000", "-1000"}).out, "0x00000000\n")
                << server.err();
    }

    const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
};

TEST_F(trunkwise_in_server, registration_writes_the_class_tree) {
    const std::string clsid_key = "HKCR\\CLSID\\" + service_class;
    expect_value(clsid_key, "", "REG_SZ  CTrunkwiseService Object");
    expect_value(clsid_key + "\\InprocServer32", "ThreadingModel", "REG_SZ  free");
    expect_value(clsid_key + "\\InprocServer32", "", "Trunkwise.so");
    expect_value(clsid_key + "\\ProgID", "", "REG_SZ  Tarnwick.Trunkwise.Service.1");
    expect_value(clsid_key + "\\VersionIndependentProgID", "", "REG_SZ  Tarnwick.Trunkwise.Service");
    expect_value("HKCR\\Tarnwick.Trunkwise.Service\\CurVer", "", "REG_SZ  Tarnwick.Trunkwise.Service.1");
    expect_value("HKLM\\Software\\Tarnwick\\KRX\\3.0\\Services", "Trunkwise", "REG_SZ  " + service_class);
}

TEST_F(trunkwise_in_server, a_client_changes_circuits_and_sees_the_events_and_a_restart_reports_them_idle) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    std::vector<std::string> commands{"create", "7", "10.0.0.1", "10.0.0.2", "64000",  "5", "1", "north", //
                                      "create", "7", "10.0.0.1", "10.0.0.2", "64000",  "5", "1", "again", //
                                      "modify", "7", "10.0.0.3", "10.0.0.4", "128000", "6", "2", "south", //
                                      "modify", "8", "10.0.0.3", "10.0.0.4", "128000", "6", "2", "south", //
                                      "get",    "7",                                                      //
                                      "create", "9", "10.0.0.5", "10.0.0.6", "32000",  "1", "1", "kept",  //
                                      "setup",  "9", "wait",     "9",        "4",                         //
                                      "delete", "7", "delete",   "7"};
    // The service posts its events: each is awaited, as it may come after the call that caused it.
    for (const char* event : {"created 7 ", "updated 7 ", "updated 9 kept 4 ", "deleted 7"})
        commands.insert(commands.end(), {"seen", event});
    auto run = client(commands);
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(run.out.substr(0, run.out.find("seen ")),
              "create 0x00000000 ok\n"
              "create 0x80020009 A channel with this id already exists!\n"
              "modify 0x00000000 ok\n"
              "modify 0x80020009 A channel with this id does not exist!\n"
              "get 0x00000000 7 south 1 10.0.0.3 10.0.0.4 128000 6 2\n"
              "create 0x00000000 ok\n"
              "setup 0x00000000 ok\n"
              "wait 4\n"
              "delete 0x00000000 ok\n"
              "delete 0x80020009 A channel with the this id does not exist!\n")
        << server->err();
    EXPECT_NE(run.out.find("seen created 7 north 1 10.0.0.1 10.0.0.2 64000 5 1\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("seen updated 7 south 1 10.0.0.3 10.0.0.4 128000 6 2\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("seen updated 9 kept 4 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("seen deleted 7\n"), std::string::npos) << run.out;
    expect_value(module_key + "\\9", "RemoteModem", "REG_SZ  10.0.0.6");

    // The status records: the client's SID on table changes and requests, none on the failed switch.
    auto log = client({"log"});
    ASSERT_EQ(log.exit_code, 0) << log.err;
    for (const char* line : {
             "log 5 Created entry with the id of '7' with SID\n",
             "log 5 Creation of entry with the id of '7' failed with 'A channel with this id already "
             "exists!' with "
             "SID\n",
             "log 5 Modified entry with the id of '7' with SID\n",
             "log 6 Requested a setup on entry with the id of '9' with SID\n",
             "log 5 Deleted entry with the id of '7' with SID\n",
             "log 1 Failed to switch the channel with the id of '9' - ",
         })
        EXPECT_NE(log.out.find(line), std::string::npos) << line << "\n" << log.out;
    // The switch failure's text ends with the subnet service's description; no SID follows it.
    const auto failed = log.out.find("log 1 ");
    const auto next = log.out.find("\nlog ", failed);
    EXPECT_NE(log.out.substr(failed, next - failed).find(" without SID"), std::string::npos) << log.out;

    // The module's backup as the server frames it: the class id, then the stream written field by field.
    const std::string class_hex = "4408aa50075a1b4f864552ea17ec842e";
    const std::string nine = "09000000"
                             "0400"
                             "6b00650070007400"
                             "0500000a"
                             "0600000a"
                             "007d0000"
                             "01000000"
                             "01000000";
    auto backup = services({"backup"});
    ASSERT_EQ(backup.exit_code, 0) << backup.err;
    EXPECT_EQ(backup.out, class_hex + "01000000" + nine + "\n");
    // Restored into the unloaded module: a second circuit; a damaged stream is refused.
    const std::string twelve = "f4ffffff"
                               "0100"
                               "7a00"
                               "0100000a"
                               "0200000a"
                               "00fa0000"
                               "03000000"
                               "01000000";
    auto restored = services({"restore", class_hex + "02000000" + nine + twelve});
    ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
    auto read = client({"get", "9", "get", "-12"});
    EXPECT_EQ(read.out, "get 0x00000000 9 kept 1 10.0.0.5 10.0.0.6 32000 1 1\n"
                        "get 0x00000000 -12 z 1 10.0.0.1 10.0.0.2 64000 3 1\n")
        << read.err << server->err();
    auto damaged = services({"restore", class_hex + "02000000" + nine + twelve.substr(0, 20)});
    EXPECT_NE(damaged.exit_code, 0);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    auto again = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*again));
    auto reloaded = client({"get", "9", "get", "7"});
    EXPECT_EQ(reloaded.out, "get 0x00000000 9 kept 1 10.0.0.5 10.0.0.6 32000 1 1\n"
                            "get 0x80020009 A channel with the this id does not exist!\n")
        << reloaded.err << again->err();
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
}

TEST_F(trunkwise_switching_in_server,
       circuits_pre_empt_the_less_important_and_a_rolled_back_restore_keeps_the_active) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    ASSERT_NO_FATAL_FAILURE(furnish(*server));
    std::vector<std::string> commands{
        "populate",                                                               //
        "create",   "1", "10.0.0.1", "10.0.0.2", "4000000", "5",    "1", "low",   //
        "create",   "2", "10.0.0.3", "10.0.0.4", "4000000", "1",    "1", "high",  //
        "create",   "3", "10.0.0.3", "10.0.0.4", "4000000", "9",    "1", "least", //
        "create",   "4", "10.0.0.3", "10.0.0.4", "4000000", "1",    "2", "other", //
        "create",   "5", "10.0.0.3", "10.0.0.4", "5000000", "1",    "1", "wider", //
        "setup",    "1", "wait",     "1",        "3",                             //
        "setup",    "2", "wait",     "2",        "3",       "wait", "1", "1",     //
        "revert",   "2", "wait",     "2",        "1",                             //
        "setup",    "1", "wait",     "1",        "3",                             //
        "setup",    "3", "wait",     "3",        "4",                             //
        "setup",    "4", "wait",     "4",        "4",                             //
        "setup",    "5", "wait",     "5",        "4",       "get",  "1", "get",   "3"};
    for (const char* event : {"updated 1 low 1 ", "updated 2 high 3 "})
        commands.insert(commands.end(), {"seen", event});
    auto run = client(commands);
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();
    EXPECT_EQ(run.out.substr(0, run.out.find("seen ")),
              "populate 0x00000000\n"
              "create 0x00000000 ok\n"
              "create 0x00000000 ok\n"
              "create 0x00000000 ok\n"
              "create 0x00000000 ok\n"
              "create 0x00000000 ok\n"
              "setup 0x00000000 ok\n"
              "wait 3\n"
              "setup 0x00000000 ok\n"
              "wait 3\n"
              "wait 1\n"
              "revert 0x00000000 ok\n"
              "wait 1\n"
              "setup 0x00000000 ok\n"
              "wait 3\n"
              "setup 0x00000000 ok\n"
              "wait 4\n"
              "setup 0x00000000 ok\n"
              "wait 4\n"
              "setup 0x00000000 ok\n"
              "wait 4\n"
              "get 0x00000000 1 low 3 10.0.0.1 10.0.0.2 4000000 5 1\n"
              "get 0x00000000 3 least 4 10.0.0.3 10.0.0.4 4000000 9 1\n")
        << server->err();
    // Circuit 1 went active twice and was pre-empted once between, each seen on the sink.
    EXPECT_NE(run.out.find("seen updated 1 low 1 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("seen updated 2 high 3 "), std::string::npos) << run.out;

    // The driver received the crossed carriers: hub modulator 1 and remote modulator 2 switched together.
    const auto applied = krx::testing::run_program(
        "krxreg", {"query", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver", "Applied0"}, {},
        environment());
    EXPECT_NE(applied.out.find("mod,1 1 "), std::string::npos) << applied.out;
    EXPECT_NE(applied.out.find("mod,2 1 "), std::string::npos) << applied.out;

    // The refused set-ups (no candidate: more important, another group, narrower) are logged with the text.
    auto log = client({"log"});
    for (const char* id : {"3", "4", "5"})
        EXPECT_NE(log.out.find(std::string("log 1 Failed to switch the channel with the id of '") + id +
                               "' - Insufficient bandwidth available."),
                  std::string::npos)
            << id << "\n"
            << log.out;

    // A restore of every module that fails on a damaged stream rolls back from the server's system backup,
    // which carries the circuits' states: the active circuit stays active, the idle ones idle.
    auto damaged = services({"restore-all", "ff01000000"
                                            "4408aa50075a1b4f864552ea17ec842e"
                                            "0300000009"});
    EXPECT_NE(damaged.exit_code, 0) << damaged.out;
    auto kept = client({"get", "1", "get", "2", "get", "3"});
    EXPECT_EQ(kept.out, "get 0x00000000 1 low 3 10.0.0.1 10.0.0.2 4000000 5 1\n"
                        "get 0x00000000 2 high 1 10.0.0.3 10.0.0.4 4000000 1 1\n"
                        "get 0x00000000 3 least 1 10.0.0.3 10.0.0.4 4000000 9 1\n")
        << kept.err << server->err();
    EXPECT_EQ(server->err().find("could not be rolled back"), std::string::npos) << server->err();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(trunkwise_switching_in_server, unload_is_refused_while_a_set_up_waits_for_a_pre_empted_circuit) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    ASSERT_NO_FATAL_FAILURE(furnish(*server));
    auto first = client({"populate",                                                           //
                         "create",   "1", "10.0.0.1", "10.0.0.2", "4000000", "5", "1", "low",  //
                         "create",   "2", "10.0.0.3", "10.0.0.4", "4000000", "1", "1", "high", //
                         "setup",    "1", "wait",     "1",        "3"});
    ASSERT_EQ(first.out.substr(first.out.find("wait")), "wait 3\n") << first.out << server->err();
    // The pre-empted circuit's revert takes two and a half seconds in the driver, within the 5 s the
    // set-up waits for it: Unload comes while circuit 1 is busy going home and circuit 2 waits.
    ASSERT_NO_FATAL_FAILURE(set_dword(driver_key, u"Delay-mod,1", 2500));
    auto run = client({"setup", "2", "wait", "1", "2", "unload", "wait", "2", "3", "wait", "1", "1"});
    EXPECT_EQ(run.out, "setup 0x00000000 ok\n"
                       "wait 2\n"
                       "unload 0x80020009 Cannot unload service while switching is active!\n"
                       "wait 3\n"
                       "wait 1\n")
        << run.err << server->err();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();

    // A restart reports the active circuit idle too.
    auto again = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*again));
    auto reloaded = client({"get", "1", "get", "2"});
    EXPECT_EQ(reloaded.out, "get 0x00000000 1 low 1 10.0.0.1 10.0.0.2 4000000 5 1\n"
                            "get 0x00000000 2 high 1 10.0.0.3 10.0.0.4 4000000 1 1\n")
        << reloaded.err << again->err();
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
}

} // namespace
