// Offchannel.ui in the real console: the real server with the out-of-band manager and the test driver's
// modems, in a network namespace of the test's own (the out-of-band listener takes its fixed port), a
// channel switched by a client, and a frame opened through IFrame on the manager: its view lists the
// channel, and "Reset" from the row's menu switches it home, the row going with the manager's event; a frame
// on an antenna, its sheet's "Out of band" page enabling a modulator through the channel dialog. Every
// step checked in the probe's dump and saved as a PNG (build/screenshots/offchannel_ui_console_test/<test>/).
// Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include <Bandwidth/bandwidth.h>
#include <Offchannel/offchannel.h>
#include <naming/bandwidth_moniker.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <system/object_service.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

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
    manager_console() { own_network = true; }
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "OffchannelTestDriver", "Offchannel", "UiTestTree"};
    }

    krx::testing::program_result client(const char* program, const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program(program, all, {}, environment());
    }

    // The test driver's modems of names ("m1", "d1"...) on the converters of the bandwidth module's antenna.
    void place(const std::vector<std::u16string>& names) {
        const std::u16string driver_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";
        ASSERT_EQ(client("bandwidth_client", {"activate"}).out, "ok\n") << server().err();
        const auto segment = client("bandwidth_client", {"segment"});
        ASSERT_EQ(segment.exit_code, 0) << segment.err << server().err();
        for (const std::u16string& name : names) {
            const bool up = name[0] == u'm';
            ryn_test::set_text(driver_key + u"\\Placements", name,
                               (up ? "mod," : "demod,") + krx::platform::to_utf8(name.substr(1)) + " " +
                                   line_after(segment.out, up ? "up " : "down "));
        }
        for (const std::u16string& name : names) {
            DWORD result = 1;
            ASSERT_TRUE(ryn_test::wait_until([&] {
                return read_dword(driver_key, u"Placed" + name, result);
            })) << server().err();
            ASSERT_EQ(result, 0u);
        }
    }

    // Modulator 1 and demodulator 1 of the test driver on the bandwidth module's antenna, and modulator 1
    // switched towards the demodulator at 256 kbit/s.
    void switch_a_channel() {
        ASSERT_NO_FATAL_FAILURE(place({u"m1", u"d1"}));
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

// The first antenna of the bandwidth module's first satellite; null when there is none.
com_ptr<IAntenna> first_antenna() {
    com_ptr<IObjectService> service;
    com_ptr<IServiceProvider> services;
    com_ptr<IBandwidthManager> bandwidth;
    com_ptr<IEnumUnknown> satellites, antennas;
    com_ptr<IUnknown> satellite_item, antenna_item;
    com_ptr<ISatellite> satellite;
    com_ptr<IAntenna> antenna;
    std::string step;
    if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
        FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())) ||
        FAILED(services->QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, bandwidth.put_void())) ||
        FAILED(bandwidth->EnumSatellites(satellites.put())) ||
        satellites->Next(1, satellite_item.put(), nullptr) != S_OK ||
        FAILED(satellite_item->QueryInterface(IID_ISatellite, satellite.put_void())) ||
        FAILED(satellite->EnumAntennas(antennas.put())) ||
        antennas->Next(1, antenna_item.put(), nullptr) != S_OK ||
        FAILED(antenna_item->QueryInterface(IID_IAntenna, antenna.put_void())))
        return {};
    return antenna;
}

// The rows of the "Out of band" page's list as "NAME|CONFIG".
std::vector<std::string> config_rows(const widget_tree& t) {
    std::vector<std::string> out;
    if (const widget_node* list = t.find("sheet/201"))
        for (const auto& row : list->rows)
            out.push_back(row.texts.size() > 1 ? row.texts[0] + "|" + row.texts[1] : "");
    return out;
}

// The antenna's sheet in the console: its "Out of band" page lists the antenna's two modulators disabled;
// Enable opens the channel dialog, a bit rate without its unit is refused under its field, and the row
// shows the configuration taken; OK stores it, so that the next sheet reads it back from the manager.
TEST_F(manager_console, the_antennas_out_of_band_page_enables_a_modulator) {
    ASSERT_NO_FATAL_FAILURE(place({u"m1", u"m2"}));
    com_ptr<IAntenna> antenna = first_antenna();
    ASSERT_TRUE(antenna);
    ASSERT_TRUE(frame_on(antenna.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            return bar && bar->rows.size() > 4 && !bar->rows[4].texts.empty();
        },
        "the antenna's node"));
    // The home object's item, the fifth of the top bar, gives the antenna's menu.
    click_options right;
    right.button = mouse_button::right;
    right.item = probe().last_dump().find("frame/top-bar")->rows[4].texts[0];
    const auto open_sheet = [&] {
        ASSERT_TRUE(ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            if (popup(probe().last_dump())->entry("Properties"))
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        })) << probe().last_dump().text;
        ASSERT_TRUE(probe().choose("Properties"));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs"); }, "the sheet"));
        for (int tab = 0; tab < 8 && probe().last_dump().find("sheet/tabs")->text() != "Out of band"; ++tab) {
            ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
            ASSERT_TRUE(probe().dump());
        }
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                return t.find("sheet/tabs")->text() == "Out of band" && t.find("sheet/201") &&
                       t.find("sheet/201")->visible() && config_rows(t).size() == 2;
            },
            "the Out of band page with the antenna's modulators"));
    };
    ASSERT_NO_FATAL_FAILURE(open_sheet());
    EXPECT_EQ(config_rows(probe().last_dump()),
              (std::vector<std::string>{"Modulator|Disabled", "Modulator|Disabled"}))
        << "the test driver's modems are named by their device UI";
    save("page", "sheet");

    click_options first_row;
    first_row.item = "Modulator";
    ASSERT_TRUE(ryn_test::wait_until([&] { return probe().click("sheet/201", first_row).ok; }));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/203")->enabled(); }, "Enable enabled"));
    ASSERT_TRUE(probe().click("sheet/203"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("Dialog/206"); }, "the channel dialog"));
    for (const auto& [field, text] : {std::pair{"Dialog/206", "512 Kbps"}, {"Dialog/207", "-10dBm"}}) {
        ASSERT_TRUE(probe().key(field, "Ctrl+A"));
        ASSERT_TRUE(probe().type(field, text));
    }
    ASSERT_TRUE(probe().click("Dialog/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* help = t.window("help_popup");
            return help && help->text() == "expected a unit specifier" && t.window("Dialog");
        },
        "the refusal under the bit rate"));
    save("refused-bit-rate", "Dialog");
    ASSERT_TRUE(probe().key("Dialog/206", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Dialog/206", "64Kbps"));
    ASSERT_TRUE(probe().click("Dialog/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("Dialog") &&
                   config_rows(t) ==
                       std::vector<std::string>{"Modulator|-10dBm@64Kbps", "Modulator|Disabled"};
        },
        "the row with the configuration taken"));
    save("enabled", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    ASSERT_NO_FATAL_FAILURE(open_sheet());
    EXPECT_EQ(config_rows(probe().last_dump()),
              (std::vector<std::string>{"Modulator|-10dBm@64Kbps", "Modulator|Disabled"}))
        << "the configuration read back from the manager";
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

} // namespace
