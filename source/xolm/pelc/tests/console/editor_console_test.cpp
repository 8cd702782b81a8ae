// The 7.1 configuration editor in the real console: the real server with PEL and Tallog in a network
// namespace of the test's own, a QX410L node declared through the manager and played by unitsim, which
// holds the node's configuration text and answers version 7.1. Configure on the node's menu reads the text,
// opens the editor that the harness linked into the install path's "bin" folder, and the probe walks its
// pages and dialogs; OK writes the edited text to the unit. Every window is checked in the probe's dump and
// saved as a PNG (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "own_network.h"

#include <tuneboard/config_text.h>
#include <tuneboard/qx71.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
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
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

// The unit's configuration: a QX410L hub in Tarnwick router mode with QoS rules, per-route compression and
// encryption, one static route, two QoS rules and a transmit key of its own.
const char* const unit_text = "Param File\r\n"
                              "PARAM_MODEL_NUM#0 = 52:1:1:QX410L\r\n"
                              "TARNWICK_ENABLE#0 = Enabled\r\n"
                              "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub\r\n"
                              "TARNWICK_ROLE#0 = Hub\r\n"
                              "QOS_ENABLE#0 = Enabled\r\n"
                              "QOSMODE#0 = Rule-Min/Max Mode\r\n"
                              "TX_HDR_COMPRESSION_ENABLE#0 = Per Route\r\n"
                              "TRANS_DES_ENABLE#0 = Per Route\r\n"
                              "Rt#0 = route1        10.1.0.0/16        10.0.0.9        N/A       toEth\r\n"
                              "QOSC#0 = 10.1.0.0/16        ***/*              UDP  0      65535  0      "
                              "65535  512    64     8 N Y\r\n"
                              "QOSC#1 = 10.1.0.0/16       10.2.0.0/24        TCP  1000   2000   80     80"
                              "     512    64     8 Y N\r\n"
                              "ENCRYPT_KEY#2 = FEDCBA9876543210 0011223344556677 8899AABBCCDDEEFF\r\n";

const std::string editor_window = "QX410L Configuration";
const std::string unit = "127.0.0.2";

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A configuration text's lines by their heads ("QOSC#1"), each with its value as written.
std::map<std::string, std::string> lines_by_head(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            const std::size_t head_end = line.find_first_of(" =");
            const std::size_t value = line.find_first_not_of(' ', equals + 1);
            out[line.substr(0, head_end)] = value == std::string::npos ? "" : line.substr(value);
        }
        at = end;
    }
    return out;
}

// What the codec writes for the unit's text as read: the editor's text when nothing changed.
std::string codec_text(const std::string& text) {
    tuneboard::configuration config(tuneboard::qx71::definition(), tuneboard::load_factory_settings());
    const auto failure = tuneboard::read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return tuneboard::write_text(config);
}

// One step of a walk through the editor: on its window (the editor's when where is empty, else the dialog
// of that title), a control by id, the tree by path, a list by its rows.
enum class act {
    open,       // the tree's row target (a path) is chosen; the page titled text shows
    refused,    // the tree's row target is chosen; the page stays and text pops up under its field
    type,       // text replaces the field target's text
    address,    // the IPv4 field target takes the dotted text
    press,      // the button target is clicked
    mark,       // the radio button or check box target is clicked on its mark
    row,        // the row text of the list target is clicked
    dialog,     // the window titled text is shown
    closed,     // the window titled text is gone
    popup,      // text pops up under the control target (under the one with the focus when target is "")
    snap,       // the window's grab is saved as text
    disabled,   // the control target is shown disabled
    tree_has,   // the tree shows the row target
    tree_lacks, // the tree does not show the row target
    rows,       // the list target shows rows whose first columns read text ("|" between them)
    reads,      // the control target reads text (any widget of the window, when target is "")
    selected,   // the list target's selected row reads text in its first column
};

struct step {
    act what;
    const char* where;
    const char* target;
    const char* text;
};

// A tree view's shown rows as paths of their first columns ("Network/QoS/QoS Rules").
std::vector<std::string> tree_paths(const widget_node* tree) {
    std::vector<std::string> out;
    std::vector<std::string> at;
    if (!tree)
        return out;
    for (const auto& row : tree->rows) {
        at.resize(static_cast<std::size_t>(row.level));
        at.push_back(row.texts.empty() ? "" : row.texts[0]);
        std::string path;
        for (const auto& part : at)
            path += (path.empty() ? "" : "/") + part;
        out.push_back(path);
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "|") + p;
    return out;
}

