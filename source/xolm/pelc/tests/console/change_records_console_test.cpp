// The configuration-change records PEL logs, in the real console: the real server with PEL and Tallog, in a
// network namespace of the test's own, a QX410L node declared through the manager and played by unitsim,
// its parameters written through PEL by pelc_change_records_client; a frame on the server shows the event
// log's view (RYN.ui) with the record's sentence rendered by pelc, and its details the parameter elements.
// Every step is checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "own_network.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <system/ryn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::point;

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

class change_records_console : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame: the event view is RYN.ui's,
        // the records' renderers pelc's.
        const std::string list = root() + "/plugins.list";
        std::ofstream(list) << "RYN.ui.so\npelc.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = manager({"write", "1", "LocalAddress=127.0.0.1", "Networks=1:1"});
            return first.exit_code == 0;
        })) << first.err;
        // An active server's manager has started its poller.
        const auto activated = manager({"activate"});
        ASSERT_EQ(activated.exit_code, 0) << activated.err << server().err();
        m_sim.emplace("unitsim", std::vector<std::string>{"--qx410l", "127.0.0.2/1", "--base-port", "49152"});
        const auto declared = manager({"declare", "0x34", "127.0.0.2", "0", "1", "hub"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server().err();
    }
    void TearDown() override {
        console_harness::TearDown();
        m_sim.reset();
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }
    // The client's step on the node's target, once the node's component is there.
    bool on_node(const std::string& target, const std::vector<std::string>& step) {
        std::vector<std::string> all{"ryn:\\\\localhost", "qx410l", "127.0.0.2", target};
        all.insert(all.end(), step.begin(), step.end());
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        krx::testing::program_result result;
        const bool done = ryn_test::wait_until([&] {
            result = krx::testing::run_program("pelc_change_records_client", all, {}, env);
            return result.exit_code == 0;
        });
        EXPECT_TRUE(done) << result.err << server().err();
        return done;
    }

    // A frame on the server showing its event log's view (a double click on its tile).
    bool open_event_view() {
        com_ptr<IObjectService> service;
        std::string step;
        if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)))
            return false;
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(service.get())) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return false;
        if (!wait_for(
                [](const widget_tree& t) {
                    return t.find("frame/view/list-view") && t.find("frame/view/list-view")->row("Event Log");
                },
                "the server's services"))
            return false;
        click_options twice;
        twice.item = "Event Log";
        twice.double_click = true;
        // Asked again while the probe refuses it: the view may be laying its tiles out anew.
        return ryn_test::wait_until([&] { return probe().click("frame/view/list-view", twice).ok; });
    }

    std::optional<krx::testing::peer_process> m_sim;
};

const widget_node* event_list(const widget_tree& t) {
    return t.find("frame/view/event-list");
}

std::string without_returns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

bool starts_ends(const std::string& text, const std::string& start, const std::string& end) {
    return text.size() >= start.size() + end.size() && text.rfind(start, 0) == 0 &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A parameter write through PEL: the event view lists the record's sentence under the modulator's name in
// the configuration change's light yellow, and its details show the parameter elements; the first poll's
// record of the unit, every field of it, is longer than the view's first buffers and renders as well.
TEST_F(change_records_console, the_event_view_lists_the_records_and_their_details_show_their_elements) {
    // The first poll reads unitsim's zeros, so that the write's record is of those values.
    ASSERT_TRUE(on_node("unit", {"poll"}));
    ASSERT_TRUE(on_node("1", {"write", "3.3=-125", "4.1=3"}));
    ASSERT_TRUE(open_event_view());
    const struct {
        const char* step;
        const char* source;
        std::string message_start, message_end; // the message, or its start and end
        std::string details_start, details_end;
    } rows[] = {
        {"write", "Modulator 1",
         "Tx Power Level was changed from 0dBm to -12.5dBm, Tx Modulation was changed from BPSK to 8PSK.", "",
         "<parameter id=\"TxPowerLevel\">\n\t<old>0dBm</old>\n\t<new>-12.5dBm</new>\n</parameter>\n"
         "<parameter id=\"TxModulation\">\n\t<old>BPSK</old>\n\t<new>8PSK</new>\n</parameter>\n",
         ""},
        {"poll", "QX410L",
         "Unit Model Number was changed to , Turbo Installed was changed to Not Installed, ",
         ", Unit IP Mask was changed to 0, Unit Ethernet MAC Address was changed to 0.",
         "<parameter id=\"ModelNumber\">\n\t<new></new>\n</parameter>\n"
         "<parameter id=\"TurInst\">\n\t<new>Not Installed</new>\n</parameter>\n",
         "<parameter id=\"MacAddress\">\n\t<new>0</new>\n</parameter>\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        const auto row_of = [&](const widget_tree& t) {
            const widget_node* list = event_list(t);
            if (!list || !list->visible())
                return -1;
            for (std::size_t i = 0; i < list->rows.size(); ++i) {
                const auto& texts = list->rows[i].texts;
                if (texts.size() == 5 && texts[2] == r.source &&
                    starts_ends(texts[4], r.message_start, r.message_end))
                    return static_cast<int>(i);
            }
            return -1;
        };
        ASSERT_TRUE(wait_for([&](const widget_tree& t) { return row_of(t) >= 0; }, "the record's row"));
        const int row = row_of(probe().last_dump());
        {
            const widget_node* list = event_list(probe().last_dump());
            EXPECT_EQ(list->rows[row].backgrounds, std::vector<std::string>(5, "#ffff80"));
            // No configuration change the polls and the write logged shows the error's colour.
            for (const auto& other : list->rows)
                EXPECT_NE(other.backgrounds.empty() ? "" : other.backgrounds[0], "#c000ff")
                    << (other.texts.size() == 5 ? other.texts[4] : "");
            save(std::string("listed-") + r.step);

            click_options twice;
            twice.double_click = true;
            twice.at = point{list->rows[row].geometry.x - list->geometry().x + 4,
                             list->rows[row].geometry.y - list->geometry().y + 4};
            ASSERT_TRUE(probe().click("frame/view/event-list", twice));
        }
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return t.window("Event Details") && t.find("Event Details/1026")->text() == r.source &&
                       starts_ends(without_returns(t.find("Event Details/1030")->text()), r.details_start,
                                   r.details_end);
            },
            "the record's details"));
        save(std::string("details-") + r.step, "Event Details");
        ASSERT_TRUE(probe().click("Event Details/2"));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return !t.window("Event Details"); }, "the details closed"));
    }
}

} // namespace
