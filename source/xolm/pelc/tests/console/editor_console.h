// The 7.1 editor's walk in the real console: the fixture (the server, PEL and Tallog in a network
// namespace of the test's own, a QX410L node played by unitsim holding the unit's text, Configure on the
// node's menu) and the step interpreter its tables run, by control id. The firmware unitsim answers and the
// unit's text are the fixture's own, so the 5.4 walk runs on it too. File-local, for the walks of
// tests/console.
#pragma once

#include <tarnview/testing/console_harness.h>

#include <tuneboard/config_text.h>
#include <tuneboard/qx71.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
[[maybe_unused]] std::string codec_text(const std::string& text) {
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
    key,        // the keys of text ("End Up"), one after another, on the control target
    absent,     // the control target is not shown
    checked,    // the check box or radio target is checked when text is "1", unchecked when "0"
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

// The walk's steps over the editor's window titled m_editor, and unitsim as the unit (m_sim, started by the
// fixture that derives from it).
class editor_walk : public console_harness {
protected:
    // In a network namespace of the test's own.
    editor_walk() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    // The manager's settings written once the server answers, and unitsim started with sim_args, answering
    // firmware and offering text (in m_image) as the unit's configuration.
    void start_unit(const std::vector<std::string>& settings, std::vector<std::string> sim_args,
                    const std::string& firmware, const std::string& text) {
        std::vector<std::string> write{"write", "1"};
        write.insert(write.end(), settings.begin(), settings.end());
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = manager(write);
            return first.exit_code == 0;
        })) << first.err;
        m_image = root() + "/unit.txt";
        std::ofstream(m_image, std::ios::binary) << text;
        sim_args.insert(sim_args.end(), {"--base-port", "49152"});
        m_sim.emplace("unitsim", sim_args);
        for (const std::string& line : std::vector<std::string>{
                 "version * " + firmware, "offer " + unit + " config-active " + m_image}) {
            ASSERT_TRUE(m_sim->write_line(line));
            ASSERT_EQ(sim_line("ok "), "ok " + line.substr(0, line.find(' '))) << line;
        }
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

    // The probe's path of a control: a page's control under the editor's page area, a dialog's under it.
    std::string control_path(const step& s) {
        if (!*s.where)
            return m_editor + "/1001/" + s.target;
        return std::string(s.where) + "/" + s.target;
    }

    // Runs one step; false (with a failure added) when it does not go as it says.
    bool run(const step& s, int number) {
        SCOPED_TRACE("step " + std::to_string(number) + " " + s.target + " " + s.text);
        const std::string window = *s.where ? s.where : m_editor;
        switch (s.what) {
        case act::open:
        case act::refused: {
            const std::string before = title_of(probe().last_dump());
            click_options on_row;
            on_row.item = s.target;
            if (!probe().click(m_editor + "/1000", on_row))
                return fail("the tree's row " + std::string(s.target));
            if (s.what == act::open) {
                const std::string last = std::string(s.target).substr(std::string(s.target).rfind('/') + 1);
                const bool shown = wait_for(
                    [&](const widget_tree& t) {
                        const widget_node* tree = t.find(m_editor + "/1000");
                        const auto* title_label = t.find(m_editor + "/1010");
                        if (!tree || !title_label || title_label->text() != s.text)
                            return false;
                        return std::any_of(tree->rows.begin(), tree->rows.end(), [&](const auto& r) {
                            return r.selected && !r.texts.empty() && r.texts[0] == last;
                        });
                    },
                    "the page " + std::string(s.text));
                return shown && save("page_" + file_safe(s.target), m_editor);
            }
            const bool kept = wait_for(
                [&](const widget_tree& t) {
                    const widget_node* popup = help_popup(t);
                    const widget_node* editor = t.window(m_editor);
                    const widget_node* field = editor ? focused(*editor) : nullptr;
                    return popup && popup->text() == s.text && title_of(t) == before && field &&
                           shown_under(*popup, *field);
                },
                "the refusal " + std::string(s.text));
            return kept && save("refused_" + file_safe(s.target), m_editor) &&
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
        case act::key: {
            const std::string keys = s.text;
            for (std::size_t from = 0; from < keys.size();) {
                const std::size_t space = std::min(keys.find(' ', from), keys.size());
                if (!probe().key(control_path(s), keys.substr(from, space - from)).ok)
                    return fail("the key " + keys.substr(from, space - from));
                from = space + 1;
            }
            return true;
        }
        case act::absent:
            return wait_for(
                [&](const widget_tree& t) {
                    const widget_node* field = t.find(control_path(s));
                    return !field || !field->visible();
                },
                control_path(s) + " not shown");
        case act::checked:
            return wait_for(
                [&](const widget_tree& t) {
                    const widget_node* field = t.find(control_path(s));
                    return field && field->checked() == (std::string(s.text) == "1");
                },
                control_path(s) + (std::string(s.text) == "1" ? " checked" : " unchecked"));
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
                    const auto paths = tree_paths(t.find(m_editor + "/1000"));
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

    // The steps in turn, the dump shown at the first that fails.
    bool walk(const std::vector<step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (!run(steps[i], static_cast<int>(i))) {
                ADD_FAILURE() << "the last dump:\n" << probe().last_dump().text;
                return false;
            }
        return true;
    }

    std::string title_of(const widget_tree& t) {
        const widget_node* label = t.find(m_editor + "/1010");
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

    // The window closed by its OK button (id ok), the flash question answered Yes (its grab saved), and
    // unitsim telling both of the unit's files stored.
    bool stored_after_ok(const std::string& window, const std::string& ok) {
        if (!press_and_close(window, ok) ||
            !wait_for([](const widget_tree& t) { return t.window("Confirmation") != nullptr; },
                      "the flash question") ||
            !save("flash_question", "Confirmation") || !press_and_close("Confirmation", "6"))
            return false;
        const std::string stored = sim_line("stored " + unit + " ");
        const bool both = stored.rfind("stored " + unit + " config-both ", 0) == 0;
        EXPECT_TRUE(both) << stored;
        return both;
    }

    // The unit's stored files: none, or the text stored as both files.
    std::string stored_text() {
        if (!m_sim->write_line("stored " + unit + " config-both"))
            return "no answer";
        const std::string stored = sim_line("stored ");
        if (stored.rfind("error no file", 0) == 0)
            return "";
        const std::string saved = root() + "/saved.txt";
        if (!m_sim->write_line("save " + unit + " config-both " + saved) || sim_line("ok save") != "ok save")
            return "not saved";
        return file_text(saved);
    }

    std::string m_editor = editor_window;
    std::string m_image;
    std::optional<krx::testing::peer_process> m_sim;
    std::vector<std::string> m_skipped;
};

class editor_console : public editor_walk {
protected:
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        start_unit({"LocalAddress=127.0.0.1", "Networks=1:1"}, {"--qx410l", unit + "/1"}, firmware(),
                   unit_configuration());
        if (HasFatalFailure())
            return;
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

    // The firmware version unitsim answers and the text it holds as the unit's configuration.
    virtual std::string firmware() const { return "7.1"; }
    virtual std::string unit_configuration() const { return unit_text; }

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

    com_ptr<IXolmX> m_node;
    com_ptr<IFrame> m_frame;
};

} // namespace