// The first columns of a list's rows, trimmed.
std::vector<std::string> first_columns(const widget_node* list) {
    std::vector<std::string> out;
    if (list)
        for (const auto& row : list->rows) {
            std::string text = row.texts.empty() ? "" : row.texts[0];
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            out.push_back(text);
        }
    return out;
}

const widget_node* help_popup(const widget_tree& t) {
    for (const auto& window : t.windows)
        if (window.name() == "help_popup" && window.visible())
            return &window;
    return nullptr;
}

// The widget of the window that has the focus, or null.
const widget_node* focused(const widget_node& at) {
    if (at.focused())
        return &at;
    for (const auto& child : at.children)
        if (const widget_node* found = focused(child))
            return found;
    return nullptr;
}

bool reads_somewhere(const widget_node& at, const std::string& text) {
    return at.text() == text || std::any_of(at.children.begin(), at.children.end(),
                                            [&](const auto& child) { return reads_somewhere(child, text); });
}

// Whether the pop-up shows centred under the field, a few pixels below it (the offscreen tool-tip window
// has a frame of 2 pixels).
bool shown_under(const widget_node& popup, const widget_node& field) {
    const auto p = popup.geometry(), f = field.geometry();
    const int gap = p.y - (f.y + f.height);
    const int off_centre = (p.x + p.width / 2) - (f.x + f.width / 2);
    return gap >= 1 && gap <= 8 && off_centre >= -4 && off_centre <= 4;
}

