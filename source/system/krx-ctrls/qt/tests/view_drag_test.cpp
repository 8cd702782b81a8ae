// Drag and drop in the views offscreen, through synthesized drag events (an offscreen drag returns at
// once, so the drag loop is replaced): the tree's drop target over items that take, refuse or are not
// there, with its highlight following the cursor; data from another program bound by its moniker name;
// foreign data refused; drags started from a tree item and from a list row, each dropped on a tree; and the
// tree model's data for a row, as the test probe takes it.
#include "../list_view_widget.h"
#include "../tree_view_widget.h"
#include <krx-ctrls/qt/view_drag.h>
#include "../view_windows.h"
#include "views.h"

#include <krx-ctrls/krx_ctrls.h>
#include <krx-ctrls/testing/fake_ui.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <win/library.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>

#include <memory>

namespace {

using krx::com::com_ptr;
using krx_ctrls::qt::drop_highlight_role;
using krx_ctrls::qt::tree_view_widget;
using krx_ctrls_testing::fake_site;
using krx_ctrls_testing::fake_source;
using krx_ctrls_testing::fake_ui;

QStringList rows_under(const QAbstractItemModel& model, const QModelIndex& parent) {
    QStringList out;
    for (int i = 0; i < model.rowCount(parent); ++i)
        out << model.index(i, 0, parent).data().toString();
    return out;
}

// The row a drag is over, by its text ("" for none).
QString highlighted(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    for (int i = 0; i < model.rowCount(parent); ++i) {
        const QModelIndex at = model.index(i, 0, parent);
        if (at.data(drop_highlight_role).toBool())
            return at.data().toString();
        if (QString below = highlighted(model, at); !below.isEmpty())
            return below;
    }
    return {};
}

// A drag over a tree widget's viewport, event by event; each answers the action it was given (none
// when ignored).
struct drag_over {
    QAbstractItemView& view;
    const QMimeData& data;

    Qt::DropAction answered(QDropEvent& event) {
        QApplication::sendEvent(view.viewport(), &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    QPoint centre_of(const QModelIndex& index) { return view.visualRect(index).center(); }
    Qt::DropAction enter(const QModelIndex& index) {
        QDragEnterEvent event(centre_of(index), all, &data, Qt::LeftButton, Qt::NoModifier);
        return answered(event);
    }
    Qt::DropAction move(QPoint at) {
        QDragMoveEvent event(at, all, &data, Qt::LeftButton, Qt::NoModifier);
        return answered(event);
    }
    Qt::DropAction move(const QModelIndex& index) { return move(centre_of(index)); }
    Qt::DropAction drop(const QModelIndex& index) {
        QDropEvent event(QPointF(centre_of(index)), all, &data, Qt::NoButton, Qt::NoModifier);
        return answered(event);
    }
    void leave() {
        QDragLeaveEvent event;
        QApplication::sendEvent(view.viewport(), &event);
    }
    static constexpr Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
};

std::vector<std::uint8_t> utf16_bytes(const std::u16string& text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text)
        out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    return out;
}

void press_then_move(QWidget* viewport, QPoint from, QPoint to) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    for (QPoint at : {from + QPoint(1, 1), to}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
}

// The drag loop replaced for one test.
struct drag_loop_scope {
    explicit drag_loop_scope(krx_ctrls::qt::drag_loop loop) { krx_ctrls::qt::set_drag_loop(std::move(loop)); }
    ~drag_loop_scope() { krx_ctrls::qt::set_drag_loop(nullptr); }
};

class tree_drops : public ::testing::Test {
protected:
    void SetUp() override {
        krx::qt::testing::app();
        root = fake_ui::make(u"root");
        root->children = {fake_ui::make(u"leaf", false), fake_ui::make(u"folder")};
        view = std::make_unique<tree_view_widget>(root->unknown(), source);
        view->resize(300, 300);
        view->show();
        view->expand(view->model()->index(0, 0));
        ASSERT_TRUE(krx::qt::testing::process_until([&] { return view->visualRect(child(1)).height() > 0; }));
    }
    QModelIndex top() const { return view->model()->index(0, 0); }
    // A second tree over root, shown, that binds no moniker name (a drop must come from this process).
    std::unique_ptr<tree_view_widget> target_tree(fake_ui* other) {
        auto target = std::make_unique<tree_view_widget>(other->unknown(), source);
        target->resize(300, 300);
        target->show();
        if (!krx::qt::testing::process_until(
                [&] { return target->visualRect(target->model()->index(0, 0)).height() > 0; }))
            return {};
        target->set_name_binder([](IUnknown*, const std::u16string&, IUnknown**) { return E_FAIL; });
        return target;
    }
    QModelIndex child(int row) const { return view->model()->index(row, 0, top()); }

