// The QX520L's, QX520I's and RT3180's UIs in the real console: the real server with the SNMP modem driver
// and Tallog, in a network namespace of the test's own where modemagent answers as the model; one modem
// declared and named (the QX520L's radio devices enabled), and one frame opened through IFrame on each of
// its objects in turn: the name, the tree, the parameter view's groups and the bottom bar's columns checked
// in the probe's dump (the demodulator, as the modem starts it, without an Eb/No reading or parked), each
// kind saved as a PNG (build/screenshots/qx520l_ui_console_test/<test>/); then the demodulator's General
// page edited and written by OK. One table row per model. Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "modem_console.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A namespace of its own: the file shares a unity batch with the QX410 console cases.
namespace qx520_console {
namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;

constexpr CLSID manager_class = CLSID_MibDeviceManager;
const std::string enterprise = "1.3.6.1.4.1.32473.";

std::u16string take(LPWSTR text) {
    std::u16string out(text ? text : u"");
    CoTaskMemFree(text);
    return out;
}

// The unit named through its model's settings record (the radio devices enabled where the model has them).
template <class Unit, class Props>
HRESULT name_unit(ISnmpUnit* unit, const IID& iid, const char16_t* name, bool radio) {
    com_ptr<Unit> model;
    if (HRESULT hr = unit->QueryInterface(iid, model.put_void()); FAILED(hr))
        return hr;
    Props props{};
    if (HRESULT hr = model->ReadProps(&props); FAILED(hr))
        return hr;
    CoTaskMemFree(props.Name);
    const std::size_t bytes = (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t);
    props.Name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(props.Name, name, bytes);
    if constexpr (requires { props.EnableRadio; })
        props.EnableRadio = radio ? 1 : 0;
    const HRESULT written = model->WriteProps(&props);
    CoTaskMemFree(props.Name);
    CoTaskMemFree(props.ReadCommunity);
    CoTaskMemFree(props.WriteCommunity);
    return written;
}

// A demodulator's name and "Mask Unlock Alarm", as the driver holds them.
template <class Demodulator, class Info>
HRESULT demodulator_state(IUnknown* object, const IID& iid, std::u16string& name, LONG& mask) {
    com_ptr<Demodulator> model;
    if (HRESULT hr = object->QueryInterface(iid, model.put_void()); FAILED(hr))
        return hr;
    Info info{};
    if (HRESULT hr = model->ReadInfo(&info); FAILED(hr))
        return hr;
    name = take(info.Name);
    take(info.UnitName);
    mask = info.MaskUnlockAlarm;
    return S_OK;
}

using modem_console::shown_kind;

struct model_case {
    const char* model; // modemagent's
    LONG type;         // DeclareModem's
    const char16_t* unit_name;
    HRESULT (*name)(ISnmpUnit*, const char16_t*, bool);
    HRESULT (*demodulator)(IUnknown*, std::u16string&, LONG&);
    std::vector<shown_kind> kinds;    // the unit first, then its objects in the unit's order
    std::vector<std::string> objects; // the modem's own, "OID=TYPE:VALUE" under the enterprise number
};
void PrintTo(const model_case& c, std::ostream* out) {
    *out << c.model;
}

using modem_console::first_texts;

class qx520_console : public modem_console::modem_frames, public ::testing::WithParamInterface<model_case> {
protected:
    qx520_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "QX520L", "UiTestTree"}; }
    void TearDown() override {
        m_frame.reset();
        m_unit.reset();
        console_harness::TearDown();
        m_modem.reset();
    }

    // The case's modem at 127.0.0.2, declared through the manager, named and read.
    void declare(const model_case& c) {
        std::vector<std::string> arguments{"--port",  "161",     "--modem", "127.0.0.2", "--read", "tundra",
                                           "--write", "harvest", "--model", c.model,     "--quiet"};
        for (const std::string& o : c.objects) {
            arguments.push_back("--object");
            arguments.push_back(enterprise + o);
        }
        m_modem = std::make_unique<krx::testing::peer_process>("modemagent", arguments);
        ASSERT_EQ(m_modem->read_line(), "ready 161 1");
        com_ptr<ISnmpManager> manager;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
        }));
        ASSERT_EQ(manager->DeclareModem(c.type, 0x7F000002, 0, m_unit.put()), S_OK);
        ASSERT_EQ(m_unit->Refresh(), S_OK);
        ASSERT_EQ(m_unit->EnablePolling(TRUE), S_OK);
        ASSERT_EQ(c.name(m_unit.get(), c.unit_name, true), S_OK);
    }

    // The unit's objects, each read from the modem.
    std::vector<com_ptr<IUnknown>> devices() { return modem_console::unit_devices(m_unit.get()); }

    // The shown object's menu (a right click on its item of the top bar) once it holds the entry wanted.
    bool home_menu(const std::string& wanted) {
        krx::qt::testing::click_options right;
        right.button = krx::qt::testing::mouse_button::right;
        right.at = krx::qt::testing::point{200, 20}; // on the object's item, short names too
        return open_menu_with("frame/top-bar", right, wanted);
    }

    // One frame, opened on each object in turn (the console ends with its last frame): its name, the unit
    // as the tree's root, the groups and columns as expected, then saved.
    void frames(const std::vector<com_ptr<IUnknown>>& objects, const std::vector<shown_kind>& kinds,
                const std::string& root) {
        ASSERT_EQ(objects.size(), kinds.size());
        for (std::size_t k = 0; k < kinds.size(); ++k)
            ASSERT_NO_FATAL_FAILURE(shows(objects[k].get(), kinds[k], root));
    }

    com_ptr<ISnmpUnit> m_unit;
    std::unique_ptr<krx::testing::peer_process> m_modem;
};

