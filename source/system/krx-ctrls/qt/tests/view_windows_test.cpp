// The views' windows offscreen, made through IView::Create as a host makes them: a handle bound to its
// widget both ways, the rows shown, the site told of the content's size, of a navigation and of the
// selection, the tree refreshed by its command and navigating to the row selected, the tree advising
// its host's viewer events while its window lives, and everything let go by Destroy.
#include "../view_windows.h"
#include "views.h"

#include <krx-ctrls/testing/fake_ui.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>

#include <gtest/gtest.h>
#include <win/ocidl.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <type_traits>

namespace {

using krx::com::com_ptr;
using krx_ctrls::CListView;
using krx_ctrls::CTreeView;
using krx_ctrls_testing::fake_site;
using krx_ctrls_testing::fake_source;
using krx_ctrls_testing::fake_ui;

template <class View>
com_ptr<View> make_view(IUnknown* object, fake_source& source) {
    CComObject<View>* view = nullptr;
    EXPECT_EQ(CComObject<View>::CreateInstance(&view), S_OK);
    com_ptr<View> held(view);
    view->bind(object);
    view->use_source(source);
    return held;
}

// The widget bound to window; the widget names the window back.
QAbstractItemView* widget_named_by(HWND window) {
    QWidget* widget = krx::qt::widget_of(window);
    EXPECT_EQ(krx::qt::window_of(widget), window);
    return dynamic_cast<QAbstractItemView*>(widget);
}

com_ptr<fake_ui> with_status(std::u16string name, LONG value) {
    auto object = fake_ui::make(std::move(name));
    object->columns = {{u"Status", value ? u"Alarmed" : u"OK", value}};
    return object;
}

TEST(view_windows, the_list_view_in_its_window) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    auto container = fake_ui::make(u"container");
    container->children = {with_status(u"hub", 0), with_status(u"remote", 2)};
    fake_source source;
    auto list = make_view<CListView>(container->unknown(), source);
    auto site = fake_site::make();
    const RECT place{0, 0, 400, 200};
    HWND window = nullptr;
    ASSERT_EQ(list->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    ASSERT_NE(window, nullptr);
    QPointer<QAbstractItemView> widget = widget_named_by(window);
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->isVisible()); // its host shows it
    EXPECT_EQ(widget->size(), QSize(400, 200));
    ASSERT_NE(list->rows(), nullptr);
    EXPECT_EQ(widget->model()->rowCount(), 2);
    EXPECT_EQ(widget->model()->index(1, 0).data().toString(), "remote");
    ASSERT_FALSE(site->sizes.empty());
    EXPECT_EQ(site->sizes.back().second, 2u * 35 - 1);

    widget->show();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return widget->isVisible(); }));
    QWidget* viewport = widget->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, 35 + 10));
    BOOL selected = FALSE;
    EXPECT_EQ(list->HasSelection(&selected), S_OK);
    EXPECT_TRUE(selected);
    // Whether the offscreen window is active yet is the platform's affair: the focus events are sent.
    const int gained = site->focus_gained;
    const int lost = site->focus_lost;
    QFocusEvent focus_in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(widget, &focus_in);
    QFocusEvent focus_out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(widget, &focus_out);
    EXPECT_EQ(site->focus_gained, gained + 1);
    EXPECT_EQ(site->focus_lost, lost + 1);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(site->navigated.size(), 1u);
    EXPECT_EQ(site->navigated[0].get(), list->rows()->rows()[0]->object.get());

    // Refresh through the menu: a child added meanwhile shows, laid out.
    container->children.push_back(with_status(u"spare", -1));
    com_ptr<ui::IMenu2> menu;
    ASSERT_EQ(list->QueryInterface(ui::IID_IMenu2, menu.put_void()), S_OK);
    const MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&context, 0), S_OK);
    EXPECT_EQ(widget->model()->rowCount(), 3);

    EXPECT_EQ(list->Destroy(), S_OK);
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(krx::qt::widget_of(window), nullptr); // the binding goes with the widget
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(list->site(), nullptr);
    EXPECT_TRUE(container->sinks.empty());
    for (const auto& child : container->children)
        EXPECT_TRUE(child->sinks.empty());
}