std::string file_safe(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

class editor_console : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame.
        const std::string list = root() + "/pelc.list";
        std::ofstream(list) << "pelc.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = manager({"write", "1", "LocalAddress=127.0.0.1", "Networks=1:1"});
            return first.exit_code == 0;
        })) << first.err;
        m_image = root() + "/unit.txt";
        std::ofstream(m_image, std::ios::binary) << unit_text;
        m_sim.emplace("unitsim", std::vector<std::string>{"--qx410l", unit + "/1", "--base-port", "49152"});
        for (const std::string& line :
             std::vector<std::string>{"version * 7.1", "offer " + unit + " config-active " + m_image}) {
            ASSERT_TRUE(m_sim->write_line(line));
            ASSERT_EQ(sim_line("ok "), "ok " + line.substr(0, line.find(' '))) << line;
        }
        const auto declared = manager({"declare", "0x34", unit, "0", "1", "hub"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server().err();
    }
    void TearDown() override {
        // The console ends with its last frame: this fixture's reference goes first.
        m_frame.reset();
        m_node.reset();
        console_harness::TearDown();
        m_sim.reset();
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    // unitsim's first line that starts with prefix or tells a command's error, within a generous while;
    // empty when none came. Lines before it are kept in m_skipped.
    std::string sim_line(const std::string& prefix) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            std::string line = m_sim->read_line();
            if (line.rfind(prefix, 0) == 0 || line.rfind("error ", 0) == 0)
                return line;
            m_skipped.push_back(line);
        }
        return {};
    }

    // A frame on the node, its tree shown, once the node's component is there.
    bool open_node_frame() {
        std::string step;
        const bool bound = ryn_test::wait_until([&] {
            return SUCCEEDED(
                krx::testing::bind_name(u"ryn:\\\\localhost\\pel:qx410l-127.0.0.2", m_node, &step));
        });
        EXPECT_TRUE(bound) << step;
        if (!bound)
            return false;
        m_frame = create_frame();
        return m_frame && SUCCEEDED(m_frame->Open(m_node.get())) && SUCCEEDED(m_frame->ShowTree(TRUE)) &&
               SUCCEEDED(m_frame->Show(TRUE));
    }

    // Configure, and the editor's window over its first page (the reading dialog before it ends by itself).
    bool configure() { return choose_configure() && editor_shown(); }

    // The node's menu (a right click on its item of the top bar, named as its row of the frame's tree),
    // opened again until it offers Configure, which is chosen unless choose is false.
    bool choose_configure(bool choose = true) {
        std::string node_row;
        if (!wait_for(
                [&](const widget_tree& t) {
                    const widget_node* tree = t.find("frame/tree/tree-view");
                    if (!tree || tree->rows.empty() || tree->rows[0].texts.empty())
                        return false;
                    node_row = tree->rows[0].texts[0];
                    return true;
                },
                "the node in the frame's tree"))
            return false;
        click_options right;
        right.button = mouse_button::right;
        right.item = node_row;
        const bool offered = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return t.window("popup") != nullptr; }))
                return false;
            const widget_node* menu = probe().last_dump().window("popup");
            if (menu && menu->entry("Configure") && menu->entry("Configure")->enabled)
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return t.window("popup") == nullptr; });
            return false;
        });
        EXPECT_TRUE(offered) << "the node's menu with Configure; the last dump:\n"
                             << probe().last_dump().text;
        if (!offered)
            return false;
        save("node_menu", "popup");
        return !choose || probe().choose("Configure").ok;
    }

    bool editor_shown() {
        return wait_for(
            [](const widget_tree& t) {
                const widget_node* editor = t.window(editor_window);
                return editor && editor->visible() && editor->field("modal") == "1" &&
                       t.find(editor_window + "/1010") && !t.find(editor_window + "/1010")->text().empty();
            },
            "the editor's window over its first page");
    }

    // The probe's path of a control: a page's control under the editor's page area, a dialog's under it.
    static std::string control_path(const step& s) {
        if (!*s.where)
            return editor_window + "/1001/" + s.target;
        return std::string(s.where) + "/" + s.target;
    }

    // Runs one step; false (with a failure added) when it does not go as it says.
    bool run(const step& s, int number) {
        SCOPED_TRACE("step " + std::to_string(number) + " " + s.target + " " + s.text);
        const std::string window = *s.where ? s.where : editor_window;
        switch (s.what) {
        case act::open:
        case act::refused: {
            const std::string before = title_of(probe().last_dump());
            click_options on_row;
            on_row.item = s.target;
            if (!probe().click(editor_window + "/1000", on_row))
                return fail("the tree's row " + std::string(s.target));
            if (s.what == act::open) {
                const std::string last = std::string(s.target).substr(std::string(s.target).rfind('/') + 1);
                const bool shown = wait_for(
                    [&](const widget_tree& t) {
                        const widget_node* tree = t.find(editor_window + "/1000");
                        const auto* title_label = t.find(editor_window + "/1010");
                        if (!tree || !title_label || title_label->text() != s.text)
                            return false;
                        return std::any_of(tree->rows.begin(), tree->rows.end(), [&](const auto& r) {
                            return r.selected && !r.texts.empty() && r.texts[0] == last;
                        });
                    },
                    "the page " + std::string(s.text));
                return shown && save("page_" + file_safe(s.target), editor_window);
            }
            const bool kept = wait_for(
                [&](const widget_tree& t) {
                    const widget_node* popup = help_popup(t);
                    const widget_node* editor = t.window(editor_window);
                    const widget_node* field = editor ? focused(*editor) : nullptr;
                    return popup && popup->text() == s.text && title_of(t) == before && field &&
                           shown_under(*popup, *field);
                },
                "the refusal " + std::string(s.text));
            return kept && save("refused_" + file_safe(s.target), editor_window) &&
                   save("refused_" + file_safe(s.target) + "_text", "help_popup");
        }
        case act::type: {
            const std::string path = control_path(s);
            if (!probe().key(path, "Ctrl+A") || !probe().type(path, s.text))
                return fail("typing into " + path);
            return wait_for(
                [&](const widget_tree& t) {
                    const widget_node* field = t.find(path);
                    return field && field->text() == s.text;
                },
                path + " reading " + s.text);
        }
        case act::address: {
            const std::string dotted = s.text;
            std::size_t from = 0;
            for (int octet = 0; octet < 4; ++octet) {
                const std::size_t dot = dotted.find('.', from);
                const std::string part = dotted.substr(from, dot == std::string::npos ? dot : dot - from);
                const std::string path = control_path(s) + "/octet" + std::to_string(octet);
                if (!probe().key(path, "Ctrl+A") || !probe().type(path, part))
                    return fail("typing into " + path);
                from = dot + 1;
            }
            return true;
        }
        case act::press:
            return probe().click(control_path(s)).ok || fail("clicking " + control_path(s));
        case act::mark: {
            const std::string path = control_path(s);
            int height = 0;
            if (!wait_for(
                    [&](const widget_tree& t) {
                        const widget_node* button = t.find(path);
                        height = button ? button->geometry().height : 0;
                        return button && button->visible();
                    },
                    path + " shown"))
                return false;
            click_options on_mark;
            on_mark.at = point{6, height / 2};
            if (!probe().click(path, on_mark))
                return fail("clicking " + path);
            return wait_for(
                [&](const widget_tree& t) {
                    const widget_node* now = t.find(path);
                    return now && now->checked() == true;
                },
                path + " checked");
        }
        case act::row: {
            click_options on_row;
            on_row.item = s.text;
            return probe().click(control_path(s), on_row).ok || fail("the row " + std::string(s.text));
        }
        case act::dialog: {
            const bool shown = wait_for(
                [&](const widget_tree& t) {
                    const widget_node* dialog = t.window(s.text);
                    return dialog && dialog->visible() && dialog->field("modal") == "1";
                },
                "the dialog " + std::string(s.text));
            return shown && save("dialog_" + file_safe(s.text), s.text);
        }
        case act::closed:
            return wait_for([&](const widget_tree& t) { return !t.window(s.text); },
                            std::string(s.text) + " closed");
        case act::popup: {
            const bool shown = wait_for(
                [&](const widget_tree& t) {
                    const widget_node* popup = help_popup(t);
                    const widget_node* shown = t.window(window);
                    const widget_node* field = !shown      ? nullptr
                                               : *s.target ? t.find(control_path(s))
                                                           : focused(*shown);
                    return popup && popup->text() == s.text && field && shown_under(*popup, *field);
                },
                "the pop-up " + std::string(s.text) + " under its field");
            const std::string name = "popup_" + file_safe(s.text).substr(0, 40);
            return shown && save(name, window) && save(name + "_text", "help_popup");
        }
        case act::reads:
            return wait_for(
                [&](const widget_tree& t) {
                    if (*s.target) {
                        const widget_node* field = t.find(control_path(s));
                        return field && field->text() == s.text;
                    }
                    const widget_node* shown = t.window(window);
                    return shown && reads_somewhere(*shown, s.text);
                },
                control_path(s) + " reading " + s.text);
        case act::selected:
            return wait_for(
                [&](const widget_tree& t) {
                    const widget_node* list = t.find(control_path(s));
                    return list && std::any_of(list->rows.begin(), list->rows.end(), [&](const auto& r) {
                               return r.selected && !r.texts.empty() && r.texts[0] == s.text;
                           });
                },
                control_path(s) + " selecting " + s.text);
        case act::snap:
            return save(file_safe(s.text), window);
        case act::disabled:
            return wait_for(
                [&](const widget_tree& t) {
                    const widget_node* field = t.find(control_path(s));
                    return field && field->visible() && !field->enabled();
                },
                control_path(s) + " disabled");
        case act::tree_has:
        case act::tree_lacks:
            return wait_for(
                [&](const widget_tree& t) {
                    const auto paths = tree_paths(t.find(editor_window + "/1000"));
                    const bool has = std::find(paths.begin(), paths.end(), s.target) != paths.end();
                    return has == (s.what == act::tree_has);
                },
                std::string(s.what == act::tree_has ? "the tree showing " : "the tree without ") + s.target);
        case act::rows:
            return wait_for(
                [&](const widget_tree& t) {
                    return joined(first_columns(t.find(control_path(s)))) == s.text;
                },
                control_path(s) + " rows " + s.text);
        }
        return false;
    }

    static std::string title_of(const widget_tree& t) {
        const widget_node* label = t.find(editor_window + "/1010");
        return label ? label->text() : "";
    }
    static bool fail(const std::string& what) {
        ADD_FAILURE() << what;
        return false;
    }

    // Clicks a button of the window titled window (by its id) and waits for that window to go.
    bool press_and_close(const std::string& window, const std::string& id) {
        return probe().click(window + "/" + id).ok &&
               wait_for([&](const widget_tree& t) { return !t.window(window); }, window + " closed");
    }

    std::string m_image;
    std::optional<krx::testing::peer_process> m_sim;
    std::vector<std::string> m_skipped;
    com_ptr<IXolmX> m_node;
    com_ptr<IFrame> m_frame;
};

