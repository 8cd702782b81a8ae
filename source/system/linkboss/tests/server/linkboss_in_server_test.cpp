// The hidden window against the real server, registered as run.sh registers it, with the subnet service:
// the connect binds ryn:\\localhost through its moniker, reads both records, advises the object service's
// events and attaches the subnet service's alarm status; a data change and an activation by another client
// reach the window (the second as a balloon); Disconnect detaches both sinks.
#include "peer_pair.h"
#include "server_process.h"
#include "window_fakes.h"

#include <linkboss/main_window.h>
#include <linkboss/settings.h>
#include <redundancy/state_file.h>

#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <krx/qt/testing/probe_client.h>
#include <krx/qt/testing/xvfb.h>
#include <krx/testing/scratch.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/object_service.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using krx::com::com_ptr;
using krx::ui::testing::pump_until;

constexpr int IDC_SERVER = 1000;
// Peers on loopback addresses of this test alone, where nothing answers.
constexpr ULONG peer_a = 0x7F4D0002; // 127.77.0.2
constexpr ULONG peer_b = 0x7F4D0003; // 127.77.0.3

class linkboss_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows(m_modules)));
        ASSERT_NO_FATAL_FAILURE(before_start());
        m_server = start_ryn();
        wait_for_start_up(*m_server);
        // The user's product key, so that the connect dialog stores its list.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override {
        m_server.reset();
        server_fixture::TearDown();
    }

    virtual void before_start() {}

    std::vector<std::string> m_modules{"Subnet"};
    std::unique_ptr<child_process> m_server;
};

HRESULT bind(const std::u16string& name, com_ptr<IObjectService>& service) {
    com_ptr<IBindCtx> context;
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    HRESULT hr = CreateBindCtx(0, context.put());
    if (SUCCEEDED(hr))
        hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
    if (SUCCEEDED(hr))
        hr = moniker->BindToObject(context.get(), nullptr, IID_IObjectService, service.put_void());
    return hr;
}

// The window with the shell's parts recorded, on the fake `ui` backend.
struct recorded_window {
    krx::ui::testing::fake_backend ui;
    linkboss_testing::fake_tray tray;
    linkboss_testing::fake_sound sound;
    linkboss::main_window window{tray, sound, u""};

    // Made and connected to localhost through the connect dialog. Start-up opens a console: connected
    // first; the console's class is not registered here, so its error is shown and the connection stays.
    void connect() {
        ui.on_modal = [&](HWND dialog) {
            ui.type(dialog, IDC_SERVER, u"localhost");
            ui.click(dialog, IDOK);
        };
        ASSERT_TRUE(window.create());
        ASSERT_TRUE(
            pump_until([&] { return window.connected() && window.alarm_attached() && !ui.boxes.empty(); }));
        ui.on_modal = nullptr;
    }
};

