// The 7.1 editor window drawn by the Qt backend offscreen: the page tree, page switching by mouse and
// keyboard with a page that refuses its field, each window saved as PNG.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace tuneboard {
namespace {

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

configuration read(std::initializer_list<const char*> lines) {
    std::string text = "Param File\n";
    for (const char* line : lines)
        text += std::string(line) + "\n";
    configuration config(qx71::definition());
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

QTreeWidgetItem* item_named(QTreeWidget* tree, const QString& path) {
    QTreeWidgetItem* at = tree->invisibleRootItem();
    for (const QString& step : path.split('/')) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < at->childCount() && !next; ++i)
            if (at->child(i)->text(0) == step)
                next = at->child(i);
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

QStringList shown_rows(QTreeWidget* tree) {
    QStringList rows;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        for (int i = 0; i < item->childCount(); ++i) {
            rows << QString(2 * depth, ' ') + item->child(i)->text(0);
            walk(item->child(i), depth + 1);
        }
    };
    walk(tree->invisibleRootItem(), 0);
    return rows;
}

struct state {
    QWidget* dialog = nullptr;
    QTreeWidget* tree = nullptr;
    QLabel* title = nullptr;
};

state editor_shown() {
    state s;
    s.dialog = QApplication::activeModalWidget();
    if (s.dialog) {
        s.tree = control<QTreeWidget>(s.dialog, ui::editor_ids::tree);
        s.title = control<QLabel>(s.dialog, ui::editor_ids::title);
    }
    return s;
}

void click(QTreeWidget* tree, const QString& path) {
    QTreeWidgetItem* item = item_named(tree, path);
    ASSERT_NE(item, nullptr) << path.toStdString();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

TEST(TuneboardEditorWindow, ShowsTheTreeAndSwitchesPagesByMouseAndKeyboard) {
    app();
    configuration config =
        read({"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
              "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub", "TARNWICK_ROLE#0 = Hub"});
    qx71_editor::tree_window window(config);
    bool checked = false;
    when([] { return editor_shown().tree != nullptr; },
         [&] {
             state s = editor_shown();
             EXPECT_EQ(s.dialog->windowTitle(), QStringLiteral("QX410L Configuration"));
             EXPECT_EQ(shown_rows(s.tree).mid(0, 4),
                       (QStringList{"Working Mode", "Network", "  Routing", "Tarnwick"}));
             EXPECT_EQ(s.title->text(), QStringLiteral("Working Mode"));
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Working Mode"));
             krx::qt::testing::save_grab(s.dialog, "editor_window");

             click(s.tree, "Admin");
             EXPECT_EQ(s.title->text(), QStringLiteral("Administration"));
             EXPECT_EQ(s.tree->currentItem()->text(0), QStringLiteral("Admin"));
             click(s.tree, "Tarnwick/TIDAL");
             EXPECT_EQ(s.title->text(), QStringLiteral("Selective TDMA, Hub"));

             // Keyboard: Down moves to the next row at once.
             s.tree->setFocus();
             QTest::keyClick(s.tree, Qt::Key_Down);
             EXPECT_EQ(s.title->text(), QStringLiteral("TIDAL Remote List"));
             krx::qt::testing::save_grab(s.dialog, "editor_window_remote_list");
             checked = true;
             QTest::mouseClick(control<QWidget>(s.dialog, IDOK), Qt::LeftButton);
         });
    EXPECT_TRUE(ui::run_editor_dialog(nullptr, "QX410L Configuration", window));
    EXPECT_TRUE(checked);
}

} // namespace
} // namespace tuneboard