// The rows the editor's tree shows for the unit's text, each with its page's title and a field the page
// shows (none where the page draws nothing of its own yet).
const struct {
    const char* path;
    const char* title;
    const char* field;
} page_rows[] = {
    {"Working Mode", "Working Mode", "1085"},
    {"Network", "Network", "1275"},
    {"Network/Routing", "Static Routes", "1007"},
    {"Network/QoS", "Quality of Service", "1296"},
    {"Network/QoS/QoS Rules", "Quality of Service Rules", "1007"},
    {"Tarnwick", "Tarnwick", "1268"},
    {"Tarnwick/TIDAL", "Selective TDMA, Hub", nullptr},
    {"Tarnwick/TIDAL/Remote List", "TIDAL Remote List", nullptr},
    {"Tarnwick/TIDAL/Remote Removal", "Automatic TIDAL Remote Removal", nullptr},
    {"Tarnwick/Switching", "Automatic Switching", nullptr},
    {"Tarnwick/Switching/Load", "Hub Load Switching", nullptr},
    {"Tarnwick/Switching/Hitless", "Hitless Switching Calibration", nullptr},
    {"Tarnwick/DPC", "Dynamic Power Control", nullptr},
    {"Tarnwick/DPC/Calibration", "Dynamic Power Control Calibration", nullptr},
    {"Tarnwick/Home State", "Home State", nullptr},
    {"Tarnwick/Home State/Modulator", "Modulator Home State", nullptr},
    {"Tarnwick/Home State/Demodulator", "Demodulator Home State", nullptr},
    {"Admin", "Administration", "1254"},
    {"Admin/Access", "Access Control", "1332"},
    {"Admin/SNMP", "Network Management", "1293"},
    {"Admin/SMTP", "Mail Transfer", "1406"},
    {"Admin/Compression", "Compression", "1299"},
    {"Admin/Triple DES", "Encryption", "1007"},
    {"Maintenance", "Maintenance", "1271"},
};