TEST_F(linkboss_in_server, ConnectsThroughTheMonikerAndHearsTheServersEvents) {
    recorded_window shell;
    ASSERT_NO_FATAL_FAILURE(shell.connect());
    auto& [ui, tray, sound, window] = shell;
    EXPECT_EQ(krx::platform::to_utf8(window.server_name()), "ryn:\\\\localhost");
    EXPECT_EQ(tray.tip(), "KRX: ryn:\\\\localhost\nLocal: standby");
    EXPECT_EQ(krx::platform::to_utf8(ui.boxes[0].caption), "Tarnwick Connection Manager");
    EXPECT_FALSE(window.ringing());

    // Another client writes the peer addresses: the data change reaches the window, which reads the
    // status anew.
    com_ptr<IObjectService> other;
    ASSERT_EQ(bind(u"ryn:\\\\localhost", other), S_OK);
    RYN_DATA data{};
    ASSERT_EQ(other->ReadData(&data), S_OK);
    ULONG addresses[] = {peer_a, peer_b};
    CoTaskMemFree(data.Redundancy.Addresses.Items);
    data.Redundancy.Addresses = {2, addresses};
    ASSERT_EQ(other->WriteData(&data), S_OK);
    data.Redundancy.Addresses = {};
    for (ULONG i = 0; data.SnmpTrap.Items && i < data.SnmpTrap.Count; ++i)
        CoTaskMemFree(data.SnmpTrap.Items[i].Community);
    CoTaskMemFree(data.SnmpTrap.Items);
    ASSERT_TRUE(pump_until([&] { return window.held().addresses.size() == 2; }));
    EXPECT_EQ(window.held().addresses, (std::vector<std::uint32_t>{peer_a, peer_b}));

    // The other client activates the server: a status-change balloon, and the tooltip follows.
    ASSERT_EQ(other->Activate(FALSE), S_OK);
    ASSERT_TRUE(pump_until([&] { return !tray.balloons.empty(); }));
    EXPECT_EQ(krx::platform::to_utf8(tray.balloons[0].title), "KRX Server Status Change");
    EXPECT_EQ(krx::platform::to_utf8(tray.balloons[0].text), "Local server activated.");
    EXPECT_EQ(tray.tip(),
              "KRX: ryn:\\\\localhost\nLocal: active\n127.77.0.2: disconnected\n127.77.0.3: disconnected");

    ui.menu_answers.push_back(linkboss::command_disconnect);
    PostMessageW(window.handle(), WM_USER, linkboss::tray_notify, linkboss::mouse_right_down);
    ASSERT_TRUE(pump_until([&] { return !window.connected(); }));
    EXPECT_FALSE(window.alarm_attached());
    EXPECT_EQ(tray.tip(), "KRX\nDisconnected");
}

constexpr const WCHAR* hardware_key = u"Software\\Tarnwick\\KRX\\3.0\\SubnetTestHardware";

