// The SNMP modem plug-in's views edited in the real console: the real server with the SNMP modem driver
// and Tallog, in a network namespace of the test's own where modemagent answers as the model and logs each
// request. An edit typed into the drawn parameter view and applied there reaches the modem as a SET of that
// object alone, while a value the modem changed itself behind the open view stays as the modem has it (one
// table row per model); a text out of its row's range is marked and sends nothing; the QX520L's radio flag
// applied through the unit's General page; the RT3180's alarm colour over a flag set on the modem. Each
// step saved as a PNG (build/screenshots/qx520l_ui_console_test/<test>/). Skipped where no namespace can be
// made.
#include <tarnview/testing/console_harness.h>

#include "own_network.h"

#include <MibDevice/mib_device.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the file shares a unity batch with the other console cases.
namespace modem_edits_console {
namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::view_row;

constexpr CLSID manager_class = krx::guid("168117BE-6F58-462E-88BE-DE2F69398CAB");
const std::string enterprise = "1.3.6.1.4.1.32473.";

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

// modemagent at 127.0.0.2 as one model, its request log read as it comes (so that the pipe never fills
// and stalls the modem): the SETs it was sent and the answers to its commands.
class logged_modem {
public:
    explicit logged_modem(const char* model)
        : m_process("modemagent", {"--port", "161", "--modem", "127.0.0.2", "--read", "tundra", "--write",
                                   "harvest", "--model", model}) {
        m_ready = m_process.read_line();
        m_reader = std::thread([this] {
            for (std::string line = m_process.read_line(); !line.empty(); line = m_process.read_line()) {
                std::lock_guard lock(m_mutex);
                if (line.find(" set ") != std::string::npos)
                    m_sets.push_back(line);
                else if (line == "ok" || line.rfind("error ", 0) == 0)
                    m_answers.push_back(line);
                m_changed.notify_all();
            }
        });
    }
    ~logged_modem() {
        m_process.finish();
        m_reader.join();
    }
    const std::string& ready() const { return m_ready; }

    // The modem changes its own objects ("OID=TYPE:VALUE ..."); its answer.
    std::string change(const std::string& bindings) {
        std::unique_lock lock(m_mutex);
        const std::size_t before = m_answers.size();
        if (!m_process.write_line("set 127.0.0.2 " + bindings))
            return "not written";
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_answers.size() > before; }))
            return "no answer";
        return m_answers[before];
    }
    std::vector<std::string> sets() {
        std::lock_guard lock(m_mutex);
        return m_sets;
    }

private:
    krx::testing::peer_process m_process;
    std::string m_ready;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_sets;
    std::vector<std::string> m_answers;
    std::thread m_reader;
};

// The parameter view's rows as its model holds them (groups at level 0, each with its rows below it).
struct view_rows {
    std::vector<view_row> rows;
    // The row label of group, null when none is.
    const view_row* find(const std::string& group, const std::string& label) const {
        bool in_group = false;
        for (const auto& row : rows) {
            if (row.level == 0)
                in_group = !row.texts.empty() && row.texts[0] == group;
            else if (in_group && row.level == 1 && !row.texts.empty() && row.texts[0] == label)
                return &row;
        }
        return nullptr;
    }
    std::string value(const std::string& group, const std::string& label) const {
        const view_row* row = find(group, label);
        return row && row->texts.size() > 1 ? row->texts[1] : "(none)";
    }
    std::string text;
};

// The hex of text zero-filled to width, as modemagent logs octets.
std::string octets(const std::string& text, std::size_t width) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + std::string(2 * (width - text.size()), '0');
}