    com_ptr<fake_ui> root;
    fake_source source;
    std::unique_ptr<tree_view_widget> view;
};

// Data from another program: only the moniker name, bound over the tree's root. Over the leaf (its
// container refuses) nothing; over the folder a link, the highlight moving with the cursor; leaving takes
// the highlight away; a drop on the folder inserts the bound object, which the folder's node events show.
TEST_F(tree_drops, a_moniker_name_from_another_program_binds_and_links_where_the_container_takes_it) {
    auto stranger = fake_ui::make(u"stranger");
    int bound = 0;
    view->set_name_binder([&](IUnknown* over, const std::u16string& name, IUnknown** object) {
        ++bound;
        if (over != root->unknown() || name != u"uitest:stranger")
            return E_FAIL;
        *object = stranger->unknown();
        (*object)->AddRef();
        return S_OK;
    });
    const auto data =
        krx_ctrls::qt::mime_data_of({{krx_ctrls::drag_moniker_type, utf16_bytes(u"uitest:stranger")}});
    drag_over drag{*view, *data};
    const QAbstractItemModel& model = *view->model();

    EXPECT_EQ(drag.enter(child(0)), Qt::IgnoreAction);
    EXPECT_EQ(highlighted(model), "leaf");
    EXPECT_EQ(drag.move(child(1)), Qt::LinkAction);
    EXPECT_EQ(highlighted(model), "folder");
    EXPECT_EQ(drag.move(QPoint(5, 290)), Qt::IgnoreAction); // below every item
    EXPECT_EQ(highlighted(model), "");
    EXPECT_EQ(drag.move(top()), Qt::LinkAction);
    EXPECT_EQ(highlighted(model), "root");
    drag.leave();
    EXPECT_EQ(highlighted(model), "");
    EXPECT_EQ(drag.move(top()), Qt::IgnoreAction); // nothing held after the leave
    EXPECT_EQ(bound, 1);                           // the name is bound once per entry

    view->expand(child(1));
    EXPECT_EQ(drag.enter(child(1)), Qt::LinkAction);
    EXPECT_EQ(drag.drop(child(1)), Qt::LinkAction);
    EXPECT_EQ(highlighted(model), "");
    EXPECT_EQ(rows_under(model, child(1)), QStringList{"stranger"});
    // A drop with no entry before it binds the name itself; on the leaf it inserts nothing.
    EXPECT_EQ(drag.drop(child(0)), Qt::IgnoreAction);
    EXPECT_TRUE(root->children[0]->children.empty());
}

// Data with neither of the views' types, or a name that does not bind, is refused everywhere.
TEST_F(tree_drops, data_the_views_do_not_know_is_refused) {
    view->set_name_binder([](IUnknown*, const std::u16string&, IUnknown**) { return E_FAIL; });
    QMimeData text;
    text.setText("hello");
    const auto unbound = krx_ctrls::qt::mime_data_of({{krx_ctrls::drag_moniker_type, utf16_bytes(u"x:y")}});
    for (const QMimeData* data :
         {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(unbound.get())}) {
        drag_over drag{*view, *data};
        EXPECT_EQ(drag.enter(top()), Qt::IgnoreAction);
        EXPECT_EQ(drag.move(child(1)), Qt::IgnoreAction);
        EXPECT_EQ(highlighted(*view->model()), "");
        EXPECT_EQ(drag.drop(top()), Qt::IgnoreAction);
    }
    EXPECT_EQ(root->children.size(), 2u);
}

// Within the process a drag from a tree item carries its data object, known only while the drag lasts,
// and its drop on another tree links the very object; link, copy and move are offered.
TEST_F(tree_drops, an_item_dragged_within_the_process_links_its_own_object) {
    auto other_root = fake_ui::make(u"other");
    std::unique_ptr<tree_view_widget> shown = target_tree(other_root.get());
    ASSERT_TRUE(shown);
    tree_view_widget& target = *shown;

    std::unique_ptr<QMimeData> kept;
    Qt::DropActions offered;
    Qt::DropAction dropped = Qt::IgnoreAction;
    drag_loop_scope loop([&](QWidget* source_widget, QMimeData* data, Qt::DropActions allowed) {
        EXPECT_EQ(source_widget, view.get());
        offered = allowed;
        drag_over drag{target, *data};
        drag.enter(target.model()->index(0, 0));
        dropped = drag.drop(target.model()->index(0, 0));
        kept = std::make_unique<QMimeData>();
        for (const QString& format : data->formats())
            kept->setData(format, data->data(format));
    });
    view->setCurrentIndex(child(1));
    const QPoint from = view->visualRect(child(1)).center();
    press_then_move(view->viewport(), from, from + QPoint(0, 3 * QApplication::startDragDistance()));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from);

