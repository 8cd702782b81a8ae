// Onchannel.ui used as the console uses it, by a program with no display (onchannel_console_client), against
// the real server with the subnet service, the in-band module and the event log registered as run.sh does,
// in a network namespace of the test's own (the in-band listener takes its fixed port): a managed subnet's
// menu without and with the extension, in-band management enabled through the selection dialog, the
// columns that follow, the switch commands made on the worker through the real proxy with the server's
// refusal under "Switch Failed", a clear failure refused, and management disabled again; the manager's
// and a subnet's sheet applied and read back.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

class onchannel_console_in_server : public server_fixture {
protected:
    void SetUp() override {
        own_network = true;
        own_network_optional = true;
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so", "onchannel-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Tallog", "Subnet", "Onchannel"})));
        // The console's plug-ins: the in-band one, and the test plug-in that gives managed subnets their
        // class row.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const char* plugin : {"Onchannel.ui.so", "UiTestPlugin.so"}) {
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
        return krx::testing::run_program("onchannel_console_client", args, {}, env);
    }
    krx::testing::program_result subnet_client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("onchannel_subnet_client", all, {}, environment());
    }
};

TEST_F(onchannel_console_in_server, a_program_without_display_renders_one_event_of_each_kind) {
    auto result = client({"render"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        lines_of(result.out),
        (std::vector<std::string>{
            "text 00000000 00FF00 !!unexpected!!",
            "xml 00000000 \t\t\t<result code='0'/>",
            "text 00000000 0000FF Home>>Manual switch on 10.8.4.0/24 - 512Kbps, 600KHz,  carrier @ "
            "1.2507GHz failed: a <b> & c",
            "xml 00000000 \t\t\t<channel>\\n\t\t\t\t<subnet>10.8.4.0/24</subnet>\\n\t\t\t\t<old-state>\\n"
            "\t\t\t\t\t<type>Home</type>\\n\t\t\t\t\t<bandwidth>600KHz</bandwidth>\\n\t\t\t\t\t<frequency>"
            "1.2507GHz</frequency>\\n\t\t\t\t\t<bit-rate>512Kbps</bit-rate>\\n\t\t\t\t\t<power>-10dBm</power>"
            "\\n\t\t\t\t</old-state>\\n\t\t\t\t<new-state>\\n\t\t\t\t\t<type>Manual</type>\\n\t\t\t\t\t"
            "<bandwidth>600KHz</bandwidth>\\n\t\t\t\t\t<frequency>1.2507GHz</frequency>\\n\t\t\t\t\t"
            "<bit-rate>512Kbps</bit-rate>\\n\t\t\t\t\t<power>-10dBm</power>\\n\t\t\t\t</new-state>\\n"
            "\t\t\t</channel>\\n\t\t\t<result code='80004005'>\\na &lt;b&gt; &amp; c\\n\t\t\t</result>",
            "text 00000000 FFFF80 Onchannel Manager global policy saved to KRX data base",
            "xml 00000000 \t\t\t\t<!-- Onchannel Policy Saved -->\\n\t\t\t\t\t<Excess>0</Excess>\\n\t\t\t\t\t"
            "<Minimum>1</Minimum>\\n\t\t\t\t\t<Maximum>2</Maximum>\\n\t\t\t\t\t<EnableLoad>3</EnableLoad>\\n"
            "\t\t\t\t\t<EnablePelp>4</EnablePelp>\\n\t\t\t\t\t<EnableManual>5</EnableManual>\\n\t\t\t\t\t"
            "<EnableScheduled>6</EnableScheduled>\\n\t\t\t\t\t<ApplicationPolicies>0</"
            "ApplicationPolicies>\\n",
            "text 00000000 FFFF80 Subnet 10.8.4.0/24 Onchannel properties saved to KRX data base.",
            "xml 00000000 \t\t\t\t<!-- Onchannel Subnet Policy "
            "-->\\n\t\t\t\t\t<Subnet>10.8.4.0/24</Subnet>\\n"
            "\t\t\t\t\t<Excess>0</Excess>\\n\t\t\t\t\t<Minimum>1</Minimum>\\n\t\t\t\t\t<Maximum>2</"
            "Maximum>\\n"
            "\t\t\t\t\t<EnableLoad>3</EnableLoad>\\n\t\t\t\t\t<EnablePelp>4</EnablePelp>\\n\t\t\t\t\t"
            "<EnableManual>5</EnableManual>\\n\t\t\t\t\t<EnableScheduled>6</EnableScheduled>\\n\t\t\t\t\t"
            "<ApplicationPolicies>0</ApplicationPolicies>\\n\t\t\t\t<!-- Onchannel Subnet Home State -->\\n"
            "\t\t\t\t\t<Power>-1500</Power>\\n\t\t\t\t\t<BitRate>256000</BitRate>\\n\t\t\t\t\t<Frequency>0"
            "</Frequency>\\n",
            "text 00000000 FFFF80 Subnet 10.8.4.0/24 Onchannel properties saved to KRX data base.",
            "xml 00000000 \t\t\t\t<!-- Onchannel Subnet Policy "
            "-->\\n\t\t\t\t\t<Subnet>10.8.4.0/24</Subnet>\\n"
            "\t\t\t\t\t<Excess>0</Excess>\\n\t\t\t\t\t<Minimum>0</Minimum>\\n\t\t\t\t\t<Maximum>0</"
            "Maximum>\\n"
            "\t\t\t\t\t<EnableLoad>0</EnableLoad>\\n\t\t\t\t\t<EnablePelp>0</EnablePelp>\\n\t\t\t\t\t"
            "<EnableManual>0</EnableManual>\\n\t\t\t\t\t<EnableScheduled>0</EnableScheduled>\\n\t\t\t\t\t"
            "<ApplicationPolicies>0</ApplicationPolicies>\\n\t\t\t\t<!-- Onchannel Subnet Home State -->\\n"
            "\t\t\t\t\t<Power>0</Power>\\n\t\t\t\t\t<BitRate>0</BitRate>\\n\t\t\t\t\t<Frequency>0</Frequency>"
            "\\n",
        }));
}

TEST_F(onchannel_console_in_server, in_band_management_enabled_switched_and_disabled_from_the_subnets_menu) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result driven;
    // Until the server's start-up is done the binding fails, until the service is there it refuses.
    ASSERT_TRUE(wait_until([&] {
        driven = client({"ryn:\\\\localhost", "drive", "10.9.0.0", "255.255.0.0"});
        return driven.exit_code == 0 || (driven.err.find("failed BindToObject") == std::string::npos &&
                                         driven.err.find("failed QueryService") == std::string::npos);
    })) << driven.err
        << server->err();
    ASSERT_EQ(driven.exit_code, 0) << driven.err << driven.out << server->err();
    const char* refused = "An upstream modulator must be selected before a subnet can be switched";
    EXPECT_EQ(
        lines_of(driven.out),
        (std::vector<std::string>{
            "menu Refresh,Onchannel Management",
            "columns Status=OK Kind=subnet",
            "dialog Select Modem... rows 0",
            "menu Refresh,Onchannel Management,-,Resize Uplink Carrier,Revert Uplink Carrier,"
            "Reset Uplink Carrier",
            "columns Status=OK Kind=subnet Status=Unknown Type=Unknown Bit Rate=0bps Frequency=0Hz Extra=N/A",
            "dialog Executing Switch...",
            "box Revert Uplink: Are you sure you want to revert the uplink to its home state?",
            std::string("box Switch Failed: ") + refused,
            "dialog Resize Uplink 0bps",
            "dialog Executing Switch...",
            std::string("box Switch Failed: ") + refused,
            "dialog Executing Switch...",
            "box Reset Uplink: WARNING: Resetting an uplink will not confirm that involved devices have "
            "successfully completed the operation,and therefore may result in an interfering carrier, that "
            "could potentially disable all switching capabilities.Only continue if your absolutely sure that "
            "the associated modulator is NOT transmitting.\\nAre you sure you want to continue?",
            std::string("box Switch Failed: ") + refused,
            "box Clear Failure: WARNING: Clearing an Onchannel failure without confirming the home status is "
            "correct can result in a carrier being enabled at an invalid frequency for the current RF "
            "configuration.",
            "box Clear Failure: Subnet's status was not failed!",
            "box Disable In-Band Extension: All In-Band settings will be lost!\\nAre you sure?",
            "menu Refresh,Onchannel Management",
            "columns Status=OK Kind=subnet",
        }))
        << driven.err;

    // What the console did is the server's: the extension made, then destroyed.
    auto state = subnet_client({"state", "10.9.0.0", "255.255.0.0"});
    EXPECT_NE(state.exit_code, 0);
    EXPECT_NE(state.err.find("failed FindExtension"), std::string::npos) << state.err;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

// The sheets' road: the manager's through the IOnchannelManager that onchannel-proxy registers, and a
// subnet's through its extension; what each applied comes back from the server in a new sheet, the
// manager's application on the subnet's page as inherited.
// The switch filter an event log view makes in the server (the in-band module's class, reached through
// the view's proxy) is named by the plug-in's filter UIs in a program without a display.
TEST_F(onchannel_console_in_server, the_switch_filter_made_by_an_event_log_view_is_named_by_its_ui) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    const auto named = client({"ryn:\\\\localhost", "filter"});
    ASSERT_EQ(named.exit_code, 0) << named.err << server->err();
    EXPECT_EQ(named.out, "filter Switch Event Filter | Event filter to filter Onchannel switches | "
                         "Onchannel.SwitchFilter.1\n");
}

