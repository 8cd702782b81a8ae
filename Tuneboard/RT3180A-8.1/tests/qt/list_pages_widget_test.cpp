// The RT3180A list pages drawn by the Qt backend offscreen: the Static Routes page from a gapped table,
// the add loop with a refused field shown under it, and OK writing the rows packed; the ARP, ToS and
// remote lists with their dialogs, the remote lists swapped by the allocation method; each saved as PNG.
#include <tuneboard/rt3180a_editor/list_pages.h>
#include <tuneboard/rt3180a_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace tuneboard::rt3180a_list_widgets {
namespace {

namespace rt = rt3180a;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::help_popup;
using krx::qt::testing::when;

// Looks a control up by its id, which is its Qt object name in decimal. Pages can hold controls
// with the same id, so those hidden within the dialog are passed over. The result is null when
// none is shown, and the routes test relies on that to prove a field is hidden.
QWidget* shown_control(QWidget* dialog, int id) {
    for (QWidget* w : dialog->findChildren<QWidget*>(QString::number(id)))
        if (w->isVisibleTo(dialog))
            return w;
    return nullptr;
}

// Types an address through the field's four line edits, named octet0 to octet3. Each is cleared
// first, because key clicks add to the text already there. A failed ASSERT leaves this helper but
// not its caller, which carries on with the field as it was.
void type_address(QWidget* dialog, int id, const std::array<const char*, 4>& octets) {
    QWidget* field = shown_control(dialog, id);
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < 4; ++i) {
        auto* octet = field->findChild<QLineEdit*>(QStringLiteral("octet%1").arg(i));
        ASSERT_NE(octet, nullptr);
        octet->clear();
        QTest::keyClicks(octet, QString::fromLatin1(octets[static_cast<std::size_t>(i)]));
    }
}

