// Offchannel.ui in the real console: the real server with the out-of-band manager and the test driver's
// modems, in a network namespace of the test's own (the out-of-band listener takes its fixed port), a
// channel switched by a client, and a frame opened through IFrame on the manager: its view lists the
// channel, and "Reset" from the row's menu switches it home, the row going with the manager's event. Every
// step checked in the probe's dump and saved as a PNG (build/screenshots/offchannel_ui_console_test/<test>/).
// Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "own_network.h"

#include <Offchannel/offchannel.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <system/object_service.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

const widget_node* popup(const widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.class_name == "QMenu")
            return &window;
    return nullptr;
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

class manager_console : public console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "OffchannelTestDriver", "Offchannel", "UiTestTree"};
    }
    void SetUp() override {
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame.
        const std::string list = root() + "/offchannel_ui.list";
        std::ofstream(list) << "Offchannel.ui.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
    }

    krx::testing::program_result client(const char* program, const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program(program, all, {}, environment());
    }

    // Modulator 1 and demodulator 1 of the test driver on the bandwidth module's antenna, and modulator 1
    // switched towards the demodulator at 256 kbit/s.
    void switch_a_channel() {
        const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
        ASSERT_EQ(client("bandwidth_client", {"activate"}).out, "ok\n") << server().err();
        const auto segment = client("bandwidth_client", {"segment"});
        ASSERT_EQ(segment.exit_code, 0) << segment.err << server().err();
        ryn_test::set_text(driver_key + u"\\Placements", u"m1", "mod,1 " + line_after(segment.out, "up "));
        ryn_test::set_text(driver_key + u"\\Placements", u"d1",
                           "demod,1 " + line_after(segment.out, "down "));
        for (const char16_t* placed : {u"Placedm1", u"Placedd1"}) {
            DWORD result = 1;
            ASSERT_TRUE(ryn_test::wait_until([&] { return read_dword(driver_key, placed, result); }))
                << server().err();
            ASSERT_EQ(result, 0u);
        }
        ASSERT_EQ(client("offchannel_client", {"pool", "14000000000", "14020000000"}).out, "0x00000000\n");
        ASSERT_EQ(client("offchannel_client", {"configure", "1", "64000", "-1000"}).out, "0x00000000\n")
            << server().err();
        const auto switched = client("offchannel_client", {"switch", "2", "7", "0", "256000", "1", "1"});
        ASSERT_EQ(switched.out.substr(0, 11), "0x00000000 ") << switched.err << server().err();
    }

    // The out-of-band manager, through the server's object service.
    com_ptr<IOffchannelManager> manager() {
        com_ptr<IOffchannelManager> found;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IObjectService> service;
            com_ptr<IServiceProvider> services;
            if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
                FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())))
                return false;
            step = "QueryService";
            return SUCCEEDED(
                services->QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, found.put_void()));
        })) << step;
        return found;
    }

    com_ptr<IFrame> frame_on(IUnknown* object) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }
};

// The manager's node shows its view with the switched channel's row; "Reset" from the row's menu switches it
// home, and the row goes with the manager's event.
TEST_F(manager_console, the_managers_view_lists_a_switched_channel_and_reset_takes_it_home) {
    ASSERT_NO_FATAL_FAILURE(switch_a_channel());
    com_ptr<IOffchannelManager> object = manager();
    ASSERT_TRUE(object);
    ASSERT_TRUE(frame_on(object.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* view = t.find("frame/oob-channels");
            const widget_node* tree = t.find("frame/tree/tree-view");
            return view && view->visible() && view->rows.size() == 1 && view->rows[0].texts.size() == 5 &&
                   view->rows[0].texts[4] == "256Kbps" && tree && tree->row("Out of Band Manager");
        },
        "the manager's node and the switched channel's row"));
    save("opened");

    click_options right;
    right.button = mouse_button::right;
    right.item = probe().last_dump().find("frame/oob-channels")->rows[0].texts[0];
    ASSERT_TRUE(ryn_test::wait_until([&] { return probe().click("frame/oob-channels", right).ok; }));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* menu = popup(t);
            return menu && menu->entries.size() == 2 && menu->entry("Revert") && menu->entry("Reset");
        },
        "the row's menu"));
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Reset"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* view = t.find("frame/oob-channels");
            return !popup(t) && view && view->rows.empty();
        },
        "the row gone after the manager's event"));
    save("reset");
    const auto records = client("offchannel_client", {"events"});
    EXPECT_EQ(records.out, "record switch 0x00000000 sid\nrecord switch 0x00000000 sid\n") << records.err;
}

} // namespace
