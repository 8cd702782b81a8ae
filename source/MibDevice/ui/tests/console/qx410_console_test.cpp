// The QX410L's and QX410I's UIs in the real console: the real server with the SNMP modem driver and
// Tallog, in a network namespace of the test's own where modemagent answers as a QX410L and a QX410I; a
// modem of each model declared, and one frame opened through IFrame on each of its three objects: the
// name, the tree, the parameter view's groups and the bottom bar's columns checked in the probe's dump,
// each kind saved as a PNG (build/screenshots/qx520l_ui_console_test/<test>/); the QX410L demodulator's
// General page edited and written by OK, the QX410I unit's menu with "System Reboot" and its General page
// without "Enable Radio Devices". Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "modem_console.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <win/guid.h>
#include <win/oleauto.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;

constexpr CLSID manager_class = CLSID_MibDeviceManager;

class qx410_console : public modem_console::modem_frames {
protected:
    qx410_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "QX520L", "UiTestTree"}; }
    void TearDown() override {
        m_frame.reset();
        m_unit.reset();
        console_harness::TearDown();
        m_modem.reset();
    }

    // A modem of model at address (its reading of Eb/No given), declared through the manager and named.
    void declare(const char* model, LONG type, const std::string& address, const char* ebn0,
                 const char16_t* name) {
        m_modem = std::make_unique<krx::testing::peer_process>(
            "modemagent",
            std::vector<std::string>{"--port", "161", "--modem", address, "--read", "tundra", "--write",
                                     "harvest", "--model", model, "--object",
                                     "1.3.6.1.4.1.32473.24.1.3.2.5.0=i:" + std::string(ebn0), "--quiet"});
        ASSERT_EQ(m_modem->read_line(), "ready 161 1");
        com_ptr<ISnmpManager> manager;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
        }));
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
        ASSERT_EQ(manager->DeclareModem(type, (a << 24) | (b << 16) | (c << 8) | d, 0, m_unit.put()), S_OK);
        // Its name, through the model's settings; then a read of every object.
        ASSERT_EQ(m_unit->Refresh(), S_OK);
        ASSERT_EQ(m_unit->EnablePolling(TRUE), S_OK);
        com_ptr<IQx410LUnit> l;
        com_ptr<IQx410IUnit> i;
        QX_unit_props props{};
        if (SUCCEEDED(m_unit->QueryInterface(IID_IQx410LUnit, l.put_void())))
            ASSERT_EQ(l->ReadProps(&props), S_OK);
        else
            ASSERT_EQ((m_unit->QueryInterface(IID_IQx410IUnit, i.put_void()), i->ReadProps(&props)), S_OK);
        SysFreeString(props.Name);
        props.Name = SysAllocString(name);
        const HRESULT written = l ? l->WriteProps(&props) : i->WriteProps(&props);
        SysFreeString(props.Name);
        SysFreeString(props.ReadCommunity);
        SysFreeString(props.WriteCommunity);
        ASSERT_EQ(written, S_OK);
    }

    // The unit's modulator and demodulator, each read from the modem.
    std::vector<com_ptr<IUnknown>> devices() { return modem_console::unit_devices(m_unit.get()); }

    // The shown object's menu (a right click on its item of the top bar) once it holds the entry wanted.
    bool home_menu(const std::string& wanted) {
        krx::qt::testing::click_options right;
        right.button = krx::qt::testing::mouse_button::right;
        right.at = krx::qt::testing::point{200, 20}; // on the object's item, short names too
        return open_menu_with("frame/top-bar", right, wanted);
    }

    com_ptr<ISnmpUnit> m_unit;
    std::unique_ptr<krx::testing::peer_process> m_modem;
};

using modem_console::shown_kind;

class qx410_console_cases : public qx410_console {
protected:
    // One frame, opened on each object in turn (the console ends with its last frame): its name, the
    // unit as the tree's root, the groups and columns as expected, then saved.
    void frames(const std::vector<com_ptr<IUnknown>>& objects, const std::vector<shown_kind>& kinds,
                const std::string& root) {
        ASSERT_EQ(objects.size(), kinds.size());
        for (std::size_t k = 0; k < kinds.size(); ++k)
            ASSERT_NO_FATAL_FAILURE(shows(objects[k].get(), kinds[k], root));
    }
};

