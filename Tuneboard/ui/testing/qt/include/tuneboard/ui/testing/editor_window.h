// The editor window of the tree builds as their widget tests drive it on Qt: the modal window with its page
// tree and title, the tree's items by path, and a page opened by a click on its row.
#pragma once

#include <tuneboard/ui/editor_dialog.h>

#include <krx/qt/testing/qt_test.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuneboard::testing {

struct editor_window {
    QWidget* dialog = nullptr;
    QTreeWidget* tree = nullptr;
    QLabel* title = nullptr;
};

// The editor window shown now; all null while none is.
inline editor_window editor_shown() {
    editor_window e;
    e.dialog = QApplication::activeModalWidget();
    if (e.dialog) {
        e.tree = krx::qt::testing::control<QTreeWidget>(e.dialog, ui::editor_ids::tree);
        e.title = krx::qt::testing::control<QLabel>(e.dialog, ui::editor_ids::title);
    }
    return e;
}

// The item at path ("Tarnwick/TIDAL": the labels from the top), or null.
inline QTreeWidgetItem* item_named(QTreeWidget* tree, const QString& path) {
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

// Opens the page at path by a click on its row; the test fails where there is none.
inline void open_page(const editor_window& e, const QString& path) {
    QTreeWidgetItem* item = item_named(e.tree, path);
    ASSERT_NE(item, nullptr) << path.toStdString();
    QTest::mouseClick(e.tree->viewport(), Qt::LeftButton, {}, e.tree->visualItemRect(item).center());
}

// Every page of the tree as it stands, opened by a click: each text shows whole.
inline void expect_every_page_whole(const editor_window& e, const std::string& where) {
    e.tree->expandAll();
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(e.tree); *it; ++it)
        items.push_back(*it);
    for (QTreeWidgetItem* item : items) {
        e.tree->scrollToItem(item);
        if (e.tree->visualItemRect(item).isEmpty())
            continue; // hidden in this mode
        QTest::mouseClick(e.tree->viewport(), Qt::LeftButton, {}, e.tree->visualItemRect(item).center());
        EXPECT_EQ(e.tree->currentItem(), item) << where;
        for (const std::string& cut : krx::qt::testing::cut_texts(e.dialog))
            ADD_FAILURE() << where << ", " << item->text(0).toStdString() << ": " << cut;
    }
}

} // namespace tuneboard::testing