class modem_edits : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "QX520L", "UiTestTree"}; }
    void SetUp() override {
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame.
        const std::string list = root() + "/qx520l_ui.list";
        std::ofstream(list) << "QX520L.ui.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
    }
    void TearDown() override {
        m_frame.reset();
        m_unit.reset();
        console_harness::TearDown();
        m_modem.reset();
    }

    // The model's modem, declared through the manager, read and polled.
    void declare(const char* model, LONG type) {
        m_modem = std::make_unique<logged_modem>(model);
        ASSERT_EQ(m_modem->ready(), "ready 161 1");
        com_ptr<ISnmpManager> manager;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
        }));
        ASSERT_EQ(manager->DeclareModem(type, 0x7F000002, 0, m_unit.put()), S_OK);
        ASSERT_EQ(m_unit->Refresh(), S_OK);
        ASSERT_EQ(m_unit->EnablePolling(TRUE), S_OK);
    }

    // The unit's objects after the unit, each read from the modem.
    std::vector<com_ptr<IUnknown>> objects() {
        std::vector<com_ptr<IUnknown>> found{com_ptr<IUnknown>(m_unit.get())};
        com_ptr<IContainer> container;
        EXPECT_EQ(m_unit->QueryInterface(IID_IContainer, container.put_void()), S_OK);
        com_ptr<IEnumUnknown> items;
        EXPECT_EQ(container->EnumContained(items.put()), S_OK);
        for (;;) {
            com_ptr<IUnknown> item;
            if (!items || items->Next(1, item.put(), nullptr) != S_OK)
                break;
            com_ptr<ISnmpDevice> device;
            if (SUCCEEDED(item->QueryInterface(IID_ISnmpDevice, device.put_void())))
                device->Refresh();
            found.push_back(item);
        }
        return found;
    }

    view_rows rows() {
        view_rows out;
        const auto answer = probe().request("items", {{"target", "frame/view/parameter-view"}});
        out.text = answer.text;
        if (!answer.ok)
            return out;
        if (auto tree = widget_tree::parse(answer.text); tree && !tree->windows.empty())
            out.rows = tree->windows[0].rows;
        return out;
    }
    // Polls the parameter view's rows until condition holds; a failed wait adds a failure with the rows.
    bool wait_rows(const std::function<bool(const view_rows&)>& condition, const std::string& what) {
        view_rows last;
        const bool held = ryn_test::wait_until([&] {
            last = rows();
            return condition(last);
        });
        if (!held)
            ADD_FAILURE() << "waiting for " << what << "; the last rows:\n" << last.text;
        return held;
    }

    // One frame on object, its tree shown, once the parameter view shows the row wanted.
    void show(IUnknown* object, const std::string& group, const std::string& label) {
        if (!m_frame) {
            m_frame = create_frame();
            ASSERT_TRUE(m_frame);
            ASSERT_EQ(m_frame->Open(object), S_OK);
            ASSERT_EQ(m_frame->ShowTree(TRUE), S_OK);
            ASSERT_EQ(m_frame->Show(TRUE), S_OK);
        } else {
            ASSERT_EQ(m_frame->Open(object), S_OK);
        }
        ASSERT_TRUE(wait_rows([&](const view_rows& r) { return r.find(group, label) != nullptr; },
                              "the parameter view with " + label));
    }

    // A text typed into a row's value in place and committed by Return.
    void type_value(const std::string& group, const std::string& label, const std::string& text) {
        const view_rows now = rows();
        const view_row* row = now.find(group, label);
        ASSERT_TRUE(row) << now.text;
        krx::qt::testing::click_options on_value;
        on_value.item = group + "/" + label;
        on_value.at = krx::qt::testing::point{row->geometry.width + 30, row->geometry.height / 2};
        ASSERT_TRUE(probe().click("frame/view/parameter-view", on_value));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* edit = t.find("frame/view/parameter-view/edit");
                return edit && edit->visible();
            },
            "the value's edit open"));
        ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Ctrl+A"));
        ASSERT_TRUE(probe().type("frame/view/parameter-view/edit", text));
        ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Return"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* edit = t.find("frame/view/parameter-view/edit");
                return edit && !edit->visible();
            },
            "the edit committed"));
    }

    // An entry of the parameter view's menu (a right click on its item of the top bar) chosen.
    void view_command(const std::string& entry) {
        krx::qt::testing::click_options right;
        right.button = krx::qt::testing::mouse_button::right;
        right.item = "Parameter View";
        ASSERT_TRUE(open_menu_with("frame/top-bar", right, entry));
        ASSERT_TRUE(probe().choose(entry));
    }

    com_ptr<ISnmpUnit> m_unit;
    std::unique_ptr<logged_modem> m_modem;
    com_ptr<IFrame> m_frame;
};

// A unit's row typed and applied, and a row the modem changed itself behind the open view.
struct unit_case {
    const char* model;   // modemagent's
    LONG type;           // DeclareModem's
    const char* group;   // the group of "Circuit ID"
    const char* circuit; // its object under the enterprise number
    std::size_t width;   // its octets
    const char* own_group;
    const char* own_label;   // the row the modem changes
    const char* own_binding; // under the enterprise number, as the modem stores it
    const char* own_shown;   // as the row then reads
};
void PrintTo(const unit_case& c, std::ostream* out) {
    *out << c.model;
}

