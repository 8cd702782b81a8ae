// Reserva.ui in the real console: the real server with the bandwidth module and the in-band manager the
// planner asks, in a network namespace of the test's own (the in-band listener takes its fixed port), a
// satellite made over the proxies and a frame opened on it through IFrame; "CIR Enabled" from its menu, then
// its "CIR" page with a priority applied by OK. With the equipment server and a remote's in-band road besides
// (the road test's set-up), the CIR modes of the remote's antenna from its menu, one refused by the planner.
// Every step checked in the probe's dump and saved as a PNG
// (build/screenshots/reserva_ui_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include <Bandwidth/bandwidth.h>
#include <Reserva/reserva.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <onchannel_testing/inband_road.h>
#include <naming/bandwidth_moniker.h>
#include <system/object_service.h>
#include <win/guid.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

constexpr long long MHz = 1000000;
constexpr GUID cir_property = CLSID_ReservaProperty;

class satellite_console : public console_harness {
protected:
    satellite_console() { own_network = true; }
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "Onchannel", "UiTestTree"};
    }

    // A satellite "CIR bird" with a transponder, pools [14, 14.1) and [14.2, 14.5) GHz and an antenna.
    com_ptr<ISatellite> make_satellite() {
        com_ptr<IBandwidthManager> manager;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IObjectService> service;
            com_ptr<IServiceProvider> services;
            if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
                FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())))
                return false;
            step = "QueryService";
            return SUCCEEDED(
                services->QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, manager.put_void()));
        })) << step;
        if (!manager)
            return {};
        std::u16string name = u"CIR bird", nobody = u"not specified";
        SATELLITEDATA satellite_data{};
        satellite_data.Name = name.data();
        satellite_data.Operator = nobody.data();
        satellite_data.Contact = nobody.data();
        satellite_data.TxRfCenter = 14250000000;
        satellite_data.Translation = 2300000000;
        com_ptr<ISatellite> satellite;
        EXPECT_EQ(manager->CreateSatellite(&satellite_data, satellite.put()), S_OK);
        if (!satellite)
            return {};
        std::u16string transponder_name = u"Ku 1";
        TRANSPONDERDATA transponder_data{transponder_name.data(), RANGE{14000 * MHz, 14500 * MHz}, 0, -350};
        com_ptr<ITransponder> transponder;
        EXPECT_EQ(satellite->CreateTransponder(&transponder_data, transponder.put()), S_OK);
        for (RANGE range : {RANGE{14000 * MHz, 14100 * MHz}, RANGE{14200 * MHz, 14500 * MHz}}) {
            POOLDATA pool_data{range};
            com_ptr<IPool> pool;
            EXPECT_EQ(transponder->CreatePool(&pool_data, pool.put()), S_OK);
        }
        std::u16string antenna_name = u"Remote";
        ANTENNADATA antenna_data{antenna_name.data(),    nobody.data(),         nobody.data(), 0,
                                 RANGEARRAY{0, nullptr}, RANGEARRAY{0, nullptr}};
        com_ptr<IAntenna> antenna;
        EXPECT_EQ(satellite->CreateAntenna(&antenna_data, antenna.put()), S_OK);
        return satellite;
    }

    com_ptr<IFrame> frame_on(IUnknown* object) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }

    // The menu of the top bar's item (a right click on it) once it holds the entry wanted, opened again
    // while it does not; its entries as "text" ("text*" when checked), "-" for separators.
    std::vector<std::string> item_menu(const std::string& item, const std::string& wanted) {
        click_options right;
        right.button = mouse_button::right;
        right.item = item;
        std::vector<std::string> shown;
        const bool found = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            shown.clear();
            for (const auto& entry : popup(probe().last_dump())->entries)
                shown.push_back(entry.separator ? "-"
                                                : entry.text + (entry.checked.value_or(false) ? "*" : ""));
            if (std::find(shown.begin(), shown.end(), wanted) != shown.end())
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(found) << "the menu with " << wanted << "; the last dump:\n" << probe().last_dump().text;
        return shown;
    }
    // The satellite's menu with the entry wanted.
    std::vector<std::string> node_menu(const std::string& wanted) { return item_menu("CIR bird", wanted); }
};

// What the server's property holds: PriReserved, or -1 without the property.
long priority_of(ISatellite* satellite) {
    com_ptr<IProperties> bag;
    com_ptr<IReservaProperty> property;
    if (FAILED(satellite->QueryInterface(IID_IProperties, bag.put_void())) ||
        bag->IsObjectProperty(cir_property) != S_OK ||
        FAILED(bag->GetObject(cir_property, IID_IReservaProperty, property.put_void())))
        return -1;
    RESERVA_VALUE_PAIR parameters{}, results{};
    if (FAILED(property->GetValues(&parameters, &results)))
        return -1;
    return parameters.Second;
}

