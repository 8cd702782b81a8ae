// The RT3180A editor window drawn by the Qt backend offscreen: the page tree by working mode and
// allocation method, the configuration check's marks, page switching with a page that refuses its field;
// each window saved as PNG.
#include <tuneboard/rt3180a_editor/run.h>
#include <tuneboard/rt3180a_editor/tree_window.h>
#include <tuneboard/ui/dialog_page.h>
#include <tuneboard/ui/editor_dialog.h>
#include <tuneboard/ui/testing/editor_window.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>
#include <set>
#include <string>
#include <utility>

namespace tuneboard {
namespace {

namespace rt = rt3180a;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::help_popup;
using krx::qt::testing::when;
using testing::editor_shown;
using testing::expect_every_page_whole;
using testing::item_named;
using testing::open_page;
using state = testing::editor_window;
using rt3180a_editor::page;

// Reads the lines as a parameter file, putting the header line in front, so callers give only the
// parameters they care about; the others keep the configuration's starting values. A failure is
// reported without stopping the test. The message is streamed only when the expectation fails, so
// an empty failure is not dereferenced.
rt::configuration read(const std::string& lines) {
    rt::configuration config;
    auto failure = rt::read_lines(config, rt::split_lines("Param File\n" + lines));
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

// One modulator and one demodulator: every node can be in the tree.
const std::string model = "PARAM_MODEL_NUM#0 = 4:1:1:RT3180A\n";

// The tree as drawn, one item a line, indented by depth.
std::string outline(QTreeWidget* tree) {
    std::string out;
    // Held in a std::function so that the lambda can call itself through its captured name. It
    // counts children whether or not their parent is expanded, so a node is missing from the text
    // only when its item has really been taken out of the widget.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        for (int i = 0; i < item->childCount(); ++i) {
            out += std::string(2 * depth, ' ') + item->child(i)->text(0).toStdString() + "\n";
            walk(item->child(i), depth + 1);
        }
    };
    // The invisible root is not an item of its own on screen; starting there at depth 0 gives the
    // top-level items no indent.
    walk(tree->invisibleRootItem(), 0);
    return out;
}

// The paths of the items drawn with a warning mark.
std::set<std::string> marked(QTreeWidget* tree) {
    std::set<std::string> out;
    // Builds paths such as "Tarnwick/Home State/Mod", the form open_page takes. Each item is
    // judged by its own icon, so a marked child does not bring its parents into the set.
    std::function<void(QTreeWidgetItem*, const std::string&)> walk = [&](QTreeWidgetItem* item,
                                                                         const std::string& path) {
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem* child = item->child(i);
            const std::string here = path + child->text(0).toStdString();
            if (!child->icon(0).isNull())
                out.insert(here);
            walk(child, here + "/");
        }
    };
    walk(tree->invisibleRootItem(), "");
    return out;
}

// Runs the window modally; check runs once it is drawn, then OK ends it.
void run_window(rt3180a_editor::tree_window& window, const std::function<void(state&)>& check) {
    // Guards against a silent pass: if the callback below did not run, none of its expectations
    // would have been tried, and this flag would still be false.
    bool checked = false;
    // Registered before the dialog starts because run_editor_dialog does not return until the
    // window is closed. The first function is the condition waited for, the second runs inside the
    // dialog's event loop and must end it.
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             check(s);
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
         });
    // True because the window was ended with OK. The click applies the page then open, so check
    // has to leave a page whose fields can be stored.
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "RT3180A Configuration", window));
    EXPECT_TRUE(checked);
}

// The items carry short labels, such as "Routing" or "Mod", while the title above the page is the
// long one, such as "Static Routes" or "Modulator Home State". Outlines and paths use the first,
// title expectations the second.
const std::string head = "Working Mode\nTarnwick\n";
const std::string tail = "Routing\n  OSPF\nLAN\n  ARP\nWAN\n  Diff Serv\nNTP\nEvent Log\nIdentification\n";
// For modes 1 and 7, which drop OSPF. WAN stays in both, since the model used here has a
// modulator.
const std::string tail_without_ospf =
    "Routing\nLAN\n  ARP\nWAN\n  Diff Serv\nNTP\nEvent Log\nIdentification\n";
const std::string home_state = "  Home State\n    Mod\n    Demod\n";