// One run visits every page of the tree, each with its title and field; the QoS mode swaps the rule page in
// the tree; Cancel, and then OK without a change, write nothing to the unit.
TEST_F(editor_console, configure_walks_every_page_and_cancel_writes_nothing) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    save("editor", editor_window);
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            shown = tree_paths(t.find(editor_window + "/1000"));
            return !shown.empty();
        },
        "the editor's tree"));
    std::vector<std::string> expected;
    for (const auto& r : page_rows)
        expected.push_back(r.path);
    EXPECT_EQ(joined(shown), joined(expected));
    for (const auto& r : page_rows) {
        step visit{act::open, "", r.path, r.title};
        ASSERT_TRUE(run(visit, 0));
        if (r.field) {
            const std::string path = editor_window + "/1001/" + r.field;
            EXPECT_TRUE(wait_for(
                [&](const widget_tree& t) {
                    const widget_node* field = t.find(path);
                    return field && field->visible();
                },
                std::string(r.path) + " showing " + r.field));
        }
    }

    const step qos_mode[] = {
        {act::open, "", "Network/QoS", "Quality of Service"},
        {act::mark, "", "1369", ""},
        {act::tree_lacks, "", "Network/QoS/QoS Rules", ""},
        {act::tree_has, "", "Network/QoS/DiffServ Rules", ""},
        {act::open, "", "Network/QoS/DiffServ Rules", "DiffServ Rules"},
    };
    for (std::size_t i = 0; i < std::size(qos_mode); ++i)
        ASSERT_TRUE(run(qos_mode[i], static_cast<int>(i)));

    ASSERT_TRUE(press_and_close(editor_window, "2"));
    // The console's own loop takes the node's menu again only once the command is over: no question, no
    // write came before it. OK without a change is the same.
    ASSERT_TRUE(configure());
    ASSERT_TRUE(press_and_close(editor_window, "1"));
    ASSERT_TRUE(choose_configure(false));
    EXPECT_FALSE(probe().last_dump().window("Confirmation"));
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-active " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    EXPECT_EQ(file_text(saved), unit_text);
    EXPECT_TRUE(std::none_of(m_skipped.begin(), m_skipped.end(),
                             [](const std::string& line) { return line.rfind("stored ", 0) == 0; }));
}