void type_text(QWidget* dialog, int id, const char* text) {
    auto* edit = qobject_cast<QLineEdit*>(shown_control(dialog, id));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

// Clicks the shown control with this id. When the click opens a modal dialog, the call comes back
// only after that dialog has closed, so whatever is to play the dialog must be registered before
// the press.
void press(QWidget* dialog, int id) {
    QWidget* button = shown_control(dialog, id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Compares the first column of the top-level items only; item_at is the one that walks down nested
// labels.
QTreeWidgetItem* top_item(QTreeWidget* tree, const QString& text) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    return nullptr;
}

std::string rows(QTreeWidget* list) {
    std::string out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::string row;
        for (int c = 0; c < list->columnCount(); ++c)
            row += (c ? "|" : "") + list->topLevelItem(i)->text(c).toStdString();
        out += (i ? " " : "") + row;
    }
    return out;
}

// Writes a route straight into the image, bypassing the dialogs, so a test can leave gaps between
// slots. Records are 40 bytes from 7500 on: slot 3 starts at 7620 and slot 200 at 15500. The byte
// at +30 marks the slot as used; the byte at +31, which is 1 for a WAN route, is left alone.
void put_route(image& img, std::size_t slot, ipv4 destination, std::uint16_t bits, ipv4 hop) {
    const std::size_t at = 7500 + 40 * slot;
    img.set_address(at + 24, destination);
    img.set_u16(at + 28, bits);
    img.set_u8(at + 30, 1);
    img.set_address(at + 32, hop);
}

// The steps run as nested callbacks, because the editor and the add dialogs are modal. Each
// callback is registered before the call that opens its dialog, so the source reads inside out:
// the editor is started near the end, and the image is checked after it closes.
TEST(Rt3180aListPagesWidget, RoutesAddLoopWithARefusalThenOkWritesThemPacked) {
    app();
    rt::configuration config;
    auto failure = rt::read_lines(config, rt::split_lines("Param File\nPARAM_MODEL_NUM#0 = 4:1:1:RT3180A\n"));
    ASSERT_FALSE(failure) << failure->message;
    // Slots 3 and 200 leave empty slots before and between the two routes, so the list has to skip
    // them and the later save has something to pack.
    put_route(config.values.config, 3, {10, 1, 0, 0}, 16, {10, 0, 0, 1});
    put_route(config.values.config, 200, {192, 168, 7, 0}, 24, {10, 0, 0, 2});
    rt3180a_editor::tree_window window(config);

    // Set at the end of the outer callback. It stays false if the callback never runs or an ASSERT
    // leaves it early, since an ASSERT in a lambda returns from that lambda alone.
    bool checked = false;
    // QPointer turns null when its widget is deleted, so the conditions below can ask about a
    // dialog that may already be gone.
    QPointer<QWidget> editor;
    QPointer<QWidget> first_add;
    when([] { return QApplication::activeModalWidget() != nullptr; },
         [&] {
             editor = QApplication::activeModalWidget();
             auto* tree = control<QTreeWidget>(editor, ui::editor_ids::tree);
             ASSERT_NE(tree, nullptr);
             QTreeWidgetItem* routing = top_item(tree, QStringLiteral("Routing"));
             ASSERT_NE(routing, nullptr);
             // A tree receives its mouse events on the viewport, and visualItemRect is in viewport
             // coordinates, so the click goes there and not to the tree itself.
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(routing).center());
             auto* list = qobject_cast<QTreeWidget*>(shown_control(editor, rt3180a_editor::list_ids::list));
             ASSERT_NE(list, nullptr);
             EXPECT_EQ(rows(list), "10.1.0.0/16||toLAN|10.0.0.1 192.168.7.0/24||toLAN|10.0.0.2");
             krx::qt::testing::save_grab(editor, "rt3180a_static_routes");

             // The first add dialog: a refused subnet-bit count, then a WAN route added.
             when([&] { return QApplication::activeModalWidget() != editor; },
                  [&] {
                      QWidget* add = QApplication::activeModalWidget();
                      first_add = add;
                      type_address(add, 1081, {"10", "2", "0", "0"});
                      // 300 is more subnet bits than an IPv4 address has. The refusal leaves the
                      // dialog open with its popup text, so the same dialog can be corrected and
                      // sent again.
                      type_text(add, 1045, "300");
                      press(add, IDOK);
                      QLabel* popup = help_popup();
                      ASSERT_NE(popup, nullptr);
                      EXPECT_EQ(popup->text(), QStringLiteral("integer overflow"));
                      krx::qt::testing::save_grab(add, "rt3180a_route_refused");
                      type_text(add, 1045, "16");
                      type_text(add, 1047, "to the WAN");
                      press(add, 1050);
                      EXPECT_EQ(shown_control(add, 1025), nullptr); // the next hop hidden for a WAN route
                      // The loop offers the dialog again with the values just added; Close ends it.
                      when(
                          [&] {
                              // The first add dialog is modal too and is not the editor, so those
                              // two tests alone would match it again. Waiting until it is deleted
                              // or hidden makes sure the action gets the dialog that follows it.
                              QWidget* now = QApplication::activeModalWidget();
                              return now && now != editor && (first_add.isNull() || !first_add->isVisible());
                          },
                          [&] {
                              QWidget* again = QApplication::activeModalWidget();
                              krx::qt::testing::save_grab(again, "rt3180a_route_again");
                              press(again, IDCANCEL);
                          });
                      // This OK closes the first dialog; the action registered just above then
                      // cancels the one the loop offers next, so no second row is added.
                      press(add, IDOK);
                  });
             // The click returns once the add loop has ended, so the rows can be compared right
             // after it.
             QTest::mouseClick(control<QWidget>(editor, rt3180a_editor::list_ids::add), Qt::LeftButton);
             EXPECT_EQ(rows(list), "10.1.0.0/16||toLAN|10.0.0.1 192.168.7.0/24||toLAN|10.0.0.2 "
                                   "10.2.0.0/16|to the WAN|toWAN|Not Applicable");
             krx::qt::testing::save_grab(editor, "rt3180a_static_routes_added");
             checked = true;
             // OK on the editor ends the modal run started below and makes it return true.
             QTest::mouseClick(control<QWidget>(editor, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "RT3180A Configuration", window));
    EXPECT_TRUE(checked);
    const image& img = config.values.config;
    // The routes from slots 3 and 200 and the added one now fill slots 0, 1 and 2, at 7500, 7540
    // and 7580, in list order.
    EXPECT_EQ(img.address(7500 + 24), (ipv4{10, 1, 0, 0}));
    EXPECT_EQ(img.address(7540 + 24), (ipv4{192, 168, 7, 0}));
    EXPECT_EQ(img.address(7580 + 24), (ipv4{10, 2, 0, 0}));
    // The WAN route carries 1 at +31 and a zero next hop, matching the "Not Applicable" cell in
    // the list.
    EXPECT_EQ(img.u8(7580 + 31), 1);
    EXPECT_EQ(img.address(7580 + 32), (ipv4{0, 0, 0, 0}));
    // The slots the routes came from must be marked unused, or the same routes would appear twice
    // when the image is read again.
    EXPECT_EQ(img.u8(7500 + 3 * 40 + 30), 0);
    EXPECT_EQ(img.u8(7500 + 200 * 40 + 30), 0);
}

// The tree item at a path of labels ("Tarnwick/TIDAL/Remote List").
QTreeWidgetItem* item_at(QTreeWidget* tree, const QString& path) {
    // Starting at the invisible root lets top-level items be searched in the same way as nested
    // ones.
    QTreeWidgetItem* at = tree->invisibleRootItem();
    for (const QString& step : path.split('/')) {
        QTreeWidgetItem* next = nullptr;
        // Stops at the first shown child with the label. Hidden ones are skipped, so a path leads
        // to the item the user would see in the current mode.
        for (int i = 0; i < at->childCount() && !next; ++i)
            if (at->child(i)->text(0) == step && !at->child(i)->isHidden())
                next = at->child(i);
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

// Opens a page by clicking its tree item, then compares the title. The title check tells apart
// pages reached by the same path, such as the GIR and TIDAL remote lists, and also catches a click
// that missed.
void open_page(QWidget* editor, const QString& path, const QString& title) {
    auto* tree = control<QTreeWidget>(editor, ui::editor_ids::tree);
    QTreeWidgetItem* item = item_at(tree, path);
    ASSERT_NE(item, nullptr) << path.toStdString();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    EXPECT_EQ(control<QLabel>(editor, ui::editor_ids::title)->text(), title);
}

// Plays the next modal dialog above the editor once it is up, each dialog once.
void on_next_dialog(QWidget* editor, std::vector<QPointer<QWidget>>& played,
                    std::function<void(QWidget*)> act) {
    // The condition keeps a reference to the list of played dialogs, so that list must outlive the
    // modal run; the test declares it outside the callbacks.
    when(
        [editor, &played] {
            QWidget* now = QApplication::activeModalWidget();
            // A dialog already played can still be the active modal widget while it closes, so it
            // is excluded by pointer. Entries for deleted dialogs read as null, so a new dialog
            // that happens to reuse an old address still counts as new.
            return now && now != editor && now->isVisible() &&
                   std::none_of(played.begin(), played.end(),
                                [now](const QPointer<QWidget>& p) { return p.data() == now; });
        },
        [&played, act = std::move(act)] {
            QWidget* now = QApplication::activeModalWidget();
            // Recorded before the action runs, because the action may register the next dialog
            // itself and that condition must not match the current one.
            played.emplace_back(now);
            act(now);
        });
}

// OK or Add on a dialog that must take it; a refusal fails the test and closes the dialog, so that the
// walk goes on.
void accept(QWidget* dialog) {
    press(dialog, IDOK);
    // A dialog that took its values has hidden itself by the time the press returns; one still
    // visible has refused them.
    if (!dialog->isVisible())
        return;
    QLabel* popup = help_popup();
    ADD_FAILURE() << "refused: " << (popup ? popup->text().toStdString() : std::string("no text"));
    press(dialog, IDCANCEL);
}

void click_row(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    // A list just shown lays its rows out first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visualItemRect(item).isValid(); }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    // Modify and Remove work on the selected row, so the click must really have selected it.
    EXPECT_TRUE(item->isSelected());
}

// Picks the allocation method by its index in the combo box; in this test 0 leads to the TIDAL
// remote list and 3 to the GIR one.
void choose_method(QWidget* editor, int method) {
    open_page(editor, QStringLiteral("Tarnwick/TIDAL"), QStringLiteral("TIDAL: Hub"));
    auto* methods =
        qobject_cast<QComboBox*>(shown_control(control<QWidget>(editor, ui::editor_ids::page_area), 1472));
    ASSERT_NE(methods, nullptr);
    methods->setCurrentIndex(method);
    // Setting the index from code does not emit activated, which Qt sends for a user's choice, so
    // it is emitted by hand for the page to react.
    emit methods->activated(method);
}

// ARP: an entry replaced in place by its key, 0.0.0.0 refused in the add loop, a row removed after the
// question. The GIR list's remote keeps its rates through a visit to the TIDAL list, which disables it.
// ToS: a rate above 32 bits refused, 4294967295 taken. OK stores them all.
TEST(Rt3180aListPagesWidget, ArpToSAndRemoteListsTakeTheirDialogsThenOkStoresThem) {
    app();
    rt::configuration config;
    auto failure = rt::read_lines(config, rt::split_lines("Param File\nPARAM_MODEL_NUM#0 = 4:1:1:RT3180A\n"
                                                          "SYS_WORKING_MODE#0 = Router Tarnwick Hub\n"
                                                          "TIDAL_TYPE#0 = GIR\n"
                                                          "ARP#0 = 10.0.0.5, 00:1a:2b:3c:4d:5e\n"
                                                          "ARP#1 = 10.0.0.9, aa:bb:cc:dd:ee:ff\n"));
    ASSERT_FALSE(failure) << failure->message;
    rt3180a_editor::tree_window window(config);

    bool checked = false;
    std::vector<QPointer<QWidget>> played;
    when([] { return QApplication::activeModalWidget() != nullptr; },
         [&] {
             QWidget* editor = QApplication::activeModalWidget();
             played.emplace_back(editor);
             // The pages' controls: the window's own title has the id of Modify.
             QWidget* pages = control<QWidget>(editor, ui::editor_ids::page_area);
             ASSERT_NE(pages, nullptr);
             // Each page has its own list under the same id, so the pointer must be fetched again
             // after every page change; the old one would still point to the list of the page left
             // behind.
             auto page_list = [&] {
                 return qobject_cast<QTreeWidget*>(shown_control(editor, rt3180a_editor::list_ids::list));
             };

             // ---- ARP ----
             open_page(editor, QStringLiteral("LAN/ARP"), QStringLiteral("Address Resolution Protocol"));
             QTreeWidget* list = page_list();
             ASSERT_NE(list, nullptr);
             EXPECT_EQ(rows(list), "10.0.0.5|00:1a:2b:3c:4d:5e 10.0.0.9|aa:bb:cc:dd:ee:ff");
             on_next_dialog(editor, played, [&](QWidget* add) {
                 type_address(add, 1024, {"10", "0", "0", "9"});
                 type_text(add, 1052, "01:02:03:04:05:0A");
                 on_next_dialog(editor, played, [&](QWidget* again) {
                     type_address(again, 1024, {"0", "0", "0", "0"});
                     type_text(again, 1052, "00:11:22:33:44:55");
                     press(again, IDOK);
                     if (!again->isVisible()) {
                         ADD_FAILURE() << "0.0.0.0 taken";
                         // Had the address been taken, the loop would offer one more dialog. It is
                         // cancelled here so that the modal run can still end after the failure is
                         // recorded.
                         on_next_dialog(editor, played, [](QWidget* next) { press(next, IDCANCEL); });
                         return;
                     }
                     QLabel* popup = help_popup();
                     ASSERT_NE(popup, nullptr);
                     EXPECT_EQ(popup->text(), QStringLiteral("Illegal IP address."));
                     krx::qt::testing::save_grab(again, "rt3180a_arp_refused");
                     press(again, IDCANCEL);
                 });
                 accept(add);
             });
             press(pages, rt3180a_editor::list_ids::add);
             EXPECT_EQ(rows(list), "10.0.0.5|00:1a:2b:3c:4d:5e 10.0.0.9|01:02:03:04:05:0a");
             click_row(list, 0);
             int questions = 0;
             // The question is a message box, which is recognised by its type and answered while
             // the press on Remove is still waiting.
             when([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                  [&] {
                      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                      ++questions;
                      EXPECT_EQ(box->text(), QStringLiteral("Remove 1 entry?"));
                      box->button(QMessageBox::Yes)->click();
                  });
             press(pages, rt3180a_editor::list_ids::remove);
             // Shows that the question was asked exactly once; the row count alone would not
             // reveal a removal without it.
             EXPECT_EQ(questions, 1);
             EXPECT_EQ(rows(list), "10.0.0.9|01:02:03:04:05:0a");
             krx::qt::testing::save_grab(editor, "rt3180a_arp");

             // ---- GIR, then TIDAL, then GIR again ----
             open_page(editor, QStringLiteral("Tarnwick/TIDAL/Remote List"),
                       QStringLiteral("GIR Remote List"));
             list = page_list();
             ASSERT_NE(list, nullptr);
             on_next_dialog(editor, played, [&](QWidget* add) {
                 type_address(add, 1024, {"10", "0", "0", "7"});
                 type_text(add, 1019, "far");
                 type_text(add, 1020, "256");
                 type_text(add, 1021, "128");
                 krx::qt::testing::save_grab(add, "rt3180a_gir_add");
                 on_next_dialog(editor, played, [&](QWidget* again) { press(again, IDCANCEL); });
                 accept(add);
             });
             press(pages, rt3180a_editor::list_ids::add);
             EXPECT_EQ(rows(list), "10.0.0.7|far|256|128|Enabled");

             choose_method(editor, 0);
             open_page(editor, QStringLiteral("Tarnwick/TIDAL/Remote List"),
                       QStringLiteral("TIDAL Remote List"));
             list = page_list();
             ASSERT_NE(list, nullptr);
             // The remote added on the GIR page appears here too, without its rates, since both
             // lists show the same remote.
             EXPECT_EQ(rows(list), "10.0.0.7|far|Enabled");
             click_row(list, 0);
             on_next_dialog(editor, played, [&](QWidget* modify) {
                 auto* enabled = qobject_cast<QAbstractButton*>(shown_control(modify, 1016));
                 ASSERT_NE(enabled, nullptr);
                 // The click is aimed 6 pixels from the left edge, where the button's indicator
                 // sits, because the middle of a wide control may lie beyond its clickable part.
                 // Modify does not loop, so no follow-up dialog is registered.
                 QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(6, enabled->height() / 2));
                 accept(modify);
             });
             press(pages, rt3180a_editor::list_ids::modify);
             EXPECT_EQ(rows(list), "10.0.0.7|far|Disabled");
             krx::qt::testing::save_grab(editor, "rt3180a_tidal_remote_list");

             choose_method(editor, 3);
             open_page(editor, QStringLiteral("Tarnwick/TIDAL/Remote List"),
                       QStringLiteral("GIR Remote List"));
             list = page_list();
             ASSERT_NE(list, nullptr);
             // 256 and 128 were not on the TIDAL page, yet must survive the edit made there, while
             // the Disabled state set on that page carries over.
             EXPECT_EQ(rows(list), "10.0.0.7|far|256|128|Disabled");
             krx::qt::testing::save_grab(editor, "rt3180a_gir_remote_list");

             // ---- ToS rules, shown for a remote ----
             open_page(editor, QStringLiteral("Working Mode"), QStringLiteral("Working Mode"));
             auto* remote = qobject_cast<QAbstractButton*>(shown_control(pages, 1083));
             ASSERT_NE(remote, nullptr);
             QTest::mouseClick(remote, Qt::LeftButton, {}, QPoint(6, remote->height() / 2));
             open_page(editor, QStringLiteral("Tarnwick/Switching/TOS"),
                       QStringLiteral("Type of Service Switch Rules"));
             list = page_list();
             ASSERT_NE(list, nullptr);
             on_next_dialog(editor, played, [&](QWidget* add) {
                 type_text(add, 1032, "voice");
                 type_text(add, 1030, "46");
                 type_text(add, 1023, "1");
                 // 4294967296 is 2^32, one more than 32 bits can hold; the value typed after the
                 // refusal, 4294967295, is the largest that fits.
                 type_text(add, 1020, "4294967296");
                 type_text(add, 1031, "30");
                 press(add, IDOK);
                 if (!add->isVisible()) {
                     ADD_FAILURE() << "a rate above 32 bits taken";
                     on_next_dialog(editor, played, [](QWidget* next) { press(next, IDCANCEL); });
                     return;
                 }
                 QLabel* popup = help_popup();
                 ASSERT_NE(popup, nullptr);
                 EXPECT_EQ(popup->text(), QStringLiteral("integer overflow"));
                 krx::qt::testing::save_grab(add, "rt3180a_tos_refused");
                 type_text(add, 1020, "4294967295");
                 on_next_dialog(editor, played, [&](QWidget* again) { press(again, IDCANCEL); });
                 accept(add);
             });
             press(pages, rt3180a_editor::list_ids::add);
             // The list's columns follow their own order: the 46 typed second comes first, before
             // the name.
             EXPECT_EQ(rows(list), "46|voice|1|4294967295|30");
             krx::qt::testing::save_grab(editor, "rt3180a_tos_rules");
             checked = true;
             QTest::mouseClick(control<QWidget>(editor, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "RT3180A Configuration", window));
    EXPECT_TRUE(checked);
    const image& img = config.values.config;
    EXPECT_EQ(img.address(17500), (ipv4{10, 0, 0, 9}));
    EXPECT_EQ(img.u8(17500 + 9), 0x0a);
    EXPECT_EQ(img.address(17510), (ipv4{0, 0, 0, 0}));
    // The stored method is the combo box index chosen last, 3.
    EXPECT_EQ(img.u8(200), 3);
    EXPECT_EQ(img.address(400 + 16), (ipv4{10, 0, 0, 7}));
    EXPECT_EQ(img.u32(400 + 20), 0x413u);
    // The two rates are stored in the reverse of their list order: 128 at +24 and 256 at +28.
    EXPECT_EQ(img.u32(400 + 24), 128u);
    EXPECT_EQ(img.u32(400 + 28), 256u);
    EXPECT_EQ(img.u32(4600 + 16), 46u);
    // The largest rate must come back whole from its 32-bit field.
    EXPECT_EQ(img.u32(4600 + 24), 4294967295u);
    // The mask limits the check to the lowest bit, so the other bits of this byte may hold any
    // value.
    EXPECT_EQ(img.u8(4600 + 32) & 1, 1);
}

} // namespace
} // namespace tuneboard::rt3180a_list_widgets
