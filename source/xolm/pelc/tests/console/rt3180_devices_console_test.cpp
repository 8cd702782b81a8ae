// pelc's RT3180 modulator and demodulator in the real console: the
// real server with PEL and Tallog, in a network namespace of the test's own, an RT3180 unit made through the
// manager and played by unitsim; frames opened through IFrame, every step checked in the probe's dump and
// saved as a PNG (build/screenshots/pelc_console_test/<test>/). Rows are typed into the drawn parameter
// view and applied from its menu; what reaches the unit is unitsim's record of the write. Skipped where no
// namespace can be made.
#include <tarnview/testing/console_harness.h>

#include <Bandwidth/bandwidth_shared.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <naming/pel_binder.h>
#include <win/servprov.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

bool holds(const std::vector<std::string>& texts, const std::string& wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// The text of a message box's label, "" when the box is not there.
std::string box_text(const widget_tree& t, const std::string& title) {
    const auto* box = t.window(title);
    const auto* label = box ? box->find("qt_msgbox_label") : nullptr;
    return label ? label->text() : "";
}

constexpr const char* view_path = "frame/view/parameter-view";

class rt3180_devices_console : public console_harness {
protected:
    rt3180_devices_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = krx::testing::run_program("pel_manager_client",
                                              {"ryn:\\\\localhost", "write", "1", "LocalAddress=127.0.0.1"},
                                              {}, environment());
            return first.exit_code == 0;
        })) << first.err;
        // An active server sends what the views apply.
        const auto activated = krx::testing::run_program(
            "pel_manager_client", {"ryn:\\\\localhost", "activate"}, {}, environment());
        ASSERT_EQ(activated.exit_code, 0) << activated.err << server().err();
        m_sim.emplace("unitsim", std::vector<std::string>{"--rt3180", "127.0.0.2", "--base-port", "49152"});
        ASSERT_EQ(next("ready"), "ready");
        // Once registered the unit gives its own name: the one it is stored with, so names hold either way.
        ASSERT_TRUE(m_sim->write_line("name 127.0.0.2 Gateway 7"));
        ASSERT_NO_FATAL_FAILURE(make_unit());
    }
    void TearDown() override {
        m_unit.reset();
        console_harness::TearDown();
        m_sim.reset();
    }

    // unitsim's next line that starts with prefix; empty at its end of output.
    std::string next(const std::string& prefix) {
        for (;;) {
            const std::string line = m_sim->read_line();
            if (line.rfind(prefix, 0) == 0 || line.empty())
                return line;
        }
    }

    // The requests the unit answered so far (unitsim's count), and their blocks by command id.
    struct answered_requests {
        unsigned long requests = 0;
        std::map<unsigned, unsigned long> blocks;
    };
    answered_requests answered() {
        answered_requests out;
        EXPECT_TRUE(m_sim->write_line("count 127.0.0.2"));
        const std::string prefix = "count 127.0.0.2 requests ";
        std::istringstream line(next(prefix).substr(prefix.size()));
        line >> out.requests;
        for (std::string pair; line >> pair;) {
            const auto colon = pair.find(':');
            out.blocks[std::stoul(pair.substr(0, colon))] = std::stoul(pair.substr(colon + 1));
        }
        return out;
    }

    // The unit made through the manager, as "Create Modem Router" makes it.
    void make_unit() {
        com_ptr<IUnknown> service;
        std::string step;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
        com_ptr<IServiceProvider> services;
        com_ptr<IManagerX> manager;
        ASSERT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
        ASSERT_EQ(services->QueryService(CLSID_PelManager, IID_IManagerX, manager.put_void()), S_OK);
        std::u16string name = u"Gateway 7";
        RT3180_DATA data{name.data(), 0, 1, 0x7F000002, 0xFFFFFF00, 0, 90000};
        com_ptr<IRT3180Unit> made;
        ASSERT_EQ(manager->CreateRT3180(&data, made.put()), S_OK);
        ASSERT_EQ(made->QueryInterface(IID_IUnknown, m_unit.put_void()), S_OK);
    }

    // After a restart: the server activated again, the unit it read from its store bound through the
    // manager.
    void find_unit() {
        krx::testing::program_result activated;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            activated = krx::testing::run_program("pel_manager_client", {"ryn:\\\\localhost", "activate"}, {},
                                                  environment());
            return activated.exit_code == 0;
        })) << activated.err;
        com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
        ASSERT_TRUE(services);
        com_ptr<IPelBinder> binder;
        ASSERT_EQ(services->QueryService(CLSID_PelManager, IID_IPelBinder, binder.put_void()), S_OK);
        // An RT3180 unit's node type is its class byte, 58.
        ASSERT_EQ(binder->BindNode(58, 0x7F000002, IID_IUnknown, m_unit.put_void()), S_OK);
    }

    // The unit's first modulator or demodulator.
    com_ptr<IUnknown> device(bool modulator) {
        com_ptr<IKwsUnit> kws;
        EXPECT_EQ(m_unit->QueryInterface(IID_IKwsUnit, kws.put_void()), S_OK);
        com_ptr<IEnumUnknown> devices;
        if (!kws ||
            FAILED(modulator ? kws->EnumModulators(devices.put()) : kws->EnumDemodulators(devices.put())))
            return {};
        com_ptr<IUnknown> found;
        ULONG fetched = 0;
        devices->Next(1, found.put(), &fetched);
        return found;
    }

    com_ptr<IFrame> frame_on(IUnknown* object) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }

    // The menu the click opens, once it holds the entry wanted, opened again while it does not; its
    // entries as "text" ("text*" when checked), "-" for separators.
    std::vector<std::string> menu_with(const click_options& how, const std::string& wanted) {
        std::vector<std::string> shown;
        const bool found = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", how).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            const auto* menu = popup(probe().last_dump());
            shown.clear();
            for (const auto& entry : menu->entries)
                shown.push_back(entry.separator ? "-" : entry.text + (entry.checked ? "*" : ""));
            if (holds(shown, wanted))
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(found) << "the menu with " << wanted << "; the last dump:\n" << probe().last_dump().text;
        return shown;
    }
    // The home object's menu (a right click on its item of the top bar).
    std::vector<std::string> home_menu(const std::string& wanted) {
        click_options right;
        right.button = mouse_button::right;
        right.at = point{270, 20};
        return menu_with(right, wanted);
    }
    // The parameter view's own menu (its item of the top bar): Apply, Refresh.
    bool view_command(const std::string& command) {
        click_options on_view;
        on_view.item = "Parameter View";
        menu_with(on_view, command);
        return probe().choose(command).ok &&
               probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
    }

    // The row's value typed into the view's editor (a click on its value opens it) and committed.
    bool type_row(const std::string& row, const std::string& text) {
        click_options on_value;
        on_value.item = row;
        on_value.at = value_point(view_path);
        const std::string edit = std::string(view_path) + "/edit";
        // A row under a group folded just before shows once the view has laid its rows out again.
        auto clicked = probe().click(view_path, on_value);
        const bool shown = clicked.ok || ryn_test::wait_until([&] {
                               clicked = probe().click(view_path, on_value);
                               return clicked.ok;
                           });
        if (!shown)
            ADD_FAILURE() << "the click on " << row << ": " << clicked.text;
        return shown && probe().wait_for([&](const widget_tree& t) {
            const auto* editor = t.find(edit);
            return editor && editor->visible();
        }) && probe().key(edit, "Ctrl+A").ok &&
               probe().type(edit, text).ok && probe().key(edit, "Return").ok;
    }

    // A row's value as the parameter view's model holds it, "(none)" when the row is not there.
    std::string value_of(const std::string& group, const std::string& label) {
        const auto answer = probe().request("items", {{"target", view_path}});
        const auto tree = answer.ok ? widget_tree::parse(answer.text) : std::nullopt;
        if (!tree || tree->windows.empty())
            return "(none)";
        bool in_group = false;
        for (const auto& row : tree->windows[0].rows) {
            if (row.level == 0)
                in_group = !row.texts.empty() && row.texts[0] == group;
            else if (in_group && row.texts.size() > 1 && row.texts[0] == label)
                return row.texts[1];
        }
        return "(none)";
    }

    // pelc_change_records_client on the server with the words after its name.
    krx::testing::program_result on_records(const std::vector<std::string>& words) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), words.begin(), words.end());
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        const auto result = krx::testing::run_program("pelc_change_records_client", all, {}, env);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result;
    }

    com_ptr<IUnknown> m_unit;
    std::optional<krx::testing::peer_process> m_sim;
};

