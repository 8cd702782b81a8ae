// The QX530's UIs in the real console: the real server with the SNMP modem driver and Tallog, in a network
// namespace of the test's own where modemagent answers as a QX530 (its Eb/No 999: unlocked) and logs every
// request; the modem declared and named, one frame opened through IFrame on the unit and then on its
// modulator and demodulator (the name, the tree, the parameter view's groups and the bottom bar's columns
// checked in the probe's dump, each saved as a PNG), the unit's and the demodulator's General pages saved.
// "System Reboot" answered No sends nothing, Yes the one SET of the reboot object; "Circuit ID" and the
// gateway typed into the unit's parameter view and applied there, and a configuration name (below the
// view's fold) through the view's configuration, each reach modemagent as the SET of that object alone.
// Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "modem_console.h"

#include "qx530/qx530_ui.h"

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
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the file shares a unity batch with the other console cases.
namespace qx530_console {
namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;

constexpr CLSID manager_class = CLSID_MibDeviceManager;
constexpr const char* modem_address = "127.0.0.5";
constexpr ULONG modem_ip = 0x7F000005;
// The QX530's objects under the maker's enterprise number.
const std::string enterprise = "1.3.6.1.4.1.32473.";
const std::string rx_ebn0 = enterprise + "32.1.3.14.0";
const std::string reboot = enterprise + "32.1.1.7.0";
const std::string circuit_id = enterprise + "32.1.1.3.0";
const std::string gateway = enterprise + "32.1.1.9.4.0";
const std::string config3_name = enterprise + "32.1.1.10.3.1.2.3";
// A message box's buttons are named by the answers they give (Yes 6, No 7).
constexpr int yes_button = 6, no_button = 7;

std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The objects a logged request names, each "OID=VALUE".
std::vector<std::string> bindings_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = line.find(' ' + enterprise, at)) != std::string::npos) {
        const std::size_t end = line.find(' ', at + 1);
        out.push_back(line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end == std::string::npos ? line.size() : end;
    }
    return out;
}

using modem_console::shown_kind;

class qx530_console : public modem_console::modem_frames {
protected:
    qx530_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "QX520L", "UiTestTree"}; }
    void TearDown() override {
        m_frame.reset();
        m_unit.reset();
        console_harness::TearDown();
        m_modem.reset();
    }

    // The QX530 declared through the manager, named "Hub Q" and read; modemagent logs its requests.
    void declare() {
        m_modem = std::make_unique<krx::testing::peer_process>(
            "modemagent",
            std::vector<std::string>{"--port", "161", "--modem", modem_address, "--read", "tundra", "--write",
                                     "harvest", "--model", "qx530", "--object", rx_ebn0 + "=i:999",
                                     "--object", reboot + "=i:1"});
        ASSERT_EQ(m_modem->read_line(), "ready 161 1");
        com_ptr<ISnmpManager> manager;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
        }));
        com_ptr<ISnmpUnit> unit;
        ASSERT_EQ(manager->DeclareModem(4, modem_ip, 0, unit.put()), S_OK);
        ASSERT_EQ(unit->QueryInterface(IID_IQx530Unit, m_unit.put_void()), S_OK);
        ASSERT_EQ(m_unit->Refresh(), S_OK);
        ASSERT_EQ(m_unit->EnablePolling(TRUE), S_OK);
        QX_unit_props props{};
        ASSERT_EQ(m_unit->ReadProps(&props), S_OK);
        SysFreeString(props.Name);
        props.Name = SysAllocString(u"Hub Q");
        const HRESULT written = m_unit->WriteProps(&props);
        SysFreeString(props.Name);
        SysFreeString(props.ReadCommunity);
        SysFreeString(props.WriteCommunity);
        ASSERT_EQ(written, S_OK);
    }

    // The unit's modulator and demodulator, each read from the modem.
    std::vector<com_ptr<IUnknown>> devices() { return modem_console::unit_devices(m_unit.get()); }

    // The next SET modemagent logged (its GETs passed over); empty when it fell silent.
    std::string next_set() {
        for (;;) {
            const std::string line = m_modem->read_line();
            if (line.empty() || line.find(" set ") != std::string::npos)
                return line;
        }
    }

    // The shown object's menu (a right click on its item of the top bar) once it holds the entry wanted.
    bool home_menu(const std::string& wanted) {
        krx::qt::testing::click_options right;
        right.button = krx::qt::testing::mouse_button::right;
        right.at = krx::qt::testing::point{200, 20}; // on the object's item, short names too
        return open_menu_with("frame/top-bar", right, wanted);
    }

    // One frame, opened on each object in turn (the console ends with its last frame): its name, the unit
    // as the tree's root, the groups and columns as expected, then saved.
    void frames(const std::vector<com_ptr<IUnknown>>& objects, const std::vector<shown_kind>& kinds) {
        ASSERT_EQ(objects.size(), kinds.size());
        for (std::size_t k = 0; k < kinds.size(); ++k)
            ASSERT_NO_FATAL_FAILURE(shows(objects[k].get(), kinds[k], "Hub Q"));
    }

    // "System Reboot" from the unit's menu, answered by the button of that id.
    void answer_reboot(int button) {
        ASSERT_TRUE(home_menu("System Reboot"));
        ASSERT_TRUE(probe().choose("System Reboot"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* box = t.window("QX530 System Reboot");
                return box && box->find("6") && box->find("7");
            },
            "the reboot question"));
        if (button == no_button)
            save("reboot_question", "QX530 System Reboot");
        ASSERT_TRUE(probe().click("QX530 System Reboot/" + std::to_string(button)));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("QX530 System Reboot"); },
                             "the question answered"));
    }

    com_ptr<IQx530Unit> m_unit;
    std::unique_ptr<krx::testing::peer_process> m_modem;
};

