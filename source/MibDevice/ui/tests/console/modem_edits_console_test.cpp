// The SNMP modem plug-in's views edited in the real console: the real server with the SNMP modem driver
// and Tallog, in a network namespace of the test's own where modemagent answers as the model and logs each
// request. An edit typed into the drawn parameter view and applied there reaches the modem as a SET of that
// object alone, while a value the modem changed itself behind the open view stays as the modem has it (one
// table row per model); a QX410 modulator type chosen in a view gone stale sets that object alone; a text
// out of its row's range is marked and sends nothing; the QX520L's radio flag applied through the unit's
// General page; the RT3180's parked demodulator and its alarm colour over a flag set on the modem; a
// unit's Connect on the Qt backend, its box up through the driver's retries (qx520l_ui_qt_client). Each
// step saved as a PNG (build/screenshots/qx520l_ui_console_test/<test>/). Skipped where no namespace can be
// made.
#include "modem_console.h"

#include <MibDevice/mib_device_qx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// A namespace of its own: the file shares a unity batch with the other console cases.
namespace modem_edits_console {
namespace {

using namespace modem_console;

class modem_edits : public modem_view_case {};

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

// A unit's Connect run as the console's host runs it (no menu offers it), on the Qt backend against the
// real driver: while the driver's read waits on a modem that answers nothing, through its retries, the
// "Connecting" box is up and the program paints and answers the probe (its wait hook); once the modem
// answers, the box goes and polling is on. A Connect the modem refuses shows "Connect Failed" with the
// driver's text, the box gone first, and leaves polling off.
TEST_F(modem_edits, connect_shows_its_box_through_the_drivers_retries_then_its_failure) {
    m_modem = std::make_unique<logged_modem>("qx520l");
    ASSERT_EQ(m_modem->ready(), "ready 161 1");
    ASSERT_EQ(m_modem->command("fault 127.0.0.2 get silent"), "ok");
    krx::testing::peer_process client("qx520l_ui_qt_client", {"ryn:\\\\localhost", "127.0.0.2"});
    ASSERT_EQ(client.read_line(), "connecting");
    const auto box_up = [](const widget_tree& t) {
        const widget_node* text = t.find("210");
        return text && text->visible() && text->text() == "Connecting";
    };
    ASSERT_TRUE(wait_for(box_up, "the Connecting box"));
    save("connecting", "210");
    // The driver sends again: the program still answers, its box still up.
    const std::size_t first = m_modem->gets();
    ASSERT_TRUE(ryn_test::wait_until([&] { return m_modem->gets() > first; })) << "no retry";
    const auto during_retry = probe().dump();
    ASSERT_TRUE(during_retry && box_up(*during_retry)) << probe().last_dump().text;

    ASSERT_EQ(m_modem->command("fault 127.0.0.2 get clear"), "ok");
    EXPECT_EQ(client.read_line(), "polling 1");
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return !box_up(t); }, "the box gone"));

    ASSERT_EQ(m_modem->command("fault 127.0.0.2 get status=5:1"), "ok");
    ASSERT_TRUE(client.write_line("again"));
    EXPECT_EQ(client.read_line(), "connecting");
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* text = t.find("Connect Failed/qt_msgbox_label");
            return text && !box_up(t);
        },
        "Connect Failed"));
    EXPECT_EQ(probe().last_dump().find("Connect Failed/qt_msgbox_label")->text(),
              "SNMP: Cannot modify object, general error");
    save("failed", "Connect Failed");
    ASSERT_TRUE(probe().key("Connect Failed", "Return"));
    EXPECT_EQ(client.read_line(), "polling 0");
    EXPECT_EQ(client.finish(), 0);
}

// A QX410 modulator's txModType and its twin txModulation (one modem object), as the driver holds them.
template <class Modulator, class Record>
HRESULT read_twins(IUnknown* object, const IID& iid, std::vector<LONG>& twins) {
    com_ptr<Modulator> modulator;
    if (HRESULT hr = object->QueryInterface(iid, modulator.put_void()); FAILED(hr))
        return hr;
    Record v{};
    if (HRESULT hr = modulator->ReadVariables(&v); FAILED(hr))
        return hr;
    twins = {v.txModType, v.txModulation};
    return S_OK;
}

struct twin_case {
    const char* model; // modemagent's
    LONG type;         // DeclareModem's
    HRESULT (*twins)(IUnknown*, std::vector<LONG>&);
};
void PrintTo(const twin_case& c, std::ostream* out) {
    *out << c.model;
}

class twin_edits : public modem_edits, public ::testing::WithParamInterface<twin_case> {};