// The satellite's node: "CIR Enabled" from its menu adds the property, after which the menu checks it and
// offers "CIR Update" and Properties; the "CIR" page shows the planner's figures, and OK applies the
// priority typed.
TEST_F(satellite_console, the_satellites_menu_enables_cir_and_its_page_applies_a_priority) {
    com_ptr<ISatellite> satellite = make_satellite();
    ASSERT_TRUE(satellite);
    ASSERT_TRUE(frame_on(satellite.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tree = t.find("frame/tree/tree-view");
            return tree && tree->row("CIR bird");
        },
        "the satellite's node"));
    save("opened");

    const auto before = node_menu("CIR Enabled");
    EXPECT_EQ(std::find(before.begin(), before.end(), "CIR Update"), before.end()) << "CIR is off";
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("CIR Enabled"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return priority_of(satellite.get()) == 0; }))
        << "the property made";
    const auto after = node_menu("CIR Enabled*");
    EXPECT_NE(std::find(after.begin(), after.end(), "CIR Update"), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "Properties"), after.end());
    save("enabled-menu", "popup");

    ASSERT_TRUE(probe().choose("Properties"));
    // The satellite's own pages come first: the tabs are stepped through to "CIR".
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs") != nullptr; }, "the sheet"));
    for (int step = 0; step < 4; ++step) {
        const std::optional<widget_tree> shown = probe().dump();
        ASSERT_TRUE(shown);
        const widget_node* tabs = shown->find("sheet/tabs");
        if (tabs && tabs->text() == "CIR")
            break;
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    }
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tabs = t.find("sheet/tabs");
            const widget_node* priority = t.find("sheet/203");
            return tabs && tabs->text() == "CIR" && priority && priority->visible() &&
                   t.find("sheet/201")->text() == "0Hz" && priority->text() == "0Hz";
        },
        "the CIR page"));
    ASSERT_TRUE(probe().key("sheet/203", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/203", "30MHz"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/apply")->enabled(); }, "Apply enabled"));
    save("cir-page", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return priority_of(satellite.get()) == 30 * MHz; }))
        << "the priority applied";
}

// The remote's in-band road besides: the equipment server's units (its settings written while the server is
// stopped), the in-band subnet and the satellite whose antenna "Dish" carries the remote's modulator.
class antenna_console : public satellite_console {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "Onchannel", "PEL", "UiTestTree"};
    }
    void SetUp() override {
        satellite_console::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(restart_server([&] {
            for (const auto& setting : inband_road::equipment_settings()) {
                const auto set = krx::testing::run_program("krxreg", setting, {}, environment());
                ASSERT_EQ(set.exit_code, 0) << setting[2] << ": " << set.err;
            }
        }));
        const inband_road::server on{[&](const std::string& program, const std::vector<std::string>& args) {
                                         std::vector<std::string> all{"ryn:\\\\localhost"};
                                         all.insert(all.end(), args.begin(), args.end());
                                         return krx::testing::run_program(program, all, {}, environment());
                                     },
                                     [&] { return server().err(); }};
        ASSERT_NO_FATAL_FAILURE(inband_road::make_subnet(on));
        ASSERT_NO_FATAL_FAILURE(inband_road::place_and_uplink(on));
        // The subnet loaded again takes its home carrier's block for its policy's, which the planner's CIR
        // slot is measured by.
        ASSERT_NO_FATAL_FAILURE(restart_server());
    }

    // The road's satellite (the bandwidth module's first) and its antenna.
    void road_objects(com_ptr<ISatellite>& satellite, com_ptr<IAntenna>& antenna) {
        com_ptr<IObjectService> service;
        com_ptr<IServiceProvider> services;
        com_ptr<IBandwidthManager> manager;
        com_ptr<IEnumUnknown> satellites, antennas;
        com_ptr<IUnknown> first_satellite, first_antenna;
        std::string step;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
        ASSERT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
        ASSERT_EQ(services->QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, manager.put_void()),
                  S_OK);
        ASSERT_EQ(manager->EnumSatellites(satellites.put()), S_OK);
        ASSERT_EQ(satellites->Next(1, first_satellite.put(), nullptr), S_OK);
        ASSERT_EQ(first_satellite->QueryInterface(IID_ISatellite, satellite.put_void()), S_OK);
        ASSERT_EQ(satellite->EnumAntennas(antennas.put()), S_OK);
        ASSERT_EQ(antennas->Next(1, first_antenna.put(), nullptr), S_OK);
        ASSERT_EQ(first_antenna->QueryInterface(IID_IAntenna, antenna.put_void()), S_OK);
    }
};

// "values <fairness> <priority> <CIR reserved> <free>", read by the test process.
std::string values_of(IReservaProperty* property) {
    RESERVA_VALUE_PAIR parameters{}, results{};
    if (FAILED(property->GetValues(&parameters, &results)))
        return "GetValues failed";
    return "values " + std::to_string(parameters.First) + " " + std::to_string(parameters.Second) + " " +
           std::to_string(results.First) + " " + std::to_string(results.Second);
}