class unit_edits : public modem_edits, public ::testing::WithParamInterface<unit_case> {};

// A row the modem changed itself, read by the driver, shows in the open unit view; then "Circuit ID" typed
// into the view and applied from the view's menu reaches the modem as one SET of that object alone, the
// text zero-filled to its width, and after a Refresh the view shows the modem's own value beside the typed
// text.
TEST_P(unit_edits, a_typed_row_is_set_alone_and_the_modems_own_change_stays) {
    const unit_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(declare(c.model, c.type));
    const auto all = objects();
    ASSERT_NO_FATAL_FAILURE(show(all[0].get(), c.group, "Circuit ID"));
    const std::string before = rows().value(c.own_group, c.own_label);
    ASSERT_NE(before, c.own_shown);

    ASSERT_EQ(m_modem->change(enterprise + c.own_binding), "ok");
    ASSERT_EQ(m_unit->Refresh(), S_OK);
    ASSERT_TRUE(
        wait_rows([&](const view_rows& r) { return r.value(c.own_group, c.own_label) == c.own_shown; },
                  "the open view following the modem's own change"));
    ASSERT_NO_FATAL_FAILURE(type_value(c.group, "Circuit ID", "SAT-9"));
    ASSERT_TRUE(wait_rows([&](const view_rows& r) { return r.value(c.group, "Circuit ID") == "SAT-9"; },
                          "the typed text shown"));
    save("typed");
    ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return !m_modem->sets().empty(); })) << "no SET";

    ASSERT_NO_FATAL_FAILURE(view_command("Refresh"));
    ASSERT_TRUE(wait_rows(
        [&](const view_rows& r) {
            return r.value(c.own_group, c.own_label) == c.own_shown &&
                   r.value(c.group, "Circuit ID") == "SAT-9";
        },
        "the modem's own value and the typed text after a Refresh"));
    save("applied");
    // Read after the Refresh, the log holds every SET the Apply made.
    const auto sets = m_modem->sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NE(sets[0].find(enterprise + c.circuit + "=x:" + octets("SAT-9", c.width)), std::string::npos)
        << sets[0];
    EXPECT_EQ(std::count(sets[0].begin(), sets[0].end(), '='), 3)
        << "community, id and one binding: " << sets[0];
}

const unit_case units[] = {
    {"qx520l", 2, "System Information", "21.1.2.6.0", 40, "System Information", "Device Time",
     "21.1.2.4.0=s:12:34:56", "12:34:56"},
    {"qx520i", 1, "System Information", "18.1.1.6.0", 40, "System Information", "Device Time",
     "18.1.1.4.0=s:12:34:56", "12:34:56"},
    {"rt3180", 3, "Modem Parameters", "28.1.6.4.1.0", 24, "Modem Parameters", "Unit RTC Time",
     "28.1.6.2.2.0=s:12:34:56", "12:34:56"},
    {"qx410l", 6, "System Information", "24.1.1.6.4.1.0", 24, "System Information",
     "External Reference Alarm Status", "24.1.2.7.8.0=i:1", "Masked"},
    {"qx410i", 7, "System Information", "24.1.1.6.4.1.0", 24, "System Information",
     "External Reference Alarm Status", "24.1.2.7.8.0=i:1", "Masked"},
};

INSTANTIATE_TEST_SUITE_P(models, unit_edits, ::testing::ValuesIn(units),
                         [](const ::testing::TestParamInfo<unit_case>& info) {
                             return std::string(info.param.model);
                         });

