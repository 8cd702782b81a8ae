// The configuration-change records PEL logs, in the real console: the real server with PEL and Tallog, in a
// network namespace of the test's own, a QX410L node declared through the manager and played by unitsim,
// its parameters written through PEL by pelc_change_records_client; a frame on the server shows the event
// log's view (RYN.ui) with the record's sentence rendered by pelc, and its details the parameter elements.
// A second fixture plays an RT3180 unit and a QX404L node, rows typed into the configurations their
// parameter views edit, and exports the view. Every step is checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <system/ryn.h>
#include <win/servprov.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::point;

const widget_node* event_list(const widget_tree& t) {
    return t.find("frame/view/event-list");
}

class change_records_console : public console_harness {
protected:
    change_records_console() { own_network = true; }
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
        // An active server's manager has started its poller.
        const auto activated = manager({"activate"});
        ASSERT_EQ(activated.exit_code, 0) << activated.err << server().err();
        std::vector<std::string> played = units();
        played.insert(played.end(), {"--base-port", "49152"});
        m_sim.emplace("unitsim", played);
        // The declaration's registration reads the unit's name from a unit that is listening.
        for (std::string line; line != "ready";) {
            line = m_sim->read_line();
            ASSERT_FALSE(line.empty()) << "unitsim ended before it was ready";
        }
        ASSERT_NO_FATAL_FAILURE(declare());
    }
    // unitsim's units, and their declaration to the server.
    virtual std::vector<std::string> units() const { return {"--qx410l", "127.0.0.2/1"}; }
    virtual void declare() {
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
        return run_client("pelc_change_records_client", {"qx410l", "127.0.0.2", target}, step);
    }
    // A client program with the words after the server's name, run again until it succeeds (a node's
    // component comes after its declaration).
    bool run_client(const char* program, std::vector<std::string> words, const std::vector<std::string>& step,
                    std::string* out = nullptr) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), words.begin(), words.end());
        all.insert(all.end(), step.begin(), step.end());
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        krx::testing::program_result result;
        const bool done = ryn_test::wait_until([&] {
            result = krx::testing::run_program(program, all, {}, env);
            return result.exit_code == 0;
        });
        EXPECT_TRUE(done) << result.err << server().err();
        if (out)
            *out = result.out;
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

    // A double click on the event list's row-th row, which opens its details.
    bool open_details(int row) {
        const widget_node* list = event_list(probe().last_dump());
        if (!list || row < 0 || static_cast<std::size_t>(row) >= list->rows.size())
            return false;
        click_options twice;
        twice.double_click = true;
        twice.at = point{list->rows[row].geometry.x - list->geometry().x + 4,
                         list->rows[row].geometry.y - list->geometry().y + 4};
        return probe().click("frame/view/event-list", twice).ok;
    }
    // The details closed by their Close button.
    bool close_details() {
        return probe().click("Event Details/2").ok &&
               wait_for([](const widget_tree& t) { return !t.window("Event Details"); },
                        "the details closed");
    }

    std::optional<krx::testing::peer_process> m_sim;
};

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
    // A unit record is named by the node's name when it is made: the declared "hub" until the registration
    // has read the unit's own name, which the poll's record is to carry.
    krx::testing::program_result node;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        node = manager({"node", "qx410l", "127.0.0.2"});
        return node.out == "Name=QX410L\nAddress=127.0.0.2\n";
    })) << node.out
        << node.err << server().err();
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
        }
        ASSERT_TRUE(open_details(row));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return t.window("Event Details") && t.find("Event Details/1026")->text() == r.source &&
                       starts_ends(without_returns(t.find("Event Details/1030")->text()), r.details_start,
                                   r.details_end);
            },
            "the record's details"));
        save(std::string("details-") + r.step, "Event Details");
        ASSERT_TRUE(close_details());
    }
}

// The manager's own records in the event view, each in its colour: the network id and the node declared
// at the set-up, the node inserted into its network, a Global Reinit and a Scan Network sent.
TEST_F(change_records_console, the_event_view_lists_the_managers_records_in_their_colours) {
    for (const char* command : {"global-reinit", "scan"}) {
        const auto sent = manager({command});
        ASSERT_EQ(sent.exit_code, 0) << command << sent.err << server().err();
    }
    ASSERT_TRUE(open_event_view());
    const struct {
        std::string message_start, message_end;
        const char* background;
    } rows[] = {
        {"Network ID added to KRX", "", "#80ffff"},
        {"New unit [qx410l-127.0.0.2] declared from KRX console", "", "#80ffff"},
        {"The node 'qx410l-127.0.0.2' was inserted into the network.", "", "#80ffff"},
        {"Global Re-Initialize command sent to network", "", "#ffff80"},
        {"Scan Network command sent to network", "", "#ffff80"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message_start);
        std::optional<krx::qt::testing::view_row> found;
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* list = event_list(t);
                found.reset();
                if (list && list->visible())
                    for (const auto& row : list->rows)
                        if (row.texts.size() == 5 &&
                            starts_ends(row.texts[4], r.message_start, r.message_end))
                            found = row;
                return found.has_value();
            },
            "the record's row"));
        EXPECT_EQ(found->backgrounds, std::vector<std::string>(5, r.background)) << found->texts[4];
    }
    save("manager-records");
}