void set_machine_dword(const WCHAR* key_path, const WCHAR* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// With a module that plays IP hardware beside the subnet service: one node whose interface makes a managed
// subnet, its alarm count set through the module's key.
class linkboss_alarms : public linkboss_in_server {
protected:
    linkboss_alarms() { m_modules = {"Subnet", "SubnetTestHardware"}; }
    void before_start() override {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(hardware_key) + u"\\Nodes").c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string node = u"10.1.2.3:255.255.255.0";
        RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(node.c_str()),
                       static_cast<DWORD>((node.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }

    // Another client activates the server and has the subnet service make the node's subnet; alarms is
    // the subnet manager's alarm status.
    void make_subnet(com_ptr<IAlarmStatus>& alarms) {
        com_ptr<IObjectService> other;
        ASSERT_EQ(bind(u"ryn:\\\\localhost", other), S_OK);
        ASSERT_EQ(other->Activate(FALSE), S_OK);
        com_ptr<IServiceProvider> services;
        ASSERT_EQ(other->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
        com_ptr<ISubnetManager> manager;
        ASSERT_EQ(services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()), S_OK);
        ASSERT_EQ(manager->Populate(), S_OK);
        ASSERT_EQ(services->QueryService(CLSID_SubnetManager, IID_IAlarmStatus, alarms.put_void()), S_OK);
    }
};

// The subnet manager's count rises as a managed subnet's node raises alarms: the window starts the sound
// and repeats it at its period; Acknowledge stops it until the count rises again; Disconnect stops it too.
TEST_F(linkboss_alarms, TheSoundFollowsTheSubnetManagersRisingAlarmCount) {
    linkboss::store_alarm_settings({1, 1000, u"/opt/krx/sounds\\Alarm.wav"});
    recorded_window shell;
    ASSERT_NO_FATAL_FAILURE(shell.connect());
    auto& [ui, tray, sound, window] = shell;
    EXPECT_FALSE(window.ringing());
    EXPECT_TRUE(sound.plays.empty());

    com_ptr<IAlarmStatus> alarms;
    ASSERT_NO_FATAL_FAILURE(make_subnet(alarms));

    // The node raises alarms: the sound starts at once with the configured file and repeats.
    set_machine_dword(hardware_key, u"Alarm0", 2);
    ASSERT_TRUE(pump_until([&] { return window.ringing(); }));
    LONG count = 0;
    EXPECT_EQ(alarms->GetAlarmCount(&count), S_OK);
    EXPECT_GT(count, 0);
    ASSERT_TRUE(pump_until([&] { return sound.plays.size() >= 2; }));
    for (const std::u16string& file : sound.plays)
        EXPECT_EQ(file, u"/opt/krx/sounds\\Alarm.wav");

    // Acknowledge silences it; the timer goes with it, so the next play is the next rise's.
    ui.menu_answers.push_back(linkboss::command_acknowledge);
    PostMessageW(window.handle(), WM_USER, linkboss::tray_notify, linkboss::mouse_right_down);
    ASSERT_TRUE(pump_until([&] { return !window.ringing(); }));
    EXPECT_EQ(sound.stops, 1);
    const std::size_t played = sound.plays.size();
    set_machine_dword(hardware_key, u"Alarm0", 5);
    ASSERT_TRUE(pump_until([&] { return window.ringing(); }));
    EXPECT_EQ(sound.plays.size(), played + 1);

    // Disconnect while it rings stops the sound.
    ui.menu_answers.push_back(linkboss::command_disconnect);
    PostMessageW(window.handle(), WM_USER, linkboss::tray_notify, linkboss::mouse_right_down);
    ASSERT_TRUE(pump_until([&] { return !window.connected(); }));
    EXPECT_FALSE(window.ringing());
    EXPECT_EQ(sound.stops, 2);
}

// The processes of the build's program name that run on this test's store.
std::vector<pid_t> processes_of(const std::string& name, const std::string& root) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string command = read_file(entry.path().string() + "/cmdline");
        const std::string environ = read_file(entry.path().string() + "/environ");
        if (std::filesystem::path(command.substr(0, command.find('\0'))).filename() == name &&
            environ.find(std::string("KRX_ROOT=") + root + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

// The console's frame class registered as run.sh registers it: the double click (here the start-up's)
// starts the console by activation, with this process's environment, and opens a frame on the server.
TEST_F(linkboss_in_server, OpensTheConsoleFrameByActivation) {
    // The console's own controls (its tree among them) and its frame class.
    ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX-Ctrls.so"}));
    const auto registered = krx::testing::run_program("tarnview", {"-RegServer"}, {}, environment());
    ASSERT_EQ(registered.exit_code, 0) << registered.err;
    // The server's UI plug-in, which the console's frame opens the object service with.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string plugin = krx::platform::to_utf16((build_folder() / "lib" / "RYN.ui.so").string());
    RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(plugin.c_str()),
                   static_cast<DWORD>((plugin.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    krx::ui::testing::fake_backend ui;
    linkboss_testing::fake_tray tray;
    linkboss_testing::fake_sound sound;
    linkboss::main_window window(tray, sound, u"");
    ui.on_modal = [&](HWND dialog) { ui.click(dialog, IDOK); };
    ASSERT_TRUE(window.create());
    ASSERT_TRUE(pump_until([&] { return window.connected(); }));
    ::unsetenv("QT_QPA_PLATFORM");
    EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : krx::platform::to_utf8(ui.boxes[0].text));
    std::vector<pid_t> consoles;
    ASSERT_TRUE(wait_until([&] {
        consoles = processes_of("tarnview", root());
        return !consoles.empty();
    }));
    // The frame is shown and the console keeps it after the window let go of it.
    for (pid_t console : consoles)
        ::kill(console, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return processes_of("tarnview", root()).empty(); }));
}

using krx::qt::testing::probe_client;
using krx::qt::testing::widget_node;
using krx::qt::testing::widget_tree;

const widget_node* window_of_class(const widget_tree& tree, std::string_view class_name) {
    for (const widget_node& window : tree.windows)
        if (window.class_name == class_name)
            return &window;
    return nullptr;
}

std::string screenshot_folder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder = build_folder() / "screenshots" / "linkboss" / test->name();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::vector<std::string> entries_of(const widget_node& menu) {
    std::vector<std::string> texts;
    for (const auto& entry : menu.entries)
        texts.push_back(entry.separator ? "-" : entry.text);
    return texts;
}

// A balloon of that title and text is shown.
std::function<bool(const widget_tree&)> shows_balloon(std::string title, std::string text) {
    return [title = std::move(title), text = std::move(text)](const widget_tree& t) {
        const widget_node* balloon = window_of_class(t, "QBalloonTip");
        if (!balloon)
            return false;
        bool has_title = false, has_text = false;
        for (const widget_node& child : balloon->children) {
            has_title = has_title || child.text() == title;
            has_text = has_text || child.text() == text;
        }
        return has_title && has_text;
    };
}

// The balloon has no name or title: it is the window without either whose grab has its size.
bool grab_balloon(probe_client& probe, const std::string& file) {
    const widget_node* tip = window_of_class(probe.last_dump(), "QBalloonTip");
    if (!tip)
        return false;
    const std::string size =
        std::to_string(tip->geometry().width) + "x" + std::to_string(tip->geometry().height);
    for (int i = 0; i < 4; ++i) {
        const auto answer = probe.grab("[" + std::to_string(i) + "]", file);
        if (answer && answer.text == size)
            return true;
    }
    return false;
}

// The first thing the program does is ask for a server: OK takes the offered localhost. The console it
// then opens is not registered here: its error box is closed, and the icon then sits in the tray host.
void connect_to_localhost(probe_client& probe, const std::string& shots) {
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* d = t.window("Connect");
        return d && d->find("1000") && d->find("1000")->text() == "localhost";
    })) << probe.last_dump().text;
    EXPECT_TRUE(probe.grab("Connect", shots + "/connect.png"));
    ASSERT_TRUE(probe.click("Connect/1"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* box = window_of_class(t, "QMessageBox");
        return box && box->title() == "Tarnwick Connection Manager";
    })) << probe.last_dump().text;
    ASSERT_TRUE(probe.click("Tarnwick Connection Manager/1"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* icon = window_of_class(t, "QSystemTrayIconSys");
        return icon && icon->visible() && !window_of_class(t, "QMessageBox");
    })) << probe.last_dump().text;
}