TEST_F(qx410_console_cases, a_qx410l_units_three_objects_in_frames) {
    ASSERT_NO_FATAL_FAILURE(declare("qx410l", 6, "127.0.0.2", "999", u"Hub L"));
    std::vector<com_ptr<IUnknown>> objects{com_ptr<IUnknown>(m_unit.get())};
    for (auto& d : devices())
        objects.push_back(d);
    ASSERT_EQ(objects.size(), 3u);
    frames(objects,
           {
               {"unit",
                "Hub L",
                {"System Information", "Modem Parameters", "Interface Parameters", "Utility Parameters",
                 "Configuration Parameters", "Unit Alarm"},
                {"Type: QX410L", "Address: 127.0.0.2"}},
               {"modulator",
                "Modulator on Hub L",
                {"Basic Parameters", "Link Parameters", "Alarms"},
                {"Transmit Alarm: Tx Traffic OK", "Transmit Mode: Off", "Frequency: 0Hz", "Data Rate: 0bps",
                 "Tx Power Level: 0dBm"}},
               {"demodulator",
                "Demodulator on Hub L",
                {"Basic Parameters", "Link Parameters", "Alarms", "Status"},
                {"Frequency: 0Hz", "Data Rate: 0bps", "Eb/No: Unlocked", "Rx Signal Level: 0dBm",
                 "Receive Alarm: Rx Traffic OK"}},
           },
           "Hub L");

    // The demodulator's General page from its menu: the name and "Mask Unlock Alarm" edited, OK writes them
    // to the driver.
    ASSERT_TRUE(home_menu("Properties"));
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/202");
            const auto* mask = t.find("sheet/212");
            return name && name->visible() && name->text() == "Demodulator" && mask &&
                   mask->checked() == false;
        },
        "the demodulator's General page"));
    save("demodulator_general", "sheet");
    ASSERT_TRUE(probe().key("sheet/202", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/202", "Downlink"));
    ASSERT_TRUE(probe().click("sheet/212"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/212")->checked() == true; },
                         "Mask Unlock Alarm checked"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    com_ptr<IQx410LDemodulator> demodulator;
    ASSERT_EQ(objects[2]->QueryInterface(IID_IQx410LDemodulator, demodulator.put_void()), S_OK);
    QX_demodulator_info info{};
    ASSERT_EQ(demodulator->ReadInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.Name ? info.Name : u""), u"Downlink");
    EXPECT_EQ(info.MaskUnlockAlarm, 1);
    SysFreeString(info.Name);
    SysFreeString(info.UnitName);
}

TEST_F(qx410_console_cases, a_qx410i_units_three_objects_in_frames) {
    ASSERT_NO_FATAL_FAILURE(declare("qx410i", 7, "127.0.0.3", "570", u"Hub I"));
    std::vector<com_ptr<IUnknown>> objects{com_ptr<IUnknown>(m_unit.get())};
    for (auto& d : devices())
        objects.push_back(d);
    ASSERT_EQ(objects.size(), 3u);
    const shown_kind unit{"unit",
                          "Hub I",
                          {"System Information", "Modem Parameters", "Interface Parameters",
                           "Utility Parameters", "Configuration Parameters", "Unit Alarm"},
                          {"Type: QX410I", "Address: 127.0.0.3"}};
    frames({objects[0]}, {unit}, "Hub I");

    // The unit's menu holds "System Reboot"; its General page has no "Enable Radio Devices".
    ASSERT_TRUE(home_menu("System Reboot"));
    save("unit_menu", "popup");
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
    ASSERT_TRUE(home_menu("Properties"));
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/202");
            const auto* radio = t.find("sheet/211");
            return name && name->visible() && name->text() == "Hub I" && (!radio || !radio->visible());
        },
        "the unit's General page without Enable Radio Devices"));
    save("unit_general", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));

    frames({objects[1], objects[2]},
           {
               {"modulator",
                "Modulator on Hub I",
                {"Basic Parameters", "Link Parameters", "Alarms"},
                {"Transmit Alarm: Tx Traffic OK", "Transmit Mode: Off", "Frequency: 0Hz", "Data Rate: 0bps",
                 "Tx Power Level: 0dBm"}},
               {"demodulator",
                "Demodulator on Hub I",
                {"Basic Parameters", "Link Parameters", "Alarms", "Status"},
                {"Frequency: 0Hz", "Data Rate: 0bps", "Eb/No: Unlocked", "Rx Signal Level: 0dBm",
                 "Receive Alarm: Rx Traffic OK"}},
           },
           "Hub I");
}

} // namespace
