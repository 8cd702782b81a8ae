// pelc's XOLM node's parameter view in the real console: the real server with PEL and Tallog, left standby
// as a server that no one activated, in a network namespace of the test's own, a QX410L node declared
// through the manager and played by unitsim. A value typed into the view and applied from the view's menu
// reaches unitsim's record of the unit, and Refresh reads it back from the unit beside a value unitsim
// changed itself. Every step is checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "parameter_view_console.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::point;

constexpr const char* view_path = "frame/view/parameter-view";

std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

class xolm_parameter_view_console : public console_harness {
protected:
    xolm_parameter_view_console() { own_network = true; }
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
        m_sim.emplace("unitsim", std::vector<std::string>{"--qx410l", "127.0.0.2/1", "--base-port", "49152"});
        const auto declared = manager({"declare", "0x34", "127.0.0.2", "0", "1", "hub"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server().err();
    }
    void TearDown() override {
        m_frame.reset();
        console_harness::TearDown();
        m_sim.reset();
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    std::string sim_line(const std::string& prefix) { return unitsim_line(*m_sim, prefix); }

    bool view_command(const std::string& command) { return choose_view_command(probe(), command); }

    // The row's value typed into the view's editor (a click on its value opens it) and committed.
    bool type_row(const std::string& row, const std::string& text) {
        click_options on_value;
        on_value.item = row;
        on_value.at = value_point(view_path);
        const std::string edit = std::string(view_path) + "/edit";
        const auto clicked = probe().click(view_path, on_value);
        if (!clicked.ok)
            ADD_FAILURE() << "the click on " << row << ": " << clicked.text;
        return clicked.ok &&
               wait_for(
                   [&](const widget_tree& t) {
                       const auto* editor = t.find(edit);
                       return editor && editor->visible();
                   },
                   "the view's editor") &&
               probe().key(edit, "Ctrl+A").ok && probe().type(edit, text).ok &&
               probe().key(edit, "Return").ok;
    }

    // Whether PEL logged a unit record of the QX410L node that reads text (a generous while at most), as
    // pelc renders the records of the event log.
    bool logged(const std::string& text) { return logged_line(" 00000000 80FFFF " + text, true); }
    bool logged_containing(const std::string& text) { return logged_line(text, false); }
    bool logged_line(const std::string& wanted, bool at_end) {
        return pel_logged(environment(), wanted, [&](const std::string& line) {
            return at_end ? line.size() >= wanted.size() &&
                                line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0
                          : line.find(wanted) != std::string::npos;
        });
    }

    std::optional<krx::testing::peer_process> m_sim;
    com_ptr<IFrame> m_frame;
};

// The unit's RC address typed into the node's view and applied: unitsim's unit takes the write of its
// group 4 (the address big-endian at bytes 6 and 7, its presence bit set) and PEL logs the change. Then
// unitsim's unit changes its temperature (group 0, byte 56) and the view's Refresh polls the unit: PEL
// logs the temperature alone, so the unit gave the written address back. No failure box shows.
TEST_F(xolm_parameter_view_console, a_value_typed_and_applied_in_the_view_reaches_the_unit_and_reads_back) {
    com_ptr<IXolmX> node;
    std::string step;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return SUCCEEDED(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:qx410l-127.0.0.2", node, &step));
    })) << step;
    m_frame = create_frame();
    ASSERT_TRUE(m_frame);
    ASSERT_EQ(m_frame->Open(node.get()), S_OK);
    ASSERT_EQ(m_frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto groups = first_texts(t.find(view_path));
            return std::find(groups.begin(), groups.end(), "Unit Status") != groups.end();
        },
        "the node's parameter view"));
    save("view");
    // A first Refresh polls the unit: PEL logs every field it reported, the address among them.
    ASSERT_TRUE(view_command("Refresh"));
    EXPECT_TRUE(logged_containing("Unit RC Address was changed to 0,"));

    // The status and alarm groups folded, so that the unit's RC configuration shows. A view the Refresh
    // still reloads may open them again: each is folded while the next group does not follow it at once.
    const auto unfolded = [](const widget_tree& t, const std::string& group) {
        const auto* view = t.find(view_path);
        if (!view)
            return std::optional<bool>();
        for (std::size_t i = 0; i + 1 < view->rows.size(); ++i)
            if (!view->rows[i].texts.empty() && view->rows[i].texts[0] == group)
                return std::optional<bool>(view->rows[i + 1].geometry.y - view->rows[i].geometry.y >
                                           view->rows[i].geometry.height);
        return std::optional<bool>();
    };
    ASSERT_TRUE(ryn_test::wait_until([&] {
        bool folded = true;
        for (const char* group : {"Unit Status", "Unit Alarms"}) {
            const auto tree = probe().dump();
            const auto open = tree ? unfolded(*tree, group) : std::nullopt;
            if (!open || *open) {
                folded = false;
                click_options on_expander;
                on_expander.item = group;
                on_expander.at = point{6, 8};
                probe().click(view_path, on_expander);
            }
        }
        return folded;
    })) << probe().last_dump().text;
    save("folded");
    ASSERT_TRUE(type_row("Unit RC Configuration/Unit RC Address", "1234"));
    save("edited");
    ASSERT_TRUE(view_command("Apply"));
    const std::string prefix = "model 127.0.0.2 write 1:4 ";
    const std::string written = sim_line(prefix);
    ASSERT_FALSE(written.empty()) << "no write of group 4 reached the unit\n" << probe().last_dump().text;
    // Group 4's eleven bytes as hex: the presence bit 2 in the first byte, 1234 (04d2) at bytes 6 and 7.
    const std::string data = written.substr(prefix.size());
    ASSERT_EQ(data.size(), 22u) << written;
    EXPECT_EQ(std::stoi(data.substr(0, 2), nullptr, 16) & 0x04, 0x04) << written;
    EXPECT_EQ(data.substr(12, 4), "04d2") << written;
    const auto after_apply = probe().dump();
    ASSERT_TRUE(after_apply);
    EXPECT_FALSE(after_apply->window("Apply Failed")) << after_apply->text;
    EXPECT_TRUE(logged("Unit RC Address was changed from 0 to 1234."));

    ASSERT_TRUE(
        m_sim->write_line("group 127.0.0.2 1:0 " + std::string(112, '0') + "fb" + std::string(12, '0')));
    ASSERT_EQ(sim_line("ok group"), "ok group");
    ASSERT_TRUE(view_command("Refresh"));
    EXPECT_TRUE(logged("Unit Temperature was changed from 0 to -5."));
    const auto after_refresh = probe().dump();
    ASSERT_TRUE(after_refresh);
    EXPECT_FALSE(after_refresh->window("Refresh Failed")) << after_refresh->text;
    save("read-back");
}

} // namespace
