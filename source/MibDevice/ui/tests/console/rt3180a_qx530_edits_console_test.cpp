// The modulators' and the QX530's views edited in the real console (the fixture of modem_console.h): a
// value typed into the drawn parameter view of each model's modulator, and the QX530's "Configuration 3"
// below its unit view's fold, applied from the view's menu, reach modemagent as the SET of that object
// alone; a test mode the RT3180A changed itself after its unit view opened stays as the modem has it after
// an unrelated Apply there; an unlocked QX530 demodulator reads "Unlocked" in the tree's column. Each step
// saved as a PNG (build/screenshots/qx520l_ui_console_test/<test>/). Skipped where no namespace can be made.
#include "modem_console.h"

#include <MibDevice/mib_device_qx.h>

#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A namespace of its own: the file shares a unity batch with the other console cases.
namespace rt3180a_qx530_edits_console {
namespace {

using namespace modem_console;

constexpr LONG qx520i_type = 1, qx520l_type = 2, rt3180_type = 3, qx530_type = 4, rt3180a_type = 5;

class rt3180a_qx530_edits : public modem_view_case {
protected:
    // The view scrolled as a user scrolls it by keys: a click on its first row, then Down (which moves the
    // selection and keeps it in sight) until the row wanted lies inside the view.
    void scroll_to(const std::string& group, const std::string& label) {
        const view_rows now = rows();
        const auto first =
            std::find_if(now.rows.begin(), now.rows.end(), [](const view_row& r) { return r.level == 1; });
        ASSERT_NE(first, now.rows.end()) << now.text;
        krx::qt::testing::click_options on_name;
        on_name.item = now.rows.front().texts[0] + "/" + first->texts[0];
        ASSERT_TRUE(probe().click("frame/view/parameter-view", on_name));
        const auto inside = [&] {
            const auto tree = probe().dump();
            const auto* view = tree ? tree->find("frame/view/parameter-view") : nullptr;
            const view_rows shown = rows();
            const view_row* row = shown.find(group, label);
            if (!view || !row)
                return false;
            const auto place = view->geometry();
            return row->geometry.y >= place.y &&
                   row->geometry.y + row->geometry.height <= place.y + place.height;
        };
        for (int step = 0; !inside(); ++step) {
            ASSERT_LT(step, 200) << "the row never came into the view";
            ASSERT_TRUE(probe().key("frame/view/parameter-view", "Down"));
        }
    }

    // A row's value typed, shown, applied from the view's menu and read again by the view's Refresh; the
    // SETs the Apply made.
    std::vector<std::string> typed_and_applied(const std::string& group, const std::string& label,
                                               const std::string& typed, const std::string& shown,
                                               bool below_fold = false) {
        if (below_fold) {
            [&] { ASSERT_NO_FATAL_FAILURE(scroll_to(group, label)); }();
            if (HasFatalFailure())
                return {};
            save("scrolled");
        }
        [&] { ASSERT_NO_FATAL_FAILURE(type_value(group, label, typed)); }();
        if (HasFatalFailure())
            return {};
        EXPECT_TRUE(wait_rows([&](const view_rows& r) { return r.value(group, label) == shown; },
                              "the typed text shown"));
        save("typed");
        [&] { ASSERT_NO_FATAL_FAILURE(view_command("Apply")); }();
        if (HasFatalFailure())
            return {};
        EXPECT_TRUE(ryn_test::wait_until([&] { return !m_modem->sets().empty(); })) << "no SET";
        [&] { ASSERT_NO_FATAL_FAILURE(view_command("Refresh")); }();
        EXPECT_TRUE(wait_rows([&](const view_rows& r) { return r.value(group, label) == shown; },
                              "the applied value after the view's Refresh"));
        save("applied");
        // Read after the Refresh, the log holds every SET the Apply made.
        return m_modem->sets();
    }
};

// The bindings of a logged SET: its words after "id=N".
std::vector<std::string> bindings_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = line.find(" id=");
    while (at != std::string::npos && (at = line.find(' ', at + 1)) != std::string::npos) {
        const std::size_t end = line.find(' ', at + 1);
        out.push_back(line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
    }
    return out;
}

// One typed edit of a row of one of the unit's objects, and the one binding its Apply sends.
struct edit_case {
    const char* name;
    const char* model;  // modemagent's
    LONG type;          // DeclareModem's
    std::size_t object; // 0 the unit, then its devices in order
    const char* group;
    const char* label;
    const char* typed;       // and shown so
    std::string binding;     // under the enterprise number
    bool below_fold = false; // scrolled to first
    // Texts beyond the row's limits typed and applied first, each refused with its text and sending nothing.
    std::vector<std::pair<std::string, std::string>> refused = {};
};
void PrintTo(const edit_case& c, std::ostream* out) {
    *out << c.name;
}

class typed_edits : public rt3180a_qx530_edits, public ::testing::WithParamInterface<edit_case> {};

TEST_P(typed_edits, reach_the_modem_as_the_set_of_that_object_alone) {
    const edit_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(declare(c.model, c.type));
    const auto all = objects();
    ASSERT_GT(all.size(), c.object);
    ASSERT_NO_FATAL_FAILURE(show(all[c.object].get(), c.group, c.label));
    ASSERT_TRUE(m_modem->sets().empty());
    for (const auto& [text, refusal] : c.refused) {
        ASSERT_NO_FATAL_FAILURE(type_value(c.group, c.label, text));
        ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
        const std::string expected = std::string(c.label) + ": " + refusal;
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* box = t.find("Unable to apply/qt_msgbox_label");
                return box && box->text().find(expected) != std::string::npos;
            },
            "Unable to apply: " + expected));
        save("refused", "Unable to apply");
        ASSERT_TRUE(probe().key("Unable to apply", "Return"));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Unable to apply") == nullptr; },
                             "the box closed"));
    }
    const auto sets = typed_and_applied(c.group, c.label, c.typed, c.typed, c.below_fold);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(bindings_of(sets[0]), std::vector<std::string>{enterprise + c.binding}) << sets[0];
}

