// QX520L.ui used as the console uses it, by a program with no display (qx520l_ui_client): its tables and
// a record of each event kind rendered through panekit, and the real server with the SNMP modem driver and
// the event log registered as run.sh does, in a network namespace of the test's own where simulated modems
// of the seven models answer: the manager named, a modem of each model declared through "New Snmp Modem",
// an address the driver already has refused with its text, a Cancel that still saves, every driver object
// found in the plug-in's class table by its class id, and a unit deleted after the question and refused
// once it is gone; and the records the driver logged, read back from the event log and rendered.
#include "../logged_modem.h"
#include "../modem_records.h"
#include "own_network.h"
#include "server_process.h"

#include <krx/testing/peer_process.h>
#include <win/registry.h>
#include <win/text.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

class qx520l_ui_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((library_folder() / "QX520L.ui.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"QX520L.ui", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("qx520l_ui_client", args, {}, env);
    }
};

TEST_F(qx520l_ui_in_server, a_program_without_display_reads_both_tables) {
    auto result = client({"tables"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "event SNMP Modem Parameters Changed\n"
                          "event SNMP Modem Alarm Status Changed\n"
                          "filter Snmp Modem Status Filter\n"
                          "text 80FFFF Changed 'circuitId' from Link 1 to Link 2.\n"
                          "xml\n"
                          "   <parameter id=\"circuitId\">\n"
                          "   \t<old>Link 1</old>\n"
                          "   \t<new>Link 2</new>\n"
                          "   </parameter>\n"
                          "text 0000FF Alarm status changed from OK to Alarmed, Alarm 'unitAlarm' changed to "
                          "'Power Supply 5 Volts'.\n"
                          "xml\n"
                          "   <status-changed from=\"OK\" to=\"Alarmed\"/>\n"
                          "   <alarm id=\"unitAlarm\" value=\"Power Supply 5 Volts\"/>\n");
}

TEST_F(qx520l_ui_in_server, modems_declared_found_and_deleted_through_the_plugin) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    // One simulated modem of each model, in the dialog's order.
    const char* models[] = {"qx520i", "qx520l", "rt3180", "qx530", "rt3180a", "qx410l", "qx410i"};
    std::vector<std::string> addresses;
    std::vector<std::unique_ptr<krx::testing::peer_process>> agents;
    for (int i = 0; i < 7; ++i) {
        addresses.push_back("127.0.0." + std::to_string(2 + i));
        agents.push_back(std::make_unique<krx::testing::peer_process>(
            "modemagent",
            std::vector<std::string>{"--port", "161", "--modem", addresses.back(), "--read", "tundra",
                                     "--write", "harvest", "--model", models[i], "--quiet"}));
        ASSERT_EQ(agents.back()->read_line(), "ready 161 1") << models[i];
    }

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    std::vector<std::string> args = {"ryn:\\\\localhost"};
    args.insert(args.end(), addresses.begin(), addresses.end());
    auto run = first_answer("qx520l_ui_client", args);
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();

    // Each unit with its modulator and demodulator (no converters: the QX520L's radio is off), every one
    // in a row without class UI.
    std::string objects;
    for (int i = 0; i < 7; ++i)
        objects += "object 0 80004001\nobject 1 80004001\nobject 1 80004001\n";
    EXPECT_EQ(run.out, "name Snmp Modem Manager\n"
                       "units 7\n"
                       "box Declare Modem Failed: A modem with this address already exists.\n"
                       "units 7\n" +
                           objects +
                           "box Delete Modem: This change cannot be undone!\n"
                           "units 7\n"
                           "deleted yes\n"
                           "box Delete Modem: This change cannot be undone!\n"
                           "units 6\n"
                           "box Delete Modem: This change cannot be undone!\n"
                           "box Delete Modem Failed: Unit not found!\n");

    // What the saves left in the driver's key: the six units left, by their addresses and models.
    const std::u16string modems = u"Software\\Tarnwick\\KRX\\3.0\\QX520L\\Modems\\";
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, modems + u"127.0.0.2")) << "deleted and saved";
    for (int i = 1; i < 7; ++i)
        EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, modems + krx::platform::to_utf16(addresses[i])))
            << addresses[i];
}

