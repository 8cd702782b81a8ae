// The RT3180A's UIs in the real console: the real server with the SNMP modem driver and Tallog, in a network
// namespace of the test's own where modemagent answers as an RT3180A whose demodulator is parked (its data
// rate the driver's parking rate); the modem declared and named, and one frame opened through IFrame on its
// unit, modulator and demodulator in turn: the name, the tree, the parameter view's groups and the bottom
// bar's columns checked in the probe's dump, each saved as a PNG
// (build/screenshots/qx520l_ui_console_test/<test>/); the unit's and the demodulator's General pages; an
// edit of the demodulator's view applied from the menu reaches modemagent as a SET of that one object.
// Skipped where no namespace can be made.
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
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the file shares a unity batch with the other console cases.
namespace rt3180a_console {
namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;

constexpr CLSID manager_class = CLSID_MibDeviceManager;
constexpr LONG rt3180a_type = 5;
// The modem's objects the test reads or sets: the demodulator's data rate and acquisition sweep width.
constexpr const char* rx_data_rate = "1.3.6.1.4.1.32473.47.1.2.4.6.0";
constexpr const char* rx_sweep_width = "1.3.6.1.4.1.32473.47.1.2.4.17.0";

// modemagent with its request log, read on a thread of its own so that its output never fills.
class logged_modem {
public:
    explicit logged_modem(std::vector<std::string> args) : m_process("modemagent", std::move(args)) {
        m_ready = m_process.read_line();
        m_reader = std::thread([this] {
            for (;;) {
                std::string line = m_process.read_line();
                std::lock_guard lock(m_mutex);
                if (line.empty() && m_ending)
                    return;
                if (!line.empty())
                    m_lines.push_back(std::move(line));
            }
        });
    }
    ~logged_modem() {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_process.finish();
        m_reader.join();
    }
    const std::string& ready() const { return m_ready; }
    std::vector<std::string> lines_with(const std::string& part) {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const auto& l : m_lines)
            if (l.find(part) != std::string::npos)
                found.push_back(l);
        return found;
    }

private:
    krx::testing::peer_process m_process;
    std::string m_ready;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    bool m_ending = false;
    std::thread m_reader;
};

// The bindings of a logged request: its words after "id=N".
std::vector<std::string> bindings_of(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> out;
    bool after_id = false;
    for (std::string w; words >> w;) {
        if (after_id)
            out.push_back(w);
        else if (w.rfind("id=", 0) == 0)
            after_id = true;
    }
    return out;
}

using modem_console::shown_kind;

class rt3180a_console_case : public modem_console::modem_frames {
protected:
    rt3180a_console_case() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "QX520L", "UiTestTree"}; }
    void TearDown() override {
        m_frame.reset();
        m_unit.reset();
        console_harness::TearDown();
        m_modem.reset();
    }

    // The RT3180A at 127.0.0.2, its demodulator parked, declared through the manager, named and read.
    void declare() {
        m_modem = std::make_unique<logged_modem>(std::vector<std::string>{
            "--port", "161", "--modem", "127.0.0.2", "--read", "tundra", "--write", "harvest", "--model",
            "rt3180a", "--object", std::string(rx_data_rate) + "=i:279620"});
        ASSERT_EQ(m_modem->ready(), "ready 161 1");
        com_ptr<ISnmpManager> manager;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
        }));
        ASSERT_EQ(manager->DeclareModem(rt3180a_type, 0x7F000002, 0, m_unit.put()), S_OK);
        ASSERT_EQ(m_unit->Refresh(), S_OK);
        ASSERT_EQ(m_unit->EnablePolling(TRUE), S_OK);
        com_ptr<IRt3180AUnit> unit;
        ASSERT_EQ(m_unit->QueryInterface(IID_IRt3180AUnit, unit.put_void()), S_OK);
        RT3180_unit_props props{};
        ASSERT_EQ(unit->ReadProps(&props), S_OK);
        CoTaskMemFree(props.Name);
        static constexpr char16_t name[] = u"Hub A";
        props.Name = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof name));
        std::memcpy(props.Name, name, sizeof name);
        const HRESULT written = unit->WriteProps(&props);
        CoTaskMemFree(props.Name);
        CoTaskMemFree(props.ReadCommunity);
        CoTaskMemFree(props.WriteCommunity);
        ASSERT_EQ(written, S_OK);
    }

    std::vector<com_ptr<IUnknown>> objects() {
        std::vector<com_ptr<IUnknown>> found{com_ptr<IUnknown>(m_unit.get())};
        for (auto& device : modem_console::unit_devices(m_unit.get()))
            found.push_back(device);
        return found;
    }

    // The shown object's menu (a right click on its item of the top bar) once it holds the entry wanted.
    bool home_menu(const std::string& wanted) {
        krx::qt::testing::click_options right;
        right.button = krx::qt::testing::mouse_button::right;
        right.at = krx::qt::testing::point{200, 20};
        return open_menu_with("frame/top-bar", right, wanted);
    }

    // The frame shows the object: its name, the unit as the tree's root, the groups and columns wanted.
    void shows(IUnknown* object, const shown_kind& want) { modem_frames::shows(object, want, "Hub A"); }

    // The shown object's General page from its menu, checked, saved and closed.
    void general_page(const char* step, const std::function<bool(const widget_tree&)>& shown) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(home_menu("Properties"));
        ASSERT_TRUE(probe().choose("Properties"));
        ASSERT_TRUE(wait_for(shown, "the General page"));
        save(step, "sheet");
        ASSERT_TRUE(probe().close("sheet"));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
    }

    com_ptr<ISnmpUnit> m_unit;
    std::unique_ptr<logged_modem> m_modem;
};

