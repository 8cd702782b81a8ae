// The channel dialog's "Advanced" block in the real console for a modulator of the equipment server: the
// real server with the equipment server, bandwidth and out-of-band modules in a network namespace of the
// test's own, an RT3180 unit made through the equipment server's manager and played by unitsim, its modem
// pair placed on the bandwidth module's antenna. pelc names the modulator and gives its extra block, so
// Enable on the antenna's "Out of band" page fills the dialog with it and "Extra" opens the block in the
// parameter view. Every step checked in the probe's dump and saved as a PNG
// (build/screenshots/offchannel_ui_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include <Bandwidth/bandwidth.h>
#include <Offchannel/offchannel.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <system/object_service.h>
#include <win/servprov.h>
#include <naming/bandwidth_moniker.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace offchannel_console_testing {
HRESULT make_rt3180_unit(ULONG address);
}

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

std::string line_after(const std::string& text, const std::string& tag) {
    const auto at = text.find(tag);
    if (at == std::string::npos)
        return {};
    const auto start = at + tag.size();
    return text.substr(start, text.find('\n', start) - start);
}

// The rows of the "Out of band" page's list as "NAME|CONFIG".
std::vector<std::string> config_rows(const widget_tree& t) {
    std::vector<std::string> out;
    if (const widget_node* list = t.find("sheet/201"))
        for (const auto& row : list->rows)
            out.push_back(row.texts.size() > 1 ? row.texts[0] + "|" + row.texts[1] : "");
    return out;
}

class advanced_console : public console_harness {
protected:
    advanced_console() { own_network = true; }
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "PEL", "Offchannel", "UiTestTree"};
    }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = client("pel_manager_client", {"write", "1", "LocalAddress=127.0.0.1"});
            return first.exit_code == 0;
        })) << first.err;
        m_sim.emplace("unitsim", std::vector<std::string>{"--rt3180", "127.0.0.2", "--base-port", "49152"});
    }
    void TearDown() override {
        console_harness::TearDown();
        if (m_sim)
            m_sim->write_line("quit");
        m_sim.reset();
    }

    krx::testing::program_result client(const char* program, const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program(program, all, {}, environment());
    }

    template <class T>
    com_ptr<T> service_object(REFGUID clsid, REFIID iid) {
        com_ptr<IObjectService> service;
        com_ptr<IServiceProvider> services;
        com_ptr<T> found;
        std::string step;
        if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
            FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())) ||
            FAILED(services->QueryService(clsid, iid, found.put_void())))
            return {};
        return found;
    }

    // The unit at 127.0.0.2 made through the equipment server's manager, and its modulator and demodulator
    // placed on the converters of the bandwidth module's antenna.
    void place_unit() {
        ASSERT_EQ(offchannel_console_testing::make_rt3180_unit(0x7F000002), S_OK) << server().err();
        ASSERT_EQ(client("bandwidth_client", {"activate"}).out, "ok\n") << server().err();
        const auto segment = client("bandwidth_client", {"segment"});
        ASSERT_EQ(segment.exit_code, 0) << segment.err << server().err();
        const auto placed = client("bandwidth_client",
                                   {"place", line_after(segment.out, "up "), line_after(segment.out, "down "),
                                    "pel:rt3180-127.0.0.2,1,0", "pel:rt3180-127.0.0.2,2,0"});
        ASSERT_EQ(placed.out, "ok\n") << placed.err << server().err();
    }

    // The first antenna of the bandwidth module's first satellite; null when there is none.
    com_ptr<IAntenna> first_antenna() {
        com_ptr<IBandwidthManager> bandwidth =
            service_object<IBandwidthManager>(CLSID_bandwidthManager, IID_IBandwidthManager);
        com_ptr<IEnumUnknown> satellites, antennas;
        com_ptr<IUnknown> satellite_item, antenna_item;
        com_ptr<ISatellite> satellite;
        com_ptr<IAntenna> antenna;
        if (!bandwidth || FAILED(bandwidth->EnumSatellites(satellites.put())) ||
            satellites->Next(1, satellite_item.put(), nullptr) != S_OK ||
            FAILED(satellite_item->QueryInterface(IID_ISatellite, satellite.put_void())) ||
            FAILED(satellite->EnumAntennas(antennas.put())) ||
            antennas->Next(1, antenna_item.put(), nullptr) != S_OK ||
            FAILED(antenna_item->QueryInterface(IID_IAntenna, antenna.put_void())))
            return {};
        return antenna;
    }

    // The antenna's sheet from its top-bar item's menu, turned to its "Out of band" page with one row.
    void open_page() {
        click_options right;
        right.button = mouse_button::right;
        right.item = probe().last_dump().find("frame/top-bar")->rows[4].texts[0];
        ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Properties"));
        ASSERT_TRUE(probe().choose("Properties"));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs"); }, "the sheet"));
        for (int tab = 0; tab < 8 && probe().last_dump().find("sheet/tabs")->text() != "Out of band"; ++tab) {
            ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
            ASSERT_TRUE(probe().dump());
        }
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                return t.find("sheet/tabs")->text() == "Out of band" && t.find("sheet/201") &&
                       t.find("sheet/201")->visible() && config_rows(t).size() == 1;
            },
            "the Out of band page with the unit's modulator"));
    }

    std::optional<krx::testing::peer_process> m_sim;
};