// What the program needs to show on the display with the probe loaded. In the sanitizer build the leak
// checker now and then reports blocks that Qt Core and Qt's D-Bus support keep when this Qt program ends;
// the window's own code is checked for leaks in process by linkboss_test and the cases above.
std::map<std::string, std::string> display_environment(const probe_client& probe,
                                                       const krx::qt::testing::xvfb& display) {
    std::map<std::string, std::string> extra = probe.environment();
    extra["DISPLAY"] = display.display();
    extra["QT_QPA_PLATFORM"] = "xcb";
    extra["ASAN_OPTIONS"] = "intercept_tls_get_addr=0:detect_leaks=0";
    return extra;
}

// trayer as the tray host on the display.
std::unique_ptr<child_process> tray_host(const krx::qt::testing::xvfb& display, const std::string& output) {
    return std::make_unique<child_process>(
        "/usr/bin/trayer",
        std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                 "120", "--heighttype", "pixel", "--height", "32"},
        std::map<std::string, std::string>{{"DISPLAY", display.display()}}, output);
}

// The program itself on a private X server with a tray host: the icon docked in the tray, its menu by
// state, the dialogs, a status-change balloon, a second start that ends at once, and Exit.
TEST_F(linkboss_in_server, TrayIconUnderXvfbWithATrayHost) {
    if (!std::filesystem::exists("/usr/bin/trayer"))
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    krx::qt::testing::xvfb display;
    const auto host = tray_host(display, root() + "/trayer");
    krx::testing::scratch_dir sockets("linkboss-probe");
    probe_client probe(sockets.path() + "/probe.sock");
    const std::map<std::string, std::string> extra = display_environment(probe, display);
    const std::string shots = screenshot_folder();
    child_process program("linkboss", {}, environment(extra), root() + "/linkboss");
    ASSERT_TRUE(probe.wait_connected());

    ASSERT_NO_FATAL_FAILURE(connect_to_localhost(probe, shots));

    // The icon sits in the tray host; its context click gives the connected menu.
    EXPECT_TRUE(probe.grab("QSystemTrayIconSys", shots + "/icon.png"));
    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    ASSERT_TRUE(probe.click("QSystemTrayIconSys", right));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return window_of_class(t, "QMenu") != nullptr; }))
        << probe.last_dump().text;
    EXPECT_EQ(entries_of(*window_of_class(probe.last_dump(), "QMenu")),
              (std::vector<std::string>{"&Disconnect", "-", "&Properties", "-", "E&xit"}));
    ASSERT_TRUE(probe.choose("Properties"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* d = t.window("Properties");
        return d && d->find("1004") && d->find("1004")->text() == "5000";
    })) << probe.last_dump().text;
    EXPECT_TRUE(probe.grab("Properties", shots + "/properties.png"));
    ASSERT_TRUE(probe.click("Properties/2"));

    // Another client activates the server: the balloon tells it.
    com_ptr<IObjectService> other;
    ASSERT_EQ(bind(u"ryn:\\\\localhost", other), S_OK);
    ASSERT_EQ(other->Activate(FALSE), S_OK);
    ASSERT_TRUE(probe.wait_for(shows_balloon("KRX Server Status Change", "Local server activated.")))
        << probe.last_dump().text;
    EXPECT_TRUE(grab_balloon(probe, shots + "/balloon.png")) << probe.last_dump().text;

    // A second start signals the first and ends with 0.
    child_process second("linkboss", {}, environment(extra), root() + "/second");
    EXPECT_EQ(second.wait_exit(), 0) << second.err();

    ASSERT_TRUE(probe.click("QSystemTrayIconSys", right));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return window_of_class(t, "QMenu") != nullptr; }))
        << probe.last_dump().text;
    ASSERT_TRUE(probe.choose("Exit"));
    EXPECT_EQ(program.wait_exit(), 0) << program.err();
}