// The real road: the driver writes its records into the server's event log (a client writes a QX410L's
// circuit id and a QX530's Gigabit Ethernet address), and the plug-in renders them as read back from it.
TEST_F(qx520l_ui_in_server, records_the_driver_logged_render_as_read_back) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    const std::string reboot = "1.3.6.1.4.1.32473.32.1.1.7.0";
    krx::testing::peer_process qx410l("modemagent",
                                      {"--port", "161", "--modem", "127.0.0.2", "--read", "tundra", "--write",
                                       "harvest", "--model", "qx410l", "--object", reboot + "=i:0",
                                       "--object", "1.3.6.1.4.1.32473.24.1.3.1.1.0=i:1", "--quiet"});
    ASSERT_EQ(qx410l.read_line(), "ready 161 1");
    krx::testing::peer_process qx530("modemagent",
                                     {"--port", "161", "--modem", "127.0.0.3", "--read", "tundra", "--write",
                                      "harvest", "--model", "qx530", "--object", reboot + "=i:0", "--quiet"});
    ASSERT_EQ(qx530.read_line(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    krx::testing::program_result run;
    ASSERT_TRUE(wait_until([&] {
        run = krx::testing::run_program("mib_device_qx_client",
                                        {"ryn:\\\\localhost", "127.0.0.2", "127.0.0.3"}, {}, environment());
        return run.exit_code == 0 || (run.err.find("failed BindToObject") == std::string::npos &&
                                      run.err.find("failed QueryService") == std::string::npos);
    }));
    ASSERT_EQ(run.exit_code, 0) << run.err << server->err();

    krx::testing::program_result records;
    const std::string address = "text 80FFFF Changed 'gigEIpAddress' from ";
    ASSERT_TRUE(wait_until([&] {
        records = client({"records", "ryn:\\\\localhost"});
        return records.exit_code == 0 && records.out.find(address) != std::string::npos;
    })) << records.out
        << records.err;
    // Each record as a whole: the line with its colour, then the fragment. Other alarm records may come
    // from polls around the writes.
    const std::string& out = records.out;
    EXPECT_NE(
        out.find("text 0000FF Alarm status changed from Disconnected to Alarmed, Alarm 'unitAlarm' changed "
                 "to 'Power Supply 5 Volts'.\n"
                 "xml\n"
                 "   <status-changed from=\"Disconnected\" to=\"Alarmed\"/>\n"
                 "   <alarm id=\"unitAlarm\" value=\"Power Supply 5 Volts\"/>\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("text 80FFFF Changed 'circuitId' from  to LINK.\n"
                       "xml\n"
                       "   <parameter id=\"circuitId\">\n"
                       "   \t<old></old>\n"
                       "   \t<new>LINK</new>\n"
                       "   </parameter>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("text 80FFFF Changed 'gigEIpAddress' from 0.0.0.0 to 192.168.10.1.\n"
                       "xml\n"
                       "   <parameter id=\"gigEIpAddress\">\n"
                       "   \t<old>0.0.0.0</old>\n"
                       "   \t<new>192.168.10.1</new>\n"
                       "   </parameter>\n"),
              std::string::npos)
        << out;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// The other models' records as the driver logged them (tests/modem_records.h): a modem of each model
// declared and refreshed (its alarm state leaves "Disconnected"), then its unit's circuit id and its
// modulator's frequency written with WriteVariables by a client of the driver's interfaces; each record
// read back from the event log renders with its line, colour and fragment.
TEST_F(qx520l_ui_in_server, every_models_records_render_as_read_back) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    const std::vector<modem_records::modem> cases = modem_records::every_model();
    std::vector<std::unique_ptr<krx::testing::peer_process>> modems;
    for (const auto& c : cases) {
        modems.push_back(
            std::make_unique<krx::testing::peer_process>("modemagent", modem_records::agent_arguments(c)));
        ASSERT_EQ(modems.back()->read_line(), "ready 161 1") << c.model;
    }

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    for (const auto& c : cases) {
        const auto run = first_answer("modem_records_client", {"ryn:\\\\localhost", c.model, c.address});
        ASSERT_EQ(run.exit_code, 0) << c.model << run.err << server->err();
        EXPECT_EQ(run.out, std::string("written ") + c.model + "\n");
    }
    // The records reach the event log as they are posted: wait for every modulator's as text and XML.
    krx::testing::program_result records;
    auto frequencies = [](const std::string& out) {
        std::size_t n = 0;
        for (std::size_t at = out.find("txFrequency"); at != std::string::npos;
             at = out.find("txFrequency", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(wait_until([&] {
        records = client({"records", "ryn:\\\\localhost"});
        return records.exit_code == 0 && frequencies(records.out) == 2 * std::size(cases);
    })) << records.out
        << records.err;
    // Each record whole as the client prints it, in the order of the writes (other alarm records may come
    // between them).
    std::size_t at = 0;
    for (const auto& c : cases)
        for (const modem_records::rendered& r : c.records) {
            char colour[8];
            std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(r.colour));
            const std::string record = std::string("text ") + colour + " " + r.text + "\nxml\n" + r.xml;
            const std::size_t found = records.out.find(record, at);
            ASSERT_NE(found, std::string::npos) << c.model << ":\n"
                                                << record << "after " << at << " in\n"
                                                << records.out;
            at = found + record.size();
        }
    // Each unit's first alarm record once, though its first status poll and the client's Refresh overlap
    // (the QX410L's and the QX410I's read alike).
    for (const auto& c : cases) {
        const auto units =
            static_cast<std::size_t>(std::count_if(cases.begin(), cases.end(), [&](const auto& other) {
                return other.records[0].text == c.records[0].text;
            }));
        std::size_t seen = 0;
        for (std::size_t found = records.out.find(c.records[0].text + "\n"); found != std::string::npos;
             found = records.out.find(c.records[0].text + "\n", found + 1))
            ++seen;
        EXPECT_EQ(seen, units) << c.model << ": " << c.records[0].text << "\n" << records.out;
    }
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// A QX520L unit's UI over the real driver and a simulated modem: the unit's columns, Connect, the
// parameter view's configuration with its six groups, and an edit of one row applied as one SET of that
// object alone (the modem's request log), read back afterwards.
TEST_F(qx520l_ui_in_server, a_unit_edit_reaches_the_modem_as_one_set_of_that_object) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    const std::string circuit = "1.3.6.1.4.1.32473.21.1.2.6.0";
    modem_testing::logged_modem modem("qx520l", {circuit + "=s:LINK-1"});
    ASSERT_EQ(modem.ready(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    auto run = first_answer("qx520l_ui_client", {"unit", "ryn:\\\\localhost", "127.0.0.2"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err << server->err();
    // The host's alarm column comes first; the modem's drop map holds zero bytes, each a used slot.
    EXPECT_EQ(run.out, "columns Disconnected QX520L 127.0.0.2\n"
                       "groups 6\n"
                       "row Equipment ID: \n"
                       "row Circuit ID: LINK-1\n"
                       "row Drop Info: 24 used timeslots\n"
                       "row Test Mode: Normal\n"
                       "apply 00000000\n"
                       "after Circuit ID: SAT-9\n");

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    modem.finish();
    // The modem's log: one SET, of the circuit id alone, the typed text zero-filled to its width.
    const auto sets = modem.sets();
    ASSERT_EQ(sets.size(), 1u);
    const std::string& set = sets[0];
    EXPECT_NE(set.find(circuit + "=x:5341542d39" + std::string(70, '0')), std::string::npos) << set;
    EXPECT_EQ(std::count(set.begin(), set.end(), '='), 3) << "community, id and one binding: " << set;
}

// Values the modem changed itself while a unit's parameter view is open with an edit pending: the
// driver's poll brings them, the untouched "Device Time" row follows and the typed "Circuit ID" stays; the
// Apply then SETs the circuit id alone, not the alarm mask the modem changed (a field without a row) nor
// the time it read before.
TEST_F(qx520l_ui_in_server, values_changed_on_the_modem_reach_the_open_view_and_an_apply_leaves_them) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    const std::string unit = "1.3.6.1.4.1.32473.21.1.";
    modem_testing::logged_modem modem("qx520l", {unit + "2.6.0=s:LINK-1", unit + "2.4.0=s:08:00:00"});
    ASSERT_EQ(modem.ready(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    // A full poll each second for as long as the test runs.
    const std::u16string module = u"Software\\Tarnwick\\KRX\\3.0\\QX520L";
    set_dword(module, u"FullPollInterval", 1);
    set_dword(module, u"PollTimeout", 100000);
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    // Only an active server's modules run, and with them the driver's polls.
    const auto activated = first_answer("mib_device_server_client", {"ryn:\\\\localhost", "activate"});
    ASSERT_EQ(activated.out, "ok\n") << activated.err << server->err();

    krx::testing::peer_process client("qx520l_ui_client", {"changed", "ryn:\\\\localhost", "127.0.0.2"});
    std::vector<std::string> shown;
    for (std::string line = client.read_line(); !line.empty() && line != "waiting"; line = client.read_line())
        shown.push_back(line);
    EXPECT_EQ(shown, (std::vector<std::string>{"row Device Time: 08:00:00", "row Circuit ID: LINK-1"}));

    ASSERT_EQ(modem.change(unit + "2.4.0=s:12:34:56 " + unit + "6.4.0=i:5"), "ok");
    shown.clear();
    for (std::string line = client.read_line(); !line.empty(); line = client.read_line())
        shown.push_back(line);
    EXPECT_EQ(client.finish(), 0) << server->err();
    EXPECT_EQ(shown, (std::vector<std::string>{"heard", "row Device Time: 12:34:56", "row Circuit ID: SAT-9",
                                               "apply 00000000"}));

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    modem.finish();
    // One SET, of the circuit id alone.
    const auto sets = modem.sets();
    ASSERT_EQ(sets.size(), 1u);
    const std::string& set = sets[0];
    EXPECT_NE(set.find(unit + "2.6.0=x:5341542d39" + std::string(70, '0')), std::string::npos) << set;
    EXPECT_EQ(std::count(set.begin(), set.end(), '='), 3) << "community, id and one binding: " << set;
}

// The devices of a QX520L, a QX520I and two RT3180s over the real driver and simulated modems: their names
// and columns through the compound UI (a parked demodulator "Parked", one without a reading "N/A" on the
// QX520 models and "Unlocked" on the RT3180), and an edit of the demodulator's Eb/No alarm point applied as
// one SET of that object alone (each modem's request log), read back afterwards.
TEST_F(qx520l_ui_in_server, a_demodulator_edit_reaches_each_model_as_one_set_of_that_object) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    // The demodulators: the QX520L's without a reading (999), the QX520I's parked at its park frequency,
    // one RT3180's at the parking data rate and another's without a reading.
    const std::string enterprise = "1.3.6.1.4.1.32473.";
    const struct {
        const char* model;
        const char* type;
        const char* address;
        std::string object; // the demodulator's value the modem starts with
        const char* label;
        std::vector<std::string> shown; // in this order, each line after the host's alarm column
    } cases[] = {
        {"qx520l",
         "2",
         "127.0.0.2",
         enterprise + "21.1.8.1.0=i:999",
         "Eb/No AlarmPoint",
         {"device Modulator on : ", " 0Hz 0bps Off (User) (invalid)\n", "device Demodulator on : ",
          " 0Hz 0bps N/A (invalid)\n", "groups 3\napply 00000000\nafter Eb/No AlarmPoint: 5.5dB\n"}},
        {"qx520i",
         "1",
         "127.0.0.3",
         enterprise + "18.1.3.1.0=i:5200",
         "Eb/No AlarmPoint",
         {"device Modulator on : ", " 0Hz 0bps Off (User) (invalid)\n", "device Demodulator on : ",
          " 520KHz 0bps Parked (invalid)\n", "groups 3\napply 00000000\nafter Eb/No AlarmPoint: 5.5dB\n"}},
        {"rt3180",
         "3",
         "127.0.0.4",
         enterprise + "28.1.2.4.6.0=i:279620",
         "Eb/No Alarm Point",
         {"device Modulator on : ", " 0Hz 0bps Off (User) n/a\n", "device Demodulator on : ",
          " 0Hz 279.62Kbps Parked n/a\n", "groups 4\napply 00000000\nafter Eb/No Alarm Point: 5.5dB\n"}},
        {"rt3180",
         "3",
         "127.0.0.5",
         enterprise + "28.1.3.3.5.0=i:999",
         "Eb/No Alarm Point",
         {"device Modulator on : ", " 0Hz 0bps Off (User) n/a\n", "device Demodulator on : ",
          " 0Hz 0bps Unlocked n/a\n", "groups 4\napply 00000000\nafter Eb/No Alarm Point: 5.5dB\n"}},
    };
    struct modem {
        std::unique_ptr<krx::testing::peer_process> process;
        std::vector<std::string> sets;
        std::mutex mutex;
        std::thread reader;
    };
    std::vector<std::unique_ptr<modem>> modems;
    for (const auto& c : cases) {
        auto m = std::make_unique<modem>();
        m->process = std::make_unique<krx::testing::peer_process>(
            "modemagent",
            std::vector<std::string>{"--port", "161", "--modem", c.address, "--read", "tundra", "--write",
                                     "harvest", "--model", c.model, "--object", c.object});
        ASSERT_EQ(m->process->read_line(), "ready 161 1") << c.model;
        // Its request log is read as it comes, so that the pipe never fills and stalls the modem.
        m->reader = std::thread([raw = m.get()] {
            for (std::string line = raw->process->read_line(); !line.empty();
                 line = raw->process->read_line())
                if (line.find(" set ") != std::string::npos) {
                    std::lock_guard lock(raw->mutex);
                    raw->sets.push_back(line);
                }
        });
        modems.push_back(std::move(m));
    }
    struct join_at_exit {
        std::vector<std::unique_ptr<modem>>& modems;
        ~join_at_exit() {
            for (auto& m : modems)
                if (m->reader.joinable()) {
                    m->process->finish();
                    m->reader.join();
                }
        }
    } joined{modems};

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto run = first_answer("qx520l_ui_client",
                                {"device", "ryn:\\\\localhost", c.type, c.address, c.label, "5.5dB"});
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err << server->err();
        // The host's alarm column comes first; the model's columns follow it.
        std::size_t at = 0;
        for (const std::string& part : c.shown) {
            const std::size_t found = run.out.find(part, at);
            ASSERT_NE(found, std::string::npos) << part << " in " << run.out;
            at = found + part.size();
        }
        EXPECT_EQ(at, run.out.size()) << run.out;
    }
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    for (std::size_t i = 0; i < modems.size(); ++i) {
        SCOPED_TRACE(cases[i].model);
        modems[i]->process->finish();
        modems[i]->reader.join();
        // One SET, of the alarm point alone.
        ASSERT_EQ(modems[i]->sets.size(), 1u);
        const std::string& set = modems[i]->sets[0];
        EXPECT_NE(set.find("=i:55"), std::string::npos) << set;
        EXPECT_EQ(std::count(set.begin(), set.end(), '='), 3) << "community, id and one binding: " << set;
    }
}

// A QX520L unit's "Enable Radio Devices" applied through its sheet: the driver makes its converters at
// once and, its flag stored, again when the server starts anew; there they show their fixed names and
// read-only views.
TEST_F(qx520l_ui_in_server, radio_devices_applied_survive_a_restart_with_their_fixed_names) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    krx::testing::peer_process modem("modemagent",
                                     {"--port", "161", "--modem", "127.0.0.2", "--read", "tundra", "--write",
                                      "harvest", "--model", "qx520l", "--quiet"});
    ASSERT_EQ(modem.read_line(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    {
        auto server = start_ryn();
        ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
        auto run = first_answer("qx520l_ui_client", {"radio", "ryn:\\\\localhost", "127.0.0.2"});
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err << server->err();
        EXPECT_EQ(run.out, "apply 00000000\n"
                           "contains 4\n");
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
    }
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    auto run = first_answer("qx520l_ui_client", {"converters", "ryn:\\\\localhost", "127.0.0.2"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err << server->err();
    for (const char* line :
         {"object Up Converter\n", "object Down Converter\n", "view Up Converter: 17 rows, 0 editable\n",
          "view Down Converter: 5 rows, 0 editable\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// Connect to a modem that answers nothing: the driver's read times out after its retries, the command
// shows "Connect Failed" with the driver's text, and polling stays off.
TEST_F(qx520l_ui_in_server, connect_to_a_silent_modem_fails_and_leaves_polling_off) {
    if (!in_own_network())
        GTEST_SKIP() << xolm_test::no_own_network;
    krx::testing::peer_process modem("modemagent", {"--port", "161", "--modem", "127.0.0.2", "--read",
                                                    "tundra", "--write", "harvest", "--model", "qx520l",
                                                    "--fault", "127.0.0.2:get:silent", "--quiet"});
    ASSERT_EQ(modem.read_line(), "ready 161 1");

    set_install_path();
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}));
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "QX520L"})));
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    auto run = first_answer("qx520l_ui_client", {"silent", "ryn:\\\\localhost", "127.0.0.2"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err << server->err();
    EXPECT_EQ(run.out, "box Connect Failed: SNMP request timed out\n"
                       "polling 0\n");
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