TEST_F(onchannel_console_in_server, policies_set_through_the_sheets_come_back_from_the_server) {
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
    krx::testing::program_result global;
    ASSERT_TRUE(wait_until([&] {
        global = client({"ryn:\\\\localhost", "manager"});
        return global.exit_code == 0 || (global.err.find("failed BindToObject") == std::string::npos &&
                                         global.err.find("failed QueryService") == std::string::npos);
    })) << global.err
        << server->err();
    ASSERT_EQ(global.exit_code, 0) << global.err << global.out << server->err();
    // A new application left at type 0 is refused with the service's text, then one of type 7 is saved
    // with a new minimum.
    EXPECT_EQ(lines_of(global.out),
              (std::vector<std::string>{
                  "name Onchannel Manager", "pages Policy Distribution Lists",
                  "apply 80020009 Application type cannot be zero.", "pages Policy Distribution Lists",
                  "apply 00000000 ", "pages Policy Distribution Lists",
                  "policy 16Kbps 1.544Mbps 48Kbps 1 1 1", "application 7 8Kbps 128Kbps 2"}))
        << global.err;

    auto subnet = client({"ryn:\\\\localhost", "policy", "10.9.0.0", "255.255.0.0"});
    ASSERT_EQ(subnet.exit_code, 0) << subnet.err << subnet.out << server->err();
    // A new subnet inherits every level; the manager's application shows with its third state.
    EXPECT_EQ(lines_of(subnet.out),
              (std::vector<std::string>{"pages General Alarms In Band Policy Distribution Lists S.A.S.",
                                        "policy 0bps 0bps 0bps 2 2 2", "application 7 8Kbps 128Kbps 3",
                                        "apply 00000000 ",
                                        "pages General Alarms In Band Policy Distribution Lists S.A.S.",
                                        "policy 32Kbps 1.5Mbps 8Kbps 0 2 0", "application 7 8Kbps 128Kbps 3",
                                        "root the object service"}))
        << subnet.err;

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
