// pelc's device UI in the real console: the real server with PEL and Tallog, in a network namespace of the
// test's own, a QX410L node declared through the manager and played by unitsim; frames opened through
// IFrame on its modulator and demodulator, every step checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "parameter_view_console.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/own_user_descriptor.h>
#include <krx/testing/peer_process.h>
#include <system/krx.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

class device_console : public console_harness {
protected:
    device_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = manager({"write", "1", "LocalAddress=127.0.0.1", "Networks=1:1"});
            return first.exit_code == 0;
        })) << first.err;
        m_sim.emplace("unitsim", std::vector<std::string>{"--qx410l", "127.0.0.2/1", "--base-port", "49152"});
        // The declaration's registration is sent once: to a unit that listens, or the node stays
        // disconnected.
        ASSERT_EQ(unitsim_line(*m_sim, "ready"), "ready") << "unitsim ended before it was ready";
        const auto declared = manager({"declare", "0x34", "127.0.0.2", "0", "1", "hub"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server().err();
    }
    void TearDown() override {
        m_node.reset();
        console_harness::TearDown();
        m_sim.reset();
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    // The node's device at number, once the node's component is there.
    com_ptr<IUnknown> device(BYTE number) {
        com_ptr<IUnknown> found;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            if (!m_node &&
                FAILED(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:qx410l-127.0.0.2", m_node, &step)))
                return false;
            return SUCCEEDED(m_node->GetDevice(number, found.put()));
        })) << step;
        return found;
    }

    // A frame on the object, its tree shown.
    com_ptr<IFrame> frame_on(IUnknown* object) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }

    // The home object's menu (a right click on its item of the top bar) once it holds the entry wanted,
    // opened again while it does not; its entries as "text" ("text*" when checked), "-" for separators.
    std::vector<std::string> home_menu(const std::string& wanted) {
        click_options right;
        right.button = mouse_button::right;
        right.at = point{270, 20};
        std::vector<std::string> shown;
        const bool found = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            const auto* menu = popup(probe().last_dump());
            shown.clear();
            for (const auto& entry : menu->entries)
                shown.push_back(entry.separator ? "-" : entry.text + (entry.checked ? "*" : ""));
            if (std::find(shown.begin(), shown.end(), wanted) != shown.end())
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(found) << "the menu with " << wanted << "; the last dump:\n" << probe().last_dump().text;
        return shown;
    }
    static const widget_node* popup(const widget_tree& tree) {
        for (const auto& window : tree.windows)
            if (window.class_name == "QMenu")
                return &window;
        return nullptr;
    }

    // Guards the node (and so its devices) against this process's user, which the console runs as: every
    // right but those of mask.
    bool deny(ACCESS_MASK mask) {
        com_ptr<ISecureObject2> secure;
        if (!m_node || FAILED(m_node->QueryInterface(IID_ISecureObject2, secure.put_void())))
            return false;
        auto descriptor = krx::testing::own_user_descriptor((STANDARD_RIGHTS_ALL | 0xFFFF) & ~mask);
        return !descriptor.empty() &&
               SUCCEEDED(secure->SetSecurity(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                             descriptor.data(), static_cast<ULONG>(descriptor.size()), 0));
    }

    com_ptr<IXolmX> m_node;
    std::optional<krx::testing::peer_process> m_sim;
};

// The texts of a view's rows, their first column.
std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

// The icon of the tree's "Modulator 1" row, as the tree names it; "" without the row.
std::string modulator_icon(const widget_tree& t) {
    const auto* tree = t.find("frame/tree/tree-view");
    const auto* row = tree ? tree->row("Modulator 1") : nullptr;
    return row && !row->icons.empty() ? row->icons[0] : "";
}

// The device's columns as the frame's bottom bar shows them, from its UI.
bool bottom_bar_is(const widget_tree& t, const std::vector<std::string>& expected) {
    return first_texts(t.find("frame/bottom-bar")) == expected;
}

// A modulator in a frame of its own: its name on its node, the parameter view over its configuration, its
// columns in the bottom bar; Allocatable from its menu reaches PEL, and the column follows the server's
// event while the frame listens.
TEST_F(device_console, a_modulator_shows_its_view_and_columns_and_its_menu_reaches_pel) {
    com_ptr<IUnknown> modulator = device(1);
    ASSERT_TRUE(modulator);
    ASSERT_TRUE(frame_on(modulator.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Modulator 1"} &&
                   first_texts(t.find("frame/view/parameter-view")) ==
                       std::vector<std::string>{"Mod Status", "Mod Alarms", "Mod Alarm Mask",
                                                "Mod IF Parameters", "Mod Data Parameters"} &&
                   bottom_bar_is(t, {"Status: OK", "Frequency: N/A", "DataRate: N/A", "Power: N/A",
                                     "Allocation: Blocked"});
        },
        "the modulator's tree, parameter view and columns"));
    const auto top = first_texts(probe().last_dump().find("frame/top-bar"));
    EXPECT_NE(std::find(top.begin(), top.end(), "Modulator 1 on QX410L"), top.end());
    save("modulator");

    const auto menu = home_menu("Allocatable");
    EXPECT_NE(std::find(menu.begin(), menu.end(), "Allocatable"), menu.end());
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "Make Available"), menu.end()) << "the modem is available";
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Allocatable"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !popup(t) && bottom_bar_is(t, {"Status: OK", "Frequency: N/A", "DataRate: N/A",
                                                  "Power: N/A", "Allocation: Available"});
        },
        "the allocation column after the server's event"));
    EXPECT_EQ(home_menu("Allocatable*").back().empty(), false);
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
    save("allocatable");
}

