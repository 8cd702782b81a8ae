// The SNMP modem driver's records in the real console's event log view (RYN.ui's, beside QX520L.ui): the
// real server with the driver and Tallog in a network namespace of the test's own, where modemagent answers
// as one modem of each of the seven models, each starting with an alarm or none; modem_records_client
// declares and refreshes each modem and writes its unit's circuit id and its modulator's frequency. The
// view lists each record with the plug-in's line in its colour; the details of one show its fragment; the
// export holds every record's fragment. Each step saved as a PNG
// (build/screenshots/qx520l_ui_console_test/<test>/). Skipped where no namespace can be made.
#include "../modem_records.h"
#include "modem_console.h"

#include <system/ryn.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A namespace of its own: the file shares a unity batch with the other console cases.
namespace events_console {
namespace {

using namespace modem_console;
using krx::qt::testing::click_options;

// A colour as the probe gives it, "#rrggbb".
std::string shown_colour(COLORREF colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(colour & 0xFF),
                  static_cast<unsigned>(colour >> 8 & 0xFF), static_cast<unsigned>(colour >> 16 & 0xFF));
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class modem_events : public modem_view_case {
protected:
    // The event list's rows.
    static const widget_node* event_list(const widget_tree& t) { return t.find("frame/view/event-list"); }

    // A frame on the server with its event log's view shown (a double click on the service's tile).
    void open_event_view() {
        com_ptr<IObjectService> service;
        std::string step;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
        m_frame = create_frame();
        ASSERT_TRUE(m_frame);
        ASSERT_EQ(m_frame->Open(service.get()), S_OK);
        ASSERT_EQ(m_frame->ShowTree(TRUE), S_OK);
        ASSERT_EQ(m_frame->Show(TRUE), S_OK);
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                return t.find("frame/view/list-view") && t.find("frame/view/list-view")->row("Event Log");
            },
            "the server's services"));
        click_options twice;
        twice.item = "Event Log";
        twice.double_click = true;
        // Asked again while the probe refuses it: the view may be laying its tiles out anew.
        ASSERT_TRUE(ryn_test::wait_until([&] { return probe().click("frame/view/list-view", twice).ok; }));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return event_list(t) && event_list(t)->visible(); },
                             "the event list shown"));
    }

    std::vector<std::unique_ptr<krx::testing::peer_process>> m_modems;
};

