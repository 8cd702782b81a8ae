// Offchannel.ui used as the console uses it, by a program with no display (offchannel_console_client),
// against the real server with the event log, the bandwidth module, the out-of-band module and the test
// driver's modems registered as run.sh does, in a network namespace of the test's own (the out-of-band
// listener takes its fixed port): the switch events rendered through the host's exports, the manager's
// UI, and the antenna sheet's "Out of band" page reaching the manager through the server's proxies,
// enabling a modulator and applying, the configuration then read back by the client; the manager's switch
// records read from the server's event log and rendered through the host's exports; the manager's view in a
// console program on the offscreen platform (offchannel_manager_client) listing a switched channel, and
// without its row once Revert from the row's menu went through.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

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

std::string line_after(const std::string& text, const std::string& tag) {
    const auto at = text.find(tag);
    if (at == std::string::npos)
        return {};
    const auto start = at + tag.size();
    return text.substr(start, text.find('\n', start) - start);
}

class offchannel_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        own_network_optional = true;
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries(
            {"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "bandwidth-proxy.so", "Offchannel.ps.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(
            build_module_rows({"Tallog", "Subnet", "Bandwidth", "OffchannelTestDriver", "Offchannel"})));
        // The console's plug-ins: the out-of-band one, and the bandwidth one that gives antennas their class
        // row.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const char* plugin : {"Offchannel.ui.so", "bandwidth-console.so"}) {
            const std::u16string name = krx::platform::to_utf16(plugin);
            const std::u16string path = krx::platform::to_utf16((library_folder() / plugin).string());
            ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(path.c_str()),
                                     static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("offchannel_console_client", args, {}, env);
    }
    krx::testing::program_result manager_view() {
        std::map<std::string, std::string> env = environment();
        env["QT_QPA_PLATFORM"] = "offscreen";
        // As for the circuit list's client: the leak checker now and then reports one block that Qt Core
        // allocated when this Qt program ends; the view's own code is checked in process by the plug-in's
        // tests.
        env["ASAN_OPTIONS"] = "intercept_tls_get_addr=0:detect_leaks=0";
        return krx::testing::run_program("offchannel_manager_client", {"ryn:\\\\localhost", "view"}, {}, env);
    }
    krx::testing::program_result bandwidth(const std::string& command) {
        return krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", command}, {},
                                         environment());
    }
    krx::testing::program_result offchannel(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("offchannel_client", all, {}, environment());
    }

    // The bandwidth module's satellite and the test driver's modems of names ("m1", "d1"...) placed on its
    // antenna's converters.
    void place(child_process& server, const std::vector<std::u16string>& names) {
        const auto activated = bandwidth("activate");
        ASSERT_EQ(activated.out, "ok\n") << activated.err << server.err();
        const auto segment = bandwidth("segment");
        ASSERT_EQ(segment.exit_code, 0) << segment.err << server.err();
        for (const std::u16string& name : names) {
            const bool up = name[0] == u'm';
            set_text(driver_key + u"\\Placements", name,
                     (up ? "mod," : "demod,") + krx::platform::to_utf8(name.substr(1)) + " " +
                         line_after(segment.out, up ? "up " : "down "));
        }
        for (const std::u16string& name : names) {
            DWORD result = 1;
            ASSERT_TRUE(wait_until([&] { return read_dword(driver_key, u"Placed" + name, result); }))
                << server.err();
            EXPECT_EQ(result, 0u);
        }
    }

    const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
};