TEST_F(advanced_console, an_equipment_server_modulator_is_enabled_with_its_extra_block) {
    ASSERT_NO_FATAL_FAILURE(place_unit());
    com_ptr<IAntenna> antenna = first_antenna();
    ASSERT_TRUE(antenna);
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(antenna.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            return bar && bar->rows.size() > 4 && !bar->rows[4].texts.empty();
        },
        "the antenna's node"));
    ASSERT_NO_FATAL_FAILURE(open_page());
    EXPECT_EQ(config_rows(probe().last_dump()), std::vector<std::string>{"Modulator on Gateway 7|Disabled"})
        << "pelc names the unit's modulator";
    save("page", "sheet");

    click_options first_row;
    first_row.item = "Modulator on Gateway 7";
    ASSERT_TRUE(ryn_test::wait_until([&] { return probe().click("sheet/201", first_row).ok; }));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/203")->enabled(); }, "Enable enabled"));
    ASSERT_TRUE(probe().click("sheet/203"));
    // pelc's default block gives the dialog its "Extra" button.
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("Dialog/206") && t.find("Dialog/208")->enabled(); },
                 "the channel dialog with Extra enabled"));
    save("dialog", "Dialog");
    ASSERT_TRUE(probe().click("Dialog/208"));
    const std::string view = "Advanced/parameter-view";
    const std::string group = "FEC & Modulation/";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* shown = t.find(view);
            return shown && shown->visible() && shown->row("FEC & Modulation");
        },
        "the Advanced dialog's parameter view over pelc's block"));
    save("advanced", "Advanced");

    // The modulation chosen in the view goes into the dialog's copy with OK.
    click_options on_value;
    on_value.item = group + "Modulation";
    on_value.at = point{170, 8};
    ASSERT_TRUE(probe().click(view, on_value));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("options") != nullptr; }, "the options"));
    save("options", "options");
    click_options on_option;
    on_option.item = "8PSK";
    ASSERT_TRUE(probe().click("options", on_option));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("options"); }, "the option chosen"));
    save("chosen", "Advanced");
    ASSERT_TRUE(probe().click("Advanced/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Advanced") && t.window("Dialog"); },
                         "the Advanced dialog closed by OK"));

    for (const auto& [field, text] : {std::pair{"Dialog/206", "64Kbps"}, {"Dialog/207", "-10dBm"}}) {
        ASSERT_TRUE(probe().key(field, "Ctrl+A"));
        ASSERT_TRUE(probe().type(field, text));
    }
    ASSERT_TRUE(probe().click("Dialog/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("Dialog") &&
                   config_rows(t) == std::vector<std::string>{"Modulator on Gateway 7|-10dBm@64Kbps"};
        },
        "the row with the configuration taken"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    // The manager holds the configuration with the block as the view left it.
    com_ptr<IOffchannelManager> manager =
        service_object<IOffchannelManager>(CLSID_OffchannelManager, IID_IOffchannelManager);
    ASSERT_TRUE(manager);
    com_ptr<IKwsModulator> modulator;
    std::string step;
    ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:rt3180-127.0.0.2,1,0", IID_IKwsModulator,
                                      modulator.put_void(), &step),
              S_OK)
        << step;
    IKwsModulator* asked[] = {modulator.get()};
    KWS_MODULATOR_ARRAY request{1, asked};
    OBS_CHANNEL_CONFIG_ARRAY configs{};
    ASSERT_EQ(manager->GetModulatorConfigs(&request, &configs), S_OK);
    ASSERT_EQ(configs.Count, 1u);
    const OBS_CHANNEL_CONFIG& config = configs.Items[0];
    const std::string stored = std::to_string(config.Enabled) + " " + std::to_string(config.BitRate) + " " +
                               std::to_string(config.Power) + " " +
                               krx::testing::to_hex(config.Extra.Data, config.Extra.Size);
    if (config.Modulator)
        config.Modulator->Release();
    CoTaskMemFree(config.Extra.Data);
    CoTaskMemFree(configs.Items);
    // 8PSK (3) over pelc's default block: QPSK (1), 3/4 rate, Turbo.
    EXPECT_EQ(stored, "1 64000 -1000 3a030202") << server().err();
}

} // namespace
