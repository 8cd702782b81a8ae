// The bandwidth module in the real server, registered as run.sh registers it (the build's module list, with
// the event log), driven from another process: a client builds a satellite with a transponder and a pool,
// places slots, hears the pool's events on a sink of its own, binds the objects' bw: monikers and reads the
// database records back from the event log; the registry holds each object's values, and a restart loads
// the tree with its antennas and converters.
#include "server_process.h"

#include <Bandwidth/bandwidth.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ryn_test;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\Bandwidth";

class inventory_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "bandwidth-proxy.so", "BandwidthTestModems.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(register_modules({}, &registered));
        ASSERT_NE(registered.find("Registering the service Bandwidth (Bandwidth.so)"), std::string::npos)
            << registered;
    }

    krx::testing::program_result client(const std::string& command) {
        return krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", command}, {},
                                         environment());
    }

    // The first client run waits for the server's start-up, as build does.
    krx::testing::program_result first_client_run(child_process& server, const std::string& command) {
        krx::testing::program_result result;
        EXPECT_TRUE(wait_until([&] {
            result = client(command);
            return result.exit_code == 0 || (result.err.find("failed BindToObject") == std::string::npos &&
                                             result.err.find("failed QueryService") == std::string::npos &&
                                             result.err.find("0x8000FFFF") == std::string::npos);
        })) << result.err
            << server.err();
        return result;
    }
    void set(const std::string& key, const std::string& name, const std::string& data) {
        const auto done =
            krx::testing::run_program("krxreg", {"set", key, name, "REG_SZ", data}, {}, environment());
        ASSERT_EQ(done.exit_code, 0) << done.err;
    }

    // The value as krxreg shows it, after its type.
    std::string stored(const std::string& key, const std::string& name) {
        const auto shown = krx::testing::run_program("krxreg", {"query", key, name}, {}, environment());
        EXPECT_EQ(shown.exit_code, 0) << key << " " << name << ": " << shown.err;
        const auto at = shown.out.find("REG_SZ");
        if (at == std::string::npos)
            return shown.out;
        const auto data = shown.out.find_first_not_of(' ', at + 6);
        return shown.out.substr(data, shown.out.find('\n', data) - data);
    }
};

// The number after "bw:<kind>," in a line "<what> bw:<kind>,<number>".
std::string number_of(const std::string& line) {
    return line.substr(line.rfind(',') + 1);
}

TEST_F(inventory_in_server, a_client_builds_allocates_listens_binds_and_reads_the_records_back) {
    auto server = start_ryn();
    // The module logs its records once bound to the event log, which the start-up's Bind step does.
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    krx::testing::program_result built;
    // Until the server's start-up is done the binding fails, until the module is loaded the manager is not
    // among its services, and until it is initialised it refuses (E_UNEXPECTED) before creating anything.
    ASSERT_TRUE(wait_until([&] {
        built = client("build");
        return built.exit_code == 0 ||
               (built.err.find("failed BindToObject") == std::string::npos &&
                built.err.find("failed QueryService") == std::string::npos &&
                built.err.find("failed CreateSatellite 0x8000FFFF") == std::string::npos);
    })) << built.err
        << server->err();
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    const std::vector<std::string> lines = lines_of(built.out);
    ASSERT_EQ(lines.size(), 9u) << built.out;
    EXPECT_EQ(lines[0].rfind("satellite bw:satellite,", 0), 0u);
    EXPECT_EQ(lines[1].rfind("transponder bw:transponder,", 0), 0u);
    EXPECT_EQ(lines[2].rfind("pool bw:pool,", 0), 0u);
    // A committed specific slot, a reservation, and a best fit at the low edge of the narrowest fragment.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 3, lines.end()),
        (std::vector<std::string>{"slot 14000000000-14002000000 2", "slot 14004000000-14005000000 1",
                                  "slot 14002000000-14002500000 2", "events 3", "bound satellite Remote bird",
                                  "bound pool 14000000000-14010000000"}));

    const std::string satellite = module_key + "\\Satellites\\" + number_of(lines[0]);
    const std::string transponder = satellite + "\\Transponders\\" + number_of(lines[1]);
    const std::string pool = transponder + "\\Pools\\" + number_of(lines[2]);
    EXPECT_EQ(stored(satellite, "Name"), "Remote bird");
    EXPECT_EQ(stored(satellite, "TxRfCenter"), "14.25GHz");
    EXPECT_EQ(stored(satellite, "Translation"), "2.3GHz");
    EXPECT_EQ(stored(satellite, "Location"), "0:0'0\",0:0'0\"");
    EXPECT_EQ(stored(transponder, "Range"), "14GHz-14.036GHz");
    EXPECT_EQ(stored(transponder, "GainAttenuation"), "-3.5dBm");
    EXPECT_EQ(stored(pool, "Range"), "14GHz-14.01GHz");

    // The event log stores what it is sent on a thread of its own.
    krx::testing::program_result records;
    std::vector<std::string> got;
    EXPECT_TRUE(wait_until([&] {
        records = client("records");
        got = lines_of(records.out);
        return records.exit_code != 0 || got.size() >= 3;
    }));
    ASSERT_EQ(records.exit_code, 0) << records.err;
    // The satellite's creation names the module (the manager's moniker), the others their parent.
    ASSERT_EQ(got.size(), 3u) << records.out;
    EXPECT_EQ(got[0].rfind("21 ", 0), 0u);
    EXPECT_EQ(got[1], "18 " + lines[0].substr(10) + " -");
    EXPECT_EQ(got[2], "2 " + lines[1].substr(12) + " -");
}