// The same with an RT3180 unit, made as "Create Modem Router" makes it, and a QX404L node.
class rt3180_and_qx404l_records_console : public change_records_console {
protected:
    std::vector<std::string> units() const override {
        return {"--qx404l", "127.0.0.2/1", "--rt3180", "127.0.0.3"};
    }
    void declare() override {
        const auto declared = manager({"declare", "0x37", "127.0.0.2", "0", "1", "site"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server().err();
        // Once registered the unit gives its own name: the one it is made with, so the sources hold either
        // way.
        ASSERT_TRUE(m_sim->write_line("name 127.0.0.3 Gateway 7"));
        com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
        ASSERT_TRUE(services);
        com_ptr<IManagerX> pel;
        ASSERT_EQ(services->QueryService(CLSID_PelManager, IID_IManagerX, pel.put_void()), S_OK);
        std::u16string name = u"Gateway 7";
        RT3180_DATA data{name.data(), 0, 1, 0x7F000003, 0xFFFFFF00, 0, 90000};
        ASSERT_EQ(pel->CreateRT3180(&data, m_unit.put()), S_OK);
    }
    void TearDown() override {
        m_unit.reset();
        change_records_console::TearDown();
    }

    com_ptr<IRT3180Unit> m_unit;
};

// A UTF-16LE file after its byte-order mark, as UTF-8 when every character is ASCII; empty otherwise.
std::string ascii_of_utf16_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes.compare(0, 2, "\xFF\xFE") != 0)
        return {};
    std::string text;
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        if (bytes[i + 1] != 0 || static_cast<unsigned char>(bytes[i]) > 0x7F)
            return {};
        text += bytes[i];
    }
    return text;
}

// The parameter elements of a changed field as the XML form writes them (indented by three), and of a
// field the old record lacks.
std::string element(const std::string& id, const std::string& old_value, const std::string& new_value) {
    return "   <parameter id=\"" + id + "\">\n   \t<old>" + old_value + "</old>\n   \t<new>" + new_value +
           "</new>\n   </parameter>\n";
}
std::string added(const std::string& id, const std::string& new_value) {
    return "   <parameter id=\"" + id + "\">\n   \t<new>" + new_value + "</new>\n   </parameter>\n";
}
// The same as the details show them, the indent of three taken off.
std::string unindented(std::string xml) {
    std::string out;
    for (std::size_t at = 0; at < xml.size();) {
        std::size_t end = xml.find('\n', at);
        end = end == std::string::npos ? xml.size() : end + 1;
        const std::string line = xml.substr(at, end - at);
        out += line.rfind("   ", 0) == 0 ? line.substr(3) : line;
        at = end;
    }
    return out;
}