// The program with the build's tone as its default sound (copied under the install path as run.sh copies
// it) and no audio server to play on: a rising count has it load and decode the tone, then tell once that
// no audio output exists; the menu offers Acknowledge while the alarm rings and no longer after it.
TEST_F(linkboss_alarms, TheProgramLoadsTheBuiltToneAndAcknowledgeEndsTheAlarm) {
    if (!std::filesystem::exists("/usr/bin/trayer"))
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    std::filesystem::create_directories(root() + "/sounds");
    std::filesystem::copy_file(build_folder() / "sounds" / "Alarm.wav", root() + "/sounds/Alarm.wav");
    // Enabled, with the default file (AlarmWaveFile left out).
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0\\Linkboss", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD enable = 1;
    RegSetValueExW(key, u"AlarmEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
    RegCloseKey(key);

    krx::qt::testing::xvfb display;
    const auto host = tray_host(display, root() + "/trayer");
    krx::testing::scratch_dir sockets("linkboss-probe");
    probe_client probe(sockets.path() + "/probe.sock");
    std::map<std::string, std::string> extra = display_environment(probe, display);
    extra["PULSE_SERVER"] = "unix:" + root() + "/no-audio-server";
    const std::string shots = screenshot_folder();
    child_process program("linkboss", {}, environment(extra), root() + "/linkboss");
    ASSERT_TRUE(probe.wait_connected());
    ASSERT_NO_FATAL_FAILURE(connect_to_localhost(probe, shots));

    com_ptr<IAlarmStatus> alarms;
    ASSERT_NO_FATAL_FAILURE(make_subnet(alarms));
    set_machine_dword(hardware_key, u"Alarm0", 2);
    const std::string told = "linkboss: the alarm sound cannot play: no audio output device\n";
    ASSERT_TRUE(wait_until([&] { return program.err().find(told) != std::string::npos; })) << program.err();

    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    const auto menu_entries = [&] {
        EXPECT_TRUE(probe.click("QSystemTrayIconSys", right));
        EXPECT_TRUE(probe.wait_for([](const widget_tree& t) {
            return window_of_class(t, "QMenu") != nullptr;
        })) << probe.last_dump().text;
        const widget_node* menu = window_of_class(probe.last_dump(), "QMenu");
        return menu ? entries_of(*menu) : std::vector<std::string>{};
    };
    EXPECT_EQ(menu_entries(), (std::vector<std::string>{"&Acknowledge", "-", "&Disconnect", "-",
                                                        "&Properties", "-", "E&xit"}));
    EXPECT_TRUE(probe.grab("popup", shots + "/ringing_menu.png"));
    ASSERT_TRUE(probe.choose("Acknowledge"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return window_of_class(t, "QMenu") == nullptr; }));
    EXPECT_EQ(menu_entries(), (std::vector<std::string>{"&Disconnect", "-", "&Properties", "-", "E&xit"}));
    ASSERT_TRUE(probe.choose("Exit"));
    EXPECT_EQ(program.wait_exit(), 0) << program.err();
    // Told once for the whole alarm.
    const std::string err = program.err();
    EXPECT_EQ(err.find(told), err.rfind(told)) << err;
}

