// The tree view's widget offscreen over fake objects: the rows it shows through its item model when items
// are expanded and collapsed, live inserts and removals, and status images following the status, drawn
// from the module's 8x8 status icons left of the row's icon, and the decorations' names.
#include "../tree_view_widget.h"
#include <krx-ctrls/expansion_stream.h>
#include <krx-ctrls/testing/fake_ui.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/platform/this_module.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx_ctrls::qt::status_image_role;
using krx_ctrls::qt::tree_view_widget;
using krx_ctrls_testing::fake_source;
using krx_ctrls_testing::fake_ui;

QStringList rows_below(const QAbstractItemModel& model, const QModelIndex& parent) {
    QStringList out;
    for (int i = 0; i < model.rowCount(parent); ++i)
        out << model.index(i, 0, parent).data().toString() + ":" +
                   QString::number(model.index(i, 0, parent).data(status_image_role).toInt());
    return out;
}

// The middle of a row's status image, or none when the row has no decoration.
QString status_colour(const QModelIndex& index) {
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (!decoration.isValid())
        return "none";
    const QColor c = decoration.value<QPixmap>().toImage().pixelColor(3, 7);
    if (c.alpha() == 0)
        return "clear";
    if (c.red() > 200 && c.green() < 60)
        return "red";
    if (c.green() > 150 && c.red() < 60)
        return "green";
    if (c.red() == c.green() && c.green() == c.blue())
        return "grey";
    return c.name();
}

TEST(tree_view_widget, rows_follow_expansion_collapse_and_the_objects_events) {
    krx::qt::testing::app();
    auto root = fake_ui::make(u"root");
    for (const char16_t* name : {u"one", u"two"})
        root->children.push_back(fake_ui::make(name));
    root->children[1]->status = -1;
    fake_source source;
    tree_view_widget view(root->unknown(), source);
    view.show();
    const QAbstractItemModel& model = *view.model();
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(top.data().toString(), "root");
    EXPECT_TRUE(model.hasChildren(top));
    EXPECT_EQ(model.rowCount(top), 0);

    view.expand(top);
    EXPECT_EQ(rows_below(model, top), (QStringList{"one:1", "two:3"}));

    com_ptr<ui::INodeEvents2> events;
    ASSERT_EQ(root->sinks.at("node")->QueryInterface(ui::IID_INodeEvents2, events.put_void()), S_OK);
    auto three = fake_ui::make(u"three");
    root->children.push_back(three);
    events->Inserted(three->unknown());
    com_ptr<fake_ui> one = root->children[0];
    root->children.erase(root->children.begin());
    events->Removed(one->unknown());
    EXPECT_EQ(rows_below(model, top), (QStringList{"two:3", "three:1"}));

    com_ptr<ui::IItemStatusEvents> status;
    ASSERT_EQ(three->sinks.at("status")->QueryInterface(ui::IID_IItemStatusEvents, status.put_void()), S_OK);
    three->status = 4;
    status->StatusChanged(three->unknown(), 4);
    EXPECT_EQ(rows_below(model, top), (QStringList{"two:3", "three:2"}));
    EXPECT_EQ(status_colour(model.index(0, 0, top)), "grey");
    EXPECT_EQ(status_colour(model.index(1, 0, top)), "red");
    three->status = 0;
    status->StatusChanged(three->unknown(), 0);
    EXPECT_EQ(status_colour(model.index(1, 0, top)), "green");
    // No status and no icon: no decoration.
    three->has_status = false;
    status->StatusChanged(three->unknown(), 0);
    EXPECT_EQ(status_colour(model.index(1, 0, top)), "none");
    three->has_status = true;
    three->status = 4;
    status->StatusChanged(three->unknown(), 4);
    // The decoration's name tells the status image and the icon's resource number; an icon change shows.
    using krx_ctrls::qt::decoration_name_role;
    EXPECT_EQ(model.roleNames().value(decoration_name_role), "decorationName");
    EXPECT_EQ(model.index(1, 0, top).data(decoration_name_role).toString(), "alarmed");
    three->icon = static_cast<HICON>(
        LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(205), IMAGE_ICON, 16, 16, LR_SHARED));
    ASSERT_TRUE(three->icon);
    com_ptr<ui::IInformationEvents> information;
    ASSERT_EQ(
        three->sinks.at("information")->QueryInterface(ui::IID_IInformationEvents, information.put_void()),
        S_OK);
    information->IconChanged(three->unknown(), 0);
    EXPECT_EQ(model.index(1, 0, top).data(decoration_name_role).toString(), "alarmed, icon 205");
    three->has_status = false;
    status->StatusChanged(three->unknown(), 0);
    EXPECT_EQ(model.index(1, 0, top).data(decoration_name_role).toString(), "icon 205");
    EXPECT_EQ(model.index(0, 0, top).data(decoration_name_role).toString(), "disconnected");
    three->has_status = true;
    status->StatusChanged(three->unknown(), 4);
    // The view paints what it shows: the rows are laid out.
    EXPECT_TRUE(krx::qt::testing::process_until(
        [&] { return view.visualRect(model.index(1, 0, top)).height() > 0; }));
    krx::qt::testing::save_grab(&view, "tree_view_status_images");

    view.collapse(top);
    EXPECT_EQ(model.rowCount(top), 0);
    EXPECT_TRUE(model.hasChildren(top));
    view.expand(top);
    EXPECT_EQ(rows_below(model, top), (QStringList{"two:3", "three:2"}));
}