// The modulator in a frame of its own: named on its unit, its four groups (the stored frequency of 0 Hz
// marked invalid), its columns; a frequency out of range typed into the view is refused by Apply with
// nothing sent; a good one, kept by the view's Refresh before it is applied, reaches the unit as exactly
// its field; its General page.
TEST_F(rt3180_devices_console, the_modulator_shows_its_view_and_page_and_a_typed_row_reaches_the_unit) {
    com_ptr<IUnknown> modulator = device(true);
    ASSERT_TRUE(modulator);
    // The unit reports its transmit group (1.2 GHz): the server holds those fields, the view edits them.
    for (const char* line : {"group 127.0.0.2 34 000147868C00FB32", "report 127.0.0.2 69"})
        ASSERT_TRUE(m_sim->write_line(line)) << line;
    com_ptr<IFrame> frame = frame_on(modulator.get());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Modulator"} &&
                   holds(first_texts(t.find("frame/top-bar")), "Modulator on Gateway 7") &&
                   first_texts(t.find(view_path)) ==
                       std::vector<std::string>{"Modulator Status", "Modulator Alarms",
                                                "Modulator IF Parameters", "Modulator Data Parameters"} &&
                   first_texts(t.find("frame/bottom-bar")) ==
                       std::vector<std::string>{"Status: OK", "Frequency: 1.2GHz", "DataRate: 0bps",
                                                "Power: N/A", "Allocation: Blocked"};
        },
        "the modulator's tree, name, parameter view and columns"));
    save("modulator");

    const std::string frequency = "Modulator IF Parameters/Tx Frequency";
    ASSERT_TRUE(type_row(frequency, "3GHz"));
    ASSERT_TRUE(view_command("Apply"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return box_text(t, "Unable to apply").find("Tx Frequency") != std::string::npos;
        },
        "Apply refused with the invalid row"));
    save("invalid", "frame");
    save("apply-refused", "Unable to apply");
    ASSERT_TRUE(probe().click("Unable to apply/1"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Unable to apply"); }, "the box closed"));

    ASSERT_TRUE(type_row(frequency, "1.3GHz"));
    const auto typed_shown = [&](const widget_tree& t) {
        return value_of("Modulator IF Parameters", "Tx Frequency") == "1.3GHz" &&
               holds(first_texts(t.find("frame/bottom-bar")), "Frequency: 1.2GHz");
    };
    ASSERT_TRUE(wait_for(typed_shown, "the typed frequency shown, the unit's in the column"));
    // Refresh reads the server's blocks again and keeps the unsent edit.
    ASSERT_TRUE(view_command("Refresh"));
    ASSERT_TRUE(wait_for(typed_shown, "the edit kept after a Refresh"));
    save("refreshed");
    ASSERT_TRUE(view_command("Apply"));
    // Only the frequency's wire bit 0x08 of group 34: the refused 3 GHz was never sent.
    EXPECT_EQ(next("model 127.0.0.2 write"), "model 127.0.0.2 write 34 08004d7c6d000000");
    save("applied");

    // Hidden, the frame keeps listening: the 1.4 GHz the unit reports meanwhile reaches its columns through
    // the server's events. Shown again, the columns are current; from the hiding on the unit was read at most
    // once a second (the count taken at both ends), and the view's Refresh reads the unit's groups once.
    const auto hidden_from = std::chrono::steady_clock::now();
    const answered_requests before_hiding = answered();
    ASSERT_EQ(frame->Show(FALSE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* window = t.window("frame");
            return !window || !window->visible();
        },
        "the frame hidden"));
    for (const char* line : {"group 127.0.0.2 34 000153724E00FB32", "report 127.0.0.2 69"})
        ASSERT_TRUE(m_sim->write_line(line)) << line;
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* window = t.window("frame");
            return window && window->visible() &&
                   holds(first_texts(t.find("frame/bottom-bar")), "Frequency: 1.4GHz");
        },
        "the frame shown again with the frequency reported while hidden"));
    save("shown-again");
    const answered_requests while_hidden = answered();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hidden_from).count();
    EXPECT_LE(static_cast<double>(while_hidden.requests - before_hiding.requests), seconds + 1)
        << "requests answered over " << seconds << " s from the hiding on";
    ASSERT_TRUE(view_command("Refresh"));
    // The unit's, the modulator's and the demodulator's groups (5, 4 and 4), a request each.
    answered_requests refreshed;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        refreshed = answered();
        return refreshed.requests >= while_hidden.requests + 3;
    })) << refreshed.requests
        << " requests answered, " << while_hidden.requests << " before the Refresh";
    EXPECT_EQ(refreshed.requests, while_hidden.requests + 3);
    auto expected = while_hidden.blocks;
    expected[8] += 13;
    EXPECT_EQ(refreshed.blocks, expected);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree&) { return value_of("Modulator IF Parameters", "Tx Frequency") == "1.4GHz"; },
        "the view refreshed with the unit's frequency"));

    home_menu("Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/1405");
            const auto* tabs = t.find("sheet/tabs");
            return name && name->visible() && name->text() == "Modulator" && tabs &&
                   tabs->text() == "General" && t.find("sheet/1851") &&
                   t.find("sheet/1851")->field("pixmap") == "32x32";
        },
        "the modulator's General page"));
    save("general", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

// The demodulator: named on its unit, its four groups and columns; Allocatable from its menu acts through
// PEL (the flag this process reads back from the server, the allocation column and the check following
// its events); its General page shows the flags. Then, withdrawn through its failure count in the store
// while the server is stopped, "Make Available" from its menu makes it available again.
TEST_F(rt3180_devices_console, the_demodulator_shows_its_view_and_page_and_its_menu_acts_through_pel) {
    com_ptr<IUnknown> demodulator = device(false);
    ASSERT_TRUE(demodulator);
    com_ptr<IRT3180Demodulator> server_side;
    ASSERT_EQ(demodulator->QueryInterface(IID_IRT3180Demodulator, server_side.put_void()), S_OK);
    ASSERT_TRUE(frame_on(demodulator.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Demodulator"} &&
                   holds(first_texts(t.find("frame/top-bar")), "Demodulator on Gateway 7") &&
                   first_texts(t.find(view_path)) == std::vector<std::string>{"Demod Status", "Demod Alarms",
                                                                              "Demod IF Parameters",
                                                                              "Demod Data Parameters"} &&
                   holds(first_texts(t.find("frame/bottom-bar")), "Allocation: Blocked");
        },
        "the demodulator's tree, name, parameter view and columns"));
    save("demodulator");

    const struct {
        const char* menu;       // the entry wanted, as the menu shows it before the command
        bool allocatable;       // the server's flag after it
        const char* allocation; // the column after it
    } steps[] = {
        {"Allocatable", true, "Allocation: Available"},
        {"Allocatable*", false, "Allocation: Blocked"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.menu);
        const auto menu = home_menu(step.menu);
        EXPECT_FALSE(holds(menu, "Make Available")) << "the demodulator is available";
        save(std::string("menu-") + (step.allocatable ? "on" : "off"), "popup");
        ASSERT_TRUE(probe().choose("Allocatable"));
        EXPECT_TRUE(ryn_test::wait_until([&] {
            RT3180_DEMOD_DATA data{};
            RT3180_DEMOD_STATUS status{};
            if (FAILED(server_side->ReadDataAndStatus(&data, &status)))
                return false;
            CoTaskMemFree(data.Name);
            CoTaskMemFree(status.UnitName);
            if (status.Allocator)
                status.Allocator->Release();
            return (data.Allocatable != 0) == step.allocatable;
        })) << "the flag the server holds";
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return !popup(t) && holds(first_texts(t.find("frame/bottom-bar")), step.allocation);
            },
            "the allocation column after the server's event"));
    }

    home_menu("Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/1405");
            const auto* allocatable = t.find("sheet/1850");
            return name && name->visible() && name->text() == "Demodulator" && allocatable &&
                   allocatable->checked() == false && t.find("sheet/1851") &&
                   t.find("sheet/1851")->field("pixmap") == "32x32";
        },
        "the demodulator's General page"));
    save("general", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));

    // Withdrawn after many failed allocations, a count the server reads from its store when it starts:
    // the menu offers "Make Available", which makes the demodulator available through PEL.
    server_side.reset();
    demodulator.reset();
    m_unit.reset();
    ASSERT_NO_FATAL_FAILURE(restart_server([&] {
        const auto set = krx::testing::run_program(
            "krxreg",
            {"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL\\rt3180\\127.0.0.2\\demodulator", "FailureCount",
             "REG_SZ", "1000"},
            {}, environment());
        ASSERT_EQ(set.exit_code, 0) << set.err;
    }));
    ASSERT_NO_FATAL_FAILURE(find_unit());
    demodulator = device(false);
    ASSERT_TRUE(demodulator);
    ASSERT_EQ(demodulator->QueryInterface(IID_IRT3180Demodulator, server_side.put_void()), S_OK);
    const auto available = [&] {
        RT3180_DEMOD_DATA data{};
        RT3180_DEMOD_STATUS status{};
        if (FAILED(server_side->ReadDataAndStatus(&data, &status)))
            return -1L;
        CoTaskMemFree(data.Name);
        CoTaskMemFree(status.UnitName);
        if (status.Allocator)
            status.Allocator->Release();
        return static_cast<long>(status.Available);
    };
    ASSERT_EQ(available(), 0) << "withdrawn at the start";
    ASSERT_TRUE(frame_on(demodulator.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return holds(first_texts(t.find("frame/top-bar")), "Demodulator on Gateway 7");
        },
        "the demodulator after the restart"));
    home_menu("Make Available");
    save("menu-withdrawn", "popup");
    ASSERT_TRUE(probe().choose("Make Available"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return available() == 1; })) << "the server's Available";
    // Available now, the menu offers it no more once the UI has read the server's event.
    std::vector<std::string> after;
    EXPECT_TRUE(ryn_test::wait_until([&] {
        after = home_menu("Allocatable");
        probe().key("popup", "Escape");
        probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
        return !holds(after, "Make Available");
    })) << "the menu still offers Make Available";
}