LONG mode_of(IReservaProperty* property, IAntenna* antenna) {
    LONG mode = -1;
    return SUCCEEDED(property->GetRemoteMode(antenna, &mode)) ? mode : -1;
}

// The remote's antenna is in the in-band subnet, so its menu offers the CIR modes with mode 1 checked. With
// the priority region given all the free bandwidth by the test process, "CIR Normal" (mode 2) is refused:
// the planner's text in a box under the entry's description, and after OK the antenna still reads and
// shows mode 1. With the region freed by the test process the same entry keeps mode 2, its CIR slot
// reserved beside the region.
TEST_F(antenna_console, a_cir_mode_refused_by_the_planner_shows_its_text_and_keeps_the_mode) {
    com_ptr<ISatellite> satellite;
    com_ptr<IAntenna> antenna;
    ASSERT_NO_FATAL_FAILURE(road_objects(satellite, antenna));
    com_ptr<IProperties> bag;
    ASSERT_EQ(satellite->QueryInterface(IID_IProperties, bag.put_void()), S_OK);
    ASSERT_EQ(bag->CreateObject(cir_property, cir_property), S_OK);
    com_ptr<IReservaProperty> property;
    ASSERT_EQ(bag->GetObject(cir_property, IID_IReservaProperty, property.put_void()), S_OK);
    // Fairness 0 and no region: the first plan, which gives the free bandwidth.
    RESERVA_VALUE_PAIR none{0, 0};
    ASSERT_EQ(property->SetParameters(&none), S_OK) << krx::testing::error_description() << server().err();
    RESERVA_VALUE_PAIR parameters{}, results{};
    ASSERT_EQ(property->GetValues(&parameters, &results), S_OK);
    const LONG free = results.Second;
    ASSERT_GT(free, 0) << values_of(property.get());
    RESERVA_VALUE_PAIR all_free{0, free};
    ASSERT_EQ(property->SetParameters(&all_free), S_OK);
    ASSERT_EQ(values_of(property.get()), "values 0 " + std::to_string(free) + " 0 0");
    ASSERT_EQ(mode_of(property.get(), antenna.get()), 1);

    ASSERT_TRUE(frame_on(antenna.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            return bar && bar->row("Dish");
        },
        "the antenna's item"));
    save("opened");
    using entries = std::vector<std::string>;
    // The antenna's own commands (its view's "Open" first), then the CIR modes.
    const entries own{"Open", "-", "Create Up Converter", "Create Down Converter", "-", "Delete"};
    auto with_own = [&](entries cir) {
        entries all = own;
        all.insert(all.end(), cir.begin(), cir.end());
        return all;
    };
    const entries modes = with_own({"CIR Disabled*", "CIR Normal", "CIR Priority", "-", "Properties"});
    EXPECT_EQ(item_menu("Dish", "CIR Disabled*"), modes);
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("CIR Normal"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* label = t.find("Enable CIR/qt_msgbox_label");
            return label && label->text() == "insufficient bandwidth to assign priority region";
        },
        "the planner's refusal"));
    save("refused", "Enable CIR");
    ASSERT_TRUE(probe().click("Enable CIR/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Enable CIR"); }, "the box closed"));
    EXPECT_EQ(mode_of(property.get(), antenna.get()), 1) << "the mode put back";
    EXPECT_EQ(values_of(property.get()), "values 0 " + std::to_string(free) + " 0 0");
    // The first menu after the box, whatever its reloads read since: the mode it shows is still 1.
    EXPECT_EQ(item_menu("Dish", "CIR Normal"), modes);
    save("after-refusal", "popup");
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));

    ASSERT_EQ(property->SetParameters(&none), S_OK);
    EXPECT_EQ(item_menu("Dish", "CIR Normal"), modes);
    ASSERT_TRUE(probe().choose("CIR Normal"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return mode_of(property.get(), antenna.get()) == 2; }))
        << "the mode kept; " << values_of(property.get());
    EXPECT_EQ(item_menu("Dish", "CIR Normal*"),
              with_own({"CIR Disabled", "CIR Normal*", "CIR Priority", "-", "Properties"}));
    EXPECT_EQ(probe().last_dump().window("Enable CIR"), nullptr) << "no refusal";
    save("kept", "popup");
    ASSERT_TRUE(probe().key("popup", "Escape"));
    RESERVA_VALUE_PAIR kept{}, planned{};
    ASSERT_EQ(property->GetValues(&kept, &planned), S_OK);
    EXPECT_GT(planned.First, 0) << "the mode's CIR slot reserved";
    EXPECT_EQ(planned.First + planned.Second, free) << values_of(property.get());
}

} // namespace