// A QX520L demodulator's "Acquisition Sweep Range" (1 to 32 kHz; a fresh modem's 0 is marked): typed
// within its range the error mark goes, typed out of it the row shows the mark again and Apply refuses with
// the range's text, sending nothing; typed within it once more, Apply sends that object alone.
TEST_F(modem_edits, a_text_out_of_range_is_marked_and_sends_nothing) {
    ASSERT_NO_FATAL_FAILURE(declare("qx520l", 2));
    const auto all = objects();
    const char* group = "Advanced Parameters";
    const char* label = "Acquisition Sweep Range";
    ASSERT_NO_FATAL_FAILURE(show(all[2].get(), group, label));
    const auto marked = [&](const std::string& text, bool mark) {
        return wait_rows(
            [&](const view_rows& r) {
                const view_row* row = r.find(group, label);
                return row && row->texts.size() == 2 && row->texts[1] == text &&
                       row->decorations.size() == 2 && row->decorations[0] == mark;
            },
            text + (mark ? " marked" : " without the mark"));
    };
    ASSERT_NO_FATAL_FAILURE(type_value(group, label, "20KHz"));
    ASSERT_TRUE(marked("20KHz", false));
    ASSERT_NO_FATAL_FAILURE(type_value(group, label, "40KHz"));
    ASSERT_TRUE(marked("40KHz", true));
    save("marked");
    ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* text = t.find("Unable to apply/qt_msgbox_label");
            return text && text->text().find(std::string(label) +
                                             ": The value 40KHz is greater than the limit of 32KHz.") !=
                               std::string::npos;
        },
        "Unable to apply"));
    save("refused", "Unable to apply");
    ASSERT_TRUE(probe().key("Unable to apply", "Return"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Unable to apply") == nullptr; },
                         "the box closed"));

    ASSERT_NO_FATAL_FAILURE(type_value(group, label, "25KHz"));
    ASSERT_TRUE(marked("25KHz", false));
    ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return !m_modem->sets().empty(); })) << "no SET";
    ASSERT_NO_FATAL_FAILURE(view_command("Refresh"));
    ASSERT_TRUE(marked("25KHz", false));
    // Read after the Refresh, the log holds every SET: the refused Apply sent nothing.
    const auto sets = m_modem->sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NE(sets[0].find(enterprise + "21.1.4.10.0=i:25"), std::string::npos) << sets[0];
    EXPECT_EQ(std::count(sets[0].begin(), sets[0].end(), '='), 3) << sets[0];
}

// The QX520L's "Enable Radio Devices" checked on the unit's General page (from its menu's Properties) and
// applied by OK: the unit then holds its up and down converters, which the console shows.
TEST_F(modem_edits, qx520l_radio_devices_applied_through_the_units_general_page) {
    ASSERT_NO_FATAL_FAILURE(declare("qx520l", 2));
    ASSERT_EQ(objects().size(), 3u);
    ASSERT_NO_FATAL_FAILURE(show(m_unit.get(), "System Information", "Circuit ID"));
    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    right.at = krx::qt::testing::point{200, 20};
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Properties"));
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* radio = t.find("sheet/211");
            return radio && radio->visible() && radio->checked() == false;
        },
        "the unit's General page"));
    ASSERT_TRUE(probe().click("sheet/211"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/211")->checked() == true; },
                         "Enable Radio Devices checked"));
    save("general", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    const auto all = objects();
    ASSERT_EQ(all.size(), 5u);
    ASSERT_EQ(m_frame->Open(all[3].get()), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* top = t.find("frame/top-bar");
            return top && top->row("Up Converter");
        },
        "the up converter shown"));
    ASSERT_TRUE(wait_rows(
        [](const view_rows& r) {
            return !r.rows.empty() && r.rows[0].texts[0] == "Basic Parameters" &&
                   !r.find("System Information", "Circuit ID");
        },
        "the up converter's rows"));
    save("up_converter");
}

// The RT3180 demodulator's alarm rows green "Ok" on a fresh modem; the modem sets one flag itself, and after
// the view's Refresh that row reads "Alarmed" in red while the others stay green.
TEST_F(modem_edits, rt3180_alarm_row_turns_red_over_a_flag_set_on_the_modem) {
    ASSERT_NO_FATAL_FAILURE(declare("rt3180", 3));
    const auto all = objects();
    ASSERT_NO_FATAL_FAILURE(show(all[2].get(), "Alarms", "RF Synthesizer Unlocked"));
    const auto alarm = [](const view_rows& r, const char* label, const char* text, const char* colour) {
        const view_row* row = r.find("Alarms", label);
        return row && row->texts.size() == 2 && row->texts[1] == text && row->backgrounds.size() == 2 &&
               row->backgrounds[1] == colour;
    };
    ASSERT_TRUE(
        wait_rows([&](const view_rows& r) { return alarm(r, "RF Synthesizer Unlocked", "Ok", "#00ff00"); },
                  "the flag green"));
    ASSERT_EQ(m_modem->change(enterprise + "28.1.3.2.3.4.0=i:1"), "ok");
    ASSERT_NO_FATAL_FAILURE(view_command("Refresh"));
    ASSERT_TRUE(wait_rows(
        [&](const view_rows& r) {
            return alarm(r, "RF Synthesizer Unlocked", "Alarmed", "#ff0000") &&
                   alarm(r, "Demod IF Unlocked", "Ok", "#00ff00");
        },
        "the flag red, the others green"));
    save("alarmed");
}

} // namespace
} // namespace modem_edits_console