    ASSERT_TRUE(kept);
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(dropped, Qt::LinkAction);
    ASSERT_EQ(other_root->children.size(), 1u);
    EXPECT_EQ(other_root->children[0].get(), root->children[1].get());
    // The drag is over: its token names nothing any more.
    drag_over late{target, *kept};
    EXPECT_EQ(late.drop(target.model()->index(0, 0)), Qt::IgnoreAction);
    EXPECT_EQ(other_root->children.size(), 1u);
}

// The tree's model gives a row's data as Qt's item drag and the console's test probe take it: the row's
// object under the views' types, which another tree takes as a link within the process.
TEST_F(tree_drops, the_models_data_for_a_row_carries_its_object) {
    auto other_root = fake_ui::make(u"other");
    std::unique_ptr<tree_view_widget> shown = target_tree(other_root.get());
    ASSERT_TRUE(shown);
    tree_view_widget& target = *shown;

    const QAbstractItemModel& model = *view->model();
    EXPECT_EQ(model.mimeTypes(), (QStringList{QString::fromLatin1(krx_ctrls::drag_object_type),
                                              QString::fromLatin1(krx_ctrls::drag_moniker_type)}));
    EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(model.mimeData({}), nullptr);
    const std::unique_ptr<QMimeData> data(model.mimeData({child(1)}));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(krx_ctrls::drag_object_type)));
    drag_over drag{target, *data};
    EXPECT_EQ(drag.enter(target.model()->index(0, 0)), Qt::LinkAction);
    EXPECT_EQ(drag.drop(target.model()->index(0, 0)), Qt::LinkAction);
    ASSERT_EQ(other_root->children.size(), 1u);
    EXPECT_EQ(other_root->children[0].get(), root->children[1].get());
}

QAbstractItemView* drag_widget_of(HWND window) {
    return dynamic_cast<QAbstractItemView*>(krx::qt::widget_of(window));
}

// The list view's window drags its focused row once the mouse moved more than 4 pixels with the button
// down; a tree view's window takes the row's object. The list takes no drops.
TEST(view_drags, a_list_row_dragged_onto_a_tree_view_window_links_there) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    auto container = fake_ui::make(u"container");
    container->children = {fake_ui::make(u"hub"), fake_ui::make(u"remote")};
    auto root = fake_ui::make(u"root");
    fake_source source;
    auto make = [&](auto* view, IUnknown* object) {
        view->bind(object);
        view->use_source(source);
    };
    CComObject<krx_ctrls::CListView>* list_object = nullptr;
    ASSERT_EQ(CComObject<krx_ctrls::CListView>::CreateInstance(&list_object), S_OK);
    com_ptr<krx_ctrls::CListView> list(list_object);
    make(list_object, container->unknown());
    CComObject<krx_ctrls::CTreeView>* tree_object = nullptr;
    ASSERT_EQ(CComObject<krx_ctrls::CTreeView>::CreateInstance(&tree_object), S_OK);
    com_ptr<krx_ctrls::CTreeView> tree(tree_object);
    make(tree_object, root->unknown());
    auto site = fake_site::make();
    const RECT place{0, 0, 300, 200};
    HWND list_window = nullptr;
    HWND tree_window = nullptr;
    ASSERT_EQ(list->Create(site->GetUnknown(), nullptr, &place, &list_window), S_OK);
    ASSERT_EQ(tree->Create(site->GetUnknown(), nullptr, &place, &tree_window), S_OK);
    QAbstractItemView* list_widget = drag_widget_of(list_window);
    QAbstractItemView* tree_widget = drag_widget_of(tree_window);
    ASSERT_TRUE(list_widget && tree_widget);
    EXPECT_FALSE(list_widget->viewport()->acceptDrops());
    list_widget->show();
    tree_widget->show();
    ASSERT_TRUE(krx::qt::testing::process_until(
        [&] { return tree_widget->visualRect(tree_widget->model()->index(0, 0)).height() > 0; }));

    int drags = 0;
    Qt::DropAction dropped = Qt::IgnoreAction;
    drag_loop_scope loop([&](QWidget* source_widget, QMimeData* data, Qt::DropActions) {
        ++drags;
        EXPECT_EQ(source_widget, list_widget);
        drag_over drag{*tree_widget, *data};
        drag.enter(tree_widget->model()->index(0, 0));
        dropped = drag.drop(tree_widget->model()->index(0, 0));
    });
    QWidget* viewport = list_widget->viewport();
    const QPoint on_remote(40, 35 + 10);
    press_then_move(viewport, on_remote, on_remote + QPoint(0, 2)); // within 4 pixels: no drag
    EXPECT_EQ(drags, 0);
    press_then_move(viewport, on_remote, on_remote + QPoint(6, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, on_remote);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(dropped, Qt::LinkAction);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0].get(), container->children[1].get());

    EXPECT_EQ(list->Destroy(), S_OK);
    EXPECT_EQ(tree->Destroy(), S_OK);
}

