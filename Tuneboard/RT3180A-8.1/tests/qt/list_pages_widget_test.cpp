// The RT3180A list pages drawn by the Qt backend offscreen: the Static Routes page from a gapped table,
// the add loop with a refused field shown under it, and OK writing the rows packed; each saved as PNG.
#include <tuneboard/rt3180a_editor/list_pages.h>
#include <tuneboard/rt3180a_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace tuneboard::rt3180a_list_widgets {
namespace {

namespace rt = rt3180a;
using krx::qt::testing::app;
using krx::qt::testing::control;

// Runs act once ready holds, polled from the loop of the modal window.
void when(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer(&app().qt());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready = std::move(ready), act = std::move(act)] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(10);
}

QWidget* shown_control(QWidget* dialog, int id) {
    for (QWidget* w : dialog->findChildren<QWidget*>(QString::number(id)))
        if (w->isVisibleTo(dialog))
            return w;
    return nullptr;
}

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

void press(QWidget* dialog, int id) {
    QWidget* button = shown_control(dialog, id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

QLabel* help_popup() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("help_popup") && top->isVisible())
            return qobject_cast<QLabel*>(top);
    return nullptr;
}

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

void put_route(image& img, std::size_t slot, ipv4 destination, std::uint16_t bits, ipv4 hop) {
    const std::size_t at = 7500 + 40 * slot;
    img.set_address(at + 24, destination);
    img.set_u16(at + 28, bits);
    img.set_u8(at + 30, 1);
    img.set_address(at + 32, hop);
}

TEST(Rt3180aListPagesWidget, RoutesAddLoopWithARefusalThenOkWritesThemPacked) {
    app();
    rt::configuration config;
    auto failure = rt::read_lines(config, rt::split_lines("Param File\nPARAM_MODEL_NUM#0 = 4:1:1:RT3180A\n"));
    ASSERT_FALSE(failure) << failure->message;
    put_route(config.values.config, 3, {10, 1, 0, 0}, 16, {10, 0, 0, 1});
    put_route(config.values.config, 200, {192, 168, 7, 0}, 24, {10, 0, 0, 2});
    rt3180a_editor::tree_window window(config);

    bool checked = false;
    QPointer<QWidget> editor;
    QPointer<QWidget> first_add;
    when([] { return QApplication::activeModalWidget() != nullptr; },
         [&] {
             editor = QApplication::activeModalWidget();
             auto* tree = control<QTreeWidget>(editor, ui::editor_ids::tree);
             ASSERT_NE(tree, nullptr);
             QTreeWidgetItem* routing = top_item(tree, QStringLiteral("Routing"));
             ASSERT_NE(routing, nullptr);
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
                              QWidget* now = QApplication::activeModalWidget();
                              return now && now != editor && (first_add.isNull() || !first_add->isVisible());
                          },
                          [&] {
                              QWidget* again = QApplication::activeModalWidget();
                              krx::qt::testing::save_grab(again, "rt3180a_route_again");
                              press(again, IDCANCEL);
                          });
                      press(add, IDOK);
                  });
             QTest::mouseClick(control<QWidget>(editor, rt3180a_editor::list_ids::add), Qt::LeftButton);
             EXPECT_EQ(rows(list), "10.1.0.0/16||toLAN|10.0.0.1 192.168.7.0/24||toLAN|10.0.0.2 "
                                   "10.2.0.0/16|to the WAN|toWAN|Not Applicable");
             krx::qt::testing::save_grab(editor, "rt3180a_static_routes_added");
             checked = true;
             QTest::mouseClick(control<QWidget>(editor, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "RT3180A Configuration", window));
    EXPECT_TRUE(checked);
    const image& img = config.values.config;
    EXPECT_EQ(img.address(7500 + 24), (ipv4{10, 1, 0, 0}));
    EXPECT_EQ(img.address(7540 + 24), (ipv4{192, 168, 7, 0}));
    EXPECT_EQ(img.address(7580 + 24), (ipv4{10, 2, 0, 0}));
    EXPECT_EQ(img.u8(7580 + 31), 1);
    EXPECT_EQ(img.address(7580 + 32), (ipv4{0, 0, 0, 0}));
    EXPECT_EQ(img.u8(7500 + 3 * 40 + 30), 0);
    EXPECT_EQ(img.u8(7500 + 200 * 40 + 30), 0);
}

} // namespace
} // namespace tuneboard::rt3180a_list_widgets