// A demodulator: its own view and the Eb/N0 column; its sheet's two pages, one edit through each, written
// back to PEL by OK.
TEST_F(device_console, a_demodulator_shows_its_view_and_its_pages_round_trip) {
    com_ptr<IUnknown> demodulator = device(2);
    ASSERT_TRUE(demodulator);
    ASSERT_TRUE(frame_on(demodulator.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto rows = first_texts(t.find("frame/view/parameter-view"));
            return !rows.empty() && rows[0].rfind("Demod", 0) == 0 &&
                   bottom_bar_is(t, {"Status: OK", "Frequency: N/A", "DataRate: N/A", "Eb/N0: N/A",
                                     "Allocation: Blocked"});
        },
        "the demodulator's parameter view and columns"));
    save("demodulator");

    home_menu("Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    auto on_page = [](const char* tab, const char* field) {
        return [=](const widget_tree& t) {
            const auto* tabs = t.find("sheet/tabs");
            const auto* shown = t.find(std::string("sheet/") + field);
            return tabs && tabs->text() == tab && shown && shown->visible();
        };
    };
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return on_page("General", "1424")(t) && t.find("sheet/1424")->text() == "Demodulator 2" &&
                   t.find("sheet/1407")->text() == "Halmoor QX410 L-Band Demodulator" &&
                   t.find("sheet/1408")->text() == "2";
        },
        "the General page"));
    save("general", "sheet");
    ASSERT_TRUE(probe().key("sheet/1424", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/1424", "Downlink B"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(on_page("Modem", "1880"), "the Modem page"));
    save("modem", "sheet");
    click_options on_label;
    on_label.at = point{8, 8}; // a radio button takes clicks on its mark and text only
    ASSERT_TRUE(probe().click("sheet/1880", on_label));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/1880")->checked() == true; },
                         "TIDAL chosen"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    // What PEL holds now, read from this process.
    com_ptr<IDeviceX> device_x;
    com_ptr<IModemX> modem;
    ASSERT_EQ(demodulator->QueryInterface(IID_IDeviceX, device_x.put_void()), S_OK);
    ASSERT_EQ(demodulator->QueryInterface(IID_IModemX, modem.put_void()), S_OK);
    EXPECT_TRUE(ryn_test::wait_until([&] {
        DEVICEPROPS props{};
        if (FAILED(device_x->ReadProps(&props)))
            return false;
        const bool renamed = props.Name && std::u16string(props.Name) == u"Downlink B";
        CoTaskMemFree(props.Name);
        return renamed;
    })) << "the name written";
    MODEMPROPS flags{};
    ASSERT_EQ(modem->ReadProps(&flags), S_OK);
    if (flags.Allocator)
        flags.Allocator->Release();
    EXPECT_EQ(flags.Flags & 0xF0, 0x20u) << "TIDAL written";
}

// Make Available through PEL. With the server's failure threshold at 0 every modem is withdrawn: the menu
// offers "Make Available". With the threshold back at 3 the UI still shows what it read (it follows the
// server's events while shown); the command, taken by PEL with no box, makes PEL announce the modem's
// allocation, and the menu offers it no more.
TEST_F(device_console, make_available_from_the_menu_acts_through_pel) {
    const auto withdrawn = manager({"write", "1", "ModemFailureThreshold=0"});
    ASSERT_EQ(withdrawn.exit_code, 0) << withdrawn.err;
    com_ptr<IUnknown> modulator = device(1);
    ASSERT_TRUE(modulator);
    ASSERT_TRUE(frame_on(modulator.get()));
    home_menu("Make Available");
    save("menu-withdrawn", "popup");
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));

    const auto restored = manager({"write", "1", "ModemFailureThreshold=3"});
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    home_menu("Make Available");
    ASSERT_TRUE(probe().choose("Make Available"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed"));
    std::vector<std::string> after;
    EXPECT_TRUE(ryn_test::wait_until([&] {
        after = home_menu("Allocatable");
        probe().key("popup", "Escape");
        probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
        return std::find(after.begin(), after.end(), "Make Available") == after.end();
    })) << testing::PrintToString(after);
    EXPECT_FALSE(probe().last_dump().window("Make Available")) << probe().last_dump().text;
    save("available");
}

// Without the devices' change right (0x0004) PEL refuses both commands: each refusal shows in its box under
// its caption, and neither changes what the menu offers.
TEST_F(device_console, make_available_and_allocatable_refused_by_pel_show_their_boxes) {
    const auto withdrawn = manager({"write", "1", "ModemFailureThreshold=0"});
    ASSERT_EQ(withdrawn.exit_code, 0) << withdrawn.err;
    com_ptr<IUnknown> modulator = device(1);
    ASSERT_TRUE(modulator);
    ASSERT_TRUE(deny(0x0004));
    ASSERT_TRUE(frame_on(modulator.get()));
    for (const std::string command : {"Make Available", "Allocatable"}) {
        SCOPED_TRACE(command);
        const std::string caption =
            command == "Make Available" ? "Make Available Failed!" : "Toggle Allocatable Failed!";
        home_menu("Make Available");
        ASSERT_TRUE(probe().choose(command));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) { return !popup(t) && box_text(t, caption) == "Access is denied."; },
            "the refusal in its box (the system's text for E_ACCESSDENIED)"))
            << box_text(probe().last_dump(), caption);
        save(command == "Make Available" ? "make-available-refused" : "allocatable-refused", caption);
        ASSERT_TRUE(probe().click(caption + "/1"));
        ASSERT_TRUE(wait_for([&](const widget_tree& t) { return !t.window(caption); }, "the box closed"));
    }
    const auto menu = home_menu("Make Available");
    EXPECT_EQ(menu,
              (std::vector<std::string>{"Open", "-", "Make Available", "Allocatable", "-", "Properties"}))
        << "nothing changed";
    ASSERT_TRUE(probe().key("popup", "Escape"));
}