TEST_F(inventory_in_server, a_restart_loads_the_tree_the_server_saved) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    krx::testing::program_result built;
    ASSERT_TRUE(wait_until([&] {
        built = client("build");
        return built.exit_code == 0 ||
               (built.err.find("failed BindToObject") == std::string::npos &&
                built.err.find("failed QueryService") == std::string::npos &&
                built.err.find("failed CreateSatellite 0x8000FFFF") == std::string::npos);
    })) << built.err
        << server->err();
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    const auto placed = client("antennas");
    ASSERT_EQ(placed.exit_code, 0) << placed.err;
    const std::vector<std::string> made = lines_of(placed.out);
    ASSERT_EQ(made.size(), 5u) << placed.out;
    const auto before = client("tree");
    ASSERT_EQ(before.exit_code, 0) << before.err;
    ASSERT_EQ(lines_of(before.out).size(), 11u) << before.out;
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();

    const std::string satellite = module_key + "\\Satellites\\" + number_of(lines_of(built.out)[0]);
    EXPECT_EQ(stored(satellite, "Operator"), "not specified");
    // The antennas' and converters' keys and values as the stop's save wrote them.
    const std::string antenna = satellite + "\\Antennas\\" + number_of(made[0]);
    const std::string up = antenna + "\\UpConverters\\" + number_of(made[1]);
    const std::string down = antenna + "\\DownConverters\\" + number_of(made[3]);
    const std::vector<std::tuple<std::string, std::string, std::string>> values = {
        {antenna, "Name", "Dish A"},
        {antenna, "Operator", "ops"},
        {antenna, "Contact", "desk"},
        {antenna, "RxGain", "45.5dB"},
        {antenna, "Visibility", "14GHz-14.25GHz, 14.3GHz-14.5GHz"},
        {antenna, "BwRestriction", "14.1GHz-14.11GHz"},
        {up, "Name", "BUC"},
        {up, "Inversion", "Inverted"},
        {up, "IfReference", "70MHz"},
        {up, "RfReference", "14.25GHz"},
        {up, "Bandwidth", "500MHz"},
        {up, "PowerLimit", "-12.5dBm"},
        {down, "Name", "LNB"},
        {down, "Inversion", "Normal"},
        {down, "IfReference", "1.2GHz"},
        {down, "RfReference", "12.275GHz"},
        {down, "Bandwidth", "500MHz"},
    };
    for (const auto& [key, name, expected] : values)
        EXPECT_EQ(stored(key, name), expected) << key << " " << name;

    server = start_ryn();
    // Until the start-up's Load step is done the manager holds no tree yet.
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    krx::testing::program_result after;
    ASSERT_TRUE(wait_until([&] {
        after = client("tree");
        return after.exit_code == 0 || (after.err.find("failed BindToObject") == std::string::npos &&
                                        after.err.find("failed QueryService") == std::string::npos);
    })) << after.err
        << server->err();
    // The slots' owners lived in the client, so their monikers no longer bind: the slots are out of the
    // tree, and the save keeps their keys. The antennas and converters come back with their numbers,
    // fields and orders.
    const std::vector<std::string> lines = lines_of(before.out);
    std::vector<std::string> without_slots(lines.begin(), lines.begin() + 3);
    without_slots.insert(without_slots.end(), lines.begin() + 6, lines.end());
    EXPECT_EQ(lines_of(after.out), without_slots);
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    const std::string pool = satellite + "\\Transponders\\" + number_of(lines_of(built.out)[1]) +
                             "\\Pools\\" + number_of(lines_of(built.out)[2]);
    for (std::size_t i = 3; i < 6; ++i) {
        const std::string slot = lines[i].substr(6, lines[i].find(' ', 6) - 6);
        EXPECT_EQ(stored(pool + "\\Slots\\" + number_of(slot), "Allocation"),
                  i == 4 ? "Reserved" : "Committed");
    }
}