// The tree as the working mode and the allocation method leave it, the Working Mode page's choice and the
// TIDAL: Hub page's told to the window one after the other: hidden nodes come back in their places.
TEST(TuneboardRt3180aEditorWindow, TreeFollowsTheWorkingModeAndTheAllocationMethod) {
    // Comes first in each test: Qt needs its application object before a widget is made.
    app();
    // The window works on this object and not on a copy, so it is declared before the window and
    // outlives it; other tests read the stored results from it after OK.
    rt::configuration config =
        read(model + "SYS_WORKING_MODE#0 = Router Tarnwick Hub\nTIDAL_TYPE#0 = Fixed\n");
    rt3180a_editor::tree_window window(config);
    struct row {
        int mode;
        int method;
        std::string tree;
        // Null where the mode leaves no remote list in the tree, and then no page is opened for
        // that row.
        const char* list_title; // of Tarnwick/TIDAL/Remote List, when it is drawn
    };
    const std::string hub_tidal = "  TIDAL\n    Remote List\n    Remote Removal\n";
    // The rows run in one window, each starting from the tree the row before it left, so their
    // order is part of the test. The row with mode 8 and method 5 must show the tree of mode 7
    // unchanged, and the last one must bring the full hub tree back from it. Mode 2 is the remote:
    // TIDAL has no children there and Switching gains TOS.
    const row rows[] = {
        {0, 0, head + hub_tidal + "  Switching\n  DPC\n    Calibration\n" + home_state + tail,
         "TIDAL Remote List"},
        {0, 3, head + hub_tidal + "  Switching\n  DPC\n    Calibration\n" + home_state + tail,
         "GIR Remote List"},
        {0, 4, head + hub_tidal + "  Switching\n  DPC\n    Calibration\n" + home_state + tail,
         "ECM Remote List"},
        {2, 4, head + "  TIDAL\n  Switching\n    TOS\n  DPC\n    Calibration\n" + home_state + tail, nullptr},
        {1, 4, head + "  DPC\n" + home_state + tail_without_ospf, nullptr},
        {4, 4, "Working Mode\n" + tail, nullptr},
        {7, 4, "Working Mode\n" + tail_without_ospf, nullptr},
        // Values beyond the tables change nothing.
        {8, 5, "Working Mode\n" + tail_without_ospf, nullptr},
        {0, 1, head + hub_tidal + "  Switching\n  DPC\n    Calibration\n" + home_state + tail,
         "TIDAL Remote List"},
    };
    run_window(window, [&](state& s) {
        EXPECT_EQ(s.dialog->windowTitle(), QStringLiteral("RT3180A Configuration"));
        EXPECT_EQ(s.title->text(), QStringLiteral("Working Mode"));
        // Opened in mode 0: the Working Mode page's first refresh applied the mode's table.
        EXPECT_EQ(outline(s.tree), rows[0].tree);
        krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_window");
        for (const row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "mode " << r.mode << ", method " << r.method);
            // These are the calls a page makes on its site when the user chooses, made here
            // directly. Both are made for each row, so a method is also reported in modes that
            // show no TIDAL item and has to be harmless there.
            window.working_mode_changed(r.mode);
            window.tidal_type_changed(r.method);
            EXPECT_EQ(outline(s.tree), r.tree);
            // All three lists are drawn as "Remote List", so the outline cannot tell them apart.
            // The title over the opened page can.
            if (r.list_title) {
                open_page(s, "Tarnwick/TIDAL/Remote List");
                EXPECT_EQ(s.title->text().toStdString(), r.list_title);
                // Working Mode is in the tree in every row, so the next mode change does not take
                // away the page that is open.
                open_page(s, "Working Mode");
            }
            if (r.mode == 2)
                krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_window_remote");
        }
    });
}