// A stored expansion loaded into the rows, as the view's IPersistStream::Load does it: the widget shows the
// rows it expands expanded, their children listed.
TEST(tree_view_widget, a_loaded_expansion_shows_its_rows_expanded) {
    krx::qt::testing::app();
    auto root = fake_ui::make(u"root");
    root->children.push_back(fake_ui::make(u"one"));
    fake_source source;
    std::vector<std::uint8_t> stored;
    {
        tree_view_widget first(root->unknown(), source);
        first.expand(first.model()->index(0, 0));
        stored = krx_ctrls::save_expansion(first.items().rows());
    }
    tree_view_widget view(root->unknown(), source);
    view.show();
    const QModelIndex top = view.model()->index(0, 0);
    ASSERT_FALSE(view.isExpanded(top));
    std::size_t at = 0;
    const krx_ctrls::stream_reader read = [&](void* buffer, std::size_t size) {
        const std::size_t n = std::min(size, stored.size() - at);
        std::memcpy(buffer, stored.data() + at, n);
        at += n;
        return n;
    };
    ASSERT_EQ(krx_ctrls::load_expansion(view.items().rows(), read), krx_ctrls::load_result::loaded);
    EXPECT_TRUE(view.isExpanded(top));
    EXPECT_EQ(rows_below(*view.model(), top), (QStringList{"one:1"}));
}

// A name longer than the pane is drawn whole: the column takes the text's width and the pane scrolls.
TEST(tree_view_widget, a_name_longer_than_the_pane_is_drawn_whole) {
    krx::qt::testing::app();
    auto root = fake_ui::make(u"Tarnwick Manager");
    root->children.push_back(fake_ui::make(u"Unregistered Modems of a rather long name"));
    fake_source source;
    tree_view_widget view(root->unknown(), source);
    view.resize(120, 200);
    view.show();
    view.expand(view.model()->index(0, 0));
    const QModelIndex child = view.model()->index(0, 0, view.model()->index(0, 0));
    ASSERT_TRUE(child.isValid());
    const QRect cell = view.visualRect(child);
    const int text = view.fontMetrics().horizontalAdvance(child.data().toString());
    EXPECT_GE(view.columnWidth(0) - cell.left(), text);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
}

// A right click asks for the menu of the row under the pointer in the context of its parent row's object
// (none for the top row); off the rows it asks for the selected row's, and with no selection for nothing.
TEST(tree_view_widget, a_right_click_asks_for_the_rows_menu_in_its_parents_context) {
    krx::qt::testing::app();
    auto root = fake_ui::make(u"root");
    for (const char16_t* name : {u"one", u"two"})
        root->children.push_back(fake_ui::make(name));
    fake_source source;
    tree_view_widget view(root->unknown(), source);
    view.resize(200, 300);
    view.show();
    std::vector<std::pair<IUnknown*, IUnknown*>> asked;
    view.items().rows().on_context_menu = [&](IUnknown* object, IUnknown* context) {
        asked.emplace_back(object, context);
    };
    const QAbstractItemModel& model = *view.model();
    const QModelIndex top = model.index(0, 0);
    view.expand(top);
    ASSERT_EQ(model.rowCount(top), 2);
    ASSERT_TRUE(krx::qt::testing::process_until(
        [&] { return view.visualRect(model.index(1, 0, top)).height() > 0; }));
    auto right_click = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &event);
    };
    const QPoint below_rows(10, view.viewport()->height() - 2);
    ASSERT_FALSE(view.indexAt(below_rows).isValid());

    right_click(below_rows);
    EXPECT_TRUE(asked.empty()) << "no row under the pointer and none selected";
    right_click(view.visualRect(model.index(1, 0, top)).center());
    right_click(view.visualRect(top).center());
    view.selectionModel()->select(model.index(0, 0, top), QItemSelectionModel::ClearAndSelect);
    right_click(below_rows);
    const std::vector<std::pair<IUnknown*, IUnknown*>> expected{
        {root->children[1]->unknown(), root->unknown()},
        {root->unknown(), nullptr},
        {root->children[0]->unknown(), root->unknown()},
    };
    EXPECT_EQ(asked, expected);
    // The right button selects nothing.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, view.visualRect(model.index(1, 0, top)).center());
    ASSERT_EQ(view.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedIndexes().front(), model.index(0, 0, top));
}

} // namespace