// A drag of the loaded KRX-Ctrls module's own list view, whose data object this copy of the drop code does
// not hold, is found through the module's exported lookup with no name bound; once the drag's data goes,
// its token names nothing. The module's views get windows although this copy registered their class.
TEST(view_drags, a_drag_of_the_loaded_modules_list_is_taken_through_its_export) {
    krx::qt::testing::app();
    // A window of this copy made first registers the views' window class for the process; the module's
    // views must still get theirs.
    krx_ctrls::qt::install_view_windows();
    auto mine = fake_ui::make(u"mine");
    fake_source source;
    CComObject<krx_ctrls::CListView>* own = nullptr;
    ASSERT_EQ(CComObject<krx_ctrls::CListView>::CreateInstance(&own), S_OK);
    com_ptr<krx_ctrls::CListView> own_view(own);
    own->bind(mine->unknown());
    own->use_source(source);
    const RECT first_place{0, 0, 100, 100};
    HWND first_window = nullptr;
    ASSERT_EQ(own_view->Create(fake_site::make()->GetUnknown(), nullptr, &first_place, &first_window), S_OK);
    EXPECT_EQ(own_view->Destroy(), S_OK);
    HMODULE module = LoadLibraryW(u"KRX-Ctrls");
    ASSERT_NE(module, nullptr);
    using class_object_entry = HRESULT (*)(REFCLSID, REFIID, void**);
    auto class_object = reinterpret_cast<class_object_entry>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_NE(class_object, nullptr);
    com_ptr<ICreateInstanceFromUnknown> factory;
    ASSERT_EQ(class_object(CLSID_ListView, IID_ICreateInstanceFromUnknown, factory.put_void()), S_OK);
    auto container = fake_ui::make(u"container");
    container->children = {fake_ui::make(u"hub"), fake_ui::make(u"remote")};
    com_ptr<ui::IView> view;
    ASSERT_EQ(factory->CreateInstanceFromUnknown(container->unknown(), ui::IID_IView, view.put_void()), S_OK);
    auto site = fake_site::make();
    const RECT place{0, 0, 300, 200};
    HWND window = nullptr;
    ASSERT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    QAbstractItemView* list = drag_widget_of(window);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return list->model()->rowCount() == 2; }));

    std::unique_ptr<QMimeData> data(list->model()->mimeData({list->model()->index(1, 0)}));
    ASSERT_TRUE(data);
    const krx_ctrls::drag_formats formats = krx_ctrls::qt::formats_of(data.get());
    int binds = 0;
    const krx_ctrls::name_binder no_binding = [&](IUnknown*, const std::u16string&, IUnknown**) {
        ++binds;
        return E_FAIL;
    };
    com_ptr<IDropObject> dropped = krx_ctrls::dropped_object(formats, nullptr, no_binding);
    ASSERT_TRUE(dropped);
    com_ptr<IUnknown> object;
    ASSERT_EQ(dropped->QueryObject(object.put()), S_OK);
    com_ptr<IUnknown> identity, expected;
    object->QueryInterface(IID_IUnknown, identity.put_void());
    container->children[1]->unknown()->QueryInterface(IID_IUnknown, expected.put_void());
    EXPECT_EQ(identity.get(), expected.get());
    EXPECT_EQ(binds, 0) << "found by its token, no name bound";

    dropped.reset();
    data.reset();
    EXPECT_FALSE(krx_ctrls::dropped_object(formats, nullptr, no_binding));
    EXPECT_EQ(view->Destroy(), S_OK);
}

} // namespace