// The editor's own window (as the plug-in's entry runs it) draws an etched line between the tree and the
// page and one above OK and Cancel, each in the gap between them.
TEST(TuneboardRt3180aEditorWindow, EtchedLinesPartTheTreeThePageAndTheButtons) {
    app();
    rt::configuration config = read(model + "SYS_WORKING_MODE#0 = Router Tarnwick Hub\n");
    bool checked = false;
    // Written out instead of using run_window, because edit makes its own window and there is no
    // tree_window here to hand over.
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             checked = true;
             QWidget* area = control<QWidget>(s.dialog, ui::editor_ids::page_area);
             QWidget* ok = control<QWidget>(s.dialog, IDOK);
             const QFrame* vertical = nullptr;
             const QFrame* horizontal = nullptr;
             // Direct children only, so that frames lying inside the page or another control are
             // not taken for the two lines.
             for (const QFrame* line : s.dialog->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
                 if (line->frameShape() == QFrame::VLine)
                     vertical = line;
                 else if (line->frameShape() == QFrame::HLine)
                     horizontal = line;
             }
             EXPECT_TRUE(vertical && horizontal);
             // The expectation above does not stop the test, so this keeps a missing line from
             // being dereferenced and still lets the OK click below end the window.
             if (vertical && horizontal) {
                 EXPECT_EQ(vertical->frameShadow(), QFrame::Sunken);
                 EXPECT_EQ(horizontal->frameShadow(), QFrame::Sunken);
                 // QRect's right and bottom name the last pixel inside, x + width - 1. The line
                 // may therefore start at the tree's last column at the earliest, and its own last
                 // column must lie before the page area.
                 EXPECT_GE(vertical->x(), s.tree->geometry().right());
                 EXPECT_LT(vertical->geometry().right(), area->x());
                 // Nine tenths leaves room for margins: beside a tree 300 pixels high the line
                 // needs at least 270.
                 EXPECT_GE(vertical->height(), s.tree->height() * 9 / 10);
                 EXPECT_GE(horizontal->y(), area->geometry().bottom());
                 EXPECT_LT(horizontal->geometry().bottom(), ok->y());
                 EXPECT_GE(horizontal->width(), s.dialog->width() * 9 / 10);
             }
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_etched_lines");
             QTest::mouseClick(ok, Qt::LeftButton);
         });
    EXPECT_TRUE(rt3180a_editor::edit(nullptr, "RT3180A Configuration", config));
    EXPECT_TRUE(checked);
}

// Every page of every working mode and allocation method, a hub's and a remote's, shows its texts whole.
TEST(TuneboardRt3180aEditorWindow, EveryPageShowsItsTextsWhole) {
    app();
    rt::configuration config =
        read(model + "SYS_WORKING_MODE#0 = Router Tarnwick Hub\nTIDAL_TYPE#0 = Fixed\n");
    rt3180a_editor::tree_window window(config);
    run_window(window, [&](state& s) {
        // For the hub, methods 0, 3 and 4 bring up the TIDAL, GIR and ECM lists in turn; 1 and 2
        // would only repeat the TIDAL list. The other modes have no remote list, so one method
        // each is enough.
        for (const auto& [mode, method] : {std::pair{0, 0}, {0, 3}, {0, 4}, {2, 0}, {1, 0}, {4, 0}}) {
            window.working_mode_changed(mode);
            window.tidal_type_changed(method);
            // The walk over the pages starts from a page that exists in each mode, whatever was
            // open before.
            open_page(s, "Working Mode");
            expect_every_page_whole(s, "mode " + std::to_string(mode) + ", method " + std::to_string(method));
            // In mode 2 the same tree path leads to the remote's TIDAL page instead of the hub's,
            // so it gets a picture of its own.
            if (mode == 2) {
                open_page(s, "Tarnwick/TIDAL");
                krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_tidal_remote");
            }
            open_page(s, "Working Mode");
        }
    });
}