TEST_P(qx520_console, every_object_of_the_unit_in_a_frame_and_the_demodulators_general_page) {
    const model_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(declare(c));
    std::vector<com_ptr<IUnknown>> objects{com_ptr<IUnknown>(m_unit.get())};
    for (auto& d : devices())
        objects.push_back(d);
    ASSERT_NO_FATAL_FAILURE(frames(objects, c.kinds, c.kinds[0].name));

    // The demodulator shown again; its General page from its menu: the name and "Mask Unlock Alarm"
    // edited, OK writes them to the driver.
    const auto at = std::find_if(c.kinds.begin(), c.kinds.end(),
                                 [](const shown_kind& k) { return std::string(k.step) == "demodulator"; });
    ASSERT_NE(at, c.kinds.end());
    IUnknown* demodulator = objects[at - c.kinds.begin()].get();
    ASSERT_EQ(m_frame->Open(demodulator), S_OK);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto top = first_texts(t.find("frame/top-bar"));
            return std::find(top.begin(), top.end(), at->name) != top.end();
        },
        "the demodulator shown again"));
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
    std::u16string name;
    LONG mask = 0;
    ASSERT_EQ(c.demodulator(demodulator, name, mask), S_OK);
    EXPECT_EQ(name, u"Downlink");
    EXPECT_EQ(mask, 1);
}