TEST_F(rt3180a_console_case, unit_modulator_and_parked_demodulator_and_an_edit_sent_as_its_one_object) {
    ASSERT_NO_FATAL_FAILURE(declare());
    const auto found = objects();
    ASSERT_EQ(found.size(), 3u);

    // The unit first (a frame opened again on its root keeps the child's view): its groups, its columns,
    // no "System Reboot" in its menu, its General page without "Enable Radio Devices".
    ASSERT_NO_FATAL_FAILURE(
        shows(found[0].get(), {"unit",
                               "Hub A",
                               {"System Information", "Modem Parameters", "Interface Parameters",
                                "AUPC Parameters", "Utility Parameters", "Unit Alarms"},
                               {"Type: RT3180A", "Address: 127.0.0.2"}}));
    ASSERT_TRUE(home_menu("Properties"));
    const auto* menu = popup(probe().last_dump());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->entry("System Reboot"), nullptr);
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) == nullptr; }, "the menu closed"));
    ASSERT_NO_FATAL_FAILURE(general_page("unit_general", [](const widget_tree& t) {
        const auto* name = t.find("sheet/202");
        const auto* radio = t.find("sheet/211");
        return name && name->visible() && name->text() == "Hub A" && (!radio || !radio->visible());
    }));

    ASSERT_NO_FATAL_FAILURE(shows(found[1].get(), {"modulator",
                                                   "Modulator on Hub A",
                                                   {"Basic Parameters", "Link Parameters", "Alarms"},
                                                   {"Frequency: 0Hz", "Data Rate: 0bps",
                                                    "Transmit Status: Off (User)", "Alarm State: n/a"}}));
    ASSERT_NO_FATAL_FAILURE(
        shows(found[2].get(),
              {"demodulator",
               "Demodulator on Hub A",
               {"Basic Parameters", "Link Parameters", "Alarms", "Status"},
               {"Frequency: 0Hz", "Data Rate: 279.62Kbps", "Lock Status: Parked", "Alarm State: n/a"}}));
    ASSERT_NO_FATAL_FAILURE(general_page("demodulator_general", [](const widget_tree& t) {
        const auto* name = t.find("sheet/202");
        const auto* mask = t.find("sheet/212");
        return name && name->visible() && name->text() == "Demodulator" && mask && mask->visible();
    }));

    // "Acq Sweep Width" typed in the view and applied from the menu: one SET, of that object alone.
    krx::qt::testing::click_options on_row;
    on_row.item = "Basic Parameters/Acq Sweep Width";
    ASSERT_TRUE(probe().click("frame/view/parameter-view", on_row));
    ASSERT_TRUE(probe().key("frame/view/parameter-view", "Return"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* edit = t.find("frame/view/parameter-view/edit");
            return edit && edit->visible();
        },
        "the row's edit open"));
    ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Ctrl+A"));
    ASSERT_TRUE(probe().type("frame/view/parameter-view/edit", "1234"));
    ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Return"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* edit = t.find("frame/view/parameter-view/edit");
            return edit && !edit->visible() && edit->text() == "1234";
        },
        "the typed value committed"));
    save("demodulator_edited");
    EXPECT_TRUE(m_modem->lines_with(" set ").empty()) << "nothing sent before Apply";
    // The view's own commands: the menu of its item in the top bar.
    krx::qt::testing::click_options view_item;
    view_item.button = krx::qt::testing::mouse_button::right;
    view_item.item = "Parameter View";
    ASSERT_TRUE(open_menu_with("frame/top-bar", view_item, "Apply"));
    ASSERT_TRUE(probe().choose("Apply"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return !m_modem->lines_with(" set ").empty(); }));
    const auto sets = m_modem->lines_with(" set ");
    ASSERT_EQ(sets.size(), 1u) << sets[0];
    EXPECT_EQ(bindings_of(sets[0]), std::vector<std::string>{std::string(rx_sweep_width) + "=i:1234"});
}

} // namespace
} // namespace rt3180a_console