// The check runs after an examined page's apply, not when the window opens: each row's values, the
// texts of the check and the items drawn with a mark. Mended values clear the marks again.
TEST(TuneboardRt3180aEditorWindow, CheckTextsAndMarks) {
    app();
    // Starts with a management address that is not multicast, so the empty set of marks expected
    // at opening proves that the check has not run yet, and not merely that the values are good.
    rt::configuration config = read(model + "SYS_WORKING_MODE#0 = Router Tarnwick Hub\n"
                                            "MCAST_KRX_MGMT_IP_ADDR#0 = 10.1.1.1\n");
    rt3180a_editor::tree_window window(config);
    struct row {
        std::string lines;
        page owner;
        const char* field;
        const char* text;
        std::set<std::string> marks;
    };
    // Each row replaces the whole set of values, so a fault from one row must be gone in the next
    // and the marks are compared as a complete set. The last row asks for the demodulator's text
    // alone but faults the modulator as well, hence its two marks.
    const row rows[] = {
        {"", page::tarnwick, "Multicast Mgmt Address:", "", {}},
        {"MCAST_KRX_MGMT_IP_ADDR#0 = 10.1.1.1\n",
         page::tarnwick,
         "Multicast Mgmt Address:",
         "Management Address should be Multicast",
         {"Tarnwick"}},
        {"TIDAL_MCAST_IP#0 = 10.0.0.1\n",
         page::tidal_hub,
         "Burst Map Multicast IP Address",
         "Not a valid multicast address.",
         {"Tarnwick/TIDAL"}},
        {"TIDAL_TYPE#0 = Dynamic Cycle\nTIDAL_MIN_SLOT#0 = 49\n",
         page::tidal_hub,
         "Slot Minimum",
         "Slot size less than recommended low limit of 50 msec. at 256000 bps.",
         {"Tarnwick/TIDAL"}},
        {"LOAD_SWITCH_ENABLE#0 = true\nLS_SWITCH_DELAY#0 = 0\n",
         page::switching_hub,
         "Switch Delay",
         "Delay must be at least 1 sec.",
         {"Tarnwick/Switching"}},
        {"OSPF_ENABLE#0 = true\nOSPF_DEAD_INTERVAL#0 = 0\n",
         page::ospf,
         "Dead Interval",
         "Dead interval must be at least 1 sec.",
         {"Routing/OSPF"}},
        {"WAN2WAN_INTERNAL_MCAST_IP#0 = 10.0.0.2\n",
         page::wan,
         "WAN-to-WAN Internal\nMulticast Address:",
         "Not a valid multicast address.",
         {"WAN"}},
        {"TWHS_TX_CODE_RATE#0 = 3\nTWHS_RX_FEC_TYPE#0 = 0\n",
         page::demodulator,
         "Coding Type:",
         "Unsupported FEC type",
         {"Tarnwick/Home State/Mod", "Tarnwick/Home State/Demod"}},
    };
    run_window(window, [&](state& s) {
        // Opened with a bad management address: no mark yet.
        EXPECT_EQ(marked(s.tree), std::set<std::string>{});
        for (const row& r : rows) {
            SCOPED_TRACE(r.lines);
            // Swapped under the open window, keeping the configuration object the window refers
            // to. The rows set no working mode and none is reported, so the tree keeps its hub
            // layout and the paths of the marks stay those of the hub.
            config.values = read(model + r.lines).values;
            // The call a page makes after its apply; without it the texts and marks would still be
            // those of the previous row.
            window.refresh_warnings();
            EXPECT_EQ(window.check().warning(r.owner, r.field), r.text);
            EXPECT_EQ(marked(s.tree), r.marks);
        }
        // The last row again, since it marks two pages and the picture then shows both marks at
        // once.
        config.values = read(model + rows[7].lines).values;
        window.refresh_warnings();
        krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_marks");
    });
}

// A page with one field, the unit name (24 characters), read back through the build's reader.
constexpr std::array name_controls{
    krx::ui::control_template{krx::ui::control_kind::label, 1201, u"Unit Name:", 0, 7, 9, 60, 8},
    krx::ui::control_template{krx::ui::control_kind::edit, 1200, u"", WS_TABSTOP | WS_BORDER, 70, 7, 120, 12},
};
constexpr krx::ui::dialog_template name_layout{u"", WS_CHILD, 0, 0, 236, 200, name_controls};

// Stands in for the Identification page so that the refusal test depends on one known field. It
// keeps a pointer to the configuration without owning it, so the configuration must outlive the
// page.
class name_page final : public ui::dialog_page {
public:
    name_page(ui::page_site& site, rt::configuration& config)
        : dialog_page(site, name_layout), m_config(&config) {}

private:
    // Offset 112 with a width of 24 is where TW_UNIT_NAME is kept: the test stores a name by that
    // key and finds it at this place.
    void load() override { set_text(1200, m_config->values.config.text(112, 24)); }
    // Stores by key name rather than writing the bytes directly, so the field's width is enforced
    // by the reader. A name of 25 characters is refused there, and the refusal keeps the page
    // open.
    void read_back() override {
        rt::store_value(m_config->values, rt::key_from_name("TW_UNIT_NAME"), 0, read_text(1200));
    }
    rt::configuration* m_config;
};