// The unit's parameter view. A gateway that does not read gives "Bad Input". The server never reads the
// unit's ethernet group, so its rows start absent: a gateway typed alone is refused by Apply with the IP
// message and nothing is sent; with the address and mask typed too the trio travels whole, and the
// community with its version. Each write is exactly group 3 with its wire bits, and PEL's change record of
// it lands in the event log.
TEST_F(rt3180_devices_console, the_units_view_sends_the_ip_trio_whole_and_the_community_with_its_version) {
    ASSERT_TRUE(frame_on(m_unit.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return first_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"Gateway 7"} &&
                   holds(first_texts(t.find(view_path)), "Unit Ethernet Remote Control");
        },
        "the unit's parameter view"));
    // The groups above the unit's ethernet rows folded, so that those show.
    for (const char* group : {"Unit Status", "Unit Options", "Unit Configuration"}) {
        click_options on_expander;
        on_expander.item = group;
        on_expander.at = point{6, 8};
        ASSERT_TRUE(probe().click(view_path, on_expander));
    }
    const std::string ethernet = "Unit Ethernet Remote Control/";
    // The unit's rows are never marked invalid: a text the row cannot read gives "Bad Input" and the row
    // keeps its value.
    ASSERT_TRUE(type_row(ethernet + "Unit Default Gateway", "10.0.0"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return box_text(t, "Bad Input") == "Expected a char with a value of '.'.";
        },
        "Bad Input with the reader's text"));
    save("bad-input", "Bad Input");
    ASSERT_TRUE(probe().click("Bad Input/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Bad Input"); }, "the box closed"));
    EXPECT_EQ(value_of("Unit Ethernet Remote Control", "Unit Default Gateway"), "0.0.0.0");
    const struct {
        std::vector<std::pair<const char*, const char*>> typed; // row, text ("@" first: an option)
        const char* refused;                                    // the box's text, when Apply is refused
        const char* written;                                    // else unitsim's record of the write
    } steps[] = {
        {{{"Unit Default Gateway", "10.0.0.1"}},
         "The paremeters 'Unit IP Address', 'Unit Subnet Mask' & 'Unit Default Gateway' must be set.",
         nullptr},
        {{{"Unit IP Address", "192.168.1.10"}, {"Unit Subnet Mask", "4294967040"}},
         nullptr,
         // Wire bit 0x01 and the three addresses, most significant byte first.
         "model 127.0.0.2 write 3 "
         "01c0a8010affffff000a0000010000000000000000000000000000000000000000000000000000000000000000000000"},
        {{{"Snmp Trap Community", "northern"}},
         "The paremeters 'Snmp Trap Community' & 'Snmp Trap Version' must be set.",
         nullptr},
        {{{"Snmp Trap Version", "@SNMP V2"}},
         nullptr,
         // Wire bit 0x10: the whole 20-byte community ("northern" and zeros), then the version.
         "model 127.0.0.2 write 3 "
         "1000000000000000000000000000000000000000000000000000006e6f72746865726e00000000000000000000000002"},
    };
    int step_number = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed.front().first);
        for (const auto& [row, text] : step.typed)
            if (text[0] == '@') {
                click_options on_value;
                on_value.item = ethernet + row;
                on_value.at = value_point(view_path);
                ASSERT_TRUE(probe().click(view_path, on_value));
                ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("options") != nullptr; },
                                     "the row's options"));
                click_options on_option;
                on_option.item = text + 1;
                ASSERT_TRUE(probe().click("options", on_option));
                ASSERT_TRUE(
                    wait_for([](const widget_tree& t) { return !t.window("options"); }, "the option chosen"));
            } else {
                ASSERT_TRUE(type_row(ethernet + row, text));
            }
        const std::string name = "step-" + std::to_string(++step_number);
        save(name);
        ASSERT_TRUE(view_command("Apply"));
        if (step.refused) {
            ASSERT_TRUE(
                wait_for([&](const widget_tree& t) { return box_text(t, "Apply Failed") == step.refused; },
                         "Apply refused with the set's message"));
            save(name + "-refused", "Apply Failed");
            ASSERT_TRUE(probe().click("Apply Failed/1"));
            ASSERT_TRUE(
                wait_for([](const widget_tree& t) { return !t.window("Apply Failed"); }, "the box closed"));
        } else {
            // The first write unitsim sees after a refusal also shows that the refusal sent nothing.
            EXPECT_EQ(next("model 127.0.0.2 write"), step.written);
        }
    }
    save("applied");
    // PEL's change records of the two writes, as pelc renders them (the community never in clear).
    const std::vector<std::string> expected{
        "text 1 00000000 80FFFF Unit IP Address was changed to 3232235786, Unit Subnet Mask was changed to "
        "4294967040, Unit Default Gateway was changed to 167772161.",
        "text 2 00000000 80FFFF Snmp Trap Community was changed to ********, Snmp Trap Version was changed "
        "to "
        "SNMP V2."};
    std::vector<std::string> texts;
    EXPECT_TRUE(ryn_test::wait_until([&] {
        texts.clear();
        for (const std::string& line : ryn_test::lines_of(on_records({"records"}).out))
            if (line.rfind("text ", 0) == 0)
                texts.push_back(line);
        return texts == expected;
    })) << testing::PrintToString(texts);
}

} // namespace
