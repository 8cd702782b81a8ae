#include "fake_tree.h"

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tuneboard {
namespace {

using qx71_editor::tree_window;

configuration read(std::initializer_list<const char*> lines) {
    std::string text = "Param File\n";
    for (const char* line : lines)
        text += std::string(line) + "\n";
    configuration config(qx71::definition());
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

// A page whose apply answers as told and that counts what the window asks of it.
struct probe_page final : ui::page {
    bool accepts = true;
    int created = 0;
    int filled = 0;
    int applied = 0;
    HWND create(HWND, const RECT&) override {
        ++created;
        return nullptr;
    }
    bool apply() override {
        ++applied;
        return accepts;
    }
    void fill() override { ++filled; }
};

class probe_window final : public tree_window {
public:
    using tree_window::tree_window;
    std::map<std::size_t, probe_page*> pages; // by row, first record
    std::function<void(probe_window&)> warnings;
    using tree_window::set_warning;

protected:
    std::unique_ptr<ui::page> make_page(std::size_t row, std::size_t record) override {
        auto p = std::make_unique<probe_page>();
        if (record == 0)
            pages[row] = p.get();
        return p;
    }
    void warnings_pass() override {
        if (warnings)
            warnings(*this);
    }
};

struct opened {
    configuration config;
    testing::fake_tree control;
    probe_window window{config};
    explicit opened(configuration c) : config(std::move(c)) { window.open(nullptr, control, RECT{}); }
    bool shown(std::size_t row) const { return window.tree().at(window.node_of(row)).in_tree; }
};

const char* const hub = "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub";

// The rows each image shows, as the tree lists them.
TEST(TuneboardPageTree, ImagesShowTheirRows) {
    struct row {
        const char* name;
        std::vector<const char*> lines;
        std::vector<std::string> tree;
    };
    const row rows[] = {
        {"factory image",
         {},
         {"Working Mode", "Network", "  Routing", "  Managed Switch", "  VLAN", "Admin", "  Access", "  SNMP",
          "  SMTP", "Maintenance"}},
        {"52, Tarnwick enabled, Tarnwick hub, one modulator and demodulator",
         {"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled", hub, "TARNWICK_ROLE#0 = Hub",
          "QOS_ENABLE#0 = Enabled", "QOSMODE#0 = DiffServ Mode", "QOSASFMAXDATADIFFSERV#0 = Percentage",
          "IGMP_ENABLE#0 = Disabled", "TX_HDR_COMPRESSION_ENABLE#0 = Disabled",
          "TRANS_DES_ENABLE#0 = Enabled"},
         {"Working Mode",
          "Network",
          "  Routing",
          "  QoS",
          "    DiffServ Rules",
          "  IGMP",
          "    Server",
          "    Client",
          "Tarnwick",
          "  TIDAL",
          "    Remote List",
          "    Remote Removal",
          "  Switching",
          "    Load",
          "    Hitless",
          "  DPC",
          "    Calibration",
          "  Home State",
          "    Modulator",
          "    Demodulator",
          "Admin",
          "  Access",
          "  SNMP",
          "  SMTP",
          "  Compression",
          "  Triple DES",
          "Maintenance"}},
        {"other model, Tarnwick remote expansion, two demodulators",
         {"PARAM_MODEL_NUM#0 = 40:0:2:QX410", "TARNWICK_ENABLE#0 = Enabled",
          "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote Exp", "TARNWICK_ROLE#0 = Remote",
          "TARNWICK_EXPANSION#0 = Yes"},
         {"Working Mode", "Network", "  Routing", "Tarnwick", "  TIDAL", "  Switching", "    Hitless",
          "  DPC", "  Home State", "    Demodulator", "    Demodulator", "Admin", "  Access", "  SNMP",
          "  SMTP", "Maintenance"}},
        {"a remote without expansion shows Application with its TOS list",
         {"TARNWICK_ENABLE#0 = Enabled", "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote",
          "TARNWICK_ROLE#0 = Remote"},
         {"Working Mode", "Network", "  Routing", "Tarnwick", "  TIDAL", "  Switching", "    Application",
          "      TOS List", "    Load", "    Hitless", "  DPC", "Admin", "  Access", "  SNMP", "  SMTP",
          "Maintenance"}},
        {"Tarnwick unavailable hides Tarnwick in a Tarnwick mode",
         {hub},
         {"Working Mode", "Network", "  Routing", "Admin", "  Access", "  SNMP", "  SMTP", "Maintenance"}},
    };
    for (const row& r : rows) {
        configuration config(qx71::definition());
        std::string text = "Param File\n";
        for (const char* line : r.lines)
            text += std::string(line) + "\n";
        auto failure = read_text(config, text);
        ASSERT_FALSE(failure) << r.name << ": " << failure->message;
        opened o(std::move(config));
        EXPECT_EQ(o.control.rows(), r.tree) << r.name;
    }
}

TEST(TuneboardPageTree, WhichRowsTheTableShowsForAModel52Hub) {
    opened o(read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled", hub}));
    for (std::size_t row : {1, 5, 6, 17, 18, 25, 27, 30, 31, 33, 35, 41})
        EXPECT_TRUE(o.shown(row)) << row;
    for (std::size_t row : {2, 3, 4, 15, 16, 19, 20, 28, 32})
        EXPECT_FALSE(o.shown(row)) << row;
    // The Working Mode variant and the titles.
    EXPECT_EQ(o.window.tree().at(o.window.node_of(18)).title, "Selective TDMA, Hub");
    EXPECT_EQ(o.window.tree().at(o.window.node_of(41)).title, "Maintenance");
}

TEST(TuneboardPageTree, WorkingModeVariantFollowsTarnwickAndModel) {
    struct row {
        const char* model;
        const char* tarnwick;
        std::size_t variant;
    };
    const row rows[] = {{"PARAM_MODEL_NUM#0 = 52:1:1:A", "TARNWICK_ENABLE#0 = Disabled", 1},
                        {"PARAM_MODEL_NUM#0 = 53:1:1:A", "TARNWICK_ENABLE#0 = Enabled", 1},
                        {"PARAM_MODEL_NUM#0 = 40:1:1:A", "TARNWICK_ENABLE#0 = Enabled", 2},
                        {"PARAM_MODEL_NUM#0 = 52:1:1:A", "TARNWICK_ENABLE#0 = Unavailable", 3},
                        {"PARAM_MODEL_NUM#0 = 51:1:1:A", "TARNWICK_ENABLE#0 = Unavailable", 4}};
    for (const row& r : rows) {
        opened o(read({r.model, r.tarnwick}));
        for (std::size_t variant = 1; variant <= 4; ++variant)
            EXPECT_EQ(o.shown(variant), variant == r.variant)
                << r.model << " " << r.tarnwick << " " << variant;
    }
}

TEST(TuneboardPageTree, WorkingModeChangesMoveNodesAndClearSwitchingFlags) {
    opened o(read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled", hub,
                   "IGMP_ENABLE#0 = Enabled"}));
    o.window.working_mode_changed(0);
    EXPECT_EQ(o.control.rows(),
              (std::vector<std::string>{"Working Mode", "Network", "  Routing", "  IGMP", "    Server",
                                        "    Client", "  Managed Switch", "  VLAN", "Admin", "  Access",
                                        "  SNMP", "  SMTP", "Maintenance"}));
    // Back to a Tarnwick hub: the children come back in their places.
    o.window.working_mode_changed(5);
    EXPECT_EQ(o.control.rows(),
              (std::vector<std::string>{
                  "Working Mode", "Network",       "  Routing",       "  IGMP",          "    Server",
                  "    Client",   "Tarnwick",      "  TIDAL",         "    Remote List", "    Remote Removal",
                  "  Switching",  "    Load",      "    Hitless",     "  DPC",           "    Calibration",
                  "  Home State", "    Modulator", "    Demodulator", "Admin",           "  Access",
                  "  SNMP",       "  SMTP",        "Maintenance"}));
    // Remote: the remote's TIDAL and Load, Application (the mode decides it here, not the role).
    o.window.working_mode_changed(7);
    EXPECT_TRUE(o.shown(19));
    EXPECT_TRUE(o.shown(26));
    EXPECT_TRUE(o.shown(28));
    EXPECT_FALSE(o.shown(18));
    EXPECT_FALSE(o.shown(27));

    struct flags_row {
        int mode;
        bool load_cleared;
        bool application_cleared;
    };
    const flags_row flag_rows[] = {
        {0, false, false}, {5, false, true}, {6, true, true}, {7, false, false}, {8, true, true}};
    const qx71::key application[] = {qx71::VOICE_SWITCH_DETECTION, qx71::VIDEO_SWITCH_DETECTION,
                                     qx71::QOS_SWITCH_DETECTION, qx71::TOS_SWITCH_DETECTION};
    for (const flags_row& f : flag_rows) {
        image& img = o.config.working();
        img.set_u8(4240, 0x1F); // the five switch-detection flags
        o.window.working_mode_changed(f.mode);
        const auto& specs = qx71::definition().specs;
        EXPECT_EQ(img.flag(4240, specs[qx71::LOAD_SWITCH_ENABLE].shift), !f.load_cleared) << f.mode;
        for (qx71::key k : application)
            EXPECT_EQ(img.flag(4240, specs[k].shift), !f.application_cleared) << f.mode;
    }
}

TEST(TuneboardPageTree, TidalTypeAndQosModeChooseOneListPage) {
    opened o(read(
        {"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled", hub, "QOS_ENABLE#0 = Enabled"}));
    struct tidal_row {
        int type;
        std::size_t row;
    };
    for (tidal_row t : {tidal_row{0, 21}, tidal_row{3, 23}, tidal_row{4, 22}, tidal_row{2, 21}}) {
        o.window.tidal_type_changed(t.type);
        for (std::size_t row : {21, 22, 23})
            EXPECT_EQ(o.shown(row), row == t.row) << t.type << " " << row;
    }
    struct qos_row {
        int mode;
        int kind;
        std::size_t row; // 0: none
    };
    for (qos_row q : {qos_row{1, 0, 8}, qos_row{2, 2, 8}, qos_row{4, 1, 9}, qos_row{3, 1, 10},
                      qos_row{3, 2, 11}, qos_row{0, 0, 0}, qos_row{3, 0, 0}}) {
        o.window.qos_mode_changed(q.mode, q.kind);
        for (std::size_t row : {8, 9, 10, 11})
            EXPECT_EQ(o.shown(row), row == q.row) << q.mode << "/" << q.kind << " " << row;
    }
    EXPECT_EQ(o.control.rows()[3], "  QoS");
}

TEST(TuneboardPageTree, NoModulatorsOrDemodulatorsHidesHomeState) {
    opened o(read({"PARAM_MODEL_NUM#0 = 52:0:0:QX410L", "TARNWICK_ENABLE#0 = Enabled", hub}));
    EXPECT_FALSE(o.shown(34));
    EXPECT_TRUE(o.window.modulator_nodes().empty());
    EXPECT_TRUE(o.window.demodulator_nodes().empty());
}

TEST(TuneboardPageTree, WarningMarkFollowsTheNodeThroughHideAndShow) {
    configuration config = read({"TARNWICK_ENABLE#0 = Enabled", hub});
    testing::fake_tree control;
    probe_window window(config);
    window.warnings = [](probe_window& w) { w.set_warning(w.pages.at(17), true); };
    window.open(nullptr, control, RECT{});
    EXPECT_EQ(control.rows()[3], "Tarnwick [!]");
    window.working_mode_changed(0);
    window.working_mode_changed(5);
    EXPECT_EQ(control.rows()[3], "Tarnwick [!]");
    window.set_warning(window.pages.at(17), false);
    EXPECT_EQ(control.rows()[3], "Tarnwick");
}

// A page is left only after its apply accepted it; mouse choices wait for the button's release.
TEST(TuneboardPageSwitching, RefusedApplyKeepsThePage) {
    opened o(read({}));
    auto& w = o.window;
    const std::size_t working_mode = w.node_of(4);
    const std::size_t network = w.node_of(5);
    const std::size_t admin = w.node_of(35);
    ASSERT_TRUE(w.selection_changing(working_mode, false));
    EXPECT_EQ(w.current(), working_mode);
    EXPECT_EQ(w.title(), "Working Mode");
    ASSERT_TRUE(w.switch_to(network));
    probe_page& page = *w.pages.at(5);
    page.accepts = false;

    struct row {
        const char* name;
        std::function<bool(probe_window&)> act; // what the window answers
    };
    const row rows[] = {
        {"keyboard", [&](probe_window& x) { return x.selection_changing(admin, false); }},
        {"mouse release",
         [&](probe_window& x) {
             x.button_pressed();
             EXPECT_FALSE(x.selection_changing(admin, true));
             return x.button_released();
         }},
        {"OK", [&](probe_window& x) { return x.ok(); }},
    };
    for (const row& r : rows) {
        int applied = page.applied;
        EXPECT_FALSE(r.act(w)) << r.name;
        EXPECT_EQ(w.current(), network) << r.name;
        EXPECT_EQ(page.applied, applied + 1) << r.name;
    }
    EXPECT_EQ(w.pages.at(35)->created, 0);

    page.accepts = true;
    w.button_pressed();
    EXPECT_FALSE(w.selection_changing(admin, true));
    EXPECT_EQ(w.current(), network); // not before the release
    EXPECT_TRUE(w.button_released());
    EXPECT_EQ(w.current(), admin);
    EXPECT_EQ(w.title(), "Administration");
    // A press forgets the pending choice.
    EXPECT_FALSE(w.selection_changing(network, true));
    w.button_pressed();
    EXPECT_FALSE(w.button_released());
    EXPECT_EQ(w.current(), admin);
    // Created once, filled on every visit.
    EXPECT_TRUE(w.switch_to(network));
    EXPECT_EQ(page.created, 1);
    EXPECT_EQ(page.filled, 2);
    EXPECT_TRUE(w.ok());
}

} // namespace
} // namespace tuneboard