// Differs from the real window in one page only; the other pages come from the base class, so the
// tree, the page switching and the apply are the real ones.
class window_with_name_page final : public rt3180a_editor::tree_window {
public:
    using tree_window::tree_window;

protected:
    std::unique_ptr<ui::page> make_page(page p) override {
        // The window is itself the page's site, which is how a page's reports reach the tree.
        if (p == page::identification)
            return std::make_unique<name_page>(*this, config());
        return tree_window::make_page(p);
    }
};

// Controls are found by their id as object name, and different pages can use the same id: 1083 is
// a radio on Working Mode and another button on LAN. The first one visible within the dialog is
// taken, which is the one on the open page.
QWidget* page_control(state& s, int id) {
    for (QWidget* w : s.dialog->findChildren<QWidget*>(QString::number(id)))
        if (w->isVisibleTo(s.dialog))
            return w;
    // Also the answer for a control that exists but is hidden. A test uses this to show that a
    // warning icon is not drawn.
    return nullptr;
}

TEST(TuneboardRt3180aEditorWindow, ARefusedFieldKeepsThePageForMouseKeyboardAndOk) {
    app();
    // Only the model is given, so the unit name is the starting one, "Standard Tarnwick", which
    // the page must show when it loads.
    rt::configuration config = read(model);
    window_with_name_page window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             open_page(s, "Identification");
             ASSERT_EQ(s.title->text(), QStringLiteral("Identification"));
             auto* name = qobject_cast<QLineEdit*>(page_control(s, 1200));
             ASSERT_NE(name, nullptr);
             EXPECT_EQ(name->text(), QStringLiteral("Standard Tarnwick"));
             // The letters A to Y, 25 characters for a field of 24, which gives the "by 1
             // character(s)" in the message.
             name->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));

             // Mouse: the choice waits for the release, then the apply refuses it.
             open_page(s, "NTP");
             EXPECT_EQ(s.title->text(), QStringLiteral("Identification"));
             // The tree's selection has to go back as well, or it would name NTP while the page of
             // Identification is still shown.
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Identification"));
             QLabel* popup = help_popup();
             ASSERT_NE(popup, nullptr);
             EXPECT_EQ(popup->text(),
                       QStringLiteral("Text string exceeds maximum field width by 1 character(s)."));
             // The focus returns to the refused field, so the user can correct it at once.
             EXPECT_EQ(s.dialog->focusWidget(), name);
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_refused_field");

             // Keyboard: refused at once.
             s.tree->setFocus();
             // Up from Identification would lead to Event Log; the field still holds the long
             // name, so the same apply refuses this way too.
             QTest::keyClick(s.tree, Qt::Key_Up);
             EXPECT_EQ(s.title->text(), QStringLiteral("Identification"));
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Identification"));

             // OK: refused too; the window stays.
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
             EXPECT_TRUE(s.dialog->isVisible());

             name->setText(QStringLiteral("Hub East"));
             s.tree->setFocus();
             // The same key as before, now with a name that fits: it moves to Event Log, and the
             // name must already be in the configuration, since leaving the page applies it before
             // OK is pressed.
             QTest::keyClick(s.tree, Qt::Key_Up);
             EXPECT_EQ(s.title->text(), QStringLiteral("Event Log"));
             EXPECT_EQ(std::string(config.values.config.text(112, 24)), "Hub East");
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "RT3180A Configuration", window));
    EXPECT_TRUE(checked);
}

