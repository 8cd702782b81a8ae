// The hidden window against the real server, registered as run.sh registers it, with the subnet service:
// the connect binds ryn:\\localhost through its moniker, reads both records, advises the object service's
// events and attaches the subnet service's alarm status; a data change and an activation by another client
// reach the window (the second as a balloon); Disconnect detaches both sinks.
#include "server_process.h"
#include "window_fakes.h"

#include <linkboss/main_window.h>

#include <krx/com/ptr.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <system/object_service.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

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
        ASSERT_NO_FATAL_FAILURE(register_modules(build_module_rows({"Subnet"})));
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

TEST_F(linkboss_in_server, ConnectsThroughTheMonikerAndHearsTheServersEvents) {
    krx::ui::testing::fake_backend ui;
    linkboss_testing::fake_tray tray;
    linkboss_testing::fake_sound sound;
    linkboss::main_window window(tray, sound, u"");
    ui.on_modal = [&](HWND dialog) {
        ui.type(dialog, IDC_SERVER, u"localhost");
        ui.click(dialog, IDOK);
    };
    ASSERT_TRUE(window.create());
    // Start-up opens a console: connected first; the console's class is not registered here, so its
    // error is shown and the connection stays.
    ASSERT_TRUE(
        pump_until([&] { return window.connected() && window.alarm_attached() && !ui.boxes.empty(); }));
    ui.on_modal = nullptr;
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

} // namespace
