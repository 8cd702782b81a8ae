// Reserva.ui in the real console: the real server with the bandwidth module and the in-band manager the
// planner asks, in a network namespace of the test's own (the in-band listener takes its fixed port), a
// satellite made over the proxies and a frame opened on it through IFrame; "CIR Enabled" from its menu, then
// its "CIR" page with a priority applied by OK. Every step checked in the probe's dump and saved as a PNG
// (build/screenshots/reserva_ui_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "own_network.h"

#include <Bandwidth/bandwidth.h>
#include <Reserva/reserva.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <naming/bandwidth_moniker.h>
#include <system/object_service.h>
#include <win/guid.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

constexpr long long MHz = 1000000;
constexpr GUID cir_property = krx::guid("43731826-D8EC-415E-9910-17061D3E1EE6");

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

class satellite_console : public console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "Onchannel", "UiTestTree"};
    }
    void SetUp() override {
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame: the guaranteed-bandwidth
        // plug-in, and the bandwidth one that gives satellites their class row.
        const std::string list = root() + "/reserva_ui.list";
        std::ofstream(list) << "Reserva.ui.so\nbandwidth-console.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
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

    // The satellite's menu (a right click on its item of the top bar) once it holds the entry wanted, opened
    // again while it does not; its entries as "text" ("text*" when checked), "-" for separators.
    std::vector<std::string> node_menu(const std::string& wanted) {
        click_options right;
        right.button = mouse_button::right;
        right.item = "CIR bird";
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

} // namespace