// The real pages in the window: the allocation method chosen on TIDAL: Hub swaps the remote list at once
// and greys the fields it does not use; a working mode chosen on its page redraws the tree at once; OK
// stores both.
TEST(TuneboardRt3180aEditorWindow, PagesTellTheTreeAtOnceAndOkStoresThem) {
    app();
    rt::configuration config =
        read(model + "SYS_WORKING_MODE#0 = Router Tarnwick Hub\nTIDAL_TYPE#0 = Fixed\n");
    // Kept for the end. The greyed field shows 1 under GIR whatever is stored, so the stored
    // number has to be compared with itself and not with the text shown.
    const std::int32_t cycles = config.values.config.s32(216);
    rt3180a_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             open_page(s, "Tarnwick/TIDAL");
             ASSERT_EQ(s.title->text(), QStringLiteral("TIDAL: Hub"));
             auto* method = qobject_cast<QComboBox*>(page_control(s, 1472));
             ASSERT_NE(method, nullptr);
             EXPECT_EQ(method->count(), 5);
             EXPECT_EQ(method->currentText(), QStringLiteral("Fixed"));
             method->setCurrentIndex(3);
             // Setting the index from code does not emit activated, which Qt sends for a user's
             // choice, so the test sends it itself. Index 3 of the five methods is GIR.
             emit method->activated(3);
             auto* cycles_edit = qobject_cast<QLineEdit*>(page_control(s, 1000));
             ASSERT_NE(cycles_edit, nullptr);
             EXPECT_EQ(cycles_edit->text(), QStringLiteral("1"));
             EXPECT_FALSE(cycles_edit->isEnabled());
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_tidal_hub_gir");
             open_page(s, "Tarnwick/TIDAL/Remote List");
             // The page behind the item changed with the choice on the combo box, before OK was
             // pressed.
             EXPECT_EQ(s.title->text(), QStringLiteral("GIR Remote List"));

             // The other pages as drawn.
             for (const char* path : {"Tarnwick", "Tarnwick/TIDAL/Remote Removal", "Tarnwick/Switching",
                                      "Tarnwick/DPC/Calibration", "NTP", "Event Log", "Identification"}) {
                 open_page(s, path);
                 EXPECT_EQ(s.tree->currentItem(), item_named(s.tree, path)) << path;
                 // Makes a file name of the path: "Tarnwick/TIDAL/Remote Removal" becomes
                 // "tarnwick_tidal_remote_removal".
                 QString name = QString::fromLatin1(path).toLower().replace('/', '_').replace(' ', '_');
                 krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_" + name.toStdString());
             }

             open_page(s, "Working Mode");
             ASSERT_EQ(s.title->text(), QStringLiteral("Working Mode"));
             auto* remote = qobject_cast<QAbstractButton*>(page_control(s, 1083));
             ASSERT_NE(remote, nullptr);
             EXPECT_TRUE(remote->isEnabled());
             // On its indicator: a radio takes clicks on its indicator and text only.
             QTest::mouseClick(remote, Qt::LeftButton, {}, QPoint(6, remote->height() / 2));
             EXPECT_TRUE(remote->isChecked());
             // Read while Working Mode is still the open page, so the redraw comes from the click
             // itself and not from leaving the page.
             EXPECT_EQ(outline(s.tree),
                       head + "  TIDAL\n  Switching\n    TOS\n  DPC\n    Calibration\n" + home_state + tail);
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_working_mode_remote");
             open_page(s, "Tarnwick/DPC");
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_dpc");
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "RT3180A Configuration", window));
    EXPECT_TRUE(checked);
    // Mode 2 is the remote chosen by the radio and method 3 is the GIR chosen on the hub page. The
    // method is stored although the hub page had left the tree by the time OK was pressed.
    EXPECT_EQ(config.values.config.u8(100), 2);
    EXPECT_EQ(config.values.config.u8(200), 3);
    // Greyed by the method: the stored value stays.
    EXPECT_EQ(config.values.config.s32(216), cycles);
}