const edit_case edits[] = {
    // The QX520 modulators' "Power Level" beyond either limit refused first, the lower limit itself applied
    // (stored negated, in tenths of a dB).
    {"qx520l_modulator",
     "qx520l",
     qx520l_type,
     1,
     "Basic Parameters",
     "Power Level",
     "-40dBm",
     "21.1.3.9.0=i:400",
     false,
     {{"-40.1dBm", "The value -40.1dBm is less than the limit of -40dBm."},
      {"1dBm", "The value 1dBm is greater than the limit of 0dBm."}}},
    {"qx520i_modulator",
     "qx520i",
     qx520i_type,
     1,
     "Basic Parameters",
     "Power Level",
     "-20dBm",
     "18.1.2.9.0=i:200",
     false,
     {{"-20.1dBm", "The value -20.1dBm is less than the limit of -20dBm."},
      {"1dBm", "The value 1dBm is greater than the limit of 0dBm."}}},
    {"rt3180_modulator", "rt3180", rt3180_type, 1, "Link Parameters", "Frequency", "70MHz",
     "28.1.2.3.1.0=i:70000000"},
    {"rt3180a_modulator", "rt3180a", rt3180a_type, 1, "Link Parameters", "Frequency", "70MHz",
     "47.1.2.3.1.0=i:70000000"},
    {"qx530_modulator", "qx530", qx530_type, 1, "Link Parameters", "Frequency", "70MHz",
     "32.1.2.7.0=i:70000000"},
    {"qx530_demodulator", "qx530", qx530_type, 2, "Link Parameters", "Frequency", "70MHz",
     "32.1.3.7.0=i:70000000"},
    {"qx530_configuration_3", "qx530", qx530_type, 0, "Configurations", "Configuration 3", "weekend",
     "32.1.1.10.3.1.2.3=x:" + octets("weekend", 20), true},
};

INSTANTIATE_TEST_SUITE_P(models, typed_edits, ::testing::ValuesIn(edits),
                         [](const ::testing::TestParamInfo<edit_case>& info) {
                             return std::string(info.param.name);
                         });