TEST_F(modem_events, the_drivers_records_of_every_model_in_the_event_log_view_its_details_and_export) {
    const std::vector<modem_records::modem> cases = modem_records::every_model();
    std::vector<modem_records::rendered> expected;
    for (const auto& c : cases) {
        m_modems.push_back(
            std::make_unique<krx::testing::peer_process>("modemagent", modem_records::agent_arguments(c)));
        ASSERT_EQ(m_modems.back()->read_line(), "ready 161 1") << c.model;
        krx::testing::program_result run;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            run = krx::testing::run_program("modem_records_client", {"ryn:\\\\localhost", c.model, c.address},
                                            {}, environment());
            return run.exit_code == 0 || (run.err.find("failed BindToObject") == std::string::npos &&
                                          run.err.find("failed QueryService") == std::string::npos);
        }));
        ASSERT_EQ(run.out, std::string("written ") + c.model + "\n") << run.err;
        expected.insert(expected.end(), c.records.begin(), c.records.end());
    }

    ASSERT_NO_FATAL_FAILURE(open_event_view());
    // The driver's rows, in the order logged, after the server's own.
    std::vector<std::string> want_lines, want_colours;
    for (const modem_records::rendered& r : expected) {
        want_lines.push_back(r.text);
        want_colours.push_back(shown_colour(r.colour));
    }
    std::vector<std::string> lines, colours;
    auto read_rows = [&](const widget_tree& t) {
        lines.clear();
        colours.clear();
        if (const widget_node* list = event_list(t))
            for (const auto& row : list->rows)
                if (row.texts.size() == 5 &&
                    (row.texts[4].rfind("Alarm status", 0) == 0 || row.texts[4].rfind("Changed '", 0) == 0)) {
                    lines.push_back(row.texts[4]);
                    colours.push_back(row.backgrounds.size() == 5 ? row.backgrounds[4] : "");
                }
        return lines == want_lines && colours == want_colours;
    };
    ASSERT_TRUE(wait_for(read_rows, "every record in its line and colour"))
        << ::testing::PrintToString(lines);
    save("listed");

    // Each unit's rows name it by its moniker (the unit has no name), its modulator's by the driver's text;
    // only the parameter records carry the user who wrote them.
    const widget_node* list = event_list(probe().last_dump());
    const std::size_t listed = list->rows.size();
    std::size_t at = 0;
    krx::qt::testing::point details_at{};
    for (const auto& r : list->rows) {
        if (r.texts.size() != 5 ||
            !(r.texts[4].rfind("Alarm status", 0) == 0 || r.texts[4].rfind("Changed '", 0) == 0))
            continue;
        const auto& c = cases[at / 3];
        SCOPED_TRACE(r.texts[4]);
        EXPECT_EQ(r.texts[2], at % 3 == 2 ? "Modulator on " : std::string("snmp_unit:") + c.address);
        EXPECT_EQ(r.texts[3].empty(), at % 3 == 0);
        if (std::string(c.model) == "qx530" && at % 3 == 1)
            details_at = {r.geometry.x - list->geometry().x + 4, r.geometry.y - list->geometry().y + 4};
        ++at;
    }
    // The details of the QX530 unit's change: its kind, its source and its fragment.
    click_options twice;
    twice.double_click = true;
    twice.at = details_at;
    ASSERT_TRUE(probe().click("frame/view/event-list", twice));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* type = t.find("Event Details/1028");
            const widget_node* source = t.find("Event Details/1026");
            const widget_node* text = t.find("Event Details/1030");
            return type && type->text() == "SNMP Modem Parameters Changed" && source &&
                   source->text() == "snmp_unit:127.0.0.5" && text &&
                   text->text() ==
                       "<parameter id=\"circuitId\">\n\t<old></old>\n\t<new>LINK</new>\n</parameter>\n";
        },
        "the details of the QX530 unit's change"));
    save("details", "Event Details");
    ASSERT_TRUE(probe().click("Event Details/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Event Details"); }, "the details closed"));

    // The export: every listed event, each record's fragment under its data.
    const std::string path = root() + "/modem-events.xml";
    click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    right.item = "Event View";
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Export..."));
    ASSERT_TRUE(probe().choose("Export..."));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit"); },
                         "the file chooser"));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Ctrl+A"));
    ASSERT_TRUE(probe().type("file_chooser/fileNameEdit", path));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Return"));
    const std::string written = std::to_string(listed) + " events written to " + path + ".";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* box = t.find("Export Event Log/qt_msgbox_label");
            return box && box->text() == written;
        },
        "the count of the events written"));
    save("exported", "Export Event Log");
    ASSERT_TRUE(probe().click("Export Event Log/1"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Export Event Log"); }, "the box closed"));
    const auto wide = utf16_file(path);
    ASSERT_TRUE(wide) << "a UTF-16LE file with its byte-order mark";
    const std::string text = krx::platform::to_utf8(*wide);
    EXPECT_EQ(occurrences(text, "<event>"), listed);
    // Each record in the order logged: its kind, the source object's moniker, the fragment as its data.
    std::size_t found = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& c = cases[i / 3];
        const std::string block =
            std::string("<type>\"") +
            (i % 3 ? "SNMP Modem Parameters Changed" : "SNMP Modem Alarm Status Changed") +
            "\"</type>\n\t\t<source>" + (i % 3 == 2 ? "snmp_modulator:" : "snmp_unit:") + c.address +
            "</source>\n\t\t<data>\n" + expected[i].xml + "\n\t\t</data>\n";
        found = text.find(block, found);
        ASSERT_NE(found, std::string::npos) << block << " in\n" << text;
    }
}

} // namespace
} // namespace events_console