// The records of rows applied as the parameter views apply them, of the QX404L unit and demodulator and the
// RT3180 modulator and unit: the event view lists each under its source in the configuration change's light
// yellow, each one's details show its parameter elements, and the export holds them as the XML form writes
// them; the trap community never shows in clear.
TEST_F(rt3180_and_qx404l_records_console, the_event_view_lists_their_records_with_details_and_export) {
    // The reads first, so that the records are of unitsim's values (zeros); the QX404L unit's polls read no
    // IP address and the server never reads the RT3180 unit's Ethernet group.
    ASSERT_TRUE(run_client("pelc_change_records_client", {"qx404l", "127.0.0.2", "unit"}, {"poll"}));
    ASSERT_TRUE(run_client("pelc_change_records_client", {"rt3180", "127.0.0.3", "modulator"}, {"poll"}));
    const struct {
        std::vector<std::string> target, typed;
    } applied_rows[] = {
        {{"qx404l", "127.0.0.2", "unit"}, {"Unit IP Address", "10.0.0.1"}},
        {{"qx404l", "127.0.0.2", "1"}, {"Rx Frequency", "1GHz"}},
        {{"rt3180", "127.0.0.3", "modulator"}, {"Tx Frequency", "1.3GHz"}},
        {{"rt3180", "127.0.0.3", "unit"},
         {"Snmp Trap Community", "northern", "Snmp Trap Version", "@SNMP V2"}},
    };
    for (const auto& a : applied_rows) {
        std::vector<std::string> step{"set"};
        step.insert(step.end(), a.typed.begin(), a.typed.end());
        std::string applied;
        ASSERT_TRUE(run_client("pelc_change_records_client", a.target, step, &applied));
        ASSERT_EQ(applied, "applied 00000000\n") << a.target[0] << " " << a.target[2];
    }
    ASSERT_TRUE(open_event_view());

    const struct {
        const char* name; // the PNGs'
        const char* source;
        const char* message;
        std::string xml;
    } rows[] = {
        {"qx404l-unit", "QX404L", "Unit IP Address was changed to 167772161.",
         added("IpAddress", "167772161")},
        {"qx404l-demodulator", "Demodulator 1", "Rx Frequency was changed from 0Hz to 1GHz.",
         element("RxFrequency", "0Hz", "1GHz")},
        {"rt3180-modulator", "Modulator on Gateway 7", "Tx Frequency was changed from 0Hz to 1.3GHz.",
         element("TxFrequency", "0Hz", "1.3GHz")},
        {"rt3180-unit", "Gateway 7",
         "Snmp Trap Community was changed to ********, Snmp Trap Version was changed to SNMP V2.",
         added("SnmpTrapCommunity", "********") + added("SnmpTrapVersion", "SNMP V2")},
    };
    const auto row_of = [](const widget_tree& t, const char* source, const char* message) {
        const widget_node* list = event_list(t);
        if (!list || !list->visible())
            return -1;
        for (std::size_t i = 0; i < list->rows.size(); ++i) {
            const auto& texts = list->rows[i].texts;
            if (texts.size() == 5 && texts[2] == source && texts[4] == message)
                return static_cast<int>(i);
        }
        return -1;
    };
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return std::all_of(std::begin(rows), std::end(rows),
                               [&](const auto& r) { return row_of(t, r.source, r.message) >= 0; });
        },
        "the four records' rows"));
    save("listed");
    {
        const widget_node* list = event_list(probe().last_dump());
        for (const auto& other : list->rows) {
            EXPECT_NE(other.backgrounds.empty() ? "" : other.backgrounds[0], "#c000ff")
                << (other.texts.size() == 5 ? other.texts[4] : "");
            EXPECT_EQ(other.texts.size() == 5 ? other.texts[4].find("northern") : std::string::npos,
                      std::string::npos);
        }
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int row = row_of(probe().last_dump(), r.source, r.message);
        ASSERT_GE(row, 0);
        EXPECT_EQ(event_list(probe().last_dump())->rows[row].backgrounds,
                  std::vector<std::string>(5, "#ffff80"));
        ASSERT_TRUE(open_details(row));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return t.window("Event Details") && t.find("Event Details/1026")->text() == r.source &&
                       without_returns(t.find("Event Details/1030")->text()) == unindented(r.xml);
            },
            "the record's details"));
        save(std::string("details-") + r.name, "Event Details");
        ASSERT_TRUE(close_details());
        // The list is dumped again for the next row's place.
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return event_list(t) != nullptr; }, "the list"));
    }

    const std::string path = root() + "/records.xml";
    click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    right.item = "Event View";
    ASSERT_TRUE(probe().click("frame/top-bar", right));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the view's menu"));
    ASSERT_TRUE(probe().choose("Export..."));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit"); },
                         "the file chooser"));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Ctrl+A"));
    ASSERT_TRUE(probe().type("file_chooser/fileNameEdit", path));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Return"));
    const std::string written = " events written to " + path + ".";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* box = t.find("Export Event Log/qt_msgbox_label");
            return box && starts_ends(box->text(), "", written);
        },
        "the count of the events written"));
    save("exported", "Export Event Log");
    ASSERT_TRUE(probe().click("Export Event Log/1"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Export Event Log"); }, "the box closed"));
    const std::string text = ascii_of_utf16_file(path);
    ASSERT_FALSE(text.empty()) << "a UTF-16LE file of ASCII with its byte-order mark";
    for (const auto& r : rows)
        EXPECT_NE(text.find("\t\t<data>\n" + r.xml + "\n\t\t</data>\n"), std::string::npos) << r.name;
    EXPECT_EQ(text.find("northern"), std::string::npos);
}

} // namespace