TEST_F(qx530_console, the_units_three_objects_its_pages_its_reboot_and_its_edits) {
    ASSERT_NO_FATAL_FAILURE(declare());
    std::vector<com_ptr<IUnknown>> objects{com_ptr<IUnknown>(static_cast<IUnknown*>(m_unit.get()))};
    for (auto& d : devices())
        objects.push_back(d);
    ASSERT_EQ(objects.size(), 3u);
    // The unit first: the frame's view keeps the first object's when the frame opens its root again.
    ASSERT_NO_FATAL_FAILURE(frames(
        {objects[0]}, {{"unit",
                        "Hub Q",
                        {"System Information", "Modem Parameters", "Interface Parameters",
                         "Redundancy Parameters", "Utility Parameters", "Configurations", "Unit Alarm"},
                        {"Type: QX530", std::string("Address: ") + modem_address}}}));

    // The unit's General page, without "Enable Radio Devices".
    ASSERT_TRUE(home_menu("Properties"));
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/202");
            const auto* radio = t.find("sheet/211");
            return name && name->visible() && name->text() == "Hub Q" && (!radio || !radio->visible());
        },
        "the unit's General page"));
    save("unit_general", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));

    // Reboot answered No: nothing is sent; the next SET modemagent sees is the first edit's.
    ASSERT_NO_FATAL_FAILURE(answer_reboot(no_button));

    // "Circuit ID" and the gateway typed into the unit's parameter view, each applied from the view's menu
    // (its item of the top bar): each Apply sets that object alone.
    const struct {
        const char* group;
        int index; // the row's place under its group, from 1
        const char* typed;
        std::string binding; // how modemagent logs the SET's one object
    } typed[] = {
        {"System Information", 2, "LINK-7", circuit_id + "=x:" + hex("LINK-7")},
        {"Modem Parameters", 4, "10.20.30.7", gateway + "=a:10.20.30.7"},
    };
    for (const auto& e : typed) {
        SCOPED_TRACE(e.typed);
        const auto tree = probe().dump();
        ASSERT_TRUE(tree);
        // The view lists its groups; the row lies index rows below its group, its value on the right.
        const widget_node* view = tree->find("frame/view/parameter-view");
        ASSERT_TRUE(view && view->row(e.group)) << tree->text;
        const auto group = view->row(e.group)->geometry;
        const auto place = view->geometry();
        krx::qt::testing::click_options on_value;
        on_value.at = krx::qt::testing::point{place.width / 2,
                                              group.y - place.y + e.index * group.height + group.height / 2};
        ASSERT_TRUE(probe().click("frame/view/parameter-view", on_value));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* edit = t.find("frame/view/parameter-view/edit");
                return edit && edit->visible();
            },
            "the value's edit"));
        ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Ctrl+A"));
        ASSERT_TRUE(probe().type("frame/view/parameter-view/edit", e.typed));
        ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Return"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* edit = t.find("frame/view/parameter-view/edit");
                return edit && !edit->visible();
            },
            "the typed value committed"));
        krx::qt::testing::click_options right;
        right.button = krx::qt::testing::mouse_button::right;
        right.item = "Parameter View"; // the view's item of the top bar
        ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Apply"));
        ASSERT_TRUE(probe().choose("Apply"));
        const auto sent = bindings_of(next_set());
        ASSERT_EQ(sent.size(), 1u) << "the edited object alone";
        EXPECT_EQ(sent[0].find(e.binding), 0u) << sent[0];
    }
    save("unit_edited");

    // Edits through the unit's parameter-view configuration: each Apply sets exactly the edited object.
    com_ptr<ui::config::IConfiguration> config;
    ASSERT_EQ(qx520l_ui::qx530_ui::create_configuration(m_unit.get(), config.put()), S_OK);
    const auto row = [&](const char16_t* group, const char16_t* label) {
        com_ptr<ui::config::IParameter> found;
        com_ptr<ui::config::IEnumGroup> groups;
        EXPECT_EQ(config->EnumGroups(groups.put()), S_OK);
        for (com_ptr<ui::config::IGroup> g; !found && groups->Next(1, g.put(), nullptr) == S_OK;) {
            WCHAR title[64] = {};
            g->GetName(title, 64);
            com_ptr<ui::config::IEnumParameter> items;
            EXPECT_EQ(g->EnumParameters(items.put()), S_OK);
            for (com_ptr<ui::config::IParameter> p; items->Next(1, p.put(), nullptr) == S_OK;) {
                WCHAR name[64] = {};
                p->GetName(name, 64);
                if (std::u16string(title) == group && std::u16string(name) == label) {
                    found = p;
                    break;
                }
            }
        }
        EXPECT_TRUE(found) << "no row";
        return found;
    };
    const struct {
        const char16_t* group;
        const char16_t* label;
        const char16_t* typed;
        std::string object, value; // the one binding of the SET
    } edits[] = {
        {u"System Information", u"Circuit ID", u"LINK-9", circuit_id, "x:" + hex("LINK-9")},
        {u"Modem Parameters", u"Gateway", u"10.20.30.1", gateway, "a:10.20.30.1"},
        {u"Configurations", u"Configuration 3", u"weekend", config3_name, "x:" + hex("weekend")},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.object);
        com_ptr<ui::config::IParameter> p = row(e.group, e.label);
        ASSERT_TRUE(p);
        com_ptr<ui::config::IStringFormat> format;
        ASSERT_EQ(p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
        const WCHAR* typed = e.typed;
        ASSERT_EQ(format->Parse(&typed), S_OK);
        ASSERT_EQ(config->Apply(), S_OK);
        const auto sent = bindings_of(next_set());
        ASSERT_EQ(sent.size(), 1u) << "the edited object alone";
        EXPECT_EQ(sent[0].substr(0, e.object.size() + 1), e.object + "=");
        EXPECT_EQ(sent[0].find(e.value), e.object.size() + 1) << sent[0];
    }

    // Reboot answered Yes: the one SET of the reboot object, which the modem takes (no "Reboot Failed").
    ASSERT_NO_FATAL_FAILURE(answer_reboot(yes_button));
    EXPECT_EQ(bindings_of(next_set()), std::vector<std::string>{reboot + "=i:2"});
    // The command has returned with no box: the unit's menu opens again.
    ASSERT_TRUE(home_menu("System Reboot"));
    EXPECT_FALSE(probe().last_dump().window("Reboot Failed"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));

    // Then its modulator and demodulator, and the demodulator's General page.
    ASSERT_NO_FATAL_FAILURE(
        frames({objects[1], objects[2]},
               {
                   {"modulator",
                    "Modulator on Hub Q",
                    {"Basic Parameters", "Link Parameters", "Interface Parameters", "Alarms"},
                    {"Transmit Mode: (invalid)", "Frequency: 0Hz", "Data Rate: 0bps", "Transmit Power: 0dBm",
                     "Transmit Alarm: Tx Traffic OK"}},
                   {"demodulator",
                    "Demodulator on Hub Q",
                    {"Basic Parameters", "Link Parameters", "Interface Parameters", "Alarms", "Status"},
                    {"Frequency: 0Hz", "Data Rate: 0bps", "Eb/No: Unlocked", "Rx Signal Level: 0dBm",
                     "Receive Alarm: Rx Traffic OK"}},
               }));

    ASSERT_TRUE(home_menu("Properties"));
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/202");
            const auto* mask = t.find("sheet/212");
            return name && name->visible() && name->text() == "Demodulator" && mask && mask->visible();
        },
        "the demodulator's General page"));
    save("demodulator_general", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

} // namespace
} // namespace qx530_console