// "Circuit ID" typed into the RT3180A's unit view; the modem then puts itself in a carrier and a loopback
// test mode (rows the view does not have), which the driver and the open view read (the view shows the
// modem's clock changed with them, the typed text kept). Applied, the edit sets that object alone, and the
// modem and the driver keep both test modes.
TEST_F(rt3180a_qx530_edits, rt3180a_test_modes_set_on_the_modem_stay_after_an_unrelated_apply) {
    ASSERT_NO_FATAL_FAILURE(declare("rt3180a", rt3180a_type));
    ASSERT_NO_FATAL_FAILURE(show(m_unit.get(), "Modem Parameters", "Circuit ID"));
    com_ptr<IRt3180AUnit> unit;
    ASSERT_EQ(m_unit->QueryInterface(IID_IRt3180AUnit, unit.put_void()), S_OK);
    const auto test_modes = [&] {
        RT3180A_unit_variables v{};
        EXPECT_EQ(unit->ReadVariables(&v), S_OK);
        return std::vector<LONG>{v.testCarrierMode, v.testLoopbackMode};
    };
    ASSERT_EQ(test_modes(), (std::vector<LONG>{0, 0}));
    ASSERT_NO_FATAL_FAILURE(type_value("Modem Parameters", "Circuit ID", "SAT-9"));

    ASSERT_EQ(m_modem->change(enterprise + "47.1.4.1.0=i:2 " + enterprise + "47.1.4.2.0=i:3 " + enterprise +
                              "47.1.6.2.2.0=s:12:34:56"),
              "ok");
    ASSERT_EQ(m_unit->Refresh(), S_OK);
    ASSERT_EQ(test_modes(), (std::vector<LONG>{2, 3}));
    ASSERT_TRUE(wait_rows(
        [](const view_rows& r) {
            return r.value("Modem Parameters", "Unit RTC Time") == "12:34:56" &&
                   r.value("Modem Parameters", "Circuit ID") == "SAT-9";
        },
        "the open view following the modem's own change, the typed text kept"));
    save("typed");
    ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return !m_modem->sets().empty(); })) << "no SET";
    ASSERT_NO_FATAL_FAILURE(view_command("Refresh"));
    ASSERT_TRUE(wait_rows(
        [](const view_rows& r) {
            return r.value("Modem Parameters", "Unit RTC Time") == "12:34:56" &&
                   r.value("Modem Parameters", "Circuit ID") == "SAT-9";
        },
        "the modem's clock and the applied text after the view's Refresh"));
    save("applied");
    // Read after the Refresh, the log holds every SET the Apply made.
    const auto sets = m_modem->sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(bindings_of(sets[0]),
              std::vector<std::string>{enterprise + "47.1.6.4.1.0=x:" + octets("SAT-9", 24)})
        << sets[0];
    ASSERT_EQ(m_unit->Refresh(), S_OK);
    EXPECT_EQ(test_modes(), (std::vector<LONG>{2, 3}));
}

// A QX530 whose Eb/No reads 999 is unlocked: its demodulator, chosen in the frame's tree under the unit,
// reads "Unlocked" in its "Eb/No" column.
TEST_F(rt3180a_qx530_edits, an_unlocked_qx530_demodulator_reads_unlocked_in_its_column_chosen_in_the_tree) {
    ASSERT_NO_FATAL_FAILURE(declare("qx530", qx530_type, {enterprise + "32.1.3.14.0=i:999"}));
    com_ptr<IQx530Unit> unit;
    ASSERT_EQ(m_unit->QueryInterface(IID_IQx530Unit, unit.put_void()), S_OK);
    QX_unit_props props{};
    ASSERT_EQ(unit->ReadProps(&props), S_OK);
    SysFreeString(props.Name);
    props.Name = SysAllocString(u"Hub Q");
    const HRESULT written = unit->WriteProps(&props);
    SysFreeString(props.Name);
    SysFreeString(props.ReadCommunity);
    SysFreeString(props.WriteCommunity);
    ASSERT_EQ(written, S_OK);
    ASSERT_EQ(objects().size(), 3u);
    ASSERT_NO_FATAL_FAILURE(show(m_unit.get(), "System Information", "Circuit ID"));

    krx::qt::testing::click_options twice;
    twice.item = "Hub Q";
    twice.double_click = true;
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* tree = t.find("frame/tree/tree-view");
            return tree && tree->row("Hub Q");
        },
        "the unit at the tree's root"));
    ASSERT_TRUE(probe().click("frame/tree/tree-view", twice));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* tree = t.find("frame/tree/tree-view");
            const auto* row = tree ? tree->row("Demodulator on Hub Q") : nullptr;
            return row && row->level == 1;
        },
        "the demodulator under the unit"));
    krx::qt::testing::click_options on_demodulator;
    on_demodulator.item = "Hub Q/Demodulator on Hub Q";
    ASSERT_TRUE(probe().click("frame/tree/tree-view", on_demodulator));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* bottom = t.find("frame/bottom-bar");
            const auto* top = t.find("frame/top-bar");
            return top && top->row("Demodulator on Hub Q") && bottom && bottom->row("Eb/No: Unlocked");
        },
        "the demodulator's columns"));
    save("demodulator");
}

} // namespace
} // namespace rt3180a_qx530_edits_console