// A device's state image follows the alarm count its unit reports while the tree shows it: the server
// active (it takes units' reports), unitsim sends the unit's status report ('?', written here byte by
// byte) with two alarm bits in the modulator's word, then a report without; the modulator's row goes from
// no alarm to alarmed and back, its icon its type's throughout, and its Status column with it.
TEST_F(device_console, a_modulators_state_image_follows_the_alarms_its_unit_reports) {
    com_ptr<IUnknown> modulator = device(1);
    ASSERT_TRUE(modulator);
    ASSERT_TRUE(frame_on(modulator.get()));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return modulator_icon(t) == "no alarm, icon 106"; },
                         "the modulator without alarms"));
    save("no-alarm", "frame/tree");
    // The unit 127.0.0.2, network 1, no unit alarms, alarm state 0, type '4', one item: the unit's (kind 1,
    // index 0, 12 bytes), two lead bytes, then the alarm words (little-endian) of the unit and devices 1, 2.
    const auto report = [](const std::string& modulator_word) {
        return "send 127.0.0.2 ? 7f00000201000034" + std::string("01") + "0100000c" + "0000" + "0000" +
               modulator_word + "0000";
    };
    // Sent again until the tree shows it: the receiver opens its port as the server becomes active.
    const auto shown_after = [&](const std::string& word, const std::string& wanted,
                                 const std::string& status) {
        return ryn_test::wait_until([&] {
            return m_sim->write_line(report(word)) &&
                   probe().wait_for(
                       [&](const widget_tree& t) {
                           const auto bar = first_texts(t.find("frame/bottom-bar"));
                           return modulator_icon(t) == wanted && !bar.empty() && bar[0] == status;
                       },
                       std::chrono::seconds(5));
        });
    };
    const auto activated = manager({"activate"});
    ASSERT_EQ(activated.exit_code, 0) << activated.err;
    ASSERT_TRUE(shown_after("0300", "alarmed, icon 106", "Status: 2 Alarms")) << probe().last_dump().text;
    save("alarmed", "frame/tree");
    ASSERT_TRUE(shown_after("0000", "no alarm, icon 106", "Status: OK")) << probe().last_dump().text;
}

// The modulator's columns follow the unit while its frame is shown: unitsim's unit takes 1.2 GHz in its
// group 65, the view's Refresh has PEL poll the unit, and PEL's state event reaches the bottom bar. Its
// tree row keeps its icon and state image.
TEST_F(device_console, a_modulators_columns_follow_its_unit_while_shown) {
    com_ptr<IUnknown> modulator = device(1);
    ASSERT_TRUE(modulator);
    ASSERT_TRUE(frame_on(modulator.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto shown = first_texts(t.find("frame/bottom-bar"));
            return shown.size() == 5 && shown[0] == "Status: OK" && modulator_icon(t) == "no alarm, icon 106";
        },
        "the modulator's columns and icon"));
    ASSERT_TRUE(m_sim->write_line("group 127.0.0.2 1:65 " + std::string(12, '0') + "000047868c00" +
                                  std::string(20, '0')));
    ASSERT_EQ(unitsim_line(*m_sim, "ok group"), "ok group");
    ASSERT_TRUE(choose_view_command(probe(), "Refresh"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto shown = first_texts(t.find("frame/bottom-bar"));
            return shown.size() == 5 && shown[1] == "Frequency: 1.2GHz";
        },
        "the frequency the unit took, in its column"));
    EXPECT_EQ(modulator_icon(probe().last_dump()), "no alarm, icon 106");
    save("followed");
}

} // namespace