TEST_F(inventory_in_server, property_bags_come_back_after_a_restart_in_the_stored_layout) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    const auto built = first_client_run(*server, "build");
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    const auto set_up = client("properties");
    ASSERT_EQ(set_up.exit_code, 0) << set_up.err << server->err();
    const auto before = client("bags");
    ASSERT_EQ(before.exit_code, 0) << before.err;
    const std::vector<std::string> lines = lines_of(built.out);
    const std::string satellite_name = lines[0].substr(10);
    EXPECT_EQ(lines_of(before.out),
              (std::vector<std::string>{
                  satellite_name + " value " + satellite_name + " link S_FALSE object S_OK",
                  lines[1].substr(12) + " value " + lines[1].substr(12) + " link S_FALSE object S_FALSE",
                  lines[2].substr(5) + " value " + lines[2].substr(5) + " link S_FALSE object S_FALSE"}));
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();

    // The stored layout: kinds in Properties, bytes in Data, the object's own key.
    const std::string satellite = module_key + "\\Satellites\\" + number_of(lines[0]);
    const std::string transponder = satellite + "\\Transponders\\" + number_of(lines[1]);
    const std::string value_name = "{00000001-0000-0000-0000-000000000000}";
    const std::string object_name = "{00000003-0000-0000-0000-000000000000}";
    EXPECT_EQ(stored(satellite + "\\Properties", value_name), "value");
    EXPECT_EQ(stored(satellite + "\\Properties", object_name),
              "object:{6C1E2A90-4B7D-4F35-9A2E-8D0C3B5F7E14}");
    EXPECT_EQ(stored(satellite + "\\Properties\\" + object_name, "Text"), "initial");
    const auto data = krx::testing::run_program(
        "krxreg", {"query", satellite + "\\Properties\\Data", value_name}, {}, environment());
    EXPECT_NE(data.out.find("REG_BINARY"), std::string::npos) << data.out;
    // A link to the satellite, as another writer of the store leaves it.
    const std::string link_name = "{00000002-0000-0000-0000-000000000000}";
    set(transponder + "\\Properties", link_name, "link");
    set(transponder + "\\Properties\\Data", link_name, satellite_name);

    server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    const auto after = first_client_run(*server, "bags");
    ASSERT_EQ(after.exit_code, 0) << after.err << server->err();
    std::vector<std::string> expected = lines_of(before.out);
    expected[1] = lines[1].substr(12) + " value " + lines[1].substr(12) + " link S_OK object S_FALSE";
    EXPECT_EQ(lines_of(after.out), expected);
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    // The link went through the bind and the save unchanged.
    EXPECT_EQ(stored(transponder + "\\Properties\\Data", link_name), satellite_name);
    EXPECT_EQ(stored(satellite + "\\Properties\\" + object_name, "Text"), "initial");
}

// A store that registered the module before it had its site classes: the next registration, as run.sh
// runs it on every start, registers the module again and with it the site classes, and then nothing more.
TEST_F(inventory_in_server, a_store_registered_before_the_site_classes_gets_them) {
    const std::string modulator_site = krx::platform::to_utf8(CLSID_ModulatorSite_text);
    const std::vector<std::string> sites = {"HKCR\\CLSID\\" + modulator_site,
                                            "HKCR\\CLSID\\" +
                                                krx::platform::to_utf8(CLSID_DemodulatorSite_text)};
    for (const std::string& key : sites) {
        const auto deleted = krx::testing::run_program("krxreg", {"delete", key}, {}, environment());
        ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    }
    const auto again = krx::testing::run_program(KRX_REGISTER_MODULES, {}, {},
                                                 environment({{"KRX_BUILD_DIR", build_folder().string()}}));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.rfind("Registering the service Bandwidth (Bandwidth.so)\n", 0), 0u) << again.out;
    EXPECT_EQ(again.out.find("Registering", 1), std::string::npos) << again.out;
    for (const std::string& key : sites)
        EXPECT_EQ(krx::testing::run_program("krxreg", {"query", key + "\\InprocServer32"}, {}, environment())
                      .exit_code,
                  0)
            << key;
    EXPECT_EQ(stored("HKCR\\Tarnwick.ModulatorSite.1\\CLSID", ""), modulator_site);
    const auto nothing = krx::testing::run_program(KRX_REGISTER_MODULES, {}, {},
                                                   environment({{"KRX_BUILD_DIR", build_folder().string()}}));
    EXPECT_EQ(nothing.out, "");
}

} // namespace