// Edits through the pages and their entry dialogs (a refused field, a route, a QoS rule inserted in the
// middle, a DES key, a wrong admin password, the SMTP domain, a warning's text), each refusal shown under
// its field; OK and the flash question
// write them, and the unit's text afterwards is the codec's with exactly those changes.
TEST_F(editor_console, edits_on_the_pages_reach_the_units_text_after_ok) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    const step walk[] = {
        // Network: a latency below its range keeps the page, then a good one is taken.
        {act::open, "", "Network", "Network"},
        {act::type, "", "1489", "0.1 sec"},
        {act::refused, "", "Admin", "The DYNBUF_LATENCY must be within 0.200secs and 5.000secs."},
        {act::type, "", "1489", "3 sec"},
        // Routing: a satellite route added through Route Entry.
        {act::open, "", "Network/Routing", "Static Routes"},
        {act::press, "", "1011", ""},
        {act::dialog, "", "", "Add Route #1"},
        {act::address, "Add Route #1", "1249", "50.0.0.0"},
        {act::type, "Add Route #1", "1263", "8"},
        {act::mark, "Add Route #1", "1311", ""},
        {act::press, "Add Route #1", "1", ""}, // the name copied from the route selected
        {act::popup, "Add Route #1", "1306", "Route name route1 already used."},
        {act::type, "Add Route #1", "1306", "wan"},
        {act::snap, "Add Route #1", "", "route_entry_filled"},
        {act::press, "Add Route #1", "1", ""},
        {act::closed, "", "", "Add Route #1"},
        {act::rows, "", "1007", "0|1"},
        // QoS Rules: a rule inserted after the first, before the second.
        {act::open, "", "Network/QoS/QoS Rules", "Quality of Service Rules"},
        {act::rows, "", "1007", "Default|0|1"},
        {act::row, "", "1007", " 0"}, // the slot as "%2d"
        {act::press, "", "1011", ""},
        {act::dialog, "", "", "Add Quality of Service Rule #1"},
        {act::type, "Add Quality of Service Rule #1", "1397", "128 Kbps"},
        {act::snap, "Add Quality of Service Rule #1", "", "qos_rule_entry_filled"},
        {act::press, "Add Quality of Service Rule #1", "1", ""},
        {act::closed, "", "", "Add Quality of Service Rule #1"},
        {act::rows, "", "1007", "Default|0|1|2"},
        // Admin: the password in the wrong case keeps the credentials read-only.
        {act::open, "", "Admin", "Administration"},
        {act::press, "", "1010", ""},
        {act::dialog, "", "", "Authentication"},
        {act::type, "Authentication", "1255", "Bramble"},
        {act::press, "Authentication", "1", ""},
        {act::popup, "Authentication", "", "Entry does not match the Admin password."},
        {act::press, "Authentication", "2", ""},
        {act::closed, "", "", "Authentication"},
        {act::disabled, "", "1254", ""},
        {act::snap, "", "", "page_admin_locked"},
        // Triple DES: the third transmit key changed.
        {act::open, "", "Admin/Triple DES", "Encryption"},
        {act::row, "", "1007", "Key3"},
        {act::press, "", "1010", ""},
        {act::dialog, "", "", "Modify Tx1 Key3"},
        {act::type, "Modify Tx1 Key3", "1345", "0123456789ABCDEF"},
        {act::type, "Modify Tx1 Key3", "1346", "0123456789ABCDEF"},
        {act::type, "Modify Tx1 Key3", "1347", "2222222222222222"},
        {act::press, "Modify Tx1 Key3", "1", ""},
        {act::popup, "Modify Tx1 Key3", "1346", "Each segment must be unique."},
        {act::type, "Modify Tx1 Key3", "1346", "1111111111111111"},
        {act::snap, "Modify Tx1 Key3", "", "des_key_entry_filled"},
        {act::press, "Modify Tx1 Key3", "1", ""},
        {act::closed, "", "", "Modify Tx1 Key3"},
        // SMTP: the domain.
        {act::open, "", "Admin/SMTP", "Mail Transfer"},
        {act::type, "", "1406", "hub.example"},
        {act::snap, "", "", "page_smtp_edited"},
        // Maintenance: the warning icon tells its text under the field it is about, the Imagebeam address.
        {act::open, "", "Maintenance", "Maintenance"},
        {act::press, "", "1549", ""},
        {act::popup, "", "1271", "Not a valid multicast address."},
    };
    for (std::size_t i = 0; i < std::size(walk); ++i)
        ASSERT_TRUE(run(walk[i], static_cast<int>(i))) << probe().last_dump().text;

    ASSERT_TRUE(press_and_close(editor_window, "1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Confirmation") != nullptr; },
                         "the flash question"));
    save("flash_question", "Confirmation");
    ASSERT_TRUE(press_and_close("Confirmation", "6"));

    const std::string stored = sim_line("stored " + unit + " ");
    ASSERT_EQ(stored.rfind("stored " + unit + " config-both ", 0), 0u) << stored;
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-both " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    const std::string text = file_text(saved);

    // The text is the codec's for the unit's text with the edits' lines after it: the route and its
    // satellite lines in the free slot, the new rule in slot 1 and the second rule moved to slot 2, the key,
    // the domain and the latency; nothing else changed.
    std::string edited = unit_text;
    for (const char* line : {
             "DYNBUF_LATENCY#0 = 3000",
             "Rt#1 = wan           50.0.0.0/8         WAN             N/A       toSat", // name: 14 columns
             "QOSC#1 = 10.1.0.0/16 ***/* UDP 0 65535 0 65535 512 128 8 N Y",
             "QOSC#2 = 10.1.0.0/16 10.2.0.0/24 TCP 1000 2000 80 80 512 64 8 Y N",
             "ENCRYPT_KEY#2 = 0123456789ABCDEF 1111111111111111 2222222222222222",
             "SMTP_DOMAIN#0 = hub.example",
         })
        edited += std::string(line) + "\r\n";
    const std::string expected = codec_text(edited);
    if (text != expected) {
        const auto want = lines_by_head(expected);
        const auto got = lines_by_head(text);
        std::string differences;
        for (const auto& [head, value] : got)
            if (auto it = want.find(head); it == want.end() || it->second != value)
                differences += "stored " + head + " = " + value + "\n";
        for (const auto& [head, value] : want)
            if (auto it = got.find(head); it == got.end() || it->second != value)
                differences += "expected " + head + " = " + value + "\n";
        ADD_FAILURE() << "the unit's text differs from the codec's:\n" << differences;
    }
    EXPECT_NE(text.find("SMTP_DOMAIN#0"), std::string::npos) << text;
    EXPECT_NE(text.find("ROUTE_HDLC_ADDR_SAVE#1"), std::string::npos) << text;
    EXPECT_NE(text.find("BW#1"), std::string::npos) << text;
}