// The parent window goes while the list's first fill waits in a call (a frame closed by a call the wait
// served): the parent takes the list's widget with it, the fill stops and Create fails; nothing is
// deleted twice and the rows let their sinks go.
TEST(view_windows, a_list_whose_parent_goes_during_its_first_fill_fails_its_create) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    auto container = fake_ui::make(u"container");
    container->children = {with_status(u"hub", 0), with_status(u"remote", 2), with_status(u"spare", 1)};
    fake_source source;
    auto list = make_view<CListView>(container->unknown(), source);
    auto site = fake_site::make();
    WNDCLASSW parent_class{};
    parent_class.lpfnWndProc = DefWindowProcW;
    parent_class.lpszClassName = u"view_windows_test parent";
    RegisterClassW(&parent_class);
    HWND parent_window = CreateWindowExW(0, parent_class.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, nullptr, nullptr);
    ASSERT_NE(parent_window, nullptr);
    const RECT place{0, 0, 400, 200};
    // While the first row is read (the fill reads at least that one, the others as its time allows), or while
    // the container's children are asked for.
    for (const bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "while a row is read" : "while the children are asked for");
        auto* parent = new QWidget;
        QPointer<QWidget> parent_alive(parent);
        krx::qt::bind_window(parent, parent_window);
        auto& hook = reading ? container->children[0]->while_naming : container->while_enumerating;
        hook = [&] { delete parent_alive.data(); };
        HWND window = nullptr;
        EXPECT_TRUE(FAILED(list->Create(site->GetUnknown(), parent_window, &place, &window)));
        EXPECT_TRUE(parent_alive.isNull());
        EXPECT_EQ(list->Destroy(), S_OK);
        EXPECT_TRUE(container->sinks.empty());
        for (const auto& child : container->children)
            EXPECT_TRUE(child->sinks.empty());
    }
    DestroyWindow(parent_window);
}

TEST(view_windows, the_tree_view_in_its_window_and_its_refresh) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    auto root = fake_ui::make(u"root");
    root->children = {fake_ui::make(u"one")};
    fake_source source;
    auto tree = make_view<CTreeView>(root->unknown(), source);
    auto site = fake_site::make();
    const RECT place{0, 0, 300, 300};
    HWND window = nullptr;
    ASSERT_EQ(tree->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    QPointer<QAbstractItemView> widget = widget_named_by(window);
    ASSERT_NE(widget, nullptr);
    const QAbstractItemModel& model = *widget->model();
    EXPECT_EQ(model.index(0, 0).data().toString(), "root");
    tree->rows()->expand_row(tree->rows()->top());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);

    // The Refresh command adds what the node now lists and drops what it no longer does.
    root->children = {fake_ui::make(u"two"), fake_ui::make(u"three")};
    com_ptr<ui::command::IInterface> commands;
    ASSERT_EQ(tree->QueryInterface(ui::command::IID_IInterface, commands.put_void()), S_OK);
    com_ptr<ui::IWindow> owner;
    ASSERT_EQ(tree->QueryInterface(ui::IID_IWindow, owner.put_void()), S_OK);
    EXPECT_EQ(commands->Execute(owner.get(), 0, 0, nullptr), S_OK);
    const QModelIndex top = model.index(0, 0);
    ASSERT_EQ(model.rowCount(top), 2);
    EXPECT_EQ(model.index(0, 0, top).data().toString(), "two");
    EXPECT_EQ(model.index(1, 0, top).data().toString(), "three");

    // The focus makes the first row current without selecting it: no navigation. A row selected asks the
    // site to navigate to its object.
    QFocusEvent focus_in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &focus_in);
    EXPECT_TRUE(widget->currentIndex().isValid());
    EXPECT_TRUE(site->navigated.empty());
    widget->setCurrentIndex(model.index(1, 0, top));
    ASSERT_EQ(site->navigated.size(), 1u);
    EXPECT_EQ(site->navigated[0].get(), root->children[1]->unknown());

    EXPECT_EQ(tree->Destroy(), S_OK);
    EXPECT_TRUE(widget.isNull());
    EXPECT_TRUE(root->sinks.empty());
}

