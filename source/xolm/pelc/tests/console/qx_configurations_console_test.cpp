// The ten QX unit, modulator and demodulator configurations in the real console: the real server with PEL
// and Tallog, in a network namespace of the test's own, a QX410L, QX410I, QX404L or QX404I node declared
// through the manager and played by unitsim. For the node and each of its modem kinds a frame is opened
// through IFrame: the parameter view's groups and row counts, one row of a value kind typed into the drawn
// view and applied from its menu, reaching the unit as exactly its field (unitsim's record of the write),
// and PEL's change record of it in the event log. Before each last write an edit is reverted (nothing is
// sent: the next write is the one that follows) and the next one is kept through a Refresh. Every step is
// checked in the probe's dump and saved as a PNG (build/screenshots/pelc_console_test/<test>/). Skipped
// where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "parameter_view_console.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::point;

constexpr const char* qx_view = "frame/view/parameter-view";

// A group's title and its row count, as the view lists them.
using group_count = std::pair<std::string, std::size_t>;

// A row typed into the view: its group, its label and its text ("@" first: the option chosen).
struct typed_row {
    const char* group;
    const char* row;
    const char* text;
};

// One Apply of a view: the rows typed before it, then either the box that refuses it (title and a part of
// its text) or unitsim's record of the write and a part of PEL's change record.
struct apply_step {
    std::vector<typed_row> typed;
    const char* box = nullptr;
    const char* refusal = nullptr;
    const char* written = nullptr;
    const char* logged = nullptr;
};

// A frame's object: the node (number 0) or its device, its name, its view's groups, the applies, and
// the edit reverted before the last one.
struct shown_object {
    const char* name; // the screenshots' folder part
    BYTE device;
    const char* home; // its name in the frame's top bar
    std::vector<group_count> groups;
    std::vector<apply_step> steps;
    typed_row reverted;
};

struct unit_model {
    const char* name; // unitsim's option without "--", the node key's label
    const char* type; // the unit type code, as DeclareXolm takes it
    std::vector<shown_object> objects;
    const char* node;                 // the node's name in the tree
    std::vector<std::string> devices; // its devices under it
    std::vector<std::string> icons;   // the devices' state images and icons, as the tree names them
    std::vector<std::string> columns; // the last one's columns in the frame's bottom bar, their captions
};

void PrintTo(const unit_model& model, std::ostream* out) {
    *out << model.name;
}

// The unit groups of the QX410 models, of the QX404I and of the QX404L.
const std::vector<group_count> qx410_unit_groups{
    {"Unit Status", 19},   {"Unit Alarms", 10},   {"Unit Interface/Framing", 5}, {"Unit RC Configuration", 6},
    {"Unit Test Mode", 1}, {"Unit Reference", 2}, {"Unit Ethernet", 3},
};
const std::vector<group_count> qx404i_unit_groups{
    {"Unit Status", 10},    {"Unit Alarms", 10},  {"Unit Config Store/Load", 2},
    {"Unit Events Log", 2}, {"Unit Ethernet", 3},
};
const std::vector<group_count> qx404l_unit_groups{
    {"Unit Status", 10},   {"Unit Alarms", 10},  {"Unit Config Store/Load", 2},
    {"Unit Reference", 2}, {"Unit Ethernet", 3},
};
// The modulators' and demodulators' groups by device type.
const std::vector<group_count> groups_200{
    {"Mod Status", 2},         {"Mod Alarms", 6},          {"Mod Alarm Mask", 3},
    {"Mod IF Parameters", 10}, {"Mod Data Parameters", 7},
};
const std::vector<group_count> groups_202{
    {"Mod Status", 3},        {"Mod Alarms", 11},         {"Mod Alarm Mask", 4},
    {"Mod IF Parameters", 5}, {"Mod Data Parameters", 7}, {"Mod BUC", 15},
};
const std::vector<group_count> groups_201{
    {"Demod Status", 7},        {"Demod Alarms", 8},          {"Demod Alarm Mask", 5},
    {"Demod IF Parameters", 4}, {"Demod Data Parameters", 9},
};
const std::vector<group_count> groups_203{
    {"Demod Status", 8},        {"Demod Alarms", 10},         {"Demod Alarm Mask", 6},
    {"Demod IF Parameters", 4}, {"Demod Data Parameters", 9}, {"Demod LNB", 5},
};
const std::vector<group_count> groups_qx404{
    {"Demod Status", 6},        {"Demod Alarms", 7},          {"Demod Alarm Mask", 4},
    {"Demod IF Parameters", 5}, {"Demod Data Parameters", 6}, {"Demod LNB", 5},
};