// Two real servers as redundant peers, each in a network namespace of its own.
class linkboss_peers : public peer_pair<> {
protected:
    linkboss_peers() : peer_pair({"linkboss-peer", "krxlb", "kl", 0x0AEC0001}) {} // 10.236.0.1 and .2

    // The store of a peer: the proxies registered as run.sh registers them, run as a service with its
    // install path, redundancy enabled with the other peer as its one peer.
    void configure(int index, bool active) {
        const namespaced_peer& p = m_peers[index];
        const auto env = p.environment();
        for (const char* library : {"KRX.ps.so", "RYN.ps.so"}) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, env);
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto service = krx::testing::run_program("ryn", {"-Service"}, {}, env);
        ASSERT_EQ(service.exit_code, 0) << service.err;
        const auto path = krx::testing::run_program(
            "krxreg", {"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0", "path", "REG_SZ", p.root->path() + "/"},
            {}, env);
        ASSERT_EQ(path.exit_code, 0) << path.err;
        write_state_file(index, active, active);
    }
};

// The program in the active peer's namespace, connected to its server under Xvfb with a tray host: when
// the standby peer stops, the active one loses it and the status-change balloon tells so.
TEST_F(linkboss_peers, TheBalloonTellsThatTheStandbyPeerStopped) {
    if (!std::filesystem::exists("/usr/bin/trayer"))
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    ASSERT_NO_FATAL_FAILURE(configure(0, true));
    ASSERT_NO_FATAL_FAILURE(configure(1, false));
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_NO_FATAL_FAILURE(start(1));
    namespaced_peer& active = m_peers[0];
    namespaced_peer& standby = m_peers[1];
    ASSERT_TRUE(wait_until([&] { return state_bits(active.state_path()) == ryn::state_bits_active; }))
        << active.server->err();
    ASSERT_TRUE(wait_until([&] { return state_bits(standby.state_path()) == ryn::state_bits_standby; }))
        << standby.server->err();

    krx::qt::testing::xvfb display;
    const auto host = tray_host(display, active.root->path() + "/trayer");
    krx::testing::scratch_dir sockets("linkboss-probe");
    probe_client probe(sockets.path() + "/probe.sock");
    std::map<std::string, std::string> env = active.environment();
    for (const auto& [name, value] : display_environment(probe, display))
        env[name] = value;
    const std::string shots = screenshot_folder();
    child_process program(ip_program(),
                          {"netns", "exec", active.netns, krx::testing::build_program("linkboss")}, env,
                          active.root->path() + "/linkboss");
    ASSERT_TRUE(probe.wait_connected());
    ASSERT_NO_FATAL_FAILURE(connect_to_localhost(probe, shots));

    standby.server->stop(SIGKILL);
    ASSERT_TRUE(
        probe.wait_for(shows_balloon("KRX Server Status Change", "Remote server '10.236.0.2' disconnected.")))
        << probe.last_dump().text << active.server->err();
    EXPECT_TRUE(grab_balloon(probe, shots + "/balloon.png")) << probe.last_dump().text;

    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    ASSERT_TRUE(probe.click("QSystemTrayIconSys", right));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return window_of_class(t, "QMenu") != nullptr; }))
        << probe.last_dump().text;
    ASSERT_TRUE(probe.choose("Exit"));
    EXPECT_EQ(program.wait_exit(), 0) << program.err();
}

} // namespace