// A line the editor does not know stops the reading in the transfer dialog, and Skip goes on without it;
// leaving Tarnwick mode asks first; No to the flash question writes the unit's active file only.
TEST_F(editor_console, a_bad_line_stops_the_reading_and_leaving_tarnwick_mode_asks_first) {
    const std::string bad = std::string(unit_text) + "BOGUS#0 = 1\r\n";
    std::ofstream(m_image, std::ios::binary | std::ios::trunc) << bad;
    ASSERT_TRUE(m_sim->write_line("offer " + unit + " config-active " + m_image));
    ASSERT_EQ(sim_line("ok offer"), "ok offer");
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(choose_configure());
    const step reading[] = {
        {act::dialog, "", "", "Reading Text File"},
        {act::reads, "Reading Text File", "1246", "BOGUS: Unrecognized option in Param File at line 14."},
        {act::selected, "Reading Text File", "1248", "BOGUS#0 = 1"},
        {act::reads, "Reading Text File", "1", "Skip"},
        {act::press, "Reading Text File", "1", ""},
        {act::closed, "", "", "Reading Text File"},
    };
    for (std::size_t i = 0; i < std::size(reading); ++i)
        ASSERT_TRUE(run(reading[i], static_cast<int>(i)));
    ASSERT_TRUE(editor_shown());
    const step leaving[] = {
        {act::open, "", "Working Mode", "Working Mode"},
        {act::mark, "", "1082", ""},
        {act::tree_lacks, "", "Tarnwick", ""},
        {act::snap, "", "", "router_hub"},
    };
    for (std::size_t i = 0; i < std::size(leaving); ++i)
        ASSERT_TRUE(run(leaving[i], static_cast<int>(i)));
    ASSERT_TRUE(press_and_close(editor_window, "1"));
    const step questions[] = {
        {act::dialog, "", "", "Warning"},
        {act::reads, "Warning", "", "Are you sure you want to leave Tarnwick mode?"},
        {act::press, "Warning", "1", ""},
        {act::closed, "", "", "Warning"},
        {act::dialog, "", "", "Confirmation"},
        {act::press, "Confirmation", "7", ""},
        {act::closed, "", "", "Confirmation"},
    };
    for (std::size_t i = 0; i < std::size(questions); ++i)
        ASSERT_TRUE(run(questions[i], static_cast<int>(i)));

    const std::string stored = sim_line("stored " + unit + " ");
    ASSERT_EQ(stored.rfind("stored " + unit + " config-active ", 0), 0u) << stored;
    const std::string saved = root() + "/saved.txt";
    ASSERT_TRUE(m_sim->write_line("save " + unit + " config-active " + saved));
    ASSERT_EQ(sim_line("ok save"), "ok save");
    EXPECT_EQ(file_text(saved),
              codec_text(std::string(unit_text) + "SYS_WORKING_STREAMLINE_MODE#0 = Router-Hub\r\n"));
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
}

// The progress dialog of pelc's transfers (its window has no title): the window that holds its status text.
const widget_node* progress_dialog(const widget_tree& t) {
    for (const auto& window : t.windows)
        if (window.visible() && window.find("1904"))
            return &window;
    return nullptr;
}