// The rows of each model: the unit's groups and columns, then its objects'.
const model_case cases[] = {
    {"qx520l",
     2,
     u"Hub L",
     [](ISnmpUnit* u, const char16_t* n, bool r) {
         return name_unit<IQx520LUnit, QX520L_unit_props>(u, IID_IQx520LUnit, n, r);
     },
     [](IUnknown* o, std::u16string& n, LONG& m) {
         return demodulator_state<IQx520LDemodulator, QX520L_demodulator_info>(o, IID_IQx520LDemodulator, n,
                                                                               m);
     },
     {
         {"unit",
          "Hub L",
          {"System Information", "Interface Parameters", "Drop & Insert", "Utility Parameters",
           "AUPC Parameters", "Status Parameters"},
          {"Type: QX520L", "Address: 127.0.0.2"}},
         {"modulator",
          "Modulator on Hub L",
          {"Basic Parameters", "Advanced Parameters", "Interface Parameters", "AUPC Settings"},
          {"Frequency: 0Hz", "Data Rate: 0bps", "Transmit Status: Off (User)", "Alarm State: (invalid)"}},
         {"demodulator",
          "Demodulator on Hub L",
          {"Basic Parameters", "Advanced Parameters", "Interface Parameters"},
          {"Frequency: 0Hz", "Data Rate: 0bps", "Lock Status: N/A", "Alarm State: (invalid)"}},
         {"up_converter", "Up Converter", {"Basic Parameters", "Status Parameters"}, {}},
         {"down_converter", "Down Converter", {"Basic Parameters"}, {}},
     },
     // No Eb/No reading (999): "N/A", as the QX520 models show it.
     {"21.1.8.1.0=i:999"}},
    {"qx520i",
     1,
     u"Hub I",
     [](ISnmpUnit* u, const char16_t* n, bool r) {
         return name_unit<IQx520IUnit, QX520I_unit_props>(u, IID_IQx520IUnit, n, r);
     },
     [](IUnknown* o, std::u16string& n, LONG& m) {
         return demodulator_state<IQx520IDemodulator, QX520I_demodulator_info>(o, IID_IQx520IDemodulator, n,
                                                                               m);
     },
     {
         {"unit",
          "Hub I",
          {"System Information", "Interface Parameters", "Drop & Insert", "Utility Parameters",
           "AUPC Parameters", "Status Parameters"},
          {"Type: QX520I", "Address: 127.0.0.2"}},
         {"modulator",
          "Modulator on Hub I",
          {"Basic Parameters", "Advanced Parameters", "Interface Parameters", "AUPC Settings"},
          {"Frequency: 0Hz", "Data Rate: 0bps", "Transmit Status: Off (User)", "Alarm State: (invalid)"}},
         {"demodulator",
          "Demodulator on Hub I",
          {"Basic Parameters", "Advanced Parameters", "Interface Parameters"},
          {"Frequency: 50MHz", "Data Rate: 0bps", "Lock Status: Parked", "Alarm State: (invalid)"}},
     },
     // Tuned below the QX520I's band (52 to 176 MHz, in 100 Hz): parked.
     {"18.1.3.1.0=i:500000"}},
    {"rt3180",
     3,
     u"Hub R",
     [](ISnmpUnit* u, const char16_t* n, bool r) {
         return name_unit<IRt3180Unit, RT3180_unit_props>(u, IID_IRt3180Unit, n, r);
     },
     [](IUnknown* o, std::u16string& n, LONG& m) {
         return demodulator_state<IRt3180Demodulator, RT3180_demodulator_info>(o, IID_IRt3180Demodulator, n,
                                                                               m);
     },
     {
         {"unit",
          "Hub R",
          {"System Information", "Modem Parameters", "Interface Parameters", "AUPC Parameters",
           "Utility Parameters", "Unit Alarms"},
          {"Type: RT3180", "Address: 127.0.0.2"}},
         {"modulator",
          "Modulator on Hub R",
          {"Basic Parameters", "Link Parameters", "Alarms"},
          {"Frequency: 0Hz", "Data Rate: 0bps", "Transmit Status: Off (User)", "Alarm State: n/a"}},
         {"demodulator",
          "Demodulator on Hub R",
          {"Basic Parameters", "Link Parameters", "Alarms", "Status"},
          {"Frequency: 0Hz", "Data Rate: 0bps", "Lock Status: Unlocked", "Alarm State: n/a"}},
     },
     // No Eb/No reading (999): "Unlocked" on the RT3180.
     {"28.1.3.3.5.0=i:999"}},
};

INSTANTIATE_TEST_SUITE_P(models, qx520_console, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<model_case>& info) {
                             return std::string(info.param.model);
                         });

} // namespace
} // namespace qx520_console