// Clicks a check box or radio on its indicator (a radio takes clicks on its indicator and text only).
void click_button(state& s, int id) {
    auto* button = qobject_cast<QAbstractButton*>(page_control(s, id));
    // A fatal assertion needs a function returning void, so this helper reports nothing to its
    // caller. When the control is missing it ends only the helper, and the test goes on.
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void type_into(state& s, int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(page_control(s, id));
    ASSERT_NE(edit, nullptr) << id;
    // With the old text selected, the first key replaces it. The keys pass through the edit's own
    // limits as a user's would.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

QString shown_text(state& s, int id) {
    QWidget* w = page_control(s, id);
    // qobject_cast gives null for a null pointer too, so a missing control falls through all three
    // casts to the placeholder below.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return plain->toPlainText();
    // A text no page shows, carrying the id, so that a failed comparison tells which control was
    // not found or was of another kind.
    return QStringLiteral("<no control %1>").arg(id);
}

bool is_checked(state& s, int id) {
    auto* button = qobject_cast<QAbstractButton*>(page_control(s, id));
    // A missing or hidden control counts as unchecked.
    return button && button->isChecked();
}

// The home state, WAN, Differentiated Services, LAN and OSPF pages in the window, each saved as PNG: the
// group command in its lines; an unsupported modulation marked on its page after the apply; a refused
// class change keeps its class; Secure Shell follows the security feature; the OSPF key cut to 8
// characters by Authentication; OK stores what each page holds.
TEST(TuneboardRt3180aEditorWindow, HomeStateQosAndNetworkPagesTakeTheirEdits) {
    app();
    rt::configuration config = read(model + "SYS_WORKING_MODE#0 = Router Tarnwick Hub\n");
    // Values are written straight into the image before the window is made, so the pages find them
    // when they load.
    image& img = config.values.config;
    const std::string line1 = "txf 1200000000 txr 512000 mod 1 fec 2 rate 2 pwr -1";
    const std::string line2 = "rxf 0950000000 rxr 512000 mod 1 fec 2 rate 2 mode 0";
    // Both lines are 51 characters long, so the cut to 50 drops the last one of each. The text is
    // stored without line breaks, 50 + 50 + 3 = 103 characters in a field of 200.
    img.set_text(7000, 200, line1.substr(0, 50) + line2.substr(0, 50) + "end");
    // The modulation, 1 for QPSK; the test later picks index 3 and expects a 3 here.
    img.set_u32(6716, 1);
    img.set_u32(6708, 2);
    img.set_u32(6712, 2);
    // Seven class records of 300 bytes each from 19000. Only class 3 gets texts of its own: its
    // record starts at 19000 + 900 = 19900 and holds the number 23 at 19912, so the page shows at
    // once which record it has read.
    for (int c = 0; c < 7; ++c) {
        const std::size_t at = 19000 + 300 * static_cast<std::size_t>(c);
        img.set_u32(at + 12, 20 + c);
        img.set_text(at + 100, 100, c == 3 ? "AF2x" : "PHB");
        img.set_text(at + 200, 100, c == 3 ? "010010" : "000000");
    }
    // Both flags start clear, so finding them set after OK shows that the edits in the window
    // stored them.
    img.set_flag(7414, 0, false);
    img.set_flag(7428, 0, false);
    img.set_text(21430, 24, "");
    // Twelve characters, more than the eight that the Authentication choice keeps. The other text
    // at 21430 is empty, and the page opens with 1583 checked.
    img.set_text(21454, 24, "ABCDEFGHIJKL");
    rt3180a_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             open_page(s, "Tarnwick/Home State");
             ASSERT_EQ(s.title->text(), QStringLiteral("Home State"));
             // The page breaks the stored text after every 50 characters for display, giving two
             // full lines and a third with "end".
             EXPECT_EQ(shown_text(s, 1035),
                       QString::fromStdString(line1.substr(0, 50) + "\n" + line2.substr(0, 50) + "\nend"));
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_home_state");

             open_page(s, "Tarnwick/Home State/Mod");
             ASSERT_EQ(s.title->text(), QStringLiteral("Modulator Home State"));
             auto* modulation = qobject_cast<QComboBox*>(page_control(s, 1447));
             ASSERT_NE(modulation, nullptr);
             EXPECT_EQ(modulation->currentText(), QStringLiteral("QPSK"));
             modulation->setCurrentIndex(3);
             emit modulation->activated(3);
             type_into(s, 1371, QStringLiteral("1.2 GHz"));
             // Leaving applies the page and runs the check: the modulation is marked at once.
             open_page(s, "Tarnwick/Home State/Demod");
             ASSERT_EQ(s.title->text(), QStringLiteral("Demodulator Home State"));
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_demodulator");
             open_page(s, "Tarnwick/Home State/Mod");
             QWidget* icon = page_control(s, 1591);
             ASSERT_NE(icon, nullptr);
             // The neighbouring warning icon must stay hidden: only the modulation was given a
             // value the check rejects.
             EXPECT_EQ(page_control(s, 1592), nullptr);
             QTest::mouseClick(icon, Qt::LeftButton);
             QLabel* popup = help_popup();
             ASSERT_NE(popup, nullptr);
             EXPECT_EQ(popup->text(), QStringLiteral("Unsupported modulation"));
             // The Demod page was opened too and has no mark, so the fault is tied to the
             // modulator's page alone.
             EXPECT_EQ(marked(s.tree), std::set<std::string>{"Tarnwick/Home State/Mod"});
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_modulator");

             open_page(s, "WAN");
             ASSERT_EQ(s.title->text(), QStringLiteral("Wide Area Network"));
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_wan");

             open_page(s, "WAN/Diff Serv");
             ASSERT_EQ(s.title->text(), QStringLiteral("Differentiated Services"));
             EXPECT_TRUE(is_checked(s, 1100));
             EXPECT_EQ(shown_text(s, 1058), QStringLiteral("N/A"));
             click_button(s, 1103);
             EXPECT_TRUE(is_checked(s, 1103));
             EXPECT_EQ(shown_text(s, 1096), QStringLiteral("AF2x"));
             // Class 3 was given 20 + 3 = 23 above; the first class shows "N/A" in the same
             // control.
             EXPECT_EQ(shown_text(s, 1058), QStringLiteral("23"));
             type_into(s, 1058, QStringLiteral("abc"));
             // Changing the class first reads back the fields of the current one, so "abc" is
             // refused and class 3 stays chosen.
             click_button(s, 1101);
             popup = help_popup();
             ASSERT_NE(popup, nullptr);
             EXPECT_EQ(popup->text(), QStringLiteral("integer expected"));
             EXPECT_TRUE(is_checked(s, 1103));
             EXPECT_FALSE(is_checked(s, 1101));
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_diff_serv_refused");
             // A valid number this time: the change to the next class stores 45 into the record of
             // class 3, not into the one being opened.
             type_into(s, 1058, QStringLiteral("45"));
             click_button(s, 1105);
             EXPECT_EQ(shown_text(s, 1054), QStringLiteral("Best Effort"));
             EXPECT_EQ(shown_text(s, 1061), QStringLiteral("Default"));
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_diff_serv_afc4");

             open_page(s, "LAN");
             ASSERT_EQ(s.title->text(), QStringLiteral("Local Area Network"));
             click_button(s, 1588);
             // Not clicked itself: it follows the box clicked just before.
             EXPECT_TRUE(is_checked(s, 1083));
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_lan");

             open_page(s, "Routing/OSPF");
             ASSERT_EQ(s.title->text(), QStringLiteral("Open Shortest Path First"));
             EXPECT_TRUE(is_checked(s, 1583));
             EXPECT_NE(page_control(s, 1580), nullptr);
             click_button(s, 1582);
             EXPECT_EQ(shown_text(s, 1584), QStringLiteral("ABCDEFGH"));
             // Typing stops at 8 characters.
             auto* key = qobject_cast<QLineEdit*>(page_control(s, 1584));
             ASSERT_NE(key, nullptr);
             // Puts the cursor at the end without selecting, so that the next keys would be
             // appended. Over a selection they would replace the text and prove nothing about the
             // limit.
             key->end(false);
             QTest::keyClicks(key, QStringLiteral("XY"));
             EXPECT_EQ(key->text(), QStringLiteral("ABCDEFGH"));
             krx::qt::testing::save_grab(s.dialog, "rt3180a_editor_ospf");

             // Back to Diff Serv: the class chosen last.
             open_page(s, "WAN/Diff Serv");
             EXPECT_TRUE(is_checked(s, 1105));
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "RT3180A Configuration", window));
    EXPECT_TRUE(checked);
    const image& out = config.values.config;
    EXPECT_EQ(out.u32(6716), 3u);
    // Typed as "1.2 GHz" and stored in Hz.
    EXPECT_EQ(out.u32(6700), 1200000000u);
    // Class 3 again, 19000 + 3 * 300 + 12 = 19912: the number typed before the class was changed.
    EXPECT_EQ(out.u32(19000 + 900 + 12), 45u);
    EXPECT_TRUE(out.flag(7414, 0));
    EXPECT_TRUE(out.flag(7428, 0));
    // The key moved with the choice: its first eight characters are now in this text, and the one
    // that held twelve is emptied.
    EXPECT_EQ(out.text(21430, 24), "ABCDEFGH");
    EXPECT_EQ(out.text(21454, 24), "");
    // The line breaks shown on the page are for display and must not find their way into the
    // stored text.
    EXPECT_EQ(out.text(7000, 200), line1.substr(0, 50) + line2.substr(0, 50) + "end");
}

} // namespace
} // namespace tuneboard