// The unit refuses the transfer that reads its text before the editor opens, or the one that writes the
// edited text after OK: pelc's progress dialog shows the unit's refusal, its button turns to Close, and the
// command ends without the editor (reading) or with nothing stored (writing). A get's refusal comes in a
// reply of the length of its acceptance, so its text is at most four characters.
TEST_F(editor_console, a_transfer_the_unit_refuses_shows_its_text_in_pelc) {
    const struct {
        const char* name;
        bool on_reading;
        const char* refusal; // unitsim's status and text
        const char* logged;  // unitsim's log of it
        const char* shown;   // the progress dialog's text
    } cases[] = {
        {"reading", true, "6 full", "refused get config-active 6 full", "server error full"},
        {"writing", false, "6 disk full", "refused put config-both 6 disk full", "server error disk full"},
    };
    ASSERT_TRUE(open_node_frame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refuse = "refuse " + unit + " " + c.refusal;
        if (c.on_reading) {
            ASSERT_TRUE(m_sim->write_line(refuse));
            ASSERT_EQ(sim_line("ok refuse"), "ok refuse");
        }
        ASSERT_TRUE(choose_configure());
        if (!c.on_reading) {
            ASSERT_TRUE(editor_shown());
            const step edit[] = {
                {act::open, "", "Admin/SMTP", "Mail Transfer"},
                {act::type, "", "1406", "hub.example"},
            };
            for (std::size_t i = 0; i < std::size(edit); ++i)
                ASSERT_TRUE(run(edit[i], static_cast<int>(i)));
            ASSERT_TRUE(m_sim->write_line(refuse));
            ASSERT_EQ(sim_line("ok refuse"), "ok refuse");
            ASSERT_TRUE(press_and_close(editor_window, "1"));
            ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Confirmation") != nullptr; },
                                 "the flash question"));
            ASSERT_TRUE(press_and_close("Confirmation", "6"));
        }
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* dialog = progress_dialog(t);
                return dialog && dialog->find("1904")->text() == c.shown && dialog->find("2") &&
                       dialog->find("2")->text() == "Close";
            },
            "the progress dialog telling the refusal"));
        save(std::string("refused_") + c.name, "1904"); // the dialog has neither name nor title
        EXPECT_FALSE(probe().last_dump().window(editor_window));
        const std::string logged = sim_line("flowcast " + unit + " refused");
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        // Close ends the command: the node's menu opens again, and nothing was stored.
        ASSERT_TRUE(probe().key("", "Escape").ok);
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !progress_dialog(t); }, "the dialog closed"));
        ASSERT_TRUE(choose_configure(false));
        ASSERT_TRUE(probe().key("popup", "Escape").ok);
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("popup"); }, "the menu closed"));
        ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
        EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
        ASSERT_TRUE(m_sim->write_line("refuse " + unit + " off"));
        ASSERT_EQ(sim_line("ok refuse"), "ok refuse");
    }
}

// The server goes while the editor is open: the editor's PutFile on OK fails, and pelc tells its HRESULT's
// text; the flash question is not asked and the unit is not written.
TEST_F(editor_console, a_put_file_that_fails_shows_its_text_in_pelc) {
    ASSERT_TRUE(open_node_frame());
    ASSERT_TRUE(configure());
    const step edit[] = {
        {act::open, "", "Admin/SMTP", "Mail Transfer"},
        {act::type, "", "1406", "hub.example"},
    };
    for (std::size_t i = 0; i < std::size(edit); ++i)
        ASSERT_TRUE(run(edit[i], static_cast<int>(i)));
    server().signal(SIGTERM);
    ASSERT_EQ(server().wait_exit(), 0) << server().err();
    ASSERT_TRUE(press_and_close(editor_window, "1"));
    const std::string box = "Command Execution Failed";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* shown = t.window(box);
            const widget_node* text = t.find(box + "/qt_msgbox_label");
            return shown && shown->field("modal") == "1" && text &&
                   text->text() == "The RPC server is unavailable.\r\n";
        },
        "pelc telling the failed PutFile"));
    save("put_file_failed", box);
    EXPECT_FALSE(probe().last_dump().window("Confirmation"));
    ASSERT_TRUE(probe().key(box, "Return").ok);
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return !t.window(box); }, "the box closed"));
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-both"));
    EXPECT_EQ(sim_line("stored "), "error no file config-both on " + unit);
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-active"));
    const std::string active = sim_line("stored " + unit + " config-active");
    EXPECT_NE(active.find(" " + std::to_string(std::string(unit_text).size()) + " "), std::string::npos)
        << active;
}

} // namespace