// The open QX410 modulator view goes stale: with the driver's polling off, the modem changes its modulator
// type (txModType and txModulation are that one object) and the view still shows the old one. "Modulator
// Type" chosen in the view and applied: the SET carries the operator's value alone (no twin beside it),
// and the modem ends with it, as the driver reads it again.
TEST_P(twin_edits, a_choice_in_a_stale_view_is_set_alone_and_the_modem_ends_with_it) {
    const twin_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(declare(c.model, c.type));
    const auto all = objects();
    ASSERT_EQ(all.size(), 3u);
    const char* group = "Link Parameters";
    const char* label = "Modulator Type";
    ASSERT_NO_FATAL_FAILURE(show(all[1].get(), group, label));
    ASSERT_TRUE(wait_rows([&](const view_rows& r) { return r.value(group, label) == "BPSK"; }, "BPSK"));
    std::vector<LONG> twins;
    ASSERT_EQ(c.twins(all[1].get(), twins), S_OK);
    ASSERT_EQ(twins, (std::vector<LONG>{0, 0}));

    ASSERT_EQ(m_unit->EnablePolling(FALSE), S_OK);
    ASSERT_EQ(m_modem->change(enterprise + "24.1.2.2.4.0=i:4"), "ok");
    ASSERT_EQ(rows().value(group, label), "BPSK") << "the view follows only the driver's reads";
    ASSERT_NO_FATAL_FAILURE(choose_option(group, label, "8PSK"));
    ASSERT_TRUE(
        wait_rows([&](const view_rows& r) { return r.value(group, label) == "8PSK"; }, "8PSK chosen"));
    save("chosen");
    ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return !m_modem->sets().empty(); })) << "no SET";
    // The modem has the SET before the console's WriteVariables ends: the driver then keeps the record it
    // sent, which a Refresh made before that would be overwritten by.
    ASSERT_TRUE(ryn_test::wait_until([&] { return c.twins(all[1].get(), twins) == S_OK && twins[0] == 3; }))
        << "the driver never kept the record the Apply sent";

    // Read again from the modem, the driver holds the operator's value in both twins and the view shows it.
    com_ptr<ISnmpDevice> modulator;
    ASSERT_EQ(all[1]->QueryInterface(IID_ISnmpDevice, modulator.put_void()), S_OK);
    ASSERT_EQ(modulator->Refresh(), S_OK);
    ASSERT_EQ(c.twins(all[1].get(), twins), S_OK);
    EXPECT_EQ(twins, (std::vector<LONG>{3, 3}));
    ASSERT_TRUE(
        wait_rows([&](const view_rows& r) { return r.value(group, label) == "8PSK"; }, "8PSK read again"));
    save("applied");
    const auto sets = m_modem->sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NE(sets[0].find(enterprise + "24.1.2.2.4.0=i:3"), std::string::npos) << sets[0];
    EXPECT_EQ(std::count(sets[0].begin(), sets[0].end(), '='), 3)
        << "community, id and the operator's value alone: " << sets[0];
}

const twin_case twin_cases[] = {
    {"qx410l", 6,
     [](IUnknown* o, std::vector<LONG>& t) {
         return read_twins<IQx410LModulator, QX410L_modulator_variables>(o, IID_IQx410LModulator, t);
     }},
    {"qx410i", 7,
     [](IUnknown* o, std::vector<LONG>& t) {
         return read_twins<IQx410IModulator, QX410I_modulator_variables>(o, IID_IQx410IModulator, t);
     }},
};

INSTANTIATE_TEST_SUITE_P(models, twin_edits, ::testing::ValuesIn(twin_cases),
                         [](const ::testing::TestParamInfo<twin_case>& info) {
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
// applied by OK: the unit then holds its up and down converters, which the console shows, and holds them
// again, read-only, after the server restarts.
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

    // The flag stored, the server started anew on the same store makes the converters again: each shows
    // its fixed name, and a click on one of its values selects the row but opens no edit.
    m_frame.reset();
    m_unit.reset();
    ASSERT_NO_FATAL_FAILURE(restart_server());
    ASSERT_NO_FATAL_FAILURE(find_declared());
    const auto restarted = objects();
    ASSERT_EQ(restarted.size(), 5u);
    const struct {
        std::size_t at;
        const char* name;
        const char* label; // a row of its "Basic Parameters"
        const char* step;
    } converters[] = {{3, "Up Converter", "ODU Address", "restarted_up_converter"},
                      {4, "Down Converter", "LNB Threshold Low", "restarted_down_converter"}};
    for (const auto& converter : converters) {
        SCOPED_TRACE(converter.name);
        ASSERT_NO_FATAL_FAILURE(show(restarted[converter.at].get(), "Basic Parameters", converter.label));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* top = t.find("frame/top-bar");
                return top && top->row(converter.name);
            },
            "the converter's name"));
        ASSERT_NO_FATAL_FAILURE(click_value("Basic Parameters", converter.label));
        ASSERT_TRUE(wait_rows(
            [&](const view_rows& r) {
                const view_row* row = r.find("Basic Parameters", converter.label);
                return row && row->selected;
            },
            "the row selected"));
        // The press that selects an editable row opens its edit before the probe answers.
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* edit = t.find("frame/view/parameter-view/edit");
                return edit && !edit->visible();
            },
            "no edit open"));
        save(converter.step);
    }
}

// The RT3180 demodulator, started at the parking data rate, reads "Parked" in its "Lock Status" column; its
// alarm rows green "Ok"; the modem sets one flag itself, and after the view's Refresh that row reads
// "Alarmed" in red while the others stay green.
TEST_F(modem_edits, rt3180_parked_and_its_alarm_row_turns_red_over_a_flag_set_on_the_modem) {
    ASSERT_NO_FATAL_FAILURE(declare("rt3180", 3, {enterprise + "28.1.2.4.6.0=i:279620"}));
    const auto all = objects();
    ASSERT_NO_FATAL_FAILURE(show(all[2].get(), "Alarms", "RF Synthesizer Unlocked"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* bottom = t.find("frame/bottom-bar");
            return bottom && bottom->row("Lock Status: Parked");
        },
        "the demodulator parked"));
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