const unit_model qx_models[] = {
    {"qx410l",
     "0x34",
     {
         // An enumeration: group 5's alarm mask bit (0x08 of byte 2) with its presence bit 1.
         {"unit",
          0,
          "QX410L",
          qx410_unit_groups,
          {{{{"Unit Reference", "Ext Ref Alarm Mask", "@Masked"}},
            nullptr,
            nullptr,
            // The presence bit 0x02 and the mask's bit 0x08 of byte 2.
            "model 127.0.0.2 write 1:5 0200080000000000",
            "Ext Ref Alarm Mask was changed from Unmasked to Masked."}},
          {"Unit Reference", "Ext Ref Frequency", "@5.0MHz"}},
         // A frequency: out of the model's range it is stored, marked and refused by Apply with nothing
         // sent; in range it reaches group 65 as its six bytes.
         {"modulator",
          1,
          "Modulator 1 on QX410L",
          groups_202,
          {{{{"Mod IF Parameters", "Tx Frequency", "2GHz"}},
            "Unable to apply",
            "Tx Frequency: The value 2GHz is greater than the limit of 1.95GHz."},
           {{{"Mod IF Parameters", "Tx Frequency", "1.2GHz"}},
            nullptr,
            nullptr,
            // The presence bit 0x01 and 1,200,000,000 Hz in bytes 6 to 11.
            "model 127.0.0.2 write 1:65 010000000000000047868c0000000000000000000000",
            "Tx Frequency was changed"}},
          {"Mod IF Parameters", "Tx Frequency", "1.5GHz"}},
         // An unsigned number: the sweep range's four bytes of group 129.
         {"demodulator",
          2,
          "Demodulator 2 on QX410L",
          groups_203,
          {{{{"Demod IF Parameters", "Rx Sweep Range", "20KHz"}},
            nullptr,
            nullptr,
            // The presence bit 0x02 and 20,000 Hz in bytes 12 to 15.
            "model 127.0.0.2 write 1:129 02000000000000000000000000004e2000000000000000",
            "Rx Sweep Range was changed"}},
          {"Demod IF Parameters", "Rx Sweep Range", "25KHz"}},
     },
     "QX410L",
     {"Modulator 1", "Demodulator 2"},
     {"no alarm, icon 106", "no alarm, icon 105"},
     {"Status", "Frequency", "DataRate", "Eb/N0", "Allocation"}},
    {"qx410i",
     "0x35",
     {
         // A text: the circuit id of group 0.
         {"unit",
          0,
          "QX410I",
          qx410_unit_groups,
          {{{{"Unit Status", "Unit Circuit ID", "LINK-5"}},
            nullptr,
            nullptr,
            // The presence bit 0x04 and the text from byte 6, padded with zeros.
            "model 127.0.0.2 write 1:0 "
            "0400000000004c494e4b2d3500000000000000000000000000000000000000000000000000"
            "0000000000000000000000000000000000000000000000000000",
            "Unit Circuit ID was changed"}},
          {"Unit Status", "Unit Circuit ID", "SPARE"}},
         // Signed tenths: the transmit power level, within the QX410I's range.
         {"modulator",
          1,
          "Modulator 1 on QX410I",
          groups_200,
          {{{{"Mod IF Parameters", "Tx Power Level", "-30dBm"}},
            "Unable to apply",
            "Tx Power Level: The value -30dBm is less than the limit of -25dBm."},
           {{{"Mod IF Parameters", "Tx Power Level", "-12.5dBm"}},
            nullptr,
            nullptr,
            // The presence bit 0x02 and -125 tenths of a dBm in bytes 12 and 13.
            "model 127.0.0.2 write 1:65 020000000000000000000000ff830000000000000000",
            "Tx Power Level was changed"}},
          {"Mod IF Parameters", "Tx Power Level", "-20dBm"}},
         // Unsigned tenths: the Eb/N0 alarm point.
         {"demodulator",
          2,
          "Demodulator 2 on QX410I",
          groups_201,
          {{{{"Demod IF Parameters", "Rx EbNo Alarm Point", "6.5dB"}},
            nullptr,
            nullptr,
            // The presence bit 0x04 and 65 tenths of a dB in byte 16.
            "model 127.0.0.2 write 1:129 0400000000000000000000000000000041000000000000",
            "Rx EbNo Alarm Point was changed"}},
          {"Demod IF Parameters", "Rx EbNo Alarm Point", "3dB"}},
     },
     "QX410I",
     {"Modulator 1", "Demodulator 2"},
     {"no alarm, icon 106", "no alarm, icon 105"},
     {"Status", "Frequency", "DataRate", "Eb/N0", "Allocation"}},
    {"qx404l",
     "0x37",
     {
         {"unit",
          0,
          "QX404L",
          qx404l_unit_groups,
          {{{{"Unit Reference", "Ext Ref Frequency", "@10.0MHz"}},
            nullptr,
            nullptr,
            // The presence bit 0x01 and the code 4 in the low bits of byte 2.
            "model 127.0.0.2 write 0:5 0100040000000000",
            "Ext Ref Frequency was changed"}},
          {"Unit Reference", "Ext Ref Frequency", "@2.0MHz"}},
         // A set: one alarm mask changed, its three partners travel with it.
         {"demodulator",
          1,
          "Demodulator 1 on QX404L",
          groups_qx404,
          {{{{"Demod Alarm Mask", "Rx AGC Alarm Mask", "@Masked"}},
            nullptr,
            nullptr,
            // The masks' one presence bit 0x02 and their bits of byte 2: only the AGC mask's set.
            "model 127.0.0.2 write 1:128 020002000000000000000000000000000000000000",
            "Rx AGC Alarm Mask was changed"}},
          {"Demod IF Parameters", "Rx Sweep Range", "10KHz"}},
     },
     "QX404L",
     {"Demodulator 1", "Demodulator 2", "Demodulator 3", "Demodulator 4"},
     {"no alarm, icon 105", "no alarm, icon 105", "no alarm, icon 105", "no alarm, icon 105"},
     {"Status", "Frequency", "DataRate", "Eb/N0", "Allocation"}},
    {"qx404i",
     "0x36",
     {
         // A set of the unit: the store location alone is refused; with the load location both are sent.
         // PEL merges a QX404I unit's record without comparing it: no change record.
         {"unit",
          0,
          "QX404I",
          qx404i_unit_groups,
          {{{{"Unit Config Store/Load", "Configuration Store Location", "@Config 3"}},
            "Apply Failed",
            "The paremeters 'Configuration Store Location' & 'Configuration Load Location' must be set."},
           {{{"Unit Config Store/Load", "Configuration Load Location", "@Config 2"}},
            nullptr,
            nullptr,
            // No presence bits: the store location 3 at byte 4, the load location 2 at byte 5.
            "model 127.0.0.2 write 0:1 000000000302000000000000"}},
          {"Unit Status", "Unit Circuit ID", "SPARE"}},
         // A mode field: the FEC rate, checked against the modulation and FEC type it is sent with.
         {"demodulator",
          1,
          "Demodulator 1 on QX404I",
          groups_qx404,
          {{{{"Demod Data Parameters", "Rx FEC Rate", "@1/1 Rate"}},
            nullptr,
            nullptr,
            // The presence bit 0x08 and the code 7 in the low bits of byte 3.
            "model 127.0.0.2 write 1:130 0800000700000000000000000000000000",
            "Rx FEC Rate was changed"}},
          {"Demod Data Parameters", "Rx FEC Rate", "@3/4 Rate"}},
     },
     "QX404I",
     {"Demodulator 1", "Demodulator 2", "Demodulator 3", "Demodulator 4"},
     {"no alarm, icon 105", "no alarm, icon 105", "no alarm, icon 105", "no alarm, icon 105"},
     {"Status", "Frequency", "DataRate", "Eb/N0", "Allocation"}},
};