TEST_F(offchannel_console_in_server, a_program_without_display_renders_the_switch_events) {
    auto result = client({"render"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        lines_of(result.out),
        (std::vector<std::string>{
            "text 00000000 00FF00 1 channel out of band switch occured.",
            "xml 00000000    <result>0</result>\\n   <channels>\\n    <channel>\\n     "
            "<modulator>Remote 1</modulator>\\n     <new-state>\\n      <frequency>70.14MHz</frequency>\\n"
            "      <bitrate>512Kbps</bitrate>\\n      <power>-10.5dBm</power>\\n      <extra size=\"0\"/>\\n"
            "     </new-state>\\n     <old-state>\\n      <frequency>0Hz</frequency>\\n      "
            "<bitrate>0bps</bitrate>\\n      <power>0dBm</power>\\n      <extra size=\"0\"/>\\n     "
            "</old-state>\\n    </channel>\\n   </channels>",
            "text 00000000 00FF00 A 2 channel Out of Band switch succeeded.",
            "xml 00000000    <result code=\"0\"/>\\n",
            "text 00000000 0000FF A 1 channel Out of Band switch failed. (No slot & no <room>)",
            "xml 00000000    <result code=\"80041001\">No slot &amp; no &lt;room&gt;</result>\\n",
        }));
}

TEST_F(offchannel_console_in_server, the_antenna_page_configures_a_modulator_through_the_proxies) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    ASSERT_NO_FATAL_FAILURE(place(*server, {u"m1", u"m2"}));

    const auto manager = client({"ryn:\\\\localhost", "manager"});
    ASSERT_EQ(manager.exit_code, 0) << manager.err << server->err();
    EXPECT_EQ(lines_of(manager.out), (std::vector<std::string>{"name Out of Band Manager", "views 1"}));

    const auto result = client({"ryn:\\\\localhost", "page"});
    ASSERT_EQ(result.exit_code, 0) << result.err << server->err();
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 7u) << result.out;
    EXPECT_EQ(lines[0], "row unknown|Disabled") << "the test driver's modems have no UI";
    EXPECT_EQ(lines[1].substr(lines[1].find('|')), "|Disabled");
    EXPECT_EQ(lines[2], "refused expected a unit specifier");
    EXPECT_EQ(lines[3].substr(lines[3].find('|')), "|-10dBm@64Kbps");
    EXPECT_EQ(lines[4].substr(lines[4].find('|')), "|Disabled");
    EXPECT_EQ(lines[5], "read 0 1 64000 -1000");
    EXPECT_EQ(lines[6], "read 1 0 0 0");
}

// A switch, one failed by its demodulator and a revert, as the manager logged them, read back from the
// event log and rendered by the plug-in: green for the successes, red with the driver's text for the failure.
TEST_F(offchannel_console_in_server, the_managers_logged_switches_render_through_the_host) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    ASSERT_NO_FATAL_FAILURE(place(*server, {u"m1", u"d1"}));
    ASSERT_EQ(offchannel({"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
    ASSERT_EQ(offchannel({"configure", "1", "64000", "-1000"}).out, "0x00000000\n") << server->err();
    const auto switched = offchannel({"switch", "2", "7", "0", "256000", "1", "1"});
    ASSERT_EQ(switched.out.substr(0, 11), "0x00000000 ") << switched.err << server->err();
    set_dword(driver_key, u"Answer-demod,1", 0x80004005);
    const auto failed = offchannel({"switch", "2", "7", "0", "128000", "1", "1"});
    ASSERT_EQ(failed.out.substr(0, 10), "0x80041000") << failed.out << server->err();
    set_dword(driver_key, u"Answer-demod,1", 0);
    ASSERT_EQ(offchannel({"revert", "1"}).out, "0x00000000\n") << server->err();

    const auto result = client({"ryn:\\\\localhost", "logged"});
    ASSERT_EQ(result.exit_code, 0) << result.err << server->err();
    EXPECT_EQ(lines_of(result.out),
              (std::vector<std::string>{
                  "logged OoB Internal Switch",
                  "text 00000000 00FF00 A 1 channel Out of Band switch succeeded.",
                  "xml 00000000    <result code=\"0\"/>\\n",
                  "logged OoB Internal Switch",
                  "text 00000000 0000FF A 1 channel Out of Band switch failed. (Unknown error occured.)",
                  "xml 00000000    <result code=\"80041000\">Unknown error occured.</result>\\n",
                  "logged OoB Internal Switch",
                  "text 00000000 00FF00 A 1 channel Out of Band switch succeeded.",
                  "xml 00000000    <result code=\"0\"/>\\n",
              }))
        << result.out;
}

// The manager's view lists the switched channel (its row made from the server's state when the view opens);
// Revert from the row's menu switches it home, and the row goes with the manager's event.
TEST_F(offchannel_console_in_server, the_managers_view_lists_a_switched_channel_until_revert) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    ASSERT_NO_FATAL_FAILURE(place(*server, {u"m1", u"d1"}));
    ASSERT_EQ(offchannel({"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
    ASSERT_EQ(offchannel({"configure", "1", "64000", "-1000"}).out, "0x00000000\n") << server->err();
    const auto switched = offchannel({"switch", "2", "7", "0", "256000", "1", "1"});
    ASSERT_EQ(switched.out.substr(0, 11), "0x00000000 ") << switched.err << server->err();

    const auto result = manager_view();
    ASSERT_EQ(result.exit_code, 0) << result.err << server->err();
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "row Unknown Switched Automatic 14.000256GHz 256Kbps")
        << "the switched channel; the test driver's modems have no UI";
    EXPECT_EQ(lines[1], "menu below the rows 0");
    EXPECT_EQ(lines[2], "after revert");
    EXPECT_EQ(lines[3], "rows 0");
    const auto records = offchannel({"events"});
    EXPECT_EQ(records.out, "record switch 0x00000000 sid\nrecord switch 0x00000000 sid\n") << records.err;
}

} // namespace