// A view destroyed while shown: its rows unadvise while the widget still exists, and a remote unadvise
// waits in a loop that paints. The widget paints none of the rows that are going meanwhile.
template <class View>
void destroyed_while_a_wait_paints(const char* what) {
    SCOPED_TRACE(what);
    auto container = fake_ui::make(u"container");
    container->children = {with_status(u"hub", 0), with_status(u"remote", 2)};
    fake_source source;
    auto view = make_view<View>(container->unknown(), source);
    auto site = fake_site::make();
    const RECT place{0, 0, 300, 200};
    HWND window = nullptr;
    ASSERT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    QPointer<QAbstractItemView> widget = widget_named_by(window);
    ASSERT_NE(widget, nullptr);
    // The tree shows rows below its top, which go before it.
    if constexpr (std::is_same_v<View, CTreeView>)
        view->rows()->expand_row(view->rows()->top());
    widget->show();
    ASSERT_TRUE(krx::qt::testing::process_until(
        [&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }));
    QWidget* painted = widget.data();
    int waits = 0;
    source.while_unadvising = [&] {
        ++waits;
        painted->repaint();
    };
    EXPECT_EQ(view->Destroy(), S_OK);
    source.while_unadvising = nullptr;
    EXPECT_GT(waits, 0);
    EXPECT_TRUE(widget.isNull());
    EXPECT_TRUE(container->sinks.empty());
}

TEST(view_windows, a_view_destroyed_while_an_unadvise_waits_in_a_painting_loop_paints_no_going_rows) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    destroyed_while_a_wait_paints<CListView>("list");
    destroyed_while_a_wait_paints<CTreeView>("tree");
}

// A host whose viewer events a view may advise.
class fake_host : public CComObjectRootEx<CComSingleThreadModel>,
                  public IConnectionPointContainerImpl<fake_host>,
                  public IConnectionPointImpl<fake_host, &ui::IID_IViewerEvents> {
public:
    BEGIN_COM_MAP(fake_host)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_host)
    CONNECTION_POINT_ENTRY(ui::IID_IViewerEvents)
    END_CONNECTION_POINT_MAP()
};

// Advised when the window is made, with the view as the sink, which accepts ViewerChanged; let go by
// Destroy. A host without the events, or no host, makes no difference to the window.
TEST(view_windows, the_tree_view_advises_its_hosts_viewer_events_while_its_window_lives) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    auto root = fake_ui::make(u"root");
    fake_source source;
    auto tree = make_view<CTreeView>(root->unknown(), source);
    CComObject<fake_host>* made = nullptr;
    ASSERT_EQ(CComObject<fake_host>::CreateInstance(&made), S_OK);
    com_ptr<IUnknown> host(made->GetUnknown());
    auto site = fake_site::make();
    site->host = host;
    const RECT place{0, 0, 100, 100};
    HWND window = nullptr;
    ASSERT_EQ(tree->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    auto connected = made->connections();
    ASSERT_EQ(connected.size(), 1u);
    com_ptr<ui::IViewerEvents> events;
    ASSERT_EQ(connected[0].sink->QueryInterface(ui::IID_IViewerEvents, events.put_void()), S_OK);
    com_ptr<ui::IViewerEvents> view_events;
    ASSERT_EQ(tree->QueryInterface(ui::IID_IViewerEvents, view_events.put_void()), S_OK);
    EXPECT_EQ(events.get(), view_events.get());
    EXPECT_EQ(events->ViewerChanged(nullptr), S_OK);
    connected.clear();
    EXPECT_EQ(tree->Destroy(), S_OK);
    EXPECT_TRUE(made->connections().empty());

    // A host with no viewer events, and none at all.
    for (com_ptr<IUnknown> other : {com_ptr<IUnknown>(root->unknown()), com_ptr<IUnknown>()}) {
        site->host = other;
        ASSERT_EQ(tree->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(tree->Destroy(), S_OK);
    }
}

} // namespace