class qx_configurations_console : public console_harness, public testing::WithParamInterface<unit_model> {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    qx_configurations_console() { own_network = true; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = manager({"write", "1", "LocalAddress=127.0.0.1", "Networks=1:1"});
            return first.exit_code == 0;
        })) << first.err;
        m_sim.emplace("unitsim", std::vector<std::string>{std::string("--") + GetParam().name, "127.0.0.2/1",
                                                          "--base-port", "49152"});
        // The declaration's registration is sent once: to a unit that listens, or the node stays
        // disconnected.
        ASSERT_EQ(unitsim_line(*m_sim, "ready"), "ready") << "unitsim ended before it was ready";
        const auto declared = manager({"declare", GetParam().type, "127.0.0.2", "0", "1", "hub"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server().err();
    }
    void TearDown() override {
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

    // The node, or its device, once the node's component is there.
    com_ptr<IUnknown> object(BYTE device) {
        com_ptr<IUnknown> found;
        std::string step;
        const std::string key = std::string("ryn:\\\\localhost\\pel:") + GetParam().name + "-127.0.0.2";
        EXPECT_TRUE(ryn_test::wait_until([&] {
            if (!m_node &&
                FAILED(krx::testing::bind_name(std::u16string(key.begin(), key.end()), m_node, &step)))
                return false;
            if (device == 0)
                return SUCCEEDED(m_node->QueryInterface(IID_IUnknown, found.put_void()));
            return SUCCEEDED(m_node->GetDevice(device, found.put()));
        })) << step;
        return found;
    }

    // The view's rows as the view's model holds them: each group with its rows' labels and values.
    struct view_group {
        std::string title;
        int top = 0, height = 0;
        struct row {
            std::string label, value;
            bool marked = false; // the invalid mark beside the label
        };
        std::vector<row> rows;
    };
    std::vector<view_group> view_items() {
        std::vector<view_group> out;
        const auto answer = probe().request("items", {{"target", qx_view}});
        const auto tree = answer.ok ? widget_tree::parse(answer.text) : std::nullopt;
        if (!tree || tree->windows.empty())
            return out;
        for (const auto& row : tree->windows[0].rows) {
            if (row.level == 0)
                out.push_back(
                    {row.texts.empty() ? "" : row.texts[0], row.geometry.y, row.geometry.height, {}});
            else if (!out.empty() && !row.texts.empty())
                out.back().rows.push_back({row.texts[0], row.texts.size() > 1 ? row.texts[1] : "",
                                           !row.decorations.empty() && row.decorations[0]});
        }
        return out;
    }
    std::vector<group_count> group_counts() {
        std::vector<group_count> out;
        for (const auto& group : view_items())
            out.emplace_back(group.title, group.rows.size());
        return out;
    }
    std::optional<view_group::row> row_of(const typed_row& typed) {
        for (const auto& group : view_items())
            if (group.title == typed.group)
                for (const auto& row : group.rows)
                    if (row.label == typed.row)
                        return row;
        return std::nullopt;
    }
    std::string value_of(const typed_row& typed) {
        const auto row = row_of(typed);
        return row ? row->value : "(none)";
    }

    // The probe's item path of a group, its own slashes escaped, and of a row.
    static std::string escaped(const std::string& group) {
        std::string path;
        for (const char c : group)
            path += c == '/' ? std::string("\\/") : std::string(1, c);
        return path;
    }
    static std::string item_path(const typed_row& row) { return escaped(row.group) + "/" + row.row; }

    // The groups above the row's own folded and its own open, so that its rows show (the view does not
    // scroll to a row). A group is open while the next one does not follow it at once; the last group is
    // never folded here.
    bool show_group_of(const typed_row& row) {
        const bool shown = ryn_test::wait_until([&] {
            const auto groups = view_items();
            for (std::size_t i = 0; i + 1 < groups.size(); ++i) {
                const bool wanted = groups[i].title == row.group;
                const bool open = groups[i + 1].top - groups[i].top > groups[i].height;
                if (open != wanted) {
                    click_options on_expander;
                    on_expander.item = escaped(groups[i].title);
                    on_expander.at = point{6, 8};
                    probe().click(qx_view, on_expander);
                    return false;
                }
                if (wanted)
                    return true;
            }
            return !groups.empty() && groups.back().title == row.group;
        });
        EXPECT_TRUE(shown) << "the group of " << row.row << "; the last dump:\n" << probe().last_dump().text;
        return shown;
    }

    // The row's value typed into the view's editor, or its option chosen from the list its value opens.
    bool enter(const typed_row& row) {
        if (!show_group_of(row))
            return false;
        click_options on_value;
        on_value.item = item_path(row);
        on_value.at = value_point(qx_view);
        const auto clicked = probe().click(qx_view, on_value);
        if (!clicked.ok) {
            ADD_FAILURE() << "the click on " << on_value.item << ": " << clicked.text;
            return false;
        }
        if (row.text[0] == '@') {
            if (!wait_for([](const widget_tree& t) { return t.window("options") != nullptr; },
                          "the row's options"))
                return false;
            click_options on_option;
            on_option.item = escaped(row.text + 1);
            const auto chosen = probe().click("options", on_option);
            if (!chosen.ok) {
                ADD_FAILURE() << "the option " << on_option.item << ": " << chosen.text << "\n"
                              << probe().last_dump().text;
                return false;
            }
            return wait_for([](const widget_tree& t) { return !t.window("options"); }, "the option chosen") &&
                   wait_for([&](const widget_tree&) { return value_of(row) == row.text + 1; },
                            "the option shown");
        }
        const std::string edit = std::string(qx_view) + "/edit";
        return wait_for(
                   [&](const widget_tree& t) {
                       const auto* editor = t.find(edit);
                       return editor && editor->visible();
                   },
                   "the view's editor") &&
               probe().key(edit, "Ctrl+A").ok && probe().type(edit, row.text).ok &&
               probe().key(edit, "Return").ok &&
               wait_for([&](const widget_tree&) { return value_of(row) == row.text; },
                        "the typed value shown");
    }

    // Whether PEL logged a record of the node that holds text, as pelc renders the records of the event log.
    bool logged(const std::string& text) {
        return pel_logged(environment(), text,
                          [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Whether a name is the one expected, or that one with the node still named as declared ("hub"): a
    // node takes its unit's name at the unit's registration.
    bool named_as(const std::string& name, const std::string& expected) const {
        std::string declared = expected;
        const std::string node = GetParam().node;
        if (const auto at = declared.rfind(node);
            at != std::string::npos && at + node.size() == declared.size())
            declared.replace(at, node.size(), "hub");
        return name == expected || name == declared;
    }

    // One object's frame: its tree and groups, then its applies.
    void walk(const shown_object& shown) {
        SCOPED_TRACE(shown.name);
        com_ptr<IUnknown> target = object(shown.device);
        ASSERT_TRUE(target);
        // One frame opened on each object in turn: the console ends with its last frame.
        if (!m_frame)
            m_frame = create_frame();
        ASSERT_TRUE(m_frame);
        ASSERT_EQ(m_frame->Open(target.get()), S_OK);
        ASSERT_EQ(m_frame->ShowTree(TRUE), S_OK);
        ASSERT_EQ(m_frame->Show(TRUE), S_OK);
        std::vector<group_count> counts;
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* top = t.find("frame/top-bar");
                counts = group_counts();
                if (!top)
                    return false;
                for (const auto& item : top->rows)
                    if (!item.texts.empty() && named_as(item.texts[0], shown.home))
                        return counts == shown.groups;
                return false;
            },
            "the object's name and its view's groups"))
            << testing::PrintToString(counts);
        save(std::string(shown.name));

        // An edit reverted: the value shown again, nothing sent (the next write is the first step's).
        const std::string before = value_of(shown.reverted);
        ASSERT_TRUE(enter(shown.reverted));
        save(std::string(shown.name) + "-to-revert");
        ASSERT_TRUE(choose_view_command(probe(), "Revert"));
        ASSERT_TRUE(wait_for([&](const widget_tree&) { return value_of(shown.reverted) == before; },
                             "the reverted value"))
            << value_of(shown.reverted) << " against " << before;

        int number = 0;
        for (const auto& step : shown.steps) {
            const std::string name = std::string(shown.name) + "-" + std::to_string(++number);
            const bool last = &step == &shown.steps.back();
            for (const auto& row : step.typed)
                ASSERT_TRUE(enter(row)) << row.row;
            if (last) {
                // Refresh reads the server's blocks again and keeps the unsent edits.
                ASSERT_TRUE(choose_view_command(probe(), "Refresh"));
                ASSERT_TRUE(wait_for(
                    [&](const widget_tree& t) {
                        if (t.window("Refresh Failed"))
                            return true;
                        for (const auto& row : step.typed)
                            if (value_of(row) != (row.text[0] == '@' ? row.text + 1 : row.text))
                                return false;
                        return true;
                    },
                    "the edits kept after a Refresh"));
                ASSERT_FALSE(probe().last_dump().window("Refresh Failed")) << probe().last_dump().text;
            }
            save(name);
            if (!step.box)
                for (const auto& row : step.typed) {
                    const auto shown = row_of(row);
                    EXPECT_TRUE(shown && !shown->marked) << row.row << " marked invalid";
                }
            ASSERT_TRUE(choose_view_command(probe(), "Apply"));
            if (step.box) {
                ASSERT_TRUE(wait_for(
                    [&](const widget_tree& t) {
                        return box_text(t, step.box).find(step.refusal) != std::string::npos;
                    },
                    "Apply refused"))
                    << box_text(probe().last_dump(), step.box);
                save(name + "-refused", step.box);
                if (std::string(step.box) == "Unable to apply")
                    for (const auto& row : step.typed) {
                        const auto shown = row_of(row);
                        EXPECT_TRUE(shown && shown->marked) << row.row << " not marked invalid";
                    }
                ASSERT_TRUE(probe().click(std::string(step.box) + "/1"));
                ASSERT_TRUE(
                    wait_for([&](const widget_tree& t) { return !t.window(step.box); }, "the box closed"));
                continue;
            }
            // The first write after a refusal or a Revert also shows that those sent nothing.
            const std::string written = unitsim_line(*m_sim, "model 127.0.0.2 write");
            EXPECT_EQ(written, step.written);
            if (step.logged) {
                EXPECT_TRUE(logged(step.logged));
            }
            const auto after = probe().dump();
            ASSERT_TRUE(after);
            EXPECT_FALSE(after->window("Apply Failed")) << after->text;
            save(name + "-applied");
        }
    }

    std::optional<krx::testing::peer_process> m_sim;
    com_ptr<IXolmX> m_node;
    com_ptr<IFrame> m_frame;
};

// The node and each modem kind of the model: groups, an applied row reaching the unit, its record logged.
TEST_P(qx_configurations_console, each_configuration_shows_its_groups_and_sends_one_row) {
    for (const auto& shown : GetParam().objects)
        ASSERT_NO_FATAL_FAILURE(walk(shown));
}

// The node's devices in its frame's tree, each with its icon; the last one chosen there shows its columns
// in the frame's bottom bar, read from the server.
TEST_P(qx_configurations_console, the_nodes_frame_lists_its_devices_and_a_chosen_ones_columns) {
    com_ptr<IUnknown> node = object(0);
    ASSERT_TRUE(node);
    m_frame = create_frame();
    ASSERT_TRUE(m_frame);
    ASSERT_EQ(m_frame->Open(node.get()), S_OK);
    ASSERT_EQ(m_frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(m_frame->Show(TRUE), S_OK);
    // The node is named as declared until its unit's registration renames it.
    std::string root;
    std::vector<std::string> listed;
    std::vector<std::string> icons;
    // The legacy unit's icon, whatever its state; each device's by its type, beside its alarm state, which
    // reads "disconnected" until the server has the unit's first status.
    std::vector<std::string> expected{"icon 501"};
    expected.insert(expected.end(), GetParam().icons.begin(), GetParam().icons.end());
    ASSERT_TRUE(ryn_test::wait_until([&] {
        const auto tree = probe().dump();
        const auto* view = tree ? tree->find("frame/tree/tree-view") : nullptr;
        if (!view || view->rows.empty() || view->rows[0].texts.empty())
            return false;
        root = view->rows[0].texts[0];
        listed.clear();
        icons = {view->rows[0].icons.empty() ? "" : view->rows[0].icons[0]};
        for (const auto& row : view->rows)
            if (row.level == 1 && !row.texts.empty() && !row.decorations.empty() && row.decorations[0]) {
                listed.push_back(row.texts[0]);
                icons.push_back(row.icons[0]);
            }
        if (listed == GetParam().devices)
            return icons == expected;
        // A double click opens the node's branch; while it is open the devices are still coming.
        if (view->rows[0].expanded == false) {
            click_options twice;
            twice.item = root;
            twice.double_click = true;
            probe().click("frame/tree/tree-view", twice);
        }
        return false;
    })) << testing::PrintToString(listed)
        << "\n"
        << testing::PrintToString(icons) << "\n"
        << probe().last_dump().text;
    EXPECT_TRUE(root == "hub" || root == GetParam().node) << root;
    save("devices");

    const std::string device = GetParam().devices.back();
    std::vector<std::string> captions;
    const auto chosen = [&](const widget_tree& t) {
        const auto* top = t.find("frame/top-bar");
        const auto* bottom = t.find("frame/bottom-bar");
        if (!top || !bottom || bottom->rows.empty())
            return false;
        bool named = false;
        for (const auto& item : top->rows)
            named = named || (!item.texts.empty() && item.texts[0].rfind(device + " on ", 0) == 0);
        captions.clear();
        for (const auto& item : bottom->rows)
            if (!item.texts.empty())
                captions.push_back(item.texts[0].substr(0, item.texts[0].find(':')));
        return named && captions == GetParam().columns &&
               bottom->rows.back().texts[0] == "Allocation: Blocked";
    };
    // Chosen again while the frame does not show it: a click the tree took while it was still changing.
    ASSERT_TRUE(ryn_test::wait_until([&] {
        const auto tree = probe().dump();
        if (tree && chosen(*tree))
            return true;
        const auto now = probe().dump();
        const auto* view = now ? now->find("frame/tree/tree-view") : nullptr;
        if (view && !view->rows.empty() && !view->rows[0].texts.empty()) {
            click_options once;
            once.item = view->rows[0].texts[0] + "/" + device;
            probe().click("frame/tree/tree-view", once);
        }
        return false;
    })) << testing::PrintToString(captions)
        << "\n"
        << probe().last_dump().text;
    save("chosen");
}

INSTANTIATE_TEST_SUITE_P(models, qx_configurations_console, testing::ValuesIn(qx_models),
                         [](const testing::TestParamInfo<unit_model>& info) { return info.param.name; });

} // namespace
